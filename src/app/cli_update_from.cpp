// zelmar update --from FILE: the import from a local archive or master file,
// without ping or download.
#include "app/Cli.h"

#include "platform/Error.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"
#include "update/MasterImport.h"
#include "update/UpdateSequence.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

#include <unistd.h>

namespace {

bool isZipArchive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return file.read(4) == QByteArrayLiteral("PK\x03\x04");
}

// Percent of the import on standard error, only when it is a terminal.
ImportProgress terminalProgress(QTextStream &err)
{
    if (::isatty(STDERR_FILENO) != 1)
        return {};
    struct State
    {
        int total = 0;
        int done = 0;
        int shown = -1;
    };
    auto state = std::make_shared<State>();
    ImportProgress progress;
    progress.begin = [state](int lineCount) { state->total = lineCount; };
    progress.step = [state, &err] {
        ++state->done;
        const int percent = state->total > 0 ? int(qint64(state->done) * 100 / state->total) : 100;
        if (percent == state->shown)
            return;
        state->shown = percent;
        err << "\rImporting " << percent << '%' << Qt::flush;
    };
    progress.end = [state, &err] {
        if (state->shown >= 0)
            err << '\n' << Qt::flush;
    };
    return progress;
}

int memberCount(DbQuery &query)
{
    query.Open(QString::fromLatin1(Statements::kCountMembers));
    const int count = query.FieldByName(QStringLiteral("n")).AsString().toInt();
    query.Close();
    return count;
}

} // namespace

int cliUpdateFrom(const QStringList &args, CliStreams &io)
{
    if (args.size() != 2 || args.first() != QLatin1String("--from") || args.at(1).isEmpty())
        return cliFail(io, QStringLiteral("usage: zelmar update --from FILE"), 2);
    const QString source = QFileInfo(args.at(1)).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        return cliFail(io, QStringLiteral("\"%1\" is not a file").arg(args.at(1)));
    const bool zip = isZipArchive(source);

    DbConnection connection;
    DbQuery query(connection);
    MemberDatabase::open(connection, query); // a first run makes the folder and the schema

    const ImportProgress progress = terminalProgress(io.err);
    QString date;
    if (zip) {
        UpdateSteps steps;
        steps.progress = progress;
        steps.setDate = [&date](const QString &text) {
            DataUpdateFile::write(text);
            date = text;
        };
        steps.deleteArchive = false; // the user's own copy stays
        ImportFromArchive(connection, query, source, steps);
    } else {
        // A plain master file is the user's: read in place, never deleted.
        const QString text = LastUpdateText(source);
        ImportMasterFile(connection, query, source, progress);
        DataUpdateFile::write(text);
        date = text;
    }
    io.out << "Data import is complete" << '\n'
           << "Members: " << memberCount(query) << '\n'
           << "Last update: " << date << Qt::endl;
    return 0;
}

// The update command. Without --from it downloads from the club's server.
int cliUpdate(const QStringList &args, CliStreams &io)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--from"))
        return cliUpdateFrom(args, io);
    return cliUpdateDownload(args, io);
}
