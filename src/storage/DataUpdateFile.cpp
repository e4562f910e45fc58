/*
 * Reads and writes data.t, and carries a new date across a database commit in two side files.
 * Before the commit, writePending writes data.t.next with the bare text and data.t.pending with
 * the roster stamp, a newline, then the text. After reopening, settlePending makes that text
 * data.t only when the stamp matches the database's. It then removes both side files. read picks
 * the encoding from a byte-order mark and otherwise falls back to UTF-8.
 */
#include "storage/DataUpdateFile.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "storage/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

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
    // Without a byte-order mark, the bytes are taken as UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // With ConvertInitialBom, the decoder keeps a leading mark as U+FEFF, so it is stripped here.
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

QString nextPath()
{
    return path() + QStringLiteral(".next");
}

void writePending(const QString &text, int rosterStamp)
{
    // data.t must take the new date once the roster is committed; a file the
    // user made read-only (or a folder in its place) would refuse it then.
    const QFileInfo current(path());
    // Checked before anything is written, so a folder named data.t or a read-only data.t fails
    // here, ahead of the commit.
    if (current.exists() && (!current.isFile() || !current.isWritable())) {
        const QString reason = current.isFile() ? QStringLiteral("The file is read-only")
                                                : QStringLiteral("It is not a file");
        throw FileWriteError(QStringLiteral("Cannot write file \"%1\". %2. The roster was not changed")
                                 .arg(QDir::toNativeSeparators(path()), reason),
                             path(), reason);
    }
    // next is written before pending: pending is the marker settlePending looks for. A kill
    // between the two leaves only next, which settling removes.
    WriteFileAtomically(nextPath(), text.toUtf8());
    // For stamp 42 the file holds "42\n" followed by the text.
    WriteFileAtomically(pendingPath(), QByteArray::number(rosterStamp) + '\n' + text.toUtf8());
}

void settlePending(int currentRosterStamp)
{
    QFile file(pendingPath());
    if (!file.open(QIODevice::ReadOnly)) {
        QFile::remove(nextPath()); // a run killed before its pending date was whole
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const qsizetype end = bytes.indexOf('\n');
    bool ok = false;
    // No newline or a non-numeric first line leaves ok false, so the date is dropped.
    const int stamp = end < 0 ? 0 : bytes.left(end).toInt(&ok);
    if (ok && stamp == currentRosterStamp) {
        const QByteArray text = bytes.mid(end + 1);
        // The new data.t was written whole before the commit: a rename needs
        // no room on the disk.
        QFile next(nextPath());
        bool renamed = false;
        // next is renamed only when its bytes equal the pending text, so a stale next from an
        // earlier run is never promoted.
        if (next.open(QIODevice::ReadOnly) && next.readAll() == text) {
            next.close();
            std::error_code error;
            // std::filesystem::rename replaces an existing data.t; the error_code overload reports
            // failure instead of throwing.
            std::filesystem::rename(QFile::encodeName(nextPath()).toStdString(),
                                    QFile::encodeName(path()).toStdString(), error);
            renamed = !error;
        }
        if (!renamed)
            WriteFileIfChanged(path(), text);
    }
    // next goes in every branch, also when the stamp did not match.
    QFile::remove(nextPath());
    // pending is removed last; while it remains, the next open settles again.
    if (!file.remove())
        throw ZelmarError(QStringLiteral("Cannot delete file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(pendingPath()), file.errorString()));
}

} // namespace DataUpdateFile

QString FormatShortDate(const QDate &date)
{
    // The system locale gives the month names, so the text follows the user's language.
    return QLocale::system().toString(date, QStringLiteral("MMM dd yyyy"));
}

QString FormatLongDate(const QDate &date)
{
    return QLocale::system().toString(date, QStringLiteral("MMMM dd yyyy"));
}
