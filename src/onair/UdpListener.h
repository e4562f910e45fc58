#pragma once

#include "onair/DecodeRate.h"
#include "onair/OnAirHit.h"
#include "onair/WsjtxMessages.h"

#include <QHostAddress>
#include <QObject>

#include <deque>
#include <list>
#include <memory>
#include <string>

class MemberRoster;
class QUdpSocket;
class QTimer;

// Listens for the datagrams of decoding programs, finds members among the
// stations decoded, and sends each program Highlight Callsign messages for
// the members it decoded (at most kMaxHighlights a program, the oldest
// cancelled first; all cancelled when listening stops).
class UdpListener : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxHighlights = 100;
    static constexpr int kMaxInstances = 32;

    explicit UdpListener(QObject *parent = nullptr);
    ~UdpListener() override;

    // Binds address:port, or port on every interface and joins group when
    // one is given. False with the reason when the address cannot be used.
    bool listen(const QHostAddress &address, quint16 port, const QHostAddress &group, QString *error);
    // Cancels the highlights sent and closes the socket.
    void stop();

    // A new roster: a highlight already sent for a call that is no member of
    // it, or a silent key now, is taken back at once.
    void setRoster(std::shared_ptr<const MemberRoster> roster);
    // Highlights off cancels the ones sent.
    void setHighlight(bool on, const WsjtxColor &background, const WsjtxColor &foreground);

    qint64 decodes() const { return m_decodes; }
    QString stateText() const;
    // The highlights held for a program now, oldest first.
    QStringList highlighted(const QString &id) const;
    quint16 port() const;

signals:
    void hit(const OnAirHit &hit);
    void stateChanged();

private:
    struct Instance
    {
        QString id;
        QHostAddress address;
        quint16 port = 0;
        quint32 schema = 3;
        quint64 dialHz = 0;
        QString mode;
        std::list<QString> highlights; // oldest first
    };

    void readPending();
    void handle(const WsjtxMessage &message, const QHostAddress &from, quint16 fromPort);
    Instance &instance(const QString &id, const QHostAddress &from, quint16 fromPort, quint32 schema);
    void highlight(Instance &program, const QString &call);
    void cancelAll(Instance &program);
    void send(const Instance &program, const QString &call, bool on);

    QUdpSocket *m_socket = nullptr;
    QTimer *m_stateTimer = nullptr;
    QString m_where;
    std::shared_ptr<const MemberRoster> m_roster;
    std::deque<Instance> m_instances; // the latest heard last
    bool m_highlight = true;
    WsjtxColor m_background = WsjtxColor::rgb(255, 255, 0);
    WsjtxColor m_foreground = WsjtxColor::rgb(0, 0, 0);
    qint64 m_decodes = 0;
    DecodeRate m_rate;
    std::string m_scratch;
    QByteArray m_datagram;
};
