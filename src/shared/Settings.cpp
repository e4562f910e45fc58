/*
 * Reads and writes typed values in the one INI section "Settings" of the settings file in the data
 * folder. Each typed getter comes down to the string getter, which reads through IniFile and caps
 * the length. Each typed setter turns its value into text and goes through write, which does
 * nothing while the read-only flag is set. Doubles use the process's default locale both ways, so
 * a saved value reads back in the same form.
 */
#include "shared/Settings.h"

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "shared/MyFunc.h"
#include "storage/DataFolder.h"

#include <QLocale>

namespace {

const QString kSection = QStringLiteral("Settings");

// The longest value a read returns: a 2048-character buffer with its terminator.
constexpr qsizetype kMaxValueLength = 2047;

// The default QLocale decides the decimal separator, and GetSetting(double) parses with the same
// locale, so a saved number reads back while that locale stays the same.
QString floatToText(double value)
{
    // Up to 15 significant digits, without exponent where the number allows.
    return QLocale().toString(value, 'g', 15);
}

} // namespace

TSettings::TSettings() : reg(std::make_unique<IniFile>(DataFolder::file(QString::fromLatin1(DataFolder::kSettings))))
{
}

TSettings::~TSettings() = default;

QString TSettings::fileName() const
{
    return reg->fileName();
}

qint32 TSettings::GetSetting(const QString &key, qint32 defaultValue) const
{
    // Reads with an empty default, so a missing key and a bad text both go through StrToIntValue;
    // whenever it gives no value, the default comes back.
    return StrToIntValue(GetSetting(key, QString())).value_or(defaultValue);
}

bool TSettings::GetSetting(const QString &key, bool defaultValue) const
{
    // Any non-zero number reads as true, so "2" or "-1" give true; a text that is not a number
    // gives the default.
    return GetSetting(key, qint32(defaultValue ? 1 : 0)) != 0;
}

double TSettings::GetSetting(const QString &key, double defaultValue) const
{
    // The default is first turned into text, so a missing key parses back through the same locale;
    // 1.5 becomes "1,5" under a German locale and reads back as 1.5.
    const QString text = GetSetting(key, floatToText(defaultValue));
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw ZelmarError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

QString TSettings::GetSetting(const QString &key, const QString &defaultValue) const
{
    // Longer stored values are cut to 2047 characters, not refused.
    return reg->ReadString(kSection, key, defaultValue).left(kMaxValueLength);
}

QString TSettings::GetSetting(const QString &key, const char *defaultValue) const
{
    return GetSetting(key, QString::fromUtf8(defaultValue));
}

void TSettings::SaveSetting(const QString &key, qint32 value)
{
    write(key, QString::number(value));
}

void TSettings::SaveSetting(const QString &key, bool value)
{
    write(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TSettings::SaveSetting(const QString &key, double value)
{
    write(key, floatToText(value));
}

void TSettings::SaveSetting(const QString &key, const QString &value)
{
    write(key, value);
}

void TSettings::SaveSetting(const QString &key, const char *value)
{
    SaveSetting(key, QString::fromUtf8(value));
}

void TSettings::write(const QString &key, const QString &text)
{
    // While read-only, the value is dropped, not kept for later.
    if (!mReadOnly)
        reg->WriteString(kSection, key, text);
}
