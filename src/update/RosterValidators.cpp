/*
 * Stores the archive's ETag and Last-Modified in a small text file whose first line names the
 * roster stamp, and reads them back only for that stamp, passing every value through plain() on
 * the way in and out.
 */
#include "update/RosterValidators.h"

#include "platform/AtomicFile.h"
#include "storage/DataFolder.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qsizetype kMaxValue = 1024;
constexpr qint64 kMaxFile = 4096;

// The whole value is kept or dropped: after trimming, any byte outside printable ASCII (a CR, LF,
// tab or a byte of 0x80 and above) or a length over 1024 empties it.
QByteArray plain(const QByteArray &value)
{
    const QByteArray trimmed = value.trimmed();
    const bool ok = trimmed.size() <= kMaxValue
        && std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    return ok ? trimmed : QByteArray();
}

} // namespace

QString RosterValidators::path()
{
    return DataFolder::file(QStringLiteral("validators.t"));
}

RosterValidators RosterValidators::fromHeaders(const QByteArray &etag, const QByteArray &lastModified)
{
    return {plain(etag), plain(lastModified)};
}

RosterValidators RosterValidators::read(int rosterStamp)
{
    QFile file(path());
    // A missing file, one that cannot be opened or one over 4096 bytes reads as no validators.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFile)
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    // For stamp 42 the first line must be exactly "roster 42"; an empty file gives an empty first
    // line and fails the test.
    if (lines.value(0) != "roster " + QByteArray::number(rosterStamp))
        return {};
    RosterValidators stored;
    // Unknown lines are ignored, and a repeated key keeps its last value.
    for (const QByteArray &line : lines.mid(1)) {
        if (line.startsWith("ETag: "))
            stored.etag = plain(line.mid(6));
        else if (line.startsWith("Last-Modified: "))
            stored.lastModified = plain(line.mid(15));
    }
    return stored;
}

void RosterValidators::write(const RosterValidators &validators, int rosterStamp)
{
    // Values are filtered again before writing, so what is written is what read() will accept.
    const RosterValidators clean = fromHeaders(validators.etag, validators.lastModified);
    if (clean.isEmpty()) {
        QFile::remove(path());
        return;
    }
    QByteArray text = "roster " + QByteArray::number(rosterStamp) + '\n';
    if (!clean.etag.isEmpty())
        text += "ETag: " + clean.etag + '\n';
    if (!clean.lastModified.isEmpty())
        text += "Last-Modified: " + clean.lastModified + '\n';
    WriteFileAtomically(path(), text);
}
