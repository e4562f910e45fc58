#include "Roster.h"

#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <QDir>

void createRoster(const std::vector<RosterRow> &rows)
{
    QDir().mkpath(DataFolder::path());
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(DataFolder::file(QString::fromLatin1(DataFolder::kDatabase)));
    query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    query.ExecSQL(QStringLiteral("begin"));
    DbStatement insert(connection, QString::fromLatin1(Statements::kInsertMember));
    for (const RosterRow &row : rows) {
        insert.bindAll({row.zelmar, row.callsign, row.name, row.expire, row.status});
        insert.exec();
        insert.reset();
    }
    query.ExecSQL(QStringLiteral("commit"));
}

void createNumberedRoster(int count)
{
    std::vector<RosterRow> rows;
    rows.reserve(size_t(count));
    for (int i = 1; i <= count; ++i)
        rows.push_back({i, QStringLiteral("W%1").arg(i), QStringLiteral("MEMBER %1").arg(i),
                        QStringLiteral("2030-12-31"), 1});
    createRoster(rows);
}
