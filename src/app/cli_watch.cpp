// zelmar watch: members heard on the air, one line each.
#include "app/Cli.h"

#include "onair/OnAirSettings.h"
#include "onair/OnAirWatcher.h"
#include "onair/SpotLine.h"
#include "onair/UdpListener.h"
#include "onair/WorkedLog.h"
#include "platform/TextLines.h"
#include "roster/BaseCall.h"
#include "roster/MemberRoster.h"
#include "roster/RosterStore.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QTimer>

#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <unistd.h>
#endif

namespace {

// Every option but --no-highlight takes the next argument as its value; this text goes out on any
// argument the parsing loop cannot place.
const char *const kUsage = "usage: zelmar watch [--udp [ADDR:]PORT] [--group ADDR] [--cluster HOST:PORT --login CALL]\n"
                           "                    [--spots FILE|-] [--repeat MINUTES] [--count N] [--seconds S] [--no-highlight]\n"
                           "                    [--log FILE [--needed member|band|year]]";

#ifdef Q_OS_UNIX
// The handler writes to the second descriptor and a socket notifier reads the first; both stay -1
// until pipe() fills them.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler only puts one byte in the pipe; the notifier on the read end turns it into
    // finish(0) inside the event loop. The write's result is not needed.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
#endif

// "HOST:PORT" or, with defaultHost, "[HOST:]PORT"; false when the port is not 1-65535.
bool splitHostPort(const QString &text, const QString &defaultHost, QString &host, quint16 &port)
{
    // The last colon splits, so a bracketed IPv6 host keeps its own colons: "[::1]:7300" gives
    // host ::1 and port 7300, and "7300" alone gives defaultHost. With an empty defaultHost, as
    // for --cluster, a text without a colon leaves the host empty and is refused.
    const qsizetype colon = text.lastIndexOf(u':');
    QString portText = text;
    host = defaultHost;
    if (colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint value = portText.toUInt(&ok);
    if (!ok || value == 0 || value > 65535 || host.isEmpty())
        return false;
    port = quint16(value);
    return true;
}

// A text that is not a whole number fails; zero passes only when zeroAllowed, as for --repeat.
bool positive(const QString &text, qint64 &value, bool zeroAllowed)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && (value > 0 || (zeroAllowed && value == 0));
}

// Tells appendHit whether each character can be copied as one byte, without going through UTF-8.
bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// "yyyy-MM-dd HH:mm:ss" and a tab, as QDateTime writes it, for the years
// 1000 to 9999; false for others.
bool appendUtcTime(std::string &out, qint64 ms)
{
    constexpr qint64 msPerDay = 86400000;
    qint64 days = ms / msPerDay, rest = ms % msPerDay;
    // Division truncates toward zero, so a time before the epoch leaves a negative rest; moving it
    // into the previous day keeps rest within 0 to 86399999. ms -1 gives days -1 and rest
    // 86399999, printed as 23:59:59.
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    // Days to a civil date in the proleptic Gregorian calendar.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Outside four-digit years the caller uses QDateTime instead, so the fixed layout below never
    // needs a fifth year digit.
    if (year < 1000 || year > 9999)
        return false;
    const qint64 seconds = rest / 1000;
    char text[21];
    const auto two = [&text](int at, qint64 v) {
        text[at] = char('0' + v / 10);
        text[at + 1] = char('0' + v % 10);
    };
    // The year goes out as two pairs of digits, its hundreds and then its remainder; 20 bytes are
    // appended, the tab included.
    two(0, year / 100);
    two(2, year % 100);
    text[4] = '-';
    two(5, month);
    text[7] = '-';
    two(8, day);
    text[10] = ' ';
    two(11, seconds / 3600);
    text[13] = ':';
    two(14, seconds / 60 % 60);
    text[16] = ':';
    two(17, seconds % 60);
    text[19] = '\t';
    out.append(text, 20);
    return true;
}

// stateWord: the 11th field, or none.
void appendHit(std::string &out, const OnAirHit &h, const char *stateWord)
{
    // ASCII text is copied byte by byte; any other text goes through UTF-8, with the same three
    // characters turned into blanks.
    const auto field = [&out](const QString &text) {
        // A tab or a line end inside a field would break the line's columns.
        if (isAscii(text)) {
            for (const QChar c : text) {
                const char b = char(c.unicode());
                out.push_back(b == '\t' || b == '\n' || b == '\r' ? ' ' : b);
            }
            out.push_back('\t');
            return;
        }
        QByteArray bytes = text.toUtf8();
        bytes.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
        out.append(bytes.constData(), std::size_t(bytes.size()));
        out.push_back('\t');
    };
    // The QDateTime text goes through field, so it too ends in a tab.
    if (!appendUtcTime(out, h.utcMs))
        field(QDateTime::fromMSecsSinceEpoch(h.utcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const auto number = [&out](qint64 value) {
        char digits[24];
        out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
        out.push_back('\t');
    };
    field(h.call);
    number(h.zelmar);
    field(h.name);
    field(h.status);
    field(h.band);
    field(h.mode);
    out += FormatKhz(h.khz);
    out.push_back('\t');
    // Without an SNR the column stays empty, a lone tab, so the later columns keep their places.
    if (h.hasSnr)
        number(h.snr);
    else
        out.push_back('\t');
    field(h.source);
    if (stateWord) {
        out += stateWord;
        out.push_back('\t');
    }
    // Every field above ends in a tab, so the last byte is always the tab after the source or the
    // state word, and it becomes the line's end.
    out.back() = '\n';
}

} // namespace

int cliWatch(const QStringList &args, CliStreams &io)
{
    const QString usage = QString::fromLatin1(kUsage);
    std::optional<QString> udp, group, cluster, login, spots, log;
    std::optional<NeededStates> needed;
    qint64 repeat = 10, count = 0, seconds = 0;
    bool highlight = true;
    // An option without a value, an unknown option, or a value that positive rejects all end in
    // the usage text with status 2; an unknown option consumes the next argument before failing.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--no-highlight")) {
            highlight = false;
            continue;
        }
        if (i + 1 >= args.size())
            return cliFail(io, usage, 2);
        const QString value = args.at(++i);
        if (arg == QLatin1String("--udp"))
            udp = value;
        else if (arg == QLatin1String("--group"))
            group = value;
        else if (arg == QLatin1String("--cluster"))
            cluster = value;
        else if (arg == QLatin1String("--login"))
            login = value;
        else if (arg == QLatin1String("--spots"))
            spots = value;
        else if (arg == QLatin1String("--log"))
            log = value;
        else if (arg == QLatin1String("--needed")) {
            NeededStates states;
            if (!NeededStates::fromWord(value, states))
                return cliFail(io, QStringLiteral("--needed takes member, band or year"), 2);
            needed = states;
        }
        else if (arg == QLatin1String("--repeat") && positive(value, repeat, true))
            continue;
        else if (arg == QLatin1String("--count") && positive(value, count, false))
            continue;
        else if (arg == QLatin1String("--seconds") && positive(value, seconds, false))
            continue;
        else
            return cliFail(io, usage, 2);
    }
    if (!udp && !cluster && !spots)
        return cliFail(io, QStringLiteral("watch needs a source: --udp, --cluster or --spots\n") + usage, 2);
    // The source check above has already passed, so this only gives --group, when it comes with
    // --cluster or --spots, a UDP port: the default one on 127.0.0.1.
    if (group && !udp)
        udp = QString::number(OnAirSettings::kDefaultPort);

    QHostAddress udpAddress, groupAddress;
    quint16 udpPort = 0;
    if (udp) {
        QString host;
        if (!splitHostPort(*udp, QStringLiteral("127.0.0.1"), host, udpPort) || !udpAddress.setAddress(host))
            return cliFail(io, QStringLiteral("--udp takes [ADDRESS:]PORT with a numeric address and a port 1-65535"), 2);
    }
    if (group && (!groupAddress.setAddress(*group) || !groupAddress.isMulticast()))
        return cliFail(io, QStringLiteral("--group takes a multicast address such as 239.255.0.1"), 2);
    QString clusterHost;
    quint16 clusterPort = 0;
    if (cluster) {
        if (!splitHostPort(*cluster, QString(), clusterHost, clusterPort))
            return cliFail(io, QStringLiteral("--cluster takes HOST:PORT with a port 1-65535"), 2);
        // The login is checked as a callsign after BaseCall has been applied to it.
        if (!login || !IsCallsignShaped(BaseCall(*login)))
            return cliFail(io, QStringLiteral("--cluster needs --login with your callsign"), 2);
    } else if (login) {
        return cliFail(io, QStringLiteral("--login goes with --cluster"), 2);
    }
    if (needed && !log)
        return cliFail(io, QStringLiteral("--needed goes with --log"), 2);

    DbConnection connection;
    DbQuery query(connection);
    RosterStore store(connection, query);
    if (!cliOpenStore(store, io, 2))
        return 2;

    // Made before the watcher, which refers to it until it has stopped.
    WorkedLog worked;
    OnAirWatcher watcher;
    watcher.setRoster(store.roster());
    // An update (ours or a window's) renames a new roster into the data
    // folder: the folder's change is told by the system, never polled.
    QFileSystemWatcher folder({DataFolder::path()});
    // Each change in the folder asks the store to look for a new roster; a failure waits for the
    // folder's next change instead of ending the run.
    QObject::connect(&folder, &QFileSystemWatcher::directoryChanged, &store, [&store] {
        try {
            store.checkReplaced();
        } catch (const std::exception &) {
            // looked at again at the folder's next change
        }
    });
    QObject::connect(&store, &RosterStore::replaced, &watcher, [&] {
        try {
            const std::shared_ptr<const MemberRoster> roster = store.roster();
            watcher.setRoster(roster);
            // The worked state is read again against the new roster.
            if (log)
                worked.setRoster(roster);
        } catch (const std::exception &) {
            // the roster held so far serves until the next one can be read
        }
    });
    // Capped at 100000 minutes before the cast, so the value fits an int.
    watcher.setRepeatMinutes(int(std::min<qint64>(repeat, 100000)));
    const OnAirSettings settings = OnAirSettings::read();
    watcher.setHighlight(highlight, settings.highlightBackground, settings.highlightForeground);

    // The log is read before any line is printed, so every line has its state.
    if (log) {
        worked.setRoster(store.roster());
        worked.setPath(*log);
        // Blocks until the log has been read, so a log that cannot be read ends the run with
        // status 2 before any source starts.
        worked.waitForReads();
        if (!worked.ready())
            return cliFail(io, worked.error(), 2);
        watcher.setWorkedLog(&worked);
        watcher.setWorkedColors(settings.bandBackground, settings.bandForeground, settings.workedBackground,
                                settings.workedForeground);
    }

    QEventLoop loop;
    int status = -1; // set when the run ends early
    std::optional<CliOutputError> outputError;
    qint64 printed = 0;
    std::string buffer;
    // The first status given wins. A value of 0 or more settles the result and makes later batches
    // be dropped; -1 only quits the loop and leaves the result to the summary.
    const auto finish = [&](int exitStatus) {
        if (status < 0)
            status = exitStatus;
        loop.quit();
    };
    QObject::connect(&watcher, &OnAirWatcher::hitsArrived, &loop, [&](const QList<OnAirHit> &hits) {
        if (status >= 0)
            return;
        for (const OnAirHit &h : hits) {
            // Repeats are not printed. With --needed, a hit whose worked state is known and not
            // needed is skipped, while one with no state is still printed.
            if (h.repeat)
                continue;
            const std::optional<WorkedState> state = log ? worked.state(h.zelmar, h.band) : std::nullopt;
            if (needed && state && !needed->needed(*state, h.silentKey()))
                continue;
            appendHit(buffer, h, state ? WorkedStateWord(*state) : nullptr);
            ++printed;
            // The hit that reaches N ends the run with 0; later hits in the same batch are not
            // appended, but the buffer is still written below.
            if (count && printed >= count) {
                finish(0);
                break;
            }
        }
        if (buffer.empty())
            return;
        // Written at once, so a pipe sees each batch as it comes.
        try {
            // The text stream is flushed first, so what it holds goes out before the raw bytes. A
            // short write becomes a CliOutputError, which is kept and thrown only after the
            // watcher stops.
            if (QIODevice *device = io.out.device()) {
                io.out.flush();
                if (device->write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
                    throw CliOutputError(device->errorString());
            } else if (QString *text = io.out.string()) {
                // When io.out writes into a string, the batch is decoded from UTF-8 and appended
                // to it.
                text->append(QString::fromUtf8(buffer.data(), qsizetype(buffer.size())));
            }
            buffer.clear();
            cliFlushOut(io);
        } catch (const CliOutputError &e) {
            outputError = e;
            finish(2);
        }
    });
    // A failed spots source ends the run with status 2; a finished one ends it only when it was
    // the sole source.
    QObject::connect(&watcher, &OnAirWatcher::spotsFinished, &loop, [&](const QString &error) {
        if (!error.isEmpty()) {
            cliFail(io, QStringLiteral("cannot read %1: %2").arg(*spots, error), 2);
            finish(2);
        } else if (!udp && !cluster) {
            finish(-1);
        }
    });
    QString lastLogError;
    QObject::connect(&worked, &WorkedLog::stateChanged, &loop, [&] {
        // Only an error that differs from the last is printed, so a repeated one shows once; if it
        // clears and comes back, it is printed again.
        if (!worked.error().isEmpty() && worked.error() != lastLogError)
            io.err << "zelmar: cannot read your log: " << worked.error() << Qt::endl;
        lastLogError = worked.error();
    });
    QString lastCluster;
    QObject::connect(&watcher, &OnAirWatcher::stateChanged, &loop, [&] {
        const QString state = watcher.stateText(OnAirWatcher::Cluster);
        if (!state.isEmpty() && state != lastCluster)
            io.err << "zelmar: " << VisibleText(state) << Qt::endl;
        lastCluster = state;
    });

    QObject::connect(watcher.udp(), &UdpListener::programStopped, &loop,
                     [&](const QString &text) { io.err << "zelmar: " << text << Qt::endl; });

    QString error;
    // The --udp address is passed only without --group; with a group, a null address goes in its
    // place.
    if (udp && !watcher.startUdp(groupAddress.isNull() ? udpAddress : QHostAddress(), udpPort, groupAddress, &error))
        return cliFail(io, error, 2);
    if (spots && !watcher.startSpots(*spots, &error))
        return cliFail(io, error, 2);
    if (cluster)
        watcher.startCluster(clusterHost, clusterPort, *login);
    // Only the part of the UDP state before its first comma is printed.
    if (udp)
        io.err << "zelmar: " << watcher.stateText(OnAirWatcher::Udp).section(u',', 0, 0) << Qt::endl;
    if (seconds)
        QTimer::singleShot(std::chrono::seconds(std::min<qint64>(seconds, 100000000)), &loop, [&] { finish(-1); });

#ifdef Q_OS_UNIX
    std::unique_ptr<QSocketNotifier> interrupt;
    // If pipe() fails, no handler is installed, and SIGINT and SIGTERM keep their default action.
    if (::pipe(g_signalPipe) == 0) {
        interrupt = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(interrupt.get(), &QSocketNotifier::activated, &loop, [&] { finish(0); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
#endif
    loop.exec();
#ifdef Q_OS_UNIX
    // Once the loop has ended, nothing reads the pipe, so the default actions come back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#endif
    // Highlights are cancelled before the summary, while the programs listen.
    watcher.stop();
    // The summary is skipped for a failed write, but the watcher has already stopped and its
    // highlights are cancelled.
    if (outputError)
        throw *outputError;
    io.err << watcher.decodes() << " decodes, " << watcher.spots() << " spots, " << watcher.membersHeard()
           << " members heard" << Qt::endl;
    // Only a spots error arrives here with a positive status; a failed write has already been
    // thrown.
    if (status > 0)
        return status;
    // Nobody heard is a result of its own when the run had an end.
    const bool nobody = needed ? printed == 0 : watcher.membersHeard() == 0;
    return nobody && (count || seconds || spots) ? 1 : 0;
}
