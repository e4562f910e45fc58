#pragma once

#include "platform/Error.h"

#include <QString>

// The version strings of an executable, each empty when its block lacks it.
struct TEXEVersionData
{
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
};

// An operating-system failure: the system's error code and its text,
// "System Error.  Code: <code>.\n<text>".
class OSError : public ZelmarError
{
public:
    OSError(int code, const QString &text);

    int code() const noexcept { return m_code; }

    // Codes used here, with their Windows meanings.
    static constexpr int kFileNotFound = 2;
    static constexpr int kAccessDenied = 5;
    static constexpr int kResourceTypeNotFound = 1813; // no version block
    static constexpr int kResourceNameNotFound = 1814; // no translation table

    static OSError fromCode(int code);

private:
    int m_code;
};

// The strings of the first translation's table in the file's version block.
// Throws OSError when the file has no block or the block no translation.
TEXEVersionData GetEXEVersionData(const QString &path);

// The running operating system by name: the Windows release for its build
// number on Windows; the system's own product name and version elsewhere.
QString GetOS();
