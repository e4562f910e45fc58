/*
 * Keeps one telnet session to a spot server alive and turns its spot lines into member hits. start
 * stores host, port and login, then calls connectNow, which makes a fresh socket on every try. The
 * socket's signals lead to readPending, which cuts lines through the TelnetLineReader and passes
 * each to handleLine. They also lead to dropped, which writes the state text and arms the
 * single-shot retry timer; its timeout calls connectNow again. stop clears m_running and deletes
 * the socket, and every reconnect path checks m_running first.
 */
#include "onair/ClusterClient.h"

#include "roster/MemberRoster.h"
#include "onair/SpotLine.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

constexpr qint64 kReadBuffer = 64 * 1024;

// "5 minutes", "40 s".
QString span(int ms)
{
    // Whole minutes read as minutes: 300000 gives "5 minutes", while 90000 falls through to "90
    // s".
    if (ms >= 60000 && ms % 60000 == 0)
        return ms == 60000 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(ms / 60000);
    // Rounded up: 1500 ms reads as "2 s".
    return QStringLiteral("%1 s").arg((ms + 999) / 1000);
}

} // namespace

ClusterClient::ClusterClient(QObject *parent) : QObject(parent), m_lines(kMaxSpotLine)
{
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &ClusterClient::connectNow);
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(5 * 60 * 1000);
    connect(m_idle, &QTimer::timeout, this, &ClusterClient::idle);
}

void ClusterClient::setIdleTimeout(int ms)
{
    m_idle->setInterval(ms);
}

ClusterClient::~ClusterClient()
{
    // Nothing is reported to an owner that is going too.
    blockSignals(true);
    stop();
}

QString ClusterClient::where() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

void ClusterClient::setReconnectTiming(int firstMs, int maxMs, int goodMs)
{
    m_firstPauseMs = firstMs;
    m_maxPauseMs = maxMs;
    m_goodMs = goodMs;
    // Reset here so new timings apply at once, not only after a good connection.
    m_pauseMs = firstMs;
}

void ClusterClient::start(const QString &host, quint16 port, const QString &login)
{
    stop();
    m_host = host;
    m_port = port;
    m_login = login.toUtf8();
    m_pauseMs = m_firstPauseMs;
    m_running = true;
    connectNow();
}

void ClusterClient::stop()
{
    m_running = false;
    m_retry->stop();
    m_idle->stop();
    if (m_socket) {
        // Disconnected before abort, so the abort's own disconnected and error signals never reach
        // dropped and arm a retry. deleteLater is used because this can run inside one of the
        // socket's signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (!m_state.isEmpty())
        setState(QString());
}

void ClusterClient::setState(const QString &text)
{
    // Equal text emits nothing, so stateChanged fires only on a real change.
    if (text == m_state)
        return;
    m_state = text;
    emit stateChanged();
}

void ClusterClient::connectNow()
{
    if (!m_running)
        return;
    // A socket left from an earlier try is cut off from this object first, so none of its late
    // signals calls dropped again.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    // Qt would otherwise take all the server sends while we are busy.
    m_socket->setReadBufferSize(kReadBuffer);
    // The line reader and the login flag start over, so neither a half line nor a login from the
    // last session carries into this one.
    m_lines.reset();
    m_loggedIn = false;
    // It stays invalid until the connected signal, which is how dropped tells "cannot connect"
    // from "connection lost".
    m_connectedFor.invalidate();
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connectedFor.start();
        // The system's own probe finds a peer that has gone without a word.
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        m_idle->start();
        setState(QStringLiteral("connected to %1").arg(where()));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ClusterClient::readPending);
    // A second signal for the same loss finds the retry timer running, and dropped returns at
    // once.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { dropped(QString()); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A closing server comes as an error and a disconnect: one retry.
        if (error != QAbstractSocket::RemoteHostClosedError)
            dropped(m_socket->errorString());
    });
    setState(QStringLiteral("connecting to %1").arg(where()));
    m_socket->connectToHost(m_host, m_port);
}

void ClusterClient::idle()
{
    if (!m_running || !m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    // No reason is given, only why, so the state line names the silence instead of a socket error.
    dropped(QString(), QStringLiteral("nothing received for %1").arg(span(m_idle->interval())));
}

void ClusterClient::dropped(const QString &reason, const QString &why)
{
    m_idle->stop();
    // Only one retry is armed per loss, however many signals report it.
    if (!m_running || m_retry->isActive())
        return;
    // With the defaults the pauses run 2, 4, 8 and so on up to 256 s. Then min(512000, 300000)
    // holds them at 300 s until a connection lasts m_goodMs.
    if (m_connectedFor.isValid() && m_connectedFor.elapsed() >= m_goodMs)
        m_pauseMs = m_firstPauseMs;
    const int pause = m_pauseMs;
    m_pauseMs = std::min(m_pauseMs * 2, m_maxPauseMs);
    const QString next = QStringLiteral("next try in %1 s").arg((pause + 999) / 1000);
    if (!why.isEmpty())
        setState(QStringLiteral("%1, %2").arg(why, next));
    else if (m_connectedFor.isValid())
        setState(QStringLiteral("connection lost, %1").arg(next));
    else
        setState(QStringLiteral("cannot connect to %1 (%2), %3").arg(where(), reason, next));
    // Invalidated so a failure before the next connect reads as "cannot connect".
    m_connectedFor.invalidate();
    m_retry->start(pause);
}

void ClusterClient::readPending()
{
    if (!m_socket)
        return;
    // Any data at all, not only spots, restarts the silence count.
    m_idle->start();
    // In pieces: the lines are cut as they come, and nothing big is held.
    char piece[16 * 1024];
    // m_socket is checked on each turn: hit and spotRead are emitted while feed runs, and a slot
    // that calls stop clears it.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 got = m_socket->read(piece, sizeof piece);
        if (got <= 0)
            break;
        m_lines.feed(std::string_view(piece, std::size_t(got)), [this](std::string_view line) { handleLine(line); });
        // Whatever the reader queued to send back while cutting this piece is written before the
        // next piece is read.
        if (const std::string replies = m_lines.takeReplies(); !replies.empty() && m_socket)
            m_socket->write(replies.data(), qint64(replies.size()));
    }
    // A prompt without a line end stays in the reader's pending text. It is answered once all
    // bytes are in, and discarded so it does not join the next line.
    if (!m_loggedIn && m_socket && IsLoginPrompt(m_lines.pending())) {
        m_loggedIn = true;
        m_lines.discardPending();
        m_socket->write(m_login + "\r\n");
    }
}

void ClusterClient::handleLine(std::string_view line)
{
    // m_loggedIn makes the login go at most once per connection, whichever path sees the prompt.
    if (!m_loggedIn && IsLoginPrompt(line)) {
        m_loggedIn = true;
        m_socket->write(m_login + "\r\n");
        return;
    }
    SpotLine spot;
    if (!ParseSpotLine(line, spot))
        return;
    ++m_spots;
    emit spotRead();
    if (!m_roster)
        return;
    // A negative index means the spotted call is no member.
    const int index = FindMemberByBaseCall(*m_roster, spot.call);
    if (index < 0)
        return;
    const MemberRoster::Member member = m_roster->member(index);
    OnAirHit h;
    h.utcMs = QDateTime::currentMSecsSinceEpoch();
    h.call = qstring(spot.call).toUpper();
    h.zelmar = member.zelmar;
    h.name = qstring(member.name);
    h.status = qstring(member.status);
    h.khz = spot.khz;
    h.band = qstring(BandOfKhz(spot.khz));
    h.mode = qstring(SpotMode(spot.comment));
    // The SNR is read from the comment only for spots from a skimmer. Otherwise hasSnr stays
    // false.
    h.hasSnr = spot.fromSkimmer() && SpotSnr(spot.comment, h.snr);
    h.source = QStringLiteral("%1 via %2").arg(qstring(spot.spotter), where());
    emit hit(h);
}
