#pragma once

#include <QString>

// A small tmpfs mounted on a folder: filled to the brim, it is a real full
// disk. Mounting needs root (or the right to mount); whyNot() says what kept
// it from being mounted, so a test can skip with that reason.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &mountPoint, int kilobytes = 256);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // Writes a filler file until not one more byte fits.
    void fill();
    // Mounts it again read-only, keeping what it holds.
    bool makeReadOnly();

private:
    QString m_mountPoint;
    bool m_mounted = false;
    QString m_whyNot;
};

// While it lives, a write to a regular file past the given size fails with
// "File too large" instead of ending the process: a full disk for any user.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    // Empty where the limit works, else why it cannot be set here.
    static QString whyNot();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    qint64 m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// The system's text for an errno value, as the program's messages carry it.
QString errnoText(int error);
