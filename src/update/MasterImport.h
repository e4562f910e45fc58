#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;
class DbQuery;

// Lines that begin with this address are not members and are not imported.
extern const QString kSkipMarker;

// Progress of an import: begin(lineCount) once, step() once per line, end()
// once on every path (also when the import fails).
struct ImportProgress
{
    std::function<void(int lineCount)> begin;
    std::function<void()> step;
    std::function<void()> end;
};

// Runs inside the import's transaction, after the last row and right before
// the commit; rosterStamp is the value the commit gives the database's
// user_version, so whoever reads it later knows whether the commit happened.
using BeforeCommit = std::function<void(int rosterStamp)>;

// What one master-file line holds, ready to be bound. Views point into the
// line or into the buffer given to ParseMasterLine.
struct MasterLine
{
    enum class Kind { Skip, Member };
    // How a field goes to the engine: as an integer, as text (the column's
    // conversion applies), or as NULL.
    enum class Value { Integer, Text, Null };

    Kind kind = Kind::Skip;
    Value numberAs = Value::Text;
    qint64 number = 0;
    QByteArrayView numberText;
    QByteArrayView callsign;
    QByteArrayView name; // double quotes removed, a backslash before each apostrophe
    QByteArrayView expire;
    Value statusAs = Value::Null;
    qint64 status = 0;
    QByteArrayView statusText; // a number, or a quoted text without its quotes
};

// Reads one line (UTF-8, without its break). Throws ZelmarError with the
// reason (without the line number) when it is neither a member line nor a
// line to skip.
MasterLine ParseMasterLine(QByteArrayView line, QByteArray &buffer);

// Replaces every row of members by the master-file lines, in one transaction:
// any failure rolls it back so the old roster stays whole, and the error names
// the line number and the reason. A file without a member line is an error.
// Returns the number of members imported.
int ImportMasterLines(DbConnection &connection, DbQuery &query, const QStringList &lines,
                      const ImportProgress &progress = {});

// Looks at a master file as its bytes stream past (as stored, in any of the
// club's encodings) and refuses it as soon as they show that it cannot be the
// club's file: a NUL character, a first member line with too few fields, or
// more lines (blank ones included) than kMaxLines. Throws ZelmarError with
// the same words the import would use.
class MasterFileScreen
{
public:
    static constexpr qint64 kMaxLines = 2000000;

    MasterFileScreen();
    ~MasterFileScreen();
    MasterFileScreen(const MasterFileScreen &) = delete;
    MasterFileScreen &operator=(const MasterFileScreen &) = delete;

    void feed(QByteArrayView bytes);
    // The end of the file: a first line without a break is checked now.
    void finish();

private:
    void scan(QByteArrayView text);
    void checkFirstLine();

    struct Private;
    Private *d;
};

// Reads the master file (encoding and line rules of the club's file) as a
// stream, in memory that does not grow with its size, and imports it. The
// file is screened (MasterFileScreen) as it is first read.
int ImportMasterFile(DbConnection &connection, DbQuery &query, const QString &filename,
                     const ImportProgress &progress = {}, const BeforeCommit &beforeCommit = {});
