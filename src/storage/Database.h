#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One open SQLite database file (the program's FDConnection1).
class DbConnection
{
public:
    DbConnection() = default;
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // Opens the file read-write, creating it when missing, and applies the
    // engine settings. A lock held by another process fails at once.
    void Open(const QString &path);
    void Close();
    bool Connected() const { return m_db != nullptr; }
    QString DatabaseName() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // Throws DatabaseError with the engine's message for result code rc.
    [[noreturn]] void raise(int rc) const;

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

// One prepared statement; values are bound by position, starting at 1.
// QString binds text, integral types bind integers, a null QVariant binds NULL.
class DbStatement
{
public:
    DbStatement(DbConnection &connection, const QString &sql);
    ~DbStatement();
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;

    void bind(int index, const QVariant &value);
    void bindText(int index, const QString &value);
    // Text already in UTF-8, not copied: the bytes must stay unchanged until
    // the statement has run and been reset (fast bulk inserts).
    void bindUtf8(int index, QByteArrayView utf8);
    void bindInt(int index, qint64 value);
    void bindNull(int index);
    void bindAll(const QVariantList &values);

    // Runs to the next row; false when done.
    bool step();
    // Runs a statement without rows.
    void exec();
    void reset();

    int columnCount() const;
    sqlite3_stmt *handle() const { return m_stmt; }
    QString columnName(int column) const;
    // Integers in decimal, NULL as a null (empty) text.
    QString columnText(int column) const;

private:
    DbConnection &m_connection;
    sqlite3_stmt *m_stmt = nullptr;
};

// A small page cache while a scan streams the roster through once: filling
// the connection's large one would cost more time and memory than the scan
// itself. The connection's own size comes back afterwards.
class DbScanCache
{
public:
    explicit DbScanCache(DbConnection &connection);
    ~DbScanCache();
    DbScanCache(const DbScanCache &) = delete;
    DbScanCache &operator=(const DbScanCache &) = delete;

private:
    void set(qint64 size);
    DbConnection &m_connection;
    qint64 m_size = 0;
};

// A column of the current row.
class DbField
{
public:
    explicit DbField(const QString &value) : m_value(value) {}
    QString AsString() const { return m_value.isNull() ? QString(QLatin1String("")) : m_value; }
    bool IsNull() const { return m_value.isNull(); }

private:
    QString m_value;
};

// The statement component through which every statement runs (FDQuery1).
// Open fetches rows in batches of 50, as the walk reaches them.
class DbQuery
{
public:
    explicit DbQuery(DbConnection &connection);
    ~DbQuery();
    DbQuery(const DbQuery &) = delete;
    DbQuery &operator=(const DbQuery &) = delete;

    static constexpr int kRowsetSize = 50;

    // Runs every ";"-separated statement of sql in order.
    void ExecSQL(const QString &sql);
    // Runs one statement with bound values.
    void ExecSQL(const QString &sql, const QVariantList &params);

    void Open(const QString &sql, const QVariantList &params = {});
    void Close();
    bool Active() const { return m_stmt != nullptr || m_rowCount > 0; }

    // Right after Open: 0, 1, or the number of rows in the first batch.
    int RowsAffected() const { return m_rowsAffected; }
    bool Eof() const { return m_eof; }
    void Next();
    DbField FieldByName(const QString &name) const;
    QStringList FieldNames() const { return m_columns; }

private:
    void fetchBatch();
    qsizetype columnIndex(const QString &name) const;

    // A batch keeps the rows' raw UTF-8 in one buffer; texts are made only
    // for the columns a reader asks for.
    struct Cell
    {
        qint64 offsetOrValue; // into m_buffer for text, the value for an integer
        int size;             // kNull, kInteger, or the text's size in bytes
    };
    static constexpr int kNull = -1;
    static constexpr int kInteger = -2;

    DbConnection &m_connection;
    DbStatement *m_stmt = nullptr;
    QStringList m_columns;
    QByteArray m_buffer;
    std::vector<Cell> m_cells; // row-major
    size_t m_rowCount = 0;
    mutable std::vector<std::pair<QString, qsizetype>> m_lookups; // names asked for so far
    size_t m_current = 0;
    int m_rowsAffected = 0;
    bool m_eof = true;
    bool m_exhausted = true;
};
