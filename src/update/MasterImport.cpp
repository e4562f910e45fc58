#include "update/MasterImport.h"

#include "platform/Ascii.h"
#include "platform/ByteScan.h"
#include "platform/Error.h"
#include "platform/TextLines.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"

#include <QStringDecoder>

#include <sqlite3.h>

#include <exception>
#include <limits>
#include <new>
#include <optional>

const QString kSkipMarker = QStringLiteral("roster-keeper@zelmar-international.org");

namespace {

constexpr int kFieldsNeeded = 19;
// A member line is about a hundred bytes; a longer one is not the club's file.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
enum Field { Number = 0, Callsign = 1, Name = 3, Expire = 12, Status = 18 };

// Fields 0..18 of a line; returns how many there are (at most 19).
int splitFields(QByteArrayView line, QByteArrayView (&fields)[kFieldsNeeded])
{
    // Fields are a few bytes long: a plain scan beats a library search here.
    const char *p = line.data();
    const char *end = p + line.size();
    const char *start = p;
    int count = 0;
    for (; p < end; ++p) {
        if (*p != '|')
            continue;
        fields[count++] = QByteArrayView(start, p - start);
        if (count == kFieldsNeeded)
            return count;
        start = p + 1;
    }
    fields[count++] = QByteArrayView(start, end - start);
    return count;
}

// A plain decimal integer in the engine's 64-bit range, blanks around it
// allowed (the engine itself takes ' 12 ' as 12), no hexadecimal forms.
std::optional<qint64> parseInteger(QByteArrayView text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end)
        return std::nullopt;
    quint64 value = 0;
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        const quint64 digit = quint64(*p - '0');
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? qint64(0 - value) : qint64(value);
}

QByteArrayView trimmed(QByteArrayView text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    return QByteArrayView(p, end - p);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number as the statement language writes one: an optional sign, digits
// with an optional fraction, an optional exponent.
bool isNumeral(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        qsizetype exponent = 0;
        while (i < n && isDigit(text[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == n;
}

// Double quotes removed, then a backslash before each apostrophe: stored
// names never hold a double quote and every apostrophe follows a backslash.
QByteArrayView storedName(QByteArrayView field, char *out)
{
    if (!field.contains('"') && !field.contains('\''))
        return field;
    char *const begin = out;
    for (const char c : field) {
        if (c == '"')
            continue;
        if (c == '\'')
            *out++ = '\\';
        *out++ = c;
    }
    return QByteArrayView(begin, out - begin);
}

QString shown(QByteArrayView field)
{
    return VisibleUtf8(field);
}

[[noreturn]] void lineError(qint64 line, const QString &reason)
{
    throw ZelmarError(QStringLiteral("Line %1 of the master file: %2").arg(line).arg(reason));
}

// Ends the progress once begun, whichever way the import leaves.
class ProgressGuard
{
public:
    ProgressGuard(const ImportProgress &progress, int lineCount) : m_progress(progress)
    {
        if (m_progress.begin)
            m_progress.begin(lineCount);
    }
    ~ProgressGuard()
    {
        if (m_progress.end)
            m_progress.end();
    }
    void step() const
    {
        if (m_progress.step)
            m_progress.step();
    }

private:
    const ImportProgress &m_progress;
};

// Rows out of number order land all over the table: with a page cache
// smaller than this (in KiB) every one of them would read and write a page.
constexpr qint64 kUnorderedCacheKib = 8192;

// Grows the connection's page cache to kUnorderedCacheKib, never shrinks it.
void growCacheForUnorderedRows(DbConnection &connection)
{
    DbStatement read(connection, QString::fromLatin1(Statements::kReadCacheSize));
    const qint64 size = read.step() ? sqlite3_column_int64(read.handle(), 0) : 0;
    // a positive size counts pages, of 4 KiB in our files
    const qint64 kib = size < 0 ? -size : size * 4;
    if (kib >= kUnorderedCacheKib)
        return;
    DbStatement grow(connection, QString::fromLatin1(Statements::kSetCacheSize).arg(-kUnorderedCacheKib));
    grow.exec();
}

// Hands out the lines one by one; tooLong marks a line cut short.
using NextLine = std::function<bool(QByteArrayView &line, bool &tooLong)>;

// The master file's members as rows of a table the engine reads from: the
// whole load is one INSERT ... SELECT, so the engine keeps its place at the
// end of the table from row to row instead of starting every row afresh as
// a statement of its own. Its callbacks never let an exception through the
// engine: the first one is kept and thrown once the statement has stopped.
class MasterRows
{
public:
    MasterRows(DbConnection &connection, const NextLine &nextLine, const ProgressGuard &progress)
        : m_connection(connection), m_nextLine(nextLine), m_progress(progress)
    {
    }

    // Moves to the next member line; false after the last line.
    bool advance()
    {
        if (m_onMember) {
            // the engine asks for the next row once the last one is in
            ++m_imported;
            m_progress.step();
            m_onMember = false;
        }
        QByteArrayView line;
        bool tooLong = false;
        while (m_nextLine(line, tooLong)) {
            ++m_lineNumber;
            if (tooLong)
                lineError(m_lineNumber, QStringLiteral("it is longer than %1 bytes as UTF-8").arg(kMaxLineBytes));
            try {
                m_member = ParseMasterLine(line, m_buffer);
            } catch (const ZelmarError &e) {
                lineError(m_lineNumber, e.message());
            }
            if (m_member.kind == MasterLine::Kind::Skip) {
                m_progress.step();
                continue;
            }
            if (m_inOrder
                && (m_member.numberAs != MasterLine::Value::Integer || m_member.number <= m_lastNumber)) {
                m_inOrder = false;
                growCacheForUnorderedRows(m_connection);
            }
            m_lastNumber = m_member.number;
            m_onMember = true;
            return true;
        }
        return false;
    }

    void column(sqlite3_context *context, int index) const
    {
        const auto text = [context](QByteArrayView utf8) {
            sqlite3_result_text64(context, utf8.data() ? utf8.data() : "", sqlite3_uint64(utf8.size()),
                                  SQLITE_STATIC, SQLITE_UTF8);
        };
        const auto value = [&](MasterLine::Value as, qint64 integer, QByteArrayView utf8) {
            switch (as) {
            case MasterLine::Value::Integer:
                sqlite3_result_int64(context, integer);
                break;
            case MasterLine::Value::Text:
                text(utf8);
                break;
            case MasterLine::Value::Null:
                sqlite3_result_null(context);
                break;
            }
        };
        switch (index) {
        case 0:
            value(m_member.numberAs, m_member.number, m_member.numberText);
            break;
        case 1:
            text(m_member.callsign);
            break;
        case 2:
            text(m_member.name);
            break;
        case 3:
            text(m_member.expire);
            break;
        default:
            value(m_member.statusAs, m_member.status, m_member.statusText);
            break;
        }
    }

    // Runs a callback's body; an exception is kept and becomes an error code.
    template <typename Body>
    int guarded(sqlite3_vtab *table, Body &&body) noexcept
    {
        try {
            body();
            return SQLITE_OK;
        } catch (...) {
            if (!m_failure)
                m_failure = std::current_exception();
            sqlite3_free(table->zErrMsg);
            table->zErrMsg = sqlite3_mprintf("%s", "the master file could not be read");
            return SQLITE_ERROR;
        }
    }

    std::exception_ptr failure() const { return m_failure; }
    qint64 lineNumber() const { return m_lineNumber; }
    const MasterLine &member() const { return m_member; }
    int imported() const { return m_imported; }

private:
    DbConnection &m_connection;
    const NextLine &m_nextLine;
    const ProgressGuard &m_progress;
    QByteArray m_buffer;
    MasterLine m_member;
    qint64 m_lineNumber = 0;
    qint64 m_lastNumber = std::numeric_limits<qint64>::min();
    int m_imported = 0;
    bool m_onMember = false;
    bool m_inOrder = true;
    std::exception_ptr m_failure;
};

// The engine's view of MasterRows: a read-only table of one pass.
struct MasterRowsTable
{
    sqlite3_vtab base{};
    MasterRows *rows = nullptr;
};

struct MasterRowsCursor
{
    sqlite3_vtab_cursor base{};
    bool eof = true;
};

MasterRows &rowsOf(sqlite3_vtab *table)
{
    return *reinterpret_cast<MasterRowsTable *>(table)->rows;
}

int masterRowsConnect(sqlite3 *db, void *aux, int, const char *const *, sqlite3_vtab **out, char **)
{
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(zelmar,callsign,name,expire,status)");
    if (rc != SQLITE_OK)
        return rc;
    auto *table = new (std::nothrow) MasterRowsTable;
    if (!table)
        return SQLITE_NOMEM;
    table->rows = static_cast<MasterRows *>(aux);
    *out = &table->base;
    return SQLITE_OK;
}

int masterRowsDisconnect(sqlite3_vtab *table)
{
    sqlite3_free(table->zErrMsg);
    delete reinterpret_cast<MasterRowsTable *>(table);
    return SQLITE_OK;
}

int masterRowsBestIndex(sqlite3_vtab *, sqlite3_index_info *info)
{
    info->estimatedCost = 1e6;
    info->estimatedRows = 1000000;
    return SQLITE_OK;
}

int masterRowsOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    auto *cursor = new (std::nothrow) MasterRowsCursor;
    if (!cursor)
        return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
}

int masterRowsClose(sqlite3_vtab_cursor *cursor)
{
    delete reinterpret_cast<MasterRowsCursor *>(cursor);
    return SQLITE_OK;
}

int masterRowsNext(sqlite3_vtab_cursor *base)
{
    auto *cursor = reinterpret_cast<MasterRowsCursor *>(base);
    MasterRows &rows = rowsOf(base->pVtab);
    return rows.guarded(base->pVtab, [&] { cursor->eof = !rows.advance(); });
}

int masterRowsFilter(sqlite3_vtab_cursor *base, int, const char *, int, sqlite3_value **)
{
    return masterRowsNext(base);
}

int masterRowsEof(sqlite3_vtab_cursor *cursor)
{
    return reinterpret_cast<MasterRowsCursor *>(cursor)->eof ? 1 : 0;
}

int masterRowsColumn(sqlite3_vtab_cursor *base, sqlite3_context *context, int index)
{
    rowsOf(base->pVtab).column(context, index);
    return SQLITE_OK;
}

int masterRowsRowid(sqlite3_vtab_cursor *base, sqlite3_int64 *rowid)
{
    *rowid = rowsOf(base->pVtab).lineNumber();
    return SQLITE_OK;
}

// Eponymous: usable by its name alone, never part of the database file.
const sqlite3_module kMasterRowsModule = {
    /* iVersion */ 0,
    /* xCreate */ nullptr,
    /* xConnect */ masterRowsConnect,
    /* xBestIndex */ masterRowsBestIndex,
    /* xDisconnect */ masterRowsDisconnect,
    /* xDestroy */ nullptr,
    /* xOpen */ masterRowsOpen,
    /* xClose */ masterRowsClose,
    /* xFilter */ masterRowsFilter,
    /* xNext */ masterRowsNext,
    /* xEof */ masterRowsEof,
    /* xColumn */ masterRowsColumn,
    /* xRowid */ masterRowsRowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

// The module, known to the connection while the import runs.
class MasterRowsModule
{
public:
    MasterRowsModule(DbConnection &connection, MasterRows &rows) : m_connection(connection)
    {
        const int rc = sqlite3_create_module_v2(connection.handle(), Statements::kMasterRowsTable, &kMasterRowsModule,
                                                &rows, nullptr);
        if (rc != SQLITE_OK)
            connection.raise(rc);
    }
    ~MasterRowsModule()
    {
        sqlite3_create_module_v2(m_connection.handle(), Statements::kMasterRowsTable, nullptr, nullptr, nullptr);
    }
    MasterRowsModule(const MasterRowsModule &) = delete;
    MasterRowsModule &operator=(const MasterRowsModule &) = delete;

private:
    DbConnection &m_connection;
};

int importLines(DbConnection &connection, DbQuery &query, qint64 lineCount, const NextLine &nextLine,
                const ImportProgress &progress, const BeforeCommit &beforeCommit)
{
    ProgressGuard guard(progress, int(qMin<qint64>(lineCount, std::numeric_limits<int>::max())));

    int imported = 0;
    // The old roster stays whole when anything fails.
    MemberDatabase::inTransaction(query, [&] {
        query.ExecSQL(QString::fromLatin1(Statements::kDeleteMembers));
        query.ExecSQL(QString::fromLatin1(Statements::kDropCallIndex));
        MasterRows rows(connection, nextLine, guard);
        {
            const MasterRowsModule module(connection, rows);
            DbStatement insert(connection, QString::fromLatin1(Statements::kInsertMasterRows));
            try {
                insert.exec();
            } catch (const DatabaseError &e) {
                if (rows.failure())
                    std::rethrow_exception(rows.failure());
                const MasterLine &member = rows.member();
                if (e.code() == SQLITE_CONSTRAINT_PRIMARYKEY)
                    lineError(rows.lineNumber(), QStringLiteral("the member number %1 appears on an earlier line")
                                                     .arg(shown(trimmed(member.numberText))));
                if (e.code() == SQLITE_MISMATCH)
                    lineError(rows.lineNumber(), QStringLiteral("the member number \"%1\" is not an integer")
                                                     .arg(shown(member.numberText)));
                throw DatabaseError(QStringLiteral("Line %1 of the master file: %2")
                                        .arg(rows.lineNumber()).arg(e.message()),
                                    e.code());
            }
            if (rows.failure())
                std::rethrow_exception(rows.failure());
        }
        imported = rows.imported();
        if (imported == 0)
            throw ZelmarError(QStringLiteral("The master file holds no members"));
        query.ExecSQL(QString::fromLatin1(Statements::kCreateCallIndex));
        const int stamp = MemberDatabase::rosterStamp(query) % std::numeric_limits<int>::max() + 1;
        query.ExecSQL(QString::fromLatin1(Statements::kWriteRosterStamp).arg(stamp));
        if (beforeCommit)
            beforeCommit(stamp);
    });
    return imported;
}

} // namespace

MasterLine ParseMasterLine(QByteArrayView line, QByteArray &buffer)
{
    static const QByteArray marker = kSkipMarker.toUtf8();
    MasterLine result;
    if (line.contains('\0'))
        throw ZelmarError(QStringLiteral("it holds a NUL character (\\u0000)"));
    if (line.isEmpty() || line.startsWith(marker))
        return result;
    QByteArrayView fields[kFieldsNeeded];
    const int count = splitFields(line, fields);
    if (count < kFieldsNeeded)
        throw ZelmarError(QStringLiteral("it has %1 fields, a member line needs at least %2")
                              .arg(count).arg(kFieldsNeeded));
    // room for a name with a backslash before every character, and the status
    if (buffer.size() < line.size() * 3)
        buffer.resize(line.size() * 3);
    char *nameOut = buffer.data();
    char *statusOut = buffer.data() + 2 * line.size();

    result.kind = MasterLine::Kind::Member;
    // The number takes the key column's own integer conversion ('3.0' is 3);
    // plain integers are bound as such, which comes to the same.
    result.numberText = fields[Number];
    if (const auto number = parseInteger(fields[Number])) {
        result.numberAs = MasterLine::Value::Integer;
        result.number = *number;
    } else {
        result.numberAs = MasterLine::Value::Text;
    }
    result.callsign = fields[Callsign];
    result.name = storedName(fields[Name], nameOut);
    result.expire = fields[Expire];

    // The status is what the statement language would have read as a value:
    // NULL, a number or a quoted text; anything else is refused, never run.
    const QByteArrayView status = trimmed(fields[Status]);
    if (const auto integer = parseInteger(status)) {
        result.statusAs = MasterLine::Value::Integer;
        result.status = *integer;
    } else if (EqualsNoCase(std::string_view(status.data(), size_t(status.size())), "NULL")) {
        result.statusAs = MasterLine::Value::Null;
    } else if (isNumeral(status)) {
        result.statusAs = MasterLine::Value::Text; // the column turns it into a number
        result.statusText = status;
    } else if (status.size() >= 2 && status.front() == '\'' && status.back() == '\'') {
        const QByteArrayView inner = status.sliced(1, status.size() - 2);
        char *out = statusOut;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\'') {
                if (i + 1 >= inner.size() || inner[i + 1] != '\'')
                    throw ZelmarError(QStringLiteral("the status \"%1\" is not a number, NULL or a quoted text")
                                          .arg(shown(fields[Status])));
                ++i;
            }
            *out++ = inner[i];
        }
        result.statusAs = MasterLine::Value::Text;
        result.statusText = QByteArrayView(statusOut, out - statusOut);
    } else {
        throw ZelmarError(QStringLiteral("the status \"%1\" is not a number, NULL or a quoted text")
                              .arg(shown(fields[Status])));
    }
    return result;
}

int ImportMasterLines(DbConnection &connection, DbQuery &query, const QStringList &lines,
                      const ImportProgress &progress)
{
    qsizetype next = 0;
    QByteArray utf8;
    return importLines(
        connection, query, lines.size(),
        [&](QByteArrayView &line, bool &tooLong) {
            if (next >= lines.size())
                return false;
            utf8 = lines.at(next++).toUtf8();
            line = utf8;
            tooLong = false;
            return true;
        },
        progress, {});
}

struct MasterFileScreen::Private
{
    enum class Encoding { Undecided, Bytes, Utf16Le, Utf16Be };
    Encoding encoding = Encoding::Undecided;
    QByteArray start; // the first bytes, until the encoding is known
    std::optional<QStringDecoder> decoder;
    QByteArray marker = kSkipMarker.toUtf8();

    qint64 line = 1;
    bool afterCr = false;
    bool firstChecked = false; // the first member line has been looked at
    QByteArray current;        // the start of the line, as far as the marker reaches
    qint64 currentLength = 0;
    qint64 pipes = 0;
};

MasterFileScreen::MasterFileScreen() : d(new Private) {}

MasterFileScreen::~MasterFileScreen()
{
    delete d;
}

void MasterFileScreen::feed(QByteArrayView bytes)
{
    if (d->encoding == Private::Encoding::Undecided) {
        d->start.append(bytes);
        if (d->start.size() < 3)
            return;
        QByteArrayView text(d->start);
        if (text.startsWith("\xEF\xBB\xBF")) {
            d->encoding = Private::Encoding::Bytes;
            text = text.sliced(3);
        } else if (text.startsWith("\xFF\xFE")) {
            d->encoding = Private::Encoding::Utf16Le;
            d->decoder.emplace(QStringConverter::Utf16LE);
            text = text.sliced(2);
        } else if (text.startsWith("\xFE\xFF")) {
            d->encoding = Private::Encoding::Utf16Be;
            d->decoder.emplace(QStringConverter::Utf16BE);
            text = text.sliced(2);
        } else {
            d->encoding = Private::Encoding::Bytes;
        }
        const QByteArray rest = text.toByteArray();
        d->start.clear();
        bytes = rest;
        if (d->decoder)
            scan(QString(d->decoder->decode(bytes)).toUtf8());
        else
            scan(bytes);
        return;
    }
    if (d->decoder)
        scan(QString(d->decoder->decode(bytes)).toUtf8());
    else
        scan(bytes);
}

void MasterFileScreen::finish()
{
    if (d->encoding == Private::Encoding::Undecided) {
        d->encoding = Private::Encoding::Bytes;
        const QByteArray rest = d->start;
        d->start.clear();
        scan(rest);
    }
    if (!d->firstChecked)
        checkFirstLine();
}

void MasterFileScreen::scan(QByteArrayView text)
{
    Private &p = *d;
    const char *at = text.data();
    const char *const end = at + text.size();
    while (at < end) {
        // Past the first member line only breaks and NUL matter: the bytes
        // between them are skipped in a tight loop.
        if (p.firstChecked && !p.afterCr) {
            at = ByteScan::findBreakOrNul(at, end);
            if (at == end)
                break;
        }
        const char c = *at++;
        if (p.afterCr) {
            p.afterCr = false;
            if (c == '\n')
                continue; // CR LF is one break
        }
        if (c == '\0')
            lineError(p.line, QStringLiteral("it holds a NUL character (\\u0000)"));
        if (c == '\n' || c == '\r') {
            if (!p.firstChecked)
                checkFirstLine();
            p.afterCr = c == '\r';
            if (p.line > kMaxLines)
                throw ZelmarError(QStringLiteral("The master file has more than %1 lines: it is not the club's "
                                                 "master file")
                                      .arg(kMaxLines));
            ++p.line;
            continue;
        }
        if (p.firstChecked)
            continue;
        // A first line past the bound is refused now, not a gigabyte later.
        if (++p.currentLength > kMaxLineBytes && !p.current.startsWith(p.marker))
            lineError(p.line, QStringLiteral("it is longer than %1 bytes as UTF-8").arg(kMaxLineBytes));
        if (c == '|')
            ++p.pipes;
        if (p.current.size() < p.marker.size())
            p.current.append(c);
    }
}

// At the end of a line, until the first member line has been seen.
void MasterFileScreen::checkFirstLine()
{
    Private &p = *d;
    const bool empty = p.currentLength == 0;
    const bool skipped = p.current.startsWith(p.marker);
    const qint64 fields = qMin<qint64>(p.pipes + 1, kFieldsNeeded);
    p.current.clear();
    p.currentLength = 0;
    p.pipes = 0;
    if (empty || skipped)
        return;
    p.firstChecked = true;
    if (fields < kFieldsNeeded)
        lineError(p.line, QStringLiteral("it has %1 fields, a member line needs at least %2").arg(fields).arg(kFieldsNeeded));
}

int ImportMasterFile(DbConnection &connection, DbQuery &query, const QString &filename,
                     const ImportProgress &progress, const BeforeCommit &beforeCommit)
{
    // The first reading pass screens the file: what cannot be a master file
    // is refused before the rest of it is read.
    MasterFileScreen screen;
    TextLineReader reader(filename, kMaxLineBytes, [&screen](QByteArrayView raw) { screen.feed(raw); });
    screen.finish();
    return importLines(
        connection, query, reader.lineCount(),
        [&](QByteArrayView &line, bool &tooLong) {
            if (!reader.next(line))
                return false;
            tooLong = reader.lineTooLong();
            return true;
        },
        progress, beforeCommit);
}
