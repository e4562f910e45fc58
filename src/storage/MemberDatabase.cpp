#include "storage/MemberDatabase.h"

#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <QDir>
#include <QFileInfo>

namespace MemberDatabase {

bool hasMembersTable(DbQuery &query)
{
    query.Open(QString::fromLatin1(Statements::kHasMembersTable));
    const bool found = !query.Eof() && query.FieldNames().size() == 1
        && DbField(query.FieldByName(query.FieldNames().first())).AsString() != QLatin1String("0");
    query.Close();
    return found;
}

bool open(DbConnection &connection, DbQuery &query)
{
    const QString folder = DataFolder::path();
    bool firstRun = !QFileInfo(folder).isDir();
    if (firstRun)
        QDir().mkpath(folder); // a failure shows as the open's own error below
    connection.Open(DataFolder::file(QString::fromLatin1(DataFolder::kDatabase)));
    if (!firstRun && !hasMembersTable(query))
        firstRun = true;
    if (firstRun)
        query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    return firstRun;
}

} // namespace MemberDatabase
