// zelmar check: which contacts of a log were with members.
#include "app/Cli.h"

#include "logcheck/LogCheck.h"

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
    bool unique = false;
    bool csv = false;
    QString log;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--unique"))
            unique = true;
        else if (arg == QLatin1String("--csv"))
            csv = true;
        else if (arg.startsWith(QLatin1String("--")) || !log.isEmpty())
            return cliFail(io, QStringLiteral("usage: zelmar check LOG [--unique] [--csv]"), 2);
        else
            log = arg;
    }
    if (log.isEmpty())
        return cliFail(io, QStringLiteral("usage: zelmar check LOG [--unique] [--csv]"), 2);
    const std::shared_ptr<const MemberRoster> roster = cliLoadRoster(io);
    if (!roster)
        return 2;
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
