#pragma once

#include "platform/Error.h"

#include <QStringList>
#include <QTextStream>

#include <memory>

class DbConnection;
class MemberRoster;
class RosterStore;

// What a command of the zelmar tool writes to.
struct CliStreams
{
    QTextStream &out;
    QTextStream &err;
};

// A command's failure: the message goes to standard error, the exit is non-zero.
int cliFail(CliStreams &io, const QString &message, int status = 1);

// Output that did not reach standard output (a full disk, a closed pipe):
// the command ends with exit status 2 and the reason.
class CliOutputError : public ZelmarError
{
public:
    explicit CliOutputError(const QString &reason)
        : ZelmarError(QStringLiteral("cannot write to standard output: %1").arg(reason))
    {
    }
};

// Hands everything written so far to the system; throws CliOutputError when
// any of it failed.
void cliFlushOut(CliStreams &io);

// Opens the member database on connection; when there is none, writes so
// (as cliFail with status) and returns false.
bool cliOpenDatabase(DbConnection &connection, CliStreams &io, int status);
// The same for a command that follows the roster while it runs.
bool cliOpenStore(RosterStore &store, CliStreams &io, int status);
// The whole roster, read on a connection of its own; null when there is no
// member database (the message is written, status 2).
std::shared_ptr<const MemberRoster> cliLoadRoster(CliStreams &io);

// The command line as the system gave it, kept by main for handing over
// unchanged.
struct CliCommandLine
{
    int argc = 0;
    char **argv = nullptr;
};
CliCommandLine &cliCommandLine();

// Commands: args holds the words after the command's name; the return value
// is the exit status.
int cliStatus(const QStringList &args, CliStreams &io);
// search: exit 1 when nothing matches, 2 on any error.
int cliSearch(const QStringList &args, CliStreams &io);
int cliExport(const QStringList &args, CliStreams &io);
int cliView(const QStringList &args, CliStreams &io);
// update: with --from FILE the import from a local zip archive or master
// file, otherwise the download from the club's server.
int cliUpdate(const QStringList &args, CliStreams &io);
// check: the contacts of a log with members; exit 1 when there is none,
// 2 on errors.
int cliCheck(const QStringList &args, CliStreams &io);
// watch: members heard on the air (decodes over UDP, a cluster, spot lines);
// exit 1 when a run with an end heard no member, 2 on errors.
int cliWatch(const QStringList &args, CliStreams &io);
