#include "onair/UdpListener.h"

#include "logcheck/MemberRoster.h"
#include "onair/DecodeSender.h"
#include "onair/LoggedContact.h"
#include "onair/SpotLine.h"
#include "onair/WorkedLog.h"

#include <QDateTime>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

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

} // namespace

UdpListener::UdpListener(QObject *parent) : QObject(parent)
{
    // The decode count is shown at most once a second, however fast they come.
    m_stateTimer = new QTimer(this);
    m_stateTimer->setSingleShot(true);
    m_stateTimer->setInterval(1000);
    connect(m_stateTimer, &QTimer::timeout, this, &UdpListener::stateChanged);
}

UdpListener::~UdpListener()
{
    // Nothing is reported to an owner that is going too.
    blockSignals(true);
    stop();
}

bool UdpListener::listen(const QHostAddress &address, quint16 port, const QHostAddress &group, QString *error)
{
    stop();
    m_socket = new QUdpSocket(this);
    const bool multicast = !group.isNull();
    const QHostAddress bindAddress = multicast ? QHostAddress(QHostAddress::AnyIPv4) : address;
    // Several listeners may share a multicast group's port.
    const auto mode = multicast ? QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint : QUdpSocket::DefaultForPlatform;
    bool ok = m_socket->bind(bindAddress, port, mode);
    if (ok && multicast)
        ok = m_socket->joinMulticastGroup(group);
    m_where = QStringLiteral("%1:%2").arg(multicast ? group.toString() : address.toString()).arg(port);
    if (!ok) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(m_where, m_socket->errorString());
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    // Room for a burst while the thread is busy elsewhere.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpListener::readPending);
    emit stateChanged();
    return true;
}

quint16 UdpListener::port() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void UdpListener::stop()
{
    if (!m_socket)
        return;
    for (Instance &program : m_instances)
        cancelAll(program);
    m_instances.clear();
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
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
    for (Instance &program : m_instances)
        for (Instance::Highlight &h : program.highlights) {
            const int colors = colorsOf(h.zelmar, h.band);
            if (colors != h.colors) {
                h.colors = colors;
                send(program, h.call, colors);
            }
        }
}

QString UdpListener::stateText() const
{
    if (!m_socket)
        return QStringLiteral("not listening");
    return QStringLiteral("listening on %1, %2 decodes in the last 15 minutes")
        .arg(m_where)
        .arg(m_rate.lastQuarterHour(QDateTime::currentMSecsSinceEpoch()));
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
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        m_datagram.resize(qsizetype(std::max<qint64>(size, 0)));
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = m_socket->readDatagram(m_datagram.data(), m_datagram.size(), &from, &fromPort);
        if (got < 0)
            break;
        const QByteArrayView bytes(m_datagram.constData(), got);
        if (const std::optional<WsjtxMessage> message = ReadWsjtxDatagram(bytes)) {
            handle(*message, from, fromPort);
            // A logged contact counts at once, before the log file has it.
            if (message->type == 5 || message->type == 12)
                for (const LoggedContact &contact : ReadLoggedContacts(bytes)) {
                    if (m_worked)
                        m_worked->addLogged(contact);
                    emit logged(contact);
                }
        }
    }
}

UdpListener::Instance &UdpListener::instance(const QString &id, const QHostAddress &from, quint16 fromPort,
                                             quint32 schema)
{
    auto it = std::find_if(m_instances.begin(), m_instances.end(), [&](const Instance &p) {
        return p.id == id && p.port == fromPort && p.address == from;
    });
    if (it == m_instances.end()) {
        // A bounded number of programs: the one heard least recently goes.
        if (int(m_instances.size()) >= kMaxInstances) {
            cancelAll(m_instances.front());
            m_instances.pop_front();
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
    return *it;
}

void UdpListener::handle(const WsjtxMessage &message, const QHostAddress &from, quint16 fromPort)
{
    switch (message.type) {
    case WsjtxMessage::Heartbeat:
        instance(message.id, from, fromPort, message.schema);
        break;
    case WsjtxMessage::Status: {
        Instance &program = instance(message.id, from, fromPort, message.schema);
        program.dialHz = message.dialHz;
        program.mode = message.mode;
        break;
    }
    case WsjtxMessage::Close: {
        // The program has gone, and its highlights with it.
        auto it = std::find_if(m_instances.begin(), m_instances.end(), [&](const Instance &p) {
            return p.id == message.id && p.port == fromPort && p.address == from;
        });
        if (it != m_instances.end())
            m_instances.erase(it);
        break;
    }
    case WsjtxMessage::Decode: {
        ++m_decodes;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_rate.add(now);
        if (!m_stateTimer->isActive())
            m_stateTimer->start();
        Instance &program = instance(message.id, from, fromPort, message.schema);
        // Replays of old decodes and decodes of recordings are not on the air now.
        if (!message.isNew || message.offAir || !m_roster)
            break;
        const QString sender = DecodeSender(message.message);
        if (sender.isEmpty())
            break;
        const QByteArray call = sender.toUtf8();
        const int index = FindMemberByBaseCall(*m_roster, std::string_view(call.constData(), std::size_t(call.size())),
                                               m_scratch);
        if (index < 0)
            break;
        const MemberRoster::Member member = m_roster->member(index);
        OnAirHit h;
        h.utcMs = now;
        if (message.timeMs >= 0) {
            // The decode's own period, on the day it lies in.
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
        h.mode = program.mode.isEmpty() ? modeOfCode(message.decodeMode) : program.mode;
        h.hasSnr = true;
        h.snr = message.snr;
        h.source = message.id;
        if (m_highlight && !h.silentKey())
            highlight(program, sender, h.zelmar, h.band);
        emit hit(h);
        break;
    }
    default:
        break;
    }
}

void UdpListener::highlight(Instance &program, const QString &call, qint64 zelmar, const QString &band)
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
        if (it->colors != colors) {
            it->colors = colors;
            send(program, call, colors);
        }
        return;
    }
    send(program, call, colors);
    program.highlights.push_back({call, zelmar, band, colors});
    if (int(program.highlights.size()) > kMaxHighlights) {
        send(program, program.highlights.front().call, -1);
        program.highlights.pop_front();
    }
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
