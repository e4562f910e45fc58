#include "update/MasterImport.h"

#include "platform/Error.h"
#include "platform/TextLines.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <sqlite3.h>

#include <optional>

const QString kSkipMarker = QStringLiteral("roster-keeper@zelmar-international.org");

namespace {

constexpr int kFieldsNeeded = 19;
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

// Double quotes removed, then a backslash before each apostrophe: stored
// names never hold a double quote and every apostrophe follows a backslash.
QByteArrayView storedName(QByteArrayView field, QByteArray &buffer)
{
    if (!field.contains('"') && !field.contains('\''))
        return field;
    buffer.resize(field.size() * 2); // room for a backslash before every character
    char *out = buffer.data();
    for (const char c : field) {
        if (c == '"')
            continue;
        if (c == '\'')
            *out++ = '\\';
        *out++ = c;
    }
    return QByteArrayView(buffer.constData(), out - buffer.constData());
}

QString shown(QByteArrayView field)
{
    return QString::fromUtf8(field);
}

[[noreturn]] void lineError(qsizetype line, const QString &reason)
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

int importLines(DbConnection &connection, DbQuery &query, const QList<QByteArrayView> &lines,
                const ImportProgress &progress)
{
    static const QByteArray marker = kSkipMarker.toUtf8();
    ProgressGuard guard(progress, int(lines.size()));

    query.ExecSQL(QString::fromLatin1(Statements::kBeginTransaction));
    int imported = 0;
    qsizetype lineNumber = 0;
    try {
        query.ExecSQL(QString::fromLatin1(Statements::kDeleteMembers));
        DbStatement insert(connection, QString::fromLatin1(Statements::kInsertMember));
        QByteArray nameBuffer;
        QByteArrayView fields[kFieldsNeeded];
        for (const QByteArrayView line : lines) {
            ++lineNumber;
            if (line.isEmpty() || line.startsWith(marker)) {
                guard.step();
                continue;
            }
            const int count = splitFields(line, fields);
            if (count < kFieldsNeeded)
                lineError(lineNumber, QStringLiteral("it has %1 fields, a member line needs at least %2")
                                          .arg(count).arg(kFieldsNeeded));
            const auto number = parseInteger(fields[Number]);
            if (!number)
                lineError(lineNumber, QStringLiteral("the member number \"%1\" is not an integer")
                                          .arg(shown(fields[Number])));
            const auto status = parseInteger(fields[Status]);
            if (!status)
                lineError(lineNumber, QStringLiteral("the status \"%1\" is not an integer")
                                          .arg(shown(fields[Status])));
            insert.bindInt(1, *number);
            insert.bindUtf8(2, fields[Callsign]);
            insert.bindUtf8(3, storedName(fields[Name], nameBuffer));
            insert.bindUtf8(4, fields[Expire]);
            insert.bindInt(5, *status);
            try {
                insert.exec();
            } catch (const DatabaseError &e) {
                if (e.code() == SQLITE_CONSTRAINT_PRIMARYKEY)
                    lineError(lineNumber, QStringLiteral("the member number %1 appears on an earlier line")
                                              .arg(*number));
                throw DatabaseError(QStringLiteral("Line %1 of the master file: %2")
                                        .arg(lineNumber).arg(e.message()),
                                    e.code());
            }
            insert.reset();
            ++imported;
            guard.step();
        }
        query.ExecSQL(QString::fromLatin1(Statements::kCommit));
    } catch (...) {
        // The old roster stays whole.
        try {
            query.ExecSQL(QString::fromLatin1(Statements::kRollback));
        } catch (const std::exception &) {
            // The engine may have rolled back by itself already.
        }
        throw;
    }
    return imported;
}

} // namespace

int ImportMasterLines(DbConnection &connection, DbQuery &query, const QStringList &lines,
                      const ImportProgress &progress)
{
    QList<QByteArray> utf8;
    utf8.reserve(lines.size());
    QList<QByteArrayView> views;
    views.reserve(lines.size());
    for (const QString &line : lines) {
        utf8.append(line.toUtf8());
        views.append(utf8.constLast());
    }
    return importLines(connection, query, views, progress);
}

int ImportMasterFile(DbConnection &connection, DbQuery &query, const QString &filename,
                     const ImportProgress &progress)
{
    const Utf8TextFile file(filename);
    return importLines(connection, query, SplitTextLines(file.text()), progress);
}
