/*
 * Wraps the SQLite C API in layers. DbConnection owns the handle and turns result codes into
 * DatabaseError. DbStatement owns one prepared statement. DbQuery either runs scripts or opens a
 * result set and copies it into batches of rows. DbScanCache sets a small cache size for its
 * lifetime and then puts the old one back. Statements and queries hold a reference to their
 * connection, so it must outlive them; preparing on a closed connection raises SQLITE_MISUSE.
 */
#include "storage/Database.h"

#include "platform/Error.h"
#include "storage/Statements.h"

#include <sqlite3.h>

DbConnection::~DbConnection()
{
    Close();
}

void DbConnection::Open(const QString &path)
{
    // Closing first lets Open be called again on a connection that is already open.
    Close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   // one connection, one thread: no engine mutex
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 usually returns a handle even on failure, and its message is more
        // specific; without a handle only the code's generic text is left.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db))
                                   : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(message, rc);
    }
    m_db = db;
    m_path = path;
    // Extended codes let DatabaseError carry the precise result code rather than only its primary
    // class.
    sqlite3_extended_result_codes(m_db, 1);
    // No busy wait: a file locked by another process fails at once.
    sqlite3_busy_timeout(m_db, 0);
    try {
        for (const char *pragma : Statements::kPragmas) {
            DbStatement statement(*this, QString::fromLatin1(pragma));
            while (statement.step()) {
            }
        }
    } catch (...) {
        // A connection that failed its settings is closed, so Connected never reports a
        // half-configured one.
        Close();
        throw;
    }
}

void DbConnection::Close()
{
    if (m_db) {
        // sqlite3_close_v2 defers the real close while statements are unfinalized; the handle is
        // cleared anyway, so Connected turns false at once.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void DbConnection::raise(int rc) const
{
    // sqlite3_errmsg reports the connection's latest failing call; without a handle, only the
    // generic text for rc exists.
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                 : QString::fromUtf8(sqlite3_errstr(rc));
    throw DatabaseError(message, rc);
}

namespace {

sqlite3 *requireOpen(DbConnection &connection)
{
    if (!connection.Connected())
        throw DatabaseError(QStringLiteral("The member database is not open"), SQLITE_MISUSE);
    return connection.handle();
}

} // namespace

DbStatement::DbStatement(DbConnection &connection, const QString &sql) : m_connection(connection)
{
    sqlite3 *db = requireOpen(connection);
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        m_connection.raise(rc);
    if (!m_stmt) // nothing but blanks or comments
        throw DatabaseError(QStringLiteral("not an SQL statement: ") + sql, SQLITE_MISUSE);
}

DbStatement::~DbStatement()
{
    // Finalizing a null statement does nothing.
    sqlite3_finalize(m_stmt);
}

void DbStatement::bind(int index, const QVariant &value)
{
    // Nullness is tested before the type, so a null QVariant of an integer type binds NULL, not 0.
    if (value.isNull()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        bindInt(index, value.toLongLong());
        break;
    case QMetaType::Bool:
        bindInt(index, value.toBool() ? 1 : 0);
        break;
    default:
        // Everything else, doubles included, binds as the QVariant's text; 1.5 binds "1.5".
        bindText(index, value.toString());
        break;
    }
}

void DbStatement::bindText(int index, const QString &value)
{
    const QByteArray text = value.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, since text dies when this returns.
    const int rc = sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_connection.raise(rc);
}

void DbStatement::bindUtf8(int index, QByteArrayView utf8)
{
    // A null pointer would bind NULL; an empty text stays a text.
    const char *data = utf8.data() ? utf8.data() : "";
    // SQLITE_STATIC: no copy, so the caller's bytes must stay valid.
    const int rc = sqlite3_bind_text(m_stmt, index, data, int(utf8.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        m_connection.raise(rc);
}

void DbStatement::bindInt(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_connection.raise(rc);
}

void DbStatement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        m_connection.raise(rc);
}

void DbStatement::bindAll(const QVariantList &values)
{
    // SQLite numbers parameters from 1, so list element i goes to position i + 1.
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
}

bool DbStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement goes back to its start before the throw, so it can be stepped again later.
    sqlite3_reset(m_stmt);
    m_connection.raise(rc);
}

void DbStatement::exec()
{
    while (step()) {
    }
}

void DbStatement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bound values; clearing them sets every parameter back to NULL.
    sqlite3_clear_bindings(m_stmt);
}

int DbStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString DbStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QString DbStatement::columnText(int column) const
{
    // NULL gives a null QString, while an empty text gives an empty, non-null one.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return QString();
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    QString value = QString::fromUtf8(text, size);
    if (value.isNull())
        value = QLatin1String(""); // an empty text stays distinct from NULL
    return value;
}

DbScanCache::DbScanCache(DbConnection &connection) : m_connection(connection)
{
    DbStatement read(connection, QString::fromLatin1(Statements::kReadCacheSize));
    // The connection's current size is read from the first column of the first row, or taken as 0
    // without a row, then the scan's size is applied.
    m_size = read.step() ? sqlite3_column_int64(read.handle(), 0) : 0;
    set(64);
}

DbScanCache::~DbScanCache()
{
    // The saved size is put back; a throw from a destructor would end the program.
    try {
        set(m_size);
    } catch (const std::exception &) {
        // a smaller cache only costs time
    }
}

void DbScanCache::set(qint64 size)
{
    // The size is placed into the statement text through its %1 placeholder.
    DbStatement statement(m_connection, QString::fromLatin1(Statements::kSetCacheSize).arg(size));
    statement.exec();
}

DbQuery::DbQuery(DbConnection &connection) : m_connection(connection) {}

DbQuery::~DbQuery()
{
    Close();
}

void DbQuery::Close()
{
    // Close leaves eof and exhausted both true, so Next and fetchBatch do nothing until the next
    // Open.
    delete m_stmt;
    m_stmt = nullptr;
    m_columns.clear();
    m_buffer.clear();
    m_cells.clear();
    m_rowCount = 0;
    m_lookups.clear();
    m_current = 0;
    m_rowsAffected = 0;
    m_eof = true;
    m_exhausted = true;
}

void DbQuery::ExecSQL(const QString &sql)
{
    Close();
    sqlite3 *db = requireOpen(m_connection);
    const QByteArray text = sql.toUtf8();
    const char *next = text.constData();
    const char *end = next + text.size();
    while (next < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        int rc = sqlite3_prepare_v2(db, next, int(end - next), &stmt, &tail);
        // A failing prepare stops the script; the statements before it have already run.
        if (rc != SQLITE_OK)
            m_connection.raise(rc);
        next = tail;
        if (!stmt) // trailing blanks or an empty statement
            continue;
        do {
            // Rows of a script's statements are discarded.
            rc = sqlite3_step(stmt);
        } while (rc == SQLITE_ROW);
        // The statement is finalized before any raise, and the rest of the script is not run.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            m_connection.raise(rc);
    }
}

void DbQuery::ExecSQL(const QString &sql, const QVariantList &params)
{
    Close();
    // The statement is finalized at the end of scope, also when bind or exec throws.
    DbStatement statement(m_connection, sql);
    statement.bindAll(params);
    statement.exec();
}

void DbQuery::Open(const QString &sql, const QVariantList &params)
{
    Close();
    auto *statement = new DbStatement(m_connection, sql);
    // m_stmt is set before binding, so Close in the handler deletes it.
    m_stmt = statement;
    try {
        statement->bindAll(params);
        const int columns = statement->columnCount();
        for (int c = 0; c < columns; ++c)
            m_columns << statement->columnName(c);
        m_exhausted = false;
        fetchBatch();
    } catch (...) {
        Close();
        throw;
    }
    // RowsAffected counts only the first batch: 120 rows give 50.
    m_rowsAffected = int(m_rowCount);
    m_eof = m_rowCount == 0;
}

void DbQuery::fetchBatch()
{
    // Each batch replaces the previous one; earlier rows are gone.
    m_buffer.clear();
    m_cells.clear();
    m_rowCount = 0;
    m_current = 0;
    if (m_exhausted)
        return;
    const int columns = int(m_columns.size());
    m_cells.reserve(size_t(kRowsetSize) * size_t(columns));
    sqlite3_stmt *stmt = m_stmt->handle();
    while (m_rowCount < size_t(kRowsetSize)) {
        // The statement is deleted once its last row is read, so Active then rests on the rows
        // still buffered.
        if (!m_stmt->step()) {
            m_exhausted = true;
            delete m_stmt;
            m_stmt = nullptr;
            break;
        }
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(stmt, c);
            if (type == SQLITE_NULL) {
                m_cells.push_back({0, kNull});
                continue;
            }
            if (type == SQLITE_INTEGER) { // no text conversion inside the engine
                m_cells.push_back({sqlite3_column_int64(stmt, c), kInteger});
                continue;
            }
            // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count matches
            // the UTF-8 form just made.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            const int size = sqlite3_column_bytes(stmt, c);
            // A cell records its start before the append: "ab" then "xyz" give (0, 2) and (2, 3).
            m_cells.push_back({m_buffer.size(), size});
            m_buffer.append(text, size);
        }
        ++m_rowCount;
    }
}

void DbQuery::Next()
{
    if (m_eof)
        return;
    ++m_current;
    if (m_current < m_rowCount)
        return;
    // Once a batch is used up, the next one is fetched. With exactly 50 rows, the first batch
    // stops without seeing the end, and this fetch then finds none, setting eof.
    fetchBatch();
    m_eof = m_rowCount == 0;
}

qsizetype DbQuery::columnIndex(const QString &name) const
{
    // Readers ask for the same few columns row after row.
    for (const auto &[asked, column] : m_lookups)
        if (asked == name)
            return column;
    for (qsizetype column = 0; column < m_columns.size(); ++column) {
        // Matching ignores case, and the first of duplicate column names wins.
        if (m_columns.at(column).compare(name, Qt::CaseInsensitive) == 0) {
            m_lookups.emplace_back(name, column);
            return column;
        }
    }
    throw ZelmarError(QStringLiteral("Field '%1' not found").arg(name));
}

DbField DbQuery::FieldByName(const QString &name) const
{
    const qsizetype column = columnIndex(name);
    // An unknown name throws even on an empty result, because the lookup comes before this test.
    if (m_eof || m_current >= m_rowCount)
        return DbField(QString());
    // Cells are row-major: with 3 columns, row 2 column 1 is cell 7.
    const Cell &cell = m_cells[m_current * size_t(m_columns.size()) + size_t(column)];
    if (cell.size == kNull)
        return DbField(QString());
    if (cell.size == kInteger)
        return DbField(QString::number(cell.offsetOrValue));
    QString value = QString::fromUtf8(m_buffer.constData() + cell.offsetOrValue, cell.size);
    if (value.isNull())
        value = QLatin1String(""); // an empty text stays distinct from NULL
    return DbField(value);
}
