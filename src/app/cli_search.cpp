// zelmar search: the window's member search, one line per member found.
#include "app/Cli.h"

#include "lookup/Search.h"
#include "shared/MyFunc.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>

int cliSearch(const QStringList &args, CliStreams &io)
{
    // The search box turns what is typed into upper case; words after the
    // first belong to the same text (a name with a blank needs no quotes).
    const QString text = TrimControl(args.join(QLatin1Char(' '))).toUpper();
    if (text.isEmpty())
        return cliFail(io, QStringLiteral("usage: zelmar search TEXT"), 2);
    const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
    // Opening would create an empty database; searching needs the real one.
    if (!QFileInfo(database).isFile())
        return cliFail(io, QStringLiteral("no member database at %1").arg(QDir::toNativeSeparators(database)), 2);

    DbConnection connection;
    DbQuery query(connection);
    connection.Open(database);
    const SearchRequest request = BuildSearch(text);
    query.Open(request.sql, request.params);
    if (query.RowsAffected() == 0)
        return cliFail(io, NotFoundMessage(text), 1);
    const QString columns[] = {QStringLiteral("zelmar"), QStringLiteral("callsign"), QStringLiteral("name"),
                               QStringLiteral("expire"), QStringLiteral("status")};
    for (; !query.Eof(); query.Next()) {
        QStringList fields;
        for (const QString &column : columns)
            fields << query.FieldByName(column).AsString();
        fields[2] = DisplayName(fields[2]);
        io.out << fields.join(QLatin1Char('\t')) << '\n';
    }
    return 0;
}
