#pragma once

#include <QObject>
#include <QString>

#include <memory>

class MemberRoster;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

// The air in miniature, for the demo's Members on the Air window: a made-up
// decoding program that sends a Heartbeat, a Status and a period of Decodes
// to 127.0.0.1 every period, in which some demo members call CQ and answer,
// and a made-up cluster on 127.0.0.1 that asks for the call and sends a few
// spots a minute.
class DemoAir : public QObject
{
    Q_OBJECT

public:
    // periodMs is the length of a decoding period (15 s as in FT8).
    explicit DemoAir(int periodMs = 15000, QObject *parent = nullptr);

    // Binds the cluster and picks a UDP port for the decodes, the ports given
    // where they are free and any free ones else; false with the reason when
    // there is no free port on 127.0.0.1.
    bool start(QString *error, quint16 udpPort = 0, quint16 clusterPort = 0);
    quint16 udpPort() const { return m_udpPort; }
    quint16 clusterPort() const;

    // Points the Members on the Air window of the data folder at this air:
    // the [OnAir] addresses and login in its quib.cfg, other keys kept. The
    // user's log is a made-up one in the data folder, with some demo members
    // worked on some bands and years; the demo program logs a contact to it
    // now and then.
    bool writeSettings(const QString &dataFolder, QString *error);
    QString logPath() const { return m_logPath; }

    // The demo's own call, which it logs in to its cluster with.
    static constexpr const char *kLogin = "N0CALL";
    // The decoding program's id, which the window shows as the source.
    static QString programId();

private:
    void sendPeriod();
    QByteArray spotLines();
    void sendSpots();
    void logContact(const char *call, quint64 dialHz);

    int m_periodMs;
    quint16 m_udpPort = 0;
    int m_period = 0;
    int m_spotRound = 0;
    QUdpSocket *m_program = nullptr;
    QTcpServer *m_cluster = nullptr;
    QTimer *m_decodeTimer = nullptr;
    QTimer *m_spotTimer = nullptr;
    QString m_logPath;
};

// The demo roster of that many members as the window watching the air holds
// it, without a database.
std::shared_ptr<const MemberRoster> DemoMemberRoster(int members = 85000);
