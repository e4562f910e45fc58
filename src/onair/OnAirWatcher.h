#pragma once

#include "onair/HitFilter.h"
#include "onair/NumberSet.h"
#include "onair/OnAirHit.h"
#include "onair/WsjtxMessages.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

class ClusterClient;
class MemberRoster;
class QTimer;
class SpotFileReader;
class UdpListener;
class WorkedLog;

// Watches the air for members: decodes over UDP, a cluster over TCP and
// spot lines from a file, each in a source of its own. Hits are marked as
// repeats by the repeat time and reach the owner in batches through the
// event loop, so a burst costs one signal, not one per decode.
class OnAirWatcher : public QObject
{
    Q_OBJECT

public:
    enum Source { Udp, Cluster, Spots, SourceCount };

    explicit OnAirWatcher(QObject *parent = nullptr);
    ~OnAirWatcher() override;

    void setRoster(std::shared_ptr<const MemberRoster> roster);
    // 0 passes every hit as new.
    void setRepeatMinutes(int minutes);
    void setHighlight(bool on, const WsjtxColor &background, const WsjtxColor &foreground);
    // The user's log: contacts the decoding programs log count in it, and
    // highlights take the colours of the members' worked state.
    void setWorkedLog(WorkedLog *log);
    void setWorkedColors(const WsjtxColor &bandBackground, const WsjtxColor &bandForeground,
                         const WsjtxColor &workedBackground, const WsjtxColor &workedForeground);

    // Each returns false with the reason when the source cannot start.
    bool startUdp(const QHostAddress &address, quint16 port, const QHostAddress &group, QString *error);
    void startCluster(const QString &host, quint16 port, const QString &login);
    bool startSpots(const QString &path, QString *error);
    // Stops every source; the decoding programs' highlights are cancelled.
    void stop();
    bool running() const;

    qint64 decodes() const;
    qint64 spots() const;
    int membersHeard() const { return m_membersHeard; }
    // "" for a source that does not run.
    QString stateText(Source source) const;

    UdpListener *udp() const { return m_udp; }
    ClusterClient *cluster() const { return m_cluster; }

signals:
    void hitsArrived(const QList<OnAirHit> &hits);
    void stateChanged();
    // The spot file or standard input is read to its end.
    void spotsFinished(const QString &error);

private:
    void take(OnAirHit hit);
    void flush();

    UdpListener *m_udp = nullptr;
    ClusterClient *m_cluster = nullptr;
    SpotFileReader *m_spots = nullptr;
    bool m_udpRunning = false, m_clusterRunning = false, m_spotsRunning = false;
    QTimer *m_flush = nullptr;
    QList<OnAirHit> m_pending;
    HitFilter m_filter;
    std::shared_ptr<const MemberRoster> m_roster;
    // Members heard so far: a set bounded by the roster.
    NumberSet m_heard;
    int m_membersHeard = 0;
};
