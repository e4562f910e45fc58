// zelmar export / zelmar view: the fixed-record callsign table, the call
// history and callsign list for contest loggers.
#include "app/Cli.h"

#include "export/CallHistory.h"
#include "export/ExportReader.h"
#include "export/ExportRecords.h"
#include "platform/Error.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"

#include <QDir>

#include <algorithm>
#include <optional>

// The kind flag is recognised only as the first argument, and exactly one word must remain.
// "export out.txt --calls" leaves two words and fails with 2.
int cliExport(const QStringList &args, CliStreams &io)
{
    const QString usage = QStringLiteral("usage: zelmar export [--call-history | --calls] FILE");
    std::optional<CallHistory::Kind> kind;
    QStringList rest = args;
    if (!rest.isEmpty() && rest.first() == QLatin1String("--call-history"))
        kind = CallHistory::Kind::CallHistory;
    else if (!rest.isEmpty() && rest.first() == QLatin1String("--calls"))
        kind = CallHistory::Kind::Calls;
    if (kind)
        rest.removeFirst();
    if (rest.size() != 1)
        return cliFail(io, usage, 2);
    const QString file = rest.first();
    DbConnection connection;
    DbQuery query(connection);
    // A database that cannot be opened ends the command with 1, as the status passed here.
    if (!cliOpenDatabase(connection, io, 1))
        return 1;
    if (kind) {
        CallHistory history = CallHistory::load(connection, *kind);
        // The date is empty when no update has been recorded yet.
        const QString date = DataUpdateFile::exists() ? DataUpdateFile::read() : QString();
        const qint64 count = history.write(*kind, file, date);
        io.out << count << " members written to " << QDir::toNativeSeparators(file) << '\n';
        return 0;
    }
    const qint64 count = ExportMembers(query, file);
    io.out << count << " records written to " << QDir::toNativeSeparators(file) << '\n';
    return 0;
}

// The range is checked inside the loop. If FIRST is greater than LAST, nothing is printed and the
// result is 0. A record number outside the file throws, and main reports it with status 1 after
// the records already printed.
int cliView(const QStringList &args, CliStreams &io)
{
    if (args.size() != 3)
        return cliFail(io, QStringLiteral("usage: zelmar view FILE FIRST LAST"), 2);
    const auto records = ExportReader::open(args.at(0));
    const qint32 first = RecordNumberFromText(args.at(1));
    const qint32 last = RecordNumberFromText(args.at(2));
    // Read in blocks, so any range of any file streams through little memory.
    constexpr qint64 kBlock = 8192;
    for (qint64 n = first; n <= last;) {
        if (n < 1 || n > records->count())
            throw ZelmarError(records->rangeError(n));
        // The smallest of the block size, the rest of the range and the rest of the file, always
        // at least 1 after the check above. For 20000 records, FIRST 1 and LAST 20000, the blocks
        // are 8192, 8192 and 3616.
        const qint64 take = std::min({kBlock, qint64(last) - n + 1, records->count() - n + 1});
        const QByteArray block = records->bytes(n, take);
        // n advances here, so the outer loop checks each block's start. If LAST is past the end,
        // every record up to the end is printed first, and the next block then throws.
        for (qint64 i = 0; i < take; ++i, ++n) {
            io.out << n << '\t'
                   << ExportReader::decode(QByteArrayView(block).sliced(i * ExportFile::kRecordLength,
                                                                      ExportFile::kRecordLength))
                   << '\n';
        }
    }
    return 0;
}
