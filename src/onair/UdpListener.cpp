#include "onair/UdpListener.h"

#include "onair/DecodeSender.h"
#include "onair/HitFilter.h"
#include "onair/LoggedContact.h"
#include "onair/SpotLine.h"
#include "onair/WorkedLog.h"
#include "platform/TextLines.h"
#include "roster/MemberRoster.h"

#include <QDateTime>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The one-character mode codes of decode messages, for a program that has
// not yet said its mode in a Status message.
QString modeOfCode(const QString &code)
{
    static const std::pair<const char *, const char *> kCodes[] = {
        {"~", "FT8"}, {"+", "FT4"}, {"#", "JT65"}, {"@", "JT9"}, {"&", "MSK144"}, {":", "Q65"}, {"`", "FST4"},
    };
    for (const auto &[c, mode] : kCodes)
        if (code == QLatin1String(c))
            return QString::fromLatin1(mode);
    return code;
}

QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Programs stopped that the state line still names.
constexpr std::size_t kMaxStoppedShown = 3;

} // namespace

UdpListener::UdpListener(QObject *parent) : QObject(parent)
{
    // The decode count is shown at most once a second, however fast they come.
    m_stateTimer = new QTimer(this);
    m_stateTimer->setSingleShot(true);
    m_stateTimer->setInterval(1000);
    connect(m_stateTimer, &QTimer::timeout, this, &UdpListener::stateChanged);
    // What a turn of the event loop left unread.
    m_more = new QTimer(this);
    m_more->setSingleShot(true);
    m_more->setInterval(0);
    connect(m_more, &QTimer::timeout, this, &UdpListener::readPending);
    m_silence = new QTimer(this);
    m_silence->setInterval(m_heartbeatMs / 3);
    connect(m_silence, &QTimer::timeout, this, &UdpListener::checkSilent);
}

UdpListener::~UdpListener()
{
    // Nothing is reported to an owner that is going too.
    blockSignals(true);
    stop();
}

namespace {

// Why a multicast group could not be joined. The socket keeps no text of
// its own for it ("Unknown error"), so the system's reason is put in words.
QString joinFailure(const QHostAddress &group, int systemError)
{
    if (group.protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("only IPv4 multicast groups can be joined");
    switch (systemError) {
    case 0:
        return QStringLiteral("the group could not be joined");
    case ENODEV:
        return QStringLiteral("no network interface here can receive multicast (is the network connected?)");
    case ENOBUFS:
        return QStringLiteral("the system allows no more multicast groups");
    default:
        return QStringLiteral("the group could not be joined (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
    }
}

} // namespace

void UdpListener::setTiming(int heartbeatMs, int periodMs)
{
    m_heartbeatMs = std::max(heartbeatMs, 3);
    m_periodMs = std::max(periodMs, 1);
    m_silence->setInterval(m_heartbeatMs / 3);
}

bool UdpListener::listen(const QHostAddress &address, quint16 port, const QHostAddress &group, QString *error)
{
    stop();
    m_stopped.clear();
    m_socket = new QUdpSocket(this);
    const bool multicast = !group.isNull();
#ifdef Q_OS_WIN
    // Windows binds no multicast address; there the group's port on every address.
    const QHostAddress bindAddress = multicast ? QHostAddress(QHostAddress::AnyIPv4) : address;
#else
    // The group's own address takes that group's datagrams only, not
    // whatever any host sends to the port.
    const QHostAddress bindAddress = multicast ? group : address;
#endif
    // Several listeners may share a multicast group's port.
    const auto mode = multicast ? QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint : QUdpSocket::DefaultForPlatform;
    QString why;
    // The socket is IPv4: an IPv6 group could never be joined.
    if (multicast && group.protocol() != QAbstractSocket::IPv4Protocol)
        why = joinFailure(group, 0);
    bool ok = why.isEmpty() && m_socket->bind(bindAddress, port, mode);
    if (ok && multicast) {
        errno = 0;
        ok = m_socket->joinMulticastGroup(group);
        if (!ok)
            why = joinFailure(group, errno);
    }
    m_where = QStringLiteral("%1:%2").arg(multicast ? group.toString() : address.toString()).arg(port);
    if (!ok) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(m_where, why.isEmpty() ? m_socket->errorString() : why);
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    // Room for a burst while the thread is busy elsewhere.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpListener::readPending);
    m_silence->start();
    emit stateChanged();
    return true;
}

quint16 UdpListener::port() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void UdpListener::stop()
{
    m_more->stop();
    m_silence->stop();
    if (!m_socket)
        return;
    for (Instance &program : m_instances)
        cancelAll(program);
    m_instances.clear();
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
}

void UdpListener::setRoster(std::shared_ptr<const MemberRoster> roster)
{
    m_roster = std::move(roster);
    for (Instance &program : m_instances) {
        for (auto it = program.highlights.begin(); it != program.highlights.end();) {
            const QByteArray call = it->call.toUtf8();
            const int index = m_roster ? FindMemberByBaseCall(*m_roster, std::string_view(call.constData(),
                                                                                          std::size_t(call.size())))
                                       : -1;
            if (index >= 0 && m_roster->member(index).status != "2") {
                it->zelmar = m_roster->member(index).zelmar;
                ++it;
                continue;
            }
            send(program, it->call, -1);
            it = program.highlights.erase(it);
        }
    }
    // The worked state follows the roster too, and with it the colours.
    refreshHighlights();
}

void UdpListener::setHighlight(bool on, const WsjtxColor &background, const WsjtxColor &foreground)
{
    const bool changed = on != m_highlight || !(background == m_colors[0][0]) || !(foreground == m_colors[0][1]);
    if (changed && m_socket)
        for (Instance &program : m_instances)
            cancelAll(program);
    m_highlight = on;
    m_colors[0][0] = background;
    m_colors[0][1] = foreground;
}

void UdpListener::setWorkedColors(const WsjtxColor &bandBackground, const WsjtxColor &bandForeground,
                                  const WsjtxColor &workedBackground, const WsjtxColor &workedForeground)
{
    m_colors[1][0] = bandBackground;
    m_colors[1][1] = bandForeground;
    m_colors[2][0] = workedBackground;
    m_colors[2][1] = workedForeground;
    // Each highlight is sent again with the colours it has now.
    for (Instance &program : m_instances)
        for (Instance::Highlight &h : program.highlights)
            h.colors = -1;
    refreshHighlights();
}

void UdpListener::setWorkedLog(WorkedLog *log)
{
    if (m_worked)
        disconnect(m_worked, nullptr, this, nullptr);
    m_worked = log;
    if (m_worked)
        connect(m_worked, &WorkedLog::changed, this, &UdpListener::refreshHighlights);
    refreshHighlights();
}

int UdpListener::colorsOf(qint64 zelmar, const QString &band) const
{
    const std::optional<WorkedState> state = m_worked ? m_worked->state(zelmar, band) : std::nullopt;
    if (!state || *state == WorkedState::NewMember)
        return 0;
    return *state == WorkedState::Worked ? 2 : 1;
}

void UdpListener::refreshHighlights()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (Instance &program : m_instances)
        for (Instance::Highlight &h : program.highlights) {
            const int colors = colorsOf(h.zelmar, h.band);
            if (colors == h.colors)
                continue;
            // Past the budget the rest keep their colours until a later period.
            if (!spend(program, now))
                break;
            h.colors = colors;
            send(program, h.call, colors);
        }
}

QString UdpListener::stateText() const
{
    if (!m_socket)
        return QStringLiteral("not listening");
    QString text = QStringLiteral("listening on %1, %2 decodes in the last 15 minutes")
                       .arg(m_where)
                       .arg(m_rate.lastQuarterHour(QDateTime::currentMSecsSinceEpoch()));
    for (auto it = m_stopped.rbegin(); it != m_stopped.rend(); ++it)
        text += QStringLiteral("; %1 stopped at %2")
                    .arg(VisibleText(it->id),
                         QDateTime::fromMSecsSinceEpoch(it->atMs, Qt::UTC).toString(QStringLiteral("HH:mm")));
    return text;
}

QStringList UdpListener::highlighted(const QString &id) const
{
    for (const Instance &program : m_instances) {
        if (program.id != id)
            continue;
        QStringList calls;
        for (const Instance::Highlight &h : program.highlights)
            calls.append(h.call);
        return calls;
    }
    return {};
}

void UdpListener::readPending()
{
    // A bounded number a turn: a flood must not keep the window from
    // painting, nor a timer or an interrupt from ending the watch.
    for (int i = 0; i < kReadsPerTurn; ++i) {
        if (!m_socket || !m_socket->hasPendingDatagrams())
            return;
        const qint64 size = m_socket->pendingDatagramSize();
        m_datagram.resize(qsizetype(std::clamp<qint64>(size, 0, 65536)));
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = m_socket->readDatagram(m_datagram.data(), m_datagram.size(), &from, &fromPort);
        if (got < 0)
            return;
        const QByteArrayView bytes(m_datagram.constData(), got);
        if (const std::optional<WsjtxMessage> message = ReadWsjtxDatagram(bytes)) {
            handle(*message, from, fromPort, QDateTime::currentMSecsSinceEpoch());
            // A logged contact counts at once, before the log file has it.
            if (message->type == 5 || message->type == 12)
                for (const LoggedContact &contact : ReadLoggedContacts(bytes)) {
                    if (m_worked)
                        m_worked->addLogged(contact);
                    emit logged(contact);
                }
        }
    }
    if (m_socket && m_socket->hasPendingDatagrams())
        m_more->start();
}

UdpListener::Instance &UdpListener::instance(const QString &id, const QHostAddress &from, quint16 fromPort,
                                             quint32 schema, qint64 now)
{
    auto it = std::find_if(m_instances.begin(), m_instances.end(), [&](const Instance &p) {
        return p.id == id && p.port == fromPort && p.address == from;
    });
    if (it == m_instances.end()) {
        // A bounded number of programs: the one heard least recently goes,
        // one that never said it is there before one that did.
        if (int(m_instances.size()) >= kMaxInstances) {
            auto gone = std::find_if(m_instances.begin(), m_instances.end(), [](const Instance &p) { return !p.present; });
            if (gone == m_instances.end())
                gone = m_instances.begin();
            cancelAll(*gone);
            m_instances.erase(gone);
        }
        Instance program;
        program.id = id;
        program.address = from;
        program.port = fromPort;
        m_instances.push_back(std::move(program));
        it = std::prev(m_instances.end());
    } else if (std::next(it) != m_instances.end()) {
        Instance moved = std::move(*it);
        m_instances.erase(it);
        m_instances.push_back(std::move(moved));
        it = std::prev(m_instances.end());
    }
    it->schema = schema;
    it->lastHeardMs = now;
    return *it;
}

void UdpListener::programGone(std::deque<Instance>::iterator it, qint64 atMs)
{
    // Its highlights went with it: nothing is sent to a program not there.
    const bool present = it->present;
    const QString id = it->id;
    m_instances.erase(it);
    if (!present)
        return;
    std::erase_if(m_stopped, [&](const Stopped &s) { return s.id == id; });
    m_stopped.push_back({id, atMs});
    if (m_stopped.size() > kMaxStoppedShown)
        m_stopped.pop_front();
    emit programStopped(QStringLiteral("%1 stopped at %2")
                            .arg(VisibleText(id), QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC).toString(QStringLiteral("HH:mm"))));
    emit stateChanged();
}

void UdpListener::checkSilent()
{
    // Three heartbeats missed.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_instances.begin(); it != m_instances.end();) {
        if (now - it->lastHeardMs >= 3LL * m_heartbeatMs) {
            const qint64 at = it->lastHeardMs;
            programGone(it, at);
            it = m_instances.begin();
        } else {
            ++it;
        }
    }
    // Colours a budget held back.
    refreshHighlights();
}

void UdpListener::handle(const WsjtxMessage &message, const QHostAddress &from, quint16 fromPort, qint64 now)
{
    if (message.type == WsjtxMessage::Heartbeat || message.type == WsjtxMessage::Status) {
        Instance &program = instance(message.id, from, fromPort, message.schema, now);
        if (!program.present) {
            program.present = true;
            // Back again: no longer shown as stopped.
            if (std::erase_if(m_stopped, [&](const Stopped &s) { return s.id == program.id; }))
                emit stateChanged();
        }
        if (message.type == WsjtxMessage::Status) {
            program.dialHz = message.dialHz;
            program.mode = OnAirMode(message.mode);
        }
        return;
    }
    switch (message.type) {
    case WsjtxMessage::Close: {
        auto it = std::find_if(m_instances.begin(), m_instances.end(), [&](const Instance &p) {
            return p.id == message.id && p.port == fromPort && p.address == from;
        });
        if (it != m_instances.end())
            programGone(it, now);
        break;
    }
    case WsjtxMessage::Decode: {
        ++m_decodes;
        m_rate.add(now);
        if (!m_stateTimer->isActive())
            m_stateTimer->start();
        Instance &program = instance(message.id, from, fromPort, message.schema, now);
        // Replays of old decodes and decodes of recordings are not on the air now.
        if (!message.isNew || message.offAir || !m_roster)
            break;
        const QString sender = DecodeSender(message.message);
        if (sender.isEmpty())
            break;
        const QByteArray call = sender.toUtf8();
        const int index = FindMemberByBaseCall(*m_roster, std::string_view(call.constData(), std::size_t(call.size())));
        if (index < 0)
            break;
        const MemberRoster::Member member = m_roster->member(index);
        OnAirHit h;
        h.utcMs = now;
        if (message.timeMs >= 0) {
            // The decode's own period, on the day it lies in; a time more
            // than an hour ahead belongs to the day before.
            const qint64 dayStart = now - now % 86400000;
            h.utcMs = dayStart + message.timeMs;
            if (h.utcMs > now + 3600000)
                h.utcMs -= 86400000;
        }
        h.call = sender;
        h.zelmar = member.zelmar;
        h.name = qstring(member.name);
        h.status = qstring(member.status);
        if (program.dialHz) {
            h.khz = double(program.dialHz + message.deltaHz) / 1000.0;
            h.band = qstring(BandOfKhz(double(program.dialHz) / 1000.0));
        }
        h.mode = program.mode.isEmpty() ? OnAirMode(modeOfCode(message.decodeMode)) : program.mode;
        h.hasSnr = true;
        h.snr = message.snr;
        h.source = message.id;
        if (m_highlight && !h.silentKey())
            highlight(program, sender, h.zelmar, h.band, now);
        emit hit(h);
        break;
    }
    default:
        break;
    }
}

void UdpListener::highlight(Instance &program, const QString &call, qint64 zelmar, const QString &band, qint64 now)
{
    const int colors = colorsOf(zelmar, band);
    auto it = std::find_if(program.highlights.begin(), program.highlights.end(),
                           [&](const Instance::Highlight &h) { return h.call == call; });
    if (it != program.highlights.end()) {
        // Already shown: it becomes the newest; sent again only when heard
        // on a band that changes its colour.
        program.highlights.splice(program.highlights.end(), program.highlights, it);
        it->zelmar = zelmar;
        it->band = band;
        if (it->colors != colors && spend(program, now)) {
            it->colors = colors;
            send(program, call, colors);
        }
        return;
    }
    // Only to a program that is there, and within its budget.
    if (!program.present || !spend(program, now))
        return;
    // One datagram a decode: with the list full this decode makes room, and
    // the member is highlighted when it is decoded again.
    if (int(program.highlights.size()) >= kMaxHighlights) {
        send(program, program.highlights.front().call, -1);
        program.highlights.pop_front();
        return;
    }
    send(program, call, colors);
    program.highlights.push_back({call, zelmar, band, colors});
}

bool UdpListener::spend(Instance &program, qint64 now)
{
    if (now - program.periodStartMs >= m_periodMs || now < program.periodStartMs) {
        program.periodStartMs = now;
        program.sentInPeriod = 0;
    }
    if (program.sentInPeriod >= kHighlightsPerPeriod)
        return false;
    ++program.sentInPeriod;
    return true;
}

void UdpListener::cancelAll(Instance &program)
{
    for (const Instance::Highlight &h : program.highlights)
        send(program, h.call, -1);
    program.highlights.clear();
}

void UdpListener::send(const Instance &program, const QString &call, int colors)
{
    if (!m_socket)
        return;
    const QByteArray datagram =
        colors >= 0 ? WsjtxHighlightDatagram(program.schema, program.id, call, m_colors[colors][0], m_colors[colors][1])
                    : WsjtxHighlightDatagram(program.schema, program.id, call, {}, {});
    m_socket->writeDatagram(datagram, program.address, program.port);
}
