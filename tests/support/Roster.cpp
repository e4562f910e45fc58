#include "Roster.h"

#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <QDir>

#include <functional>

namespace {

// The schema, then the rows that insertAll puts in with the insert
// statement, in one transaction.
void writeRoster(const std::function<void(DbStatement &insert)> &insertAll)
{
    QDir().mkpath(DataFolder::path());
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(DataFolder::file(QString::fromLatin1(DataFolder::kDatabase)));
    query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    query.ExecSQL(QStringLiteral("begin"));
    DbStatement insert(connection, QString::fromLatin1(Statements::kInsertMember));
    insertAll(insert);
    query.ExecSQL(QStringLiteral("commit"));
}

} // namespace

void createRoster(const std::vector<RosterRow> &rows)
{
    writeRoster([&rows](DbStatement &insert) {
        for (const RosterRow &row : rows) {
            insert.bindAll({row.zelmar, row.callsign, row.name, row.expire, row.status});
            insert.exec();
            insert.reset();
        }
    });
}

void createNumberedRoster(int count)
{
    // Row by row, without a list of them all: a million members take little
    // time and memory.
    writeRoster([count](DbStatement &insert) {
        for (int i = 1; i <= count; ++i) {
            const QByteArray number = QByteArray::number(i);
            const QByteArray callsign = "W" + number;
            const QByteArray name = "MEMBER " + number;
            insert.bindInt(1, i);
            insert.bindUtf8(2, callsign);
            insert.bindUtf8(3, name);
            insert.bindUtf8(4, "2030-12-31");
            insert.bindInt(5, 1);
            insert.exec();
            insert.reset();
        }
    });
}
