#pragma once

#include <QList>
#include <QString>

#include <utility>

// An INI file in the Windows profile format. Section and key names match
// without regard to case; every read looks at the file as it is now and every
// write changes the file at once. Nothing is cached.
class IniFile
{
public:
    explicit IniFile(const QString &fileName);

    const QString &fileName() const { return m_fileName; }

    // The key's value: the text after the first "=", trimmed of blanks, with
    // one pair of matching quotes around it removed. The default when the
    // file, the section or the key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;

    // Sets the key, creating the file, the section and the key as needed and
    // keeping every other line. Raises ZelmarError "Unable to write to <path>"
    // when the file cannot be written (folder missing, file read-only).
    void WriteString(const QString &section, const QString &key, const QString &value);

    // Sets several keys of one section in one write of the file: all of
    // them or, on a failure, none. Raises ZelmarError "Unable to write to
    // <path>" followed by the system's reason.
    void WriteStrings(const QString &section, const QList<std::pair<QString, QString>> &values);

private:
    QString m_fileName;
};
