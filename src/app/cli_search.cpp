// zelmar search: the window's member search, one line per member found; the
// partial callsign search of the suggestion list; many searches from stdin.
#include "app/Cli.h"

#include "lookup/CallsignIndex.h"
#include "lookup/Search.h"
#include "lookup/Suggestions.h"
#include "platform/Error.h"
#include "shared/MyFunc.h"
#include "roster/RosterStore.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <QScopeGuard>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_WIN
#include <io.h>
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

    // Statements prepared on a roster that has been replaced go.
    void clear()
    {
        for (Prepared &prepared : m_prepared)
            prepared = Prepared();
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

// The lines of standard input, read in large pieces; it can tell whether
// the next line is at hand without waiting for it.
class InputLines
{
public:
    bool ready()
    {
        if (m_eof || m_buffer.indexOf('\n', m_pos) >= 0)
            return true;
#ifdef Q_OS_UNIX
        pollfd input{STDIN_FILENO, POLLIN, 0};
        return ::poll(&input, 1, 0) > 0;
#else
        return false;
#endif
    }

    // No callsign or name search is longer: a longer line is not kept in
    // memory, only skipped to its end.
    static constexpr qsizetype kMaxLine = 1024;

    // The next line without its break; false at the end of the input.
    // tooLong: the line was longer than kMaxLine and is not given.
    bool next(QByteArray &line, bool &tooLong)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n', m_pos);
            if (end >= 0) {
                tooLong = std::exchange(m_skipping, false) || end - m_pos > kMaxLine + 1; // + CR
                line = tooLong ? QByteArray() : m_buffer.mid(m_pos, end - m_pos);
                m_pos = end + 1;
                return true;
            }
            if (m_eof) {
                if (m_pos >= m_buffer.size() && !m_skipping)
                    return false;
                tooLong = std::exchange(m_skipping, false) || m_buffer.size() - m_pos > kMaxLine;
                line = tooLong ? QByteArray() : m_buffer.mid(m_pos);
                m_pos = m_buffer.size();
                return true;
            }
            if (m_buffer.size() - m_pos > kMaxLine + 1) {
                // Past any search: drop what there is and read on to the line's end.
                m_skipping = true;
                m_buffer.clear();
                m_pos = 0;
            }
            m_buffer.remove(0, m_pos);
            m_pos = 0;
            char piece[65536];
#ifdef Q_OS_WIN
            const int got = ::_read(0, piece, int(sizeof piece));
#else
            const ssize_t got = ::read(STDIN_FILENO, piece, sizeof piece);
            if (got < 0 && errno == EINTR)
                continue;
#endif
            if (got < 0)
                throw ZelmarError(QStringLiteral("cannot read standard input"));
            if (got == 0)
                m_eof = true;
            else
                m_buffer.append(piece, qsizetype(got));
        }
    }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_skipping = false; // within a line past kMaxLine
};

int batchSearch(CliStreams &io)
{
    const bool awaited = answersAreAwaited();
    DbConnection connection;
    DbQuery query(connection);
    RosterStore store(connection, query);
    if (!cliOpenStore(store, io, 2))
        return 2;
    BatchSearch search(connection);
    QObject::connect(&store, &RosterStore::replaced, [&search] { search.clear(); });
    // The look-ups of the lines at hand share one read of the roster; it
    // ends before the command waits for more input, so that a search kept
    // open on a pipe holds nothing while it waits.
    bool reading = false;
    const auto endRead = [&] {
        if (!std::exchange(reading, false))
            return;
        try {
            query.ExecSQL(QString::fromLatin1(Statements::kEndRead));
        } catch (const DatabaseError &) {
            // a read transaction that had already ended
        }
    };
    const auto closeRead = qScopeGuard(endRead);
    InputLines input;
    bool allAnswered = true;
    QByteArray line;
    qint64 lineNumber = 0;
    for (;;) {
        if (!input.ready()) {
            endRead();
            cliFlushOut(io);
        }
        bool tooLong = false;
        if (!input.next(line, tooLong))
            break;
        ++lineNumber;
        if (tooLong) {
            io.out.flush();
            io.err << "zelmar: line " << lineNumber << ": longer than " << InputLines::kMaxLine
                   << " bytes, not searched" << Qt::endl;
            allAnswered = false;
            continue;
        }
        const QString text = TrimControl(QString::fromUtf8(line)).toUpper();
        if (text.isEmpty())
            continue;
        if (!reading) {
            // A new roster, put in place by an update meanwhile, is read from now on.
            store.checkReplaced();
            query.ExecSQL(QString::fromLatin1(Statements::kBeginRead));
            reading = true;
        }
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
