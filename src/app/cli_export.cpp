// zelmar export / zelmar view: the fixed-record callsign table.
#include "app/Cli.h"

#include "export/ExportReader.h"
#include "export/ExportRecords.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>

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
    const QStringList records = ReadExportRecords(args.at(0));
    const qint32 first = RecordNumberFromText(args.at(1));
    const qint32 last = RecordNumberFromText(args.at(2));
    for (qint64 n = first; n <= last; ++n) {
        const QString &record = ExportRecordAt(records, n);
        io.out << n << '\t' << record << '\n';
    }
    return 0;
}
