#pragma once

#include <QString>

#include <memory>

class IniFile;

// The user's choices in quib.cfg of the data folder, section "Settings".
// Every call goes straight to the file.
class TSettings
{
public:
    // Bound to quib.cfg of the data folder as it is now; the file is neither
    // opened nor created here.
    TSettings();
    ~TSettings();
    TSettings(const TSettings &) = delete;
    TSettings &operator=(const TSettings &) = delete;

    QString fileName() const;

    // Integer syntax of IsInteger ("$20" and "0x20" are 32); a missing key or
    // a text that does not convert gives the default.
    qint32 GetSetting(const QString &key, qint32 defaultValue) const;
    // Read as an integer with 1 or 0 as default; true when not 0.
    bool GetSetting(const QString &key, bool defaultValue) const;
    // The process's number format; a text that does not convert raises.
    double GetSetting(const QString &key, double defaultValue) const;
    // At most 2047 characters.
    QString GetSetting(const QString &key, const QString &defaultValue) const;
    QString GetSetting(const QString &key, const char *defaultValue) const;

    // Each raises ZelmarError "Unable to write to <path>" when the file
    // cannot be written.
    void SaveSetting(const QString &key, qint32 value);
    void SaveSetting(const QString &key, bool value);
    void SaveSetting(const QString &key, double value);
    void SaveSetting(const QString &key, const QString &value);
    void SaveSetting(const QString &key, const char *value);

    // In a data folder that cannot be written, saving does nothing: the user
    // was told once, not at every change.
    void setReadOnly(bool readOnly) { mReadOnly = readOnly; }
    bool readOnly() const { return mReadOnly; }

private:
    void write(const QString &key, const QString &text);

    std::unique_ptr<IniFile> reg;
    bool mReadOnly = false;
};
