/*
 * Merges three sources of hits, a UDP listener, a cluster client and a spot file reader, into one
 * batched stream. Every hit passes through take, which makes its texts visible, marks it as a
 * repeat or not through the HitFilter, counts its member if new and queues it. flush emits the
 * queue as one hitsArrived list. A flush comes 50 ms after the first queued hit, at once when 1024
 * are queued, when the spot file ends and on stop. The running flags record which sources were
 * started, and stateText gives an empty text for the others.
 */
#include "onair/OnAirWatcher.h"

#include "roster/MemberRoster.h"
#include "onair/ClusterClient.h"
#include "onair/SpotFileReader.h"
#include "onair/UdpListener.h"
#include "platform/TextLines.h"

#include <QTimer>

#include <algorithm>

OnAirWatcher::OnAirWatcher(QObject *parent) : QObject(parent)
{
    // Registered so that a single hit and a list of hits can travel through queued signal
    // connections.
    qRegisterMetaType<OnAirHit>();
    qRegisterMetaType<QList<OnAirHit>>();
    m_udp = new UdpListener(this);
    m_cluster = new ClusterClient(this);
    m_spots = new SpotFileReader(this);
    connect(m_udp, &UdpListener::hit, this, &OnAirWatcher::take);
    connect(m_cluster, &ClusterClient::hit, this, &OnAirWatcher::take);
    connect(m_udp, &UdpListener::stateChanged, this, &OnAirWatcher::stateChanged);
    connect(m_cluster, &ClusterClient::stateChanged, this, &OnAirWatcher::stateChanged);
    connect(m_spots, &SpotFileReader::hits, this, [this](const QList<OnAirHit> &hits) {
        for (const OnAirHit &h : hits)
            take(h);
    });
    // The end of the spot file flushes before spotsFinished is sent, so the owner has every hit
    // before it learns that the file is done.
    connect(m_spots, &SpotFileReader::finished, this, [this](const QString &error) {
        m_spotsRunning = false;
        flush();
        emit spotsFinished(error);
    });
    // Hits gather for a moment and go out together.
    m_flush = new QTimer(this);
    m_flush->setSingleShot(true);
    m_flush->setInterval(50);
    connect(m_flush, &QTimer::timeout, this, &OnAirWatcher::flush);
}

OnAirWatcher::~OnAirWatcher()
{
    // Nothing is reported to an owner that is going too.
    blockSignals(true);
    stop();
}

void OnAirWatcher::setRoster(std::shared_ptr<const MemberRoster> roster)
{
    m_roster = roster;
    m_udp->setRoster(roster);
    m_cluster->setRoster(std::move(roster));
}

void OnAirWatcher::setRepeatMinutes(int minutes)
{
    // Negative minutes count as 0, and the product is taken in 64 bits: 15 gives 900000 ms, and
    // even 40000 minutes (2400000000 ms) does not overflow an int.
    m_filter.setRepeatMs(qint64(std::max(minutes, 0)) * 60000);
}

void OnAirWatcher::setHighlight(bool on, const WsjtxColor &background, const WsjtxColor &foreground)
{
    m_udp->setHighlight(on, background, foreground);
}

void OnAirWatcher::setWorkedLog(WorkedLog *log)
{
    m_udp->setWorkedLog(log);
}

void OnAirWatcher::setWorkedColors(const WsjtxColor &bandBackground, const WsjtxColor &bandForeground,
                                   const WsjtxColor &workedBackground, const WsjtxColor &workedForeground)
{
    m_udp->setWorkedColors(bandBackground, bandForeground, workedBackground, workedForeground);
}

bool OnAirWatcher::startUdp(const QHostAddress &address, quint16 port, const QHostAddress &group, QString *error)
{
    m_udpRunning = m_udp->listen(address, port, group, error);
    return m_udpRunning;
}

void OnAirWatcher::startCluster(const QString &host, quint16 port, const QString &login)
{
    m_clusterRunning = true;
    m_cluster->start(host, port, login);
}

bool OnAirWatcher::startSpots(const QString &path, QString *error)
{
    m_spotsRunning = m_spots->start(path, m_roster, error);
    return m_spotsRunning;
}

void OnAirWatcher::stop()
{
    m_udp->stop();
    m_cluster->stop();
    m_spots->stop();
    m_udpRunning = m_clusterRunning = m_spotsRunning = false;
    // Stopping also flushes the hits still queued, so none are left waiting on the timer.
    flush();
}

bool OnAirWatcher::running() const
{
    return m_udpRunning || m_clusterRunning || m_spotsRunning;
}

qint64 OnAirWatcher::decodes() const
{
    return m_udp->decodes();
}

qint64 OnAirWatcher::spots() const
{
    // Spots are the cluster's and the file's added together, while decodes come from UDP alone.
    return m_cluster->spots() + m_spots->spots();
}

QString OnAirWatcher::stateText(Source source) const
{
    switch (source) {
    case Udp:
        return m_udpRunning ? m_udp->stateText() : QString();
    case Cluster:
        return m_clusterRunning ? m_cluster->stateText() : QString();
    case Spots:
        return m_spotsRunning ? QStringLiteral("reading %1").arg(m_spots->name()) : QString();
    case SourceCount:
        break;
    }
    return {};
}

namespace {

// Printable ASCII, nearly every text from the air, is kept as it is,
// without a copy.
QString shown(const QString &text)
{
    // Returns the same string when every character lies from space to tilde; one control or
    // non-ASCII character, such as a tab or an accented letter, sends the whole text through
    // VisibleText.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return VisibleText(text);
    return text;
}

} // namespace

void OnAirWatcher::take(OnAirHit hit)
{
    // Texts from the air are shown, never obeyed: a control character or an
    // escape sequence becomes visible \uXXXX in the window and the terminal.
    hit.call = shown(hit.call);
    hit.name = shown(hit.name);
    hit.source = shown(hit.source);
    hit.mode = shown(hit.mode);
    // The repeat mark is set here, before batching, so each hit in a batch already carries it.
    hit.repeat = m_filter.isRepeat(hit.zelmar, hit.band, hit.mode, hit.utcMs);
    // A number not yet in m_heard counts as a new member heard. The set takes it only when no
    // roster is set, or while it holds fewer numbers than the roster has members.
    if (!m_heard.contains(hit.zelmar)) {
        // Bounded by the roster: a member number is only ever added once.
        if (!m_roster || m_heard.size() < std::size_t(m_roster->size()))
            m_heard.insert(hit.zelmar);
        ++m_membersHeard;
    }
    // Each flush leaves the list empty, so room for a full batch is reserved on its first hit.
    if (m_pending.isEmpty())
        m_pending.reserve(1024);
    m_pending.append(std::move(hit));
    // A full batch of 1024 goes out at once. Otherwise the first hit starts the 50 ms timer and
    // later hits ride on it without restarting it, so a steady stream still flushes every 50 ms.
    if (m_pending.size() >= 1024)
        flush();
    else if (!m_flush->isActive())
        m_flush->start();
}

void OnAirWatcher::flush()
{
    // The timer is stopped so that the next hit after this flush starts a fresh 50 ms wait.
    m_flush->stop();
    if (m_pending.isEmpty())
        return;
    // std::exchange hands the queued hits over and leaves m_pending empty in one step.
    emit hitsArrived(std::exchange(m_pending, {}));
}
