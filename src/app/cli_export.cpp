// zelmar export / zelmar view: the fixed-record callsign table.
#include "app/Cli.h"

#include "export/ExportReader.h"
#include "export/ExportRecords.h"
#include "platform/Error.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

int cliExport(const QStringList &args, CliStreams &io)
{
    if (args.size() != 1)
        return cliFail(io, QStringLiteral("usage: zelmar export FILE"), 2);
    const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
    // Opening would create an empty database; exporting needs the real one.
    if (!QFileInfo(database).isFile())
        return cliFail(io, QStringLiteral("no member database at %1").arg(QDir::toNativeSeparators(database)));
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(database);
    const qint64 count = ExportMembers(query, args.first());
    io.out << count << " records written to " << QDir::toNativeSeparators(args.first()) << '\n';
    return 0;
}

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
        const qint64 take = std::min({kBlock, qint64(last) - n + 1, records->count() - n + 1});
        const QByteArray block = records->bytes(n, take);
        for (qint64 i = 0; i < take; ++i, ++n) {
            io.out << n << '\t'
                   << ExportReader::decode(QByteArrayView(block).sliced(i * ExportFile::kRecordLength,
                                                                      ExportFile::kRecordLength))
                   << '\n';
        }
    }
    return 0;
}
