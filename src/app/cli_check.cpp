// zelmar check: which contacts of a log were with members.
#include "app/Cli.h"

#include "logcheck/LogCheck.h"
#include "onair/WorkedTable.h"

#include <QIODevice>

#include <cstdio>

namespace {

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
    std::string buffer;
    if (csv)
        LogCheckResult::appendCsvHeader(buffer);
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
    io.err << result->summary() << Qt::endl;
    return result->rowCount() > 0 ? 0 : 1;
}
