// zelmar search: the window's member search, one line per member found; the
// partial callsign search of the suggestion list; many searches from stdin.
#include "app/Cli.h"

#include "lookup/CallsignIndex.h"
#include "lookup/Search.h"
#include "lookup/Suggestions.h"
#include "platform/Error.h"
#include "shared/MyFunc.h"
#include "storage/Database.h"

#include <QFile>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void printMember(QTextStream &out, const MemberText &m)
{
    out << m.zelmar << '\t' << m.callsign << '\t' << m.name << '\t' << m.expire << '\t' << m.status << '\n';
}

int partialSearch(const QString &text, CliStreams &io)
{
    DbConnection connection;
    if (!cliOpenDatabase(connection, io, 2))
        return 2;
    CallsignIndex index;
    index.load(connection);
    const std::vector<MemberText> members = PartialSearch(index, connection, text, -1);
    if (members.empty())
        return cliFail(io, NotFoundMessage(text), 1);
    for (const MemberText &m : members)
        printMember(io.out, m);
    return 0;
}

// One prepared statement per kind of search, reused line after line.
class BatchSearch
{
public:
    explicit BatchSearch(DbConnection &connection) : m_connection(connection) {}

    std::vector<MemberText> run(const QString &text)
    {
        const SearchRequest request = BuildSearch(text);
        Prepared &prepared = m_prepared[request.kind];
        if (!prepared.statement) {
            prepared.statement = std::make_unique<DbStatement>(m_connection, request.sql);
            prepared.columns = std::make_unique<MemberColumns>(*prepared.statement);
        }
        DbStatement &select = *prepared.statement;
        std::vector<MemberText> members;
        select.bindAll(request.params);
        try {
            while (select.step())
                members.push_back(prepared.columns->read(select));
        } catch (...) {
            select.reset();
            throw;
        }
        select.reset();
        return members;
    }

private:
    DbConnection &m_connection;
    struct Prepared
    {
        std::unique_ptr<DbStatement> statement;
        std::unique_ptr<MemberColumns> columns;
    };
    Prepared m_prepared[3]; // by SearchRequest::Kind
};

// A program that talks to us through a pipe, a socket or a terminal waits for
// each answer before it asks the next question; a file only needs the whole.
bool answersAreAwaited()
{
#ifdef Q_OS_UNIX
    struct stat st{};
    if (::fstat(STDOUT_FILENO, &st) != 0)
        return true;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(STDOUT_FILENO);
#else
    return true;
#endif
}

int batchSearch(CliStreams &io)
{
    const bool awaited = answersAreAwaited();
    DbConnection connection;
    if (!cliOpenDatabase(connection, io, 2))
        return 2;
    BatchSearch search(connection);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return cliFail(io, QStringLiteral("cannot read standard input"), 2);
    bool allAnswered = true;
    // No callsign or name search is longer: a longer line is not read into
    // memory, only skipped to its end, and the next lines are answered.
    constexpr qint64 kMaxLine = 1024;
    std::vector<char> line(std::size_t(kMaxLine) + 3); // and CR LF and NUL
    qint64 lineNumber = 0;
    while (!input.atEnd()) {
        ++lineNumber;
        qint64 got = input.readLine(line.data(), qint64(line.size()));
        if (got < 0)
            break;
        if (got == qint64(line.size()) - 1 && line[std::size_t(got) - 1] != '\n') {
            while (got > 0 && line[std::size_t(got) - 1] != '\n' && !input.atEnd())
                got = input.readLine(line.data(), qint64(line.size()));
            io.out.flush();
            io.err << "zelmar: line " << lineNumber << ": longer than " << kMaxLine << " bytes, not searched" << Qt::endl;
            allAnswered = false;
            continue;
        }
        const QString text = TrimControl(QString::fromUtf8(line.data(), qsizetype(got))).toUpper();
        if (text.isEmpty())
            continue;
        try {
            const std::vector<MemberText> members = search.run(text);
            if (members.empty())
                io.out << text << '\n';
            for (const MemberText &m : members) {
                io.out << text << '\t';
                printMember(io.out, m);
            }
        } catch (const ZelmarError &e) {
            // Tell which line failed and go on with the others.
            io.out.flush();
            io.err << "zelmar: " << text.left(80) << ": " << e.message() << Qt::endl;
            allAnswered = false;
        }
        if (awaited || io.out.status() != QTextStream::Ok)
            cliFlushOut(io);
    }
    return allAnswered ? 0 : 2;
}

} // namespace

int cliSearch(const QStringList &args, CliStreams &io)
{
    if (args.size() == 1 && args.first() == QLatin1String("-"))
        return batchSearch(io);
    if (!args.isEmpty() && args.first() == QLatin1String("--partial")) {
        const QString text = TrimControl(args.mid(1).join(QLatin1Char(' '))).toUpper();
        if (text.isEmpty())
            return cliFail(io, QStringLiteral("usage: zelmar search --partial TEXT"), 2);
        return partialSearch(text, io);
    }
    // The search box turns what is typed into upper case; words after the
    // first belong to the same text (a name with a blank needs no quotes).
    const QString text = TrimControl(args.join(QLatin1Char(' '))).toUpper();
    if (text.isEmpty())
        return cliFail(io, QStringLiteral("usage: zelmar search TEXT"), 2);
    DbConnection connection;
    if (!cliOpenDatabase(connection, io, 2))
        return 2;
    // Row by row from the engine, nothing kept.
    const SearchRequest request = BuildSearch(text);
    DbStatement select(connection, request.sql);
    const MemberColumns columns(select);
    select.bindAll(request.params);
    bool found = false;
    while (select.step()) {
        found = true;
        printMember(io.out, columns.read(select));
    }
    if (!found)
        return cliFail(io, NotFoundMessage(text), 1);
    return 0;
}
