#include "storage/DataUpdateFile.h"

#include "platform/Error.h"
#include "storage/DataFolder.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

QString path()
{
    return DataFolder::file(QString::fromLatin1(DataFolder::kDataUpdate));
}

} // namespace

namespace DataUpdateFile {

bool exists()
{
    return QFile::exists(path());
}

QString read()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path(), file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

void write(const QString &text)
{
    QFile file(path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(text.toUtf8()) < 0 || !file.flush())
        throw ZelmarError(QStringLiteral("Cannot create file \"%1\". %2").arg(path(), file.errorString()));
}

} // namespace DataUpdateFile

QString FormatShortDate(const QDate &date)
{
    return QLocale::system().toString(date, QStringLiteral("MMM dd yyyy"));
}

QString FormatLongDate(const QDate &date)
{
    return QLocale::system().toString(date, QStringLiteral("MMMM dd yyyy"));
}
