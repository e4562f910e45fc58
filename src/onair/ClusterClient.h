#pragma once

#include "onair/OnAirHit.h"
#include "onair/TelnetLines.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <string>

class MemberRoster;
class QTcpSocket;
class QTimer;

// A telnet session with a DX cluster or the Reverse Beacon Network: answers
// the call prompt with the login, reads spot lines and finds members among
// the stations spotted. After a drop it connects again after a pause that
// starts at 2 s and doubles up to 5 minutes; a connection that held for a
// minute starts the pauses over. A connection that brings nothing for five
// minutes (a cluster sends spots, beacons and WWV lines far more often) is
// taken as dead, as after a laptop slept or a router forgot it, and made
// again under the same pauses. What the server sends is read 64 KB at a
// time at most, so a flood of spots cannot fill the memory.
class ClusterClient : public QObject
{
    Q_OBJECT

public:
    explicit ClusterClient(QObject *parent = nullptr);
    ~ClusterClient() override;

    void start(const QString &host, quint16 port, const QString &login);
    void stop();
    void setRoster(std::shared_ptr<const MemberRoster> roster) { m_roster = std::move(roster); }

    // The pauses, shortened by tests.
    void setReconnectTiming(int firstMs, int maxMs, int goodMs);
    int nextPauseMs() const { return m_pauseMs; }
    void setIdleTimeout(int ms);

    qint64 spots() const { return m_spots; }
    QString stateText() const { return m_state; }
    QString where() const;

signals:
    void hit(const OnAirHit &hit);
    void spotRead();
    void stateChanged();

private:
    void connectNow();
    // why replaces "connection lost" in the state line.
    void dropped(const QString &reason, const QString &why = QString());
    void idle();
    void readPending();
    void handleLine(std::string_view line);
    void setState(const QString &text);

    QTcpSocket *m_socket = nullptr;
    QTimer *m_retry = nullptr;
    QTimer *m_idle = nullptr;
    QString m_host;
    quint16 m_port = 0;
    QByteArray m_login;
    bool m_loggedIn = false;
    bool m_running = false;
    TelnetLineReader m_lines;
    QElapsedTimer m_connectedFor;
    int m_firstPauseMs = 2000;
    int m_maxPauseMs = 5 * 60 * 1000;
    int m_goodMs = 60 * 1000;
    int m_pauseMs = 2000;
    qint64 m_spots = 0;
    QString m_state;
    std::shared_ptr<const MemberRoster> m_roster;
};
