#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QFileDevice;

// A file that can't be written whole: the message names the file and the
// system's reason; path and reason are there for callers that word it their
// own way.
class FileWriteError : public ZelmarError
{
public:
    FileWriteError(const QString &message, const QString &path, const QString &reason)
        : ZelmarError(message), m_path(path), m_reason(reason)
    {
    }

    const QString &path() const noexcept { return m_path; }
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// Writes a file whole or not at all. The bytes go to a temporary file beside
// the target, which takes the target's place only when every byte has been
// written, flushed and synced; on any failure the target keeps its old
// content. A target that exists and is not a regular file (a device, a pipe)
// is written directly, with the same checks.
//
//     AtomicFile file(path);       // FileWriteError "Cannot create file ..."
//     file.write(chunk); ...       // FileWriteError "Cannot write file ..."
//     file.commit();               // FileWriteError "Cannot write file ..."
//
// Destroying it without commit() discards what was written.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    const QString &path() const { return m_path; }
    void write(QByteArrayView bytes);
    void commit();

private:
    [[noreturn]] void fail(const QString &reason);
    void writeOut(const char *data, qint64 size);

    QString m_path;
    std::unique_ptr<QFileDevice> m_file;
    QByteArray m_buffer;
    bool m_direct = false;
    bool m_done = false;
};

// The whole file in one call.
void WriteFileAtomically(const QString &path, QByteArrayView bytes);

// As WriteFileAtomically, but leaves a regular file that already holds exactly
// these bytes alone (nothing to lose on a full disk). True when it wrote.
bool WriteFileIfChanged(const QString &path, QByteArrayView bytes);
