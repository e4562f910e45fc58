// zelmar check: which contacts of a log were with members.
#include "app/Cli.h"

#include "logcheck/LogCheck.h"
#include "onair/WorkedTable.h"

#include <QFileDevice>
#include <QIODevice>

#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// CSV ends its lines in CR LF itself; standard output in text mode, as it is
// on Windows, would put a second CR before each LF. While this lives, what
// goes to the stream's file reaches it unchanged.
class UntranslatedOutput
{
public:
    explicit UntranslatedOutput(QTextStream &out)
    {
#ifdef Q_OS_WIN
        out.flush();
        m_file = qobject_cast<QFileDevice *>(out.device());
        if (m_file && m_file->flush() && m_file->handle() >= 0)
            m_oldMode = _setmode(m_file->handle(), _O_BINARY);
#else
        Q_UNUSED(out);
#endif
    }
    ~UntranslatedOutput()
    {
#ifdef Q_OS_WIN
        if (m_oldMode != -1) {
            m_file->flush();
            _setmode(m_file->handle(), m_oldMode);
        }
#endif
    }
    UntranslatedOutput(const UntranslatedOutput &) = delete;
    UntranslatedOutput &operator=(const UntranslatedOutput &) = delete;

private:
#ifdef Q_OS_WIN
    QFileDevice *m_file = nullptr;
    int m_oldMode = -1;
#endif
};

// Writes the buffer once it has grown, so a long result streams out.
void flushTo(QTextStream &out, std::string &buffer, bool always)
{
    if (buffer.empty() || (!always && buffer.size() < (1u << 16)))
        return;
    if (QIODevice *device = out.device()) {
        if (device->write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
            throw CliOutputError(device->errorString());
    } else if (QString *text = out.string()) {
        text->append(QString::fromUtf8(buffer.data(), qsizetype(buffer.size())));
    }
    buffer.clear();
}

} // namespace

int cliCheck(const QStringList &args, CliStreams &io)
{
    const QString usage = QStringLiteral("usage: zelmar check LOG [--unique] [--csv] | zelmar check LOG --progress");
    bool unique = false;
    bool csv = false;
    bool progress = false;
    QString log;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--unique"))
            unique = true;
        else if (arg == QLatin1String("--csv"))
            csv = true;
        else if (arg == QLatin1String("--progress"))
            progress = true;
        else if (arg.startsWith(QLatin1String("--")) || !log.isEmpty())
            return cliFail(io, usage, 2);
        else
            log = arg;
    }
    if (log.isEmpty() || (progress && (unique || csv)))
        return cliFail(io, usage, 2);
    const std::shared_ptr<const MemberRoster> roster = cliLoadRoster(io);
    if (!roster)
        return 2;
    if (progress) {
        // Members and bands only: no contact is kept.
        LogFormat format = LogFormat::Adif;
        const std::shared_ptr<const WorkedTable> table = ReadWorkedTable(log, roster, &format);
        std::string text = table->progressText(CurrentUtcYear());
        io.out.flush();
        flushTo(io.out, text, true);
        io.err << (format == LogFormat::Cabrillo ? "Cabrillo" : "ADIF") << ": " << table->contacts() << " contacts, "
               << table->memberContacts() << " with members, " << table->membersWorked() << " different members, "
               << table->skipped() << " skipped" << Qt::endl;
        return table->membersWorked() > 0 ? 0 : 1;
    }
    // Nothing is written before the whole log has been read: a malformed log
    // reports no contact as checked.
    const std::shared_ptr<const LogCheckResult> result = CheckLog(log, roster);

    io.out.flush();
    std::optional<UntranslatedOutput> untranslated;
    std::string buffer;
    if (csv) {
        untranslated.emplace(io.out);
        LogCheckResult::appendCsvHeader(buffer);
    }
    const auto writeRow = [&](int row) {
        if (csv)
            result->appendCsv(buffer, row);
        else
            result->appendTsv(buffer, row);
        flushTo(io.out, buffer, false);
    };
    if (unique) {
        for (int row : result->uniqueRows())
            writeRow(row);
    } else {
        for (int row = 0; row < result->rowCount(); ++row)
            writeRow(row);
    }
    flushTo(io.out, buffer, true);
    if (untranslated) {
        // Every row out before the stream goes back to its mode.
        cliFlushOut(io);
        untranslated.reset();
    }
    io.err << result->summary() << Qt::endl;
    return result->rowCount() > 0 ? 0 : 1;
}
