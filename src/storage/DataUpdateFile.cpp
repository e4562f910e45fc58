#include "storage/DataUpdateFile.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "storage/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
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

bool write(const QString &text)
{
    return WriteFileIfChanged(path(), text.toUtf8());
}

QString pendingPath()
{
    return path() + QStringLiteral(".pending");
}

bool hasPending()
{
    return QFile::exists(pendingPath());
}

void writePending(const QString &text, int rosterStamp)
{
    WriteFileAtomically(pendingPath(), QByteArray::number(rosterStamp) + '\n' + text.toUtf8());
}

void settlePending(int currentRosterStamp)
{
    QFile file(pendingPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    const qsizetype end = bytes.indexOf('\n');
    bool ok = false;
    const int stamp = end < 0 ? 0 : bytes.left(end).toInt(&ok);
    if (ok && stamp == currentRosterStamp)
        WriteFileIfChanged(path(), bytes.mid(end + 1));
    if (!file.remove())
        throw ZelmarError(QStringLiteral("Cannot delete file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(pendingPath()), file.errorString()));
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
