// zelmar: the command-line side of Zelmar Member Lookup.
#include "app/Cli.h"

#include "platform/Error.h"
#include "platform/TextLines.h"
#include "shared/MyFunc.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QFileInfo>

#include <cstdio>

namespace {

// One row per usage line of the help. Several rows share a name, but main stops at the first row
// whose name matches, so only that row's run and failureStatus are ever used. The later rows with
// the same name only add lines to the help.
struct Command
{
    const char *name;
    const char *usage;
    const char *help;
    // Gets the words after the command name. Its return value becomes the exit status unless it
    // throws.
    int (*run)(const QStringList &args, CliStreams &io);
    // Used only when the command throws a database error or another std::exception. A write
    // failure on standard output always exits with 2.
    int failureStatus; // the exit status of an error the command raises
};

// Rows appear in the help in this order.
const Command kCommands[] = {
    {"status", "status", "show the data folder, the number of members and the last update", cliStatus, 1},
    // 1 means "no match", so a failure needs another status.
    {"search", "search TEXT", "look members up by callsign, number or !name, as the window does", cliSearch, 2},
    {"search", "search --partial TEXT", "members whose callsign holds TEXT (? one character, * any run)", cliSearch, 2},
    {"search", "search -", "one search per line of standard input, each answer after its text and a tab", cliSearch, 2},
    {"update", "update [--from FILE]", "refresh the roster from the club's server, or from a zip or master file", cliUpdate, 1},
    {"update", "update --if-newer", "refresh the roster only when the club's server has a newer one", cliUpdate, 1},
    {"export", "export FILE", "write the fixed-record callsign table (zelmar.txt) to FILE", cliExport, 1},
    {"export", "export --call-history FILE", "write a call history file for contest loggers to FILE", cliExport, 1},
    {"export", "export --calls FILE", "write every callsign once, sorted, one a line, to FILE", cliExport, 1},
    {"view", "view FILE FIRST LAST", "list records FIRST to LAST of an exported table", cliView, 1},
    // 1 means "no contact with a member".
    {"check", "check LOG [OPTIONS]",
     "list the contacts of an ADIF or Cabrillo log made with members;\n"
     "                           --unique: only the first contact with each member,\n"
     "                           --csv: CSV with a header row instead of tabs,\n"
     "                           --progress: members worked per band, in all and this year",
     cliCheck, 2},
    {"watch", "watch [OPTIONS]",
     "print members heard on the air, one tab-separated line each;\n"
     "                           --udp [ADDR:]PORT: decodes of WSJT-X, JTDX and others (127.0.0.1),\n"
     "                           --group ADDR: join that multicast group,\n"
     "                           --cluster HOST:PORT --login CALL: a DX cluster or the RBN,\n"
     "                           --spots FILE|-: spot lines of a file or standard input,\n"
     "                           --repeat MINUTES: show a member again after (10; 0 every hit),\n"
     "                           --count N, --seconds S: stop after N lines or S seconds,\n"
     "                           --no-highlight: send no highlights to the decoding program,\n"
     "                           --log FILE: your log; each line gets its worked state,\n"
     "                           --needed member|band|year: only members still needed so",
     cliWatch, 2},
};

// main sends the help to standard output for --help, which exits 0. When no command is given, it
// sends the help to standard error and exits 2.
void printHelp(QTextStream &out)
{
    out << "usage: zelmar [--data-dir DIR] COMMAND [ARGS]\n"
           "       zelmar --version | --help\n\n"
           "Looks after the member roster of Zelmar Member Lookup.\n\n"
           "commands:\n";
    for (const Command &c : kCommands) {
        // At least two blanks before the description, however long the usage.
        const QString usage = QString::fromLatin1(c.usage);
        // The usage is padded to at least 24 characters, or to its own length plus one, and one
        // space follows. With "status" (6 characters), the description starts at column 27, where
        // the continued help lines are indented. With "export --call-history FILE" (26
        // characters), the padding gives 27 characters plus the space.
        out << "  " << usage.leftJustified(qMax<qsizetype>(24, usage.size() + 1)) << ' ' << c.help << '\n';
    }
    out << "\noptions:\n"
           "  --data-dir DIR           use DIR as the data folder (default: "
        << DataFolder::path() << ")\n"
           "  --version                print the program version\n"
           "  --help                   print this help\n";
}

} // namespace

// Each line is cleaned on its own, so the line breaks of a multi-line message survive. Only the
// first line carries the "zelmar: " prefix. Returning the status lets callers write return
// cliFail(...).
int cliFail(CliStreams &io, const QString &message, int status)
{
    // Messages quote outside text (names in archives and logs, a server's
    // words): a control character reaches the terminal only as \uXXXX.
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = VisibleText(line);
    io.err << "zelmar: " << lines.join(QLatin1Char('\n')) << Qt::endl;
    return status;
}

// The stream's own error text is preferred over that of the file's flush. When standard output is
// not a file device, only the stream status is checked. Any failure throws CliOutputError, with
// "write failed" when neither gives a reason.
void cliFlushOut(CliStreams &io)
{
    io.out.flush();
    bool failed = io.out.status() != QTextStream::Ok;
    QString reason;
    if (auto *file = qobject_cast<QFileDevice *>(io.out.device())) {
        if (failed)
            reason = file->errorString();
        // Down to the system: the C library may still hold the last bytes.
        if (!file->flush()) {
            failed = true;
            if (reason.isEmpty())
                reason = file->errorString();
        }
    }
    if (failed)
        throw CliOutputError(reason.isEmpty() ? QStringLiteral("write failed") : reason);
}

// A missing database or member table still gives exit 0. Only extra arguments give 2. Errors while
// opening or querying reach main, which reports them with status 1.
int cliStatus(const QStringList &args, CliStreams &io)
{
    if (!args.isEmpty())
        return cliFail(io, QStringLiteral("status takes no arguments"), 2);
    io.out << "Data folder: " << DataFolder::path() << '\n';
    const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
    if (!QFileInfo::exists(database)) {
        io.out << "Members: none (no database yet)\n";
    } else {
        DbConnection connection;
        DbQuery query(connection);
        connection.Open(database);
        if (!MemberDatabase::hasMembersTable(query)) {
            io.out << "Members: none (the database has no member table)\n";
        } else {
            // The date shown must be the one of the roster counted.
            MemberDatabase::settlePendingDate(query);
            query.Open(QString::fromLatin1(Statements::kCountMembers));
            // "n" is the column the count statement names.
            io.out << "Members: " << query.FieldByName(QStringLiteral("n")).AsString() << '\n';
        }
    }
    io.out << "Last update: "
           << (DataUpdateFile::exists() ? DataUpdateFile::read() : QStringLiteral("never")) << '\n';
    return 0;
}

// A function-local static, so main and runHelper see the same argc and argv without a global.
CliCommandLine &cliCommandLine()
{
    static CliCommandLine line;
    return line;
}

int main(int argc, char *argv[])
{
    // Kept exactly as the system passed them, so runHelper can hand the helper the words byte for
    // byte.
    cliCommandLine() = {argc, argv};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelmar"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliStreams io{out, err};

    // Only leading words that begin with "--" are taken as options. The first other word is the
    // command, and everything after it, options included, goes to the command. For "zelmar
    // --data-dir /tmp/x update --if-newer", the folder is set, name is "update" and args is
    // ["--if-newer"].
    QStringList args = QCoreApplication::arguments().mid(1);
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--help")) {
            printHelp(out);
            return 0;
        }
        if (option == QLatin1String("--version")) {
            const QString version = GetFileVersionText(QCoreApplication::applicationFilePath());
            if (version.isEmpty())
                return cliFail(io, QStringLiteral("this executable carries no version information"));
            out << "Zelmar Member Lookup " << version << Qt::endl;
            return 0;
        }
        if (option == QLatin1String("--data-dir")) {
            // A missing folder or an empty word is a usage error (2). Otherwise the next word is
            // taken as the folder whatever it looks like.
            if (args.isEmpty() || args.first().isEmpty())
                return cliFail(io, QStringLiteral("--data-dir needs a folder"), 2);
            DataFolder::setOverride(args.takeFirst());
            continue;
        }
        return cliFail(io, QStringLiteral("unknown option %1 (try zelmar --help)").arg(option), 2);
    }
    if (args.isEmpty()) {
        printHelp(err);
        return 2;
    }
    const QString name = args.takeFirst();
    for (const Command &c : kCommands) {
        if (name != QLatin1String(c.name))
            continue;
        // The flush is inside the try, so a failed final write turns a command's success into
        // status 2 instead of passing unnoticed.
        try {
            const int status = c.run(args, io);
            cliFlushOut(io);
            return status;
        } catch (const CliOutputError &e) {
            return cliFail(io, e.message(), 2);
        } catch (const DatabaseError &e) {
            // A busy database gets a sentence naming the cause before the driver's own text.
            if (e.isBusy())
                return cliFail(io, QStringLiteral("the member database is in use by another program (%1)")
                                       .arg(e.message()), c.failureStatus);
            return cliFail(io, e.message(), c.failureStatus);
        } catch (const std::exception &e) {
            return cliFail(io, errorMessage(e), c.failureStatus);
        }
    }
    // Reached only when no row of the table has this name.
    return cliFail(io, QStringLiteral("unknown command %1 (try zelmar --help)").arg(name), 2);
}
