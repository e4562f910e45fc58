#pragma once

#include "onair/DecodeRate.h"
#include "onair/LoggedContact.h"
#include "onair/OnAirHit.h"
#include "onair/WsjtxMessages.h"

#include <QHostAddress>
#include <QObject>

#include <deque>
#include <list>
#include <memory>
#include <string>

class MemberRoster;
class WorkedLog;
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

    void setRoster(std::shared_ptr<const MemberRoster> roster) { m_roster = std::move(roster); }
    // Highlights off cancels the ones sent.
    void setHighlight(bool on, const WsjtxColor &background, const WsjtxColor &foreground);

    // Highlights by worked state: members new on the band or this year and
    // members worked get colours of their own (new members and every member
    // while no log is known keep the highlight colours). Contacts the
    // programs log count in log.
    void setWorkedLog(WorkedLog *log);
    void setWorkedColors(const WsjtxColor &bandBackground, const WsjtxColor &bandForeground,
                         const WsjtxColor &workedBackground, const WsjtxColor &workedForeground);
    // The worked state may have changed: a highlight whose colour did is sent again.
    void refreshHighlights();

    qint64 decodes() const { return m_decodes; }
    QString stateText() const;
    // The highlights held for a program now, oldest first.
    QStringList highlighted(const QString &id) const;
    quint16 port() const;

signals:
    void hit(const OnAirHit &hit);
    void stateChanged();
    // A decoding program logged a contact.
    void logged(const LoggedContact &contact);

private:
    struct Instance
    {
        QString id;
        QHostAddress address;
        quint16 port = 0;
        quint32 schema = 3;
        quint64 dialHz = 0;
        QString mode;
        struct Highlight
        {
            QString call;
            qint64 zelmar = 0;
            QString band;
            int colors = 0; // index into m_colors, -1 when not sent yet
        };
        std::list<Highlight> highlights; // oldest first
    };

    void readPending();
    void handle(const WsjtxMessage &message, const QHostAddress &from, quint16 fromPort);
    Instance &instance(const QString &id, const QHostAddress &from, quint16 fromPort, quint32 schema);
    void highlight(Instance &program, const QString &call, qint64 zelmar, const QString &band);
    int colorsOf(qint64 zelmar, const QString &band) const;
    void cancelAll(Instance &program);
    void send(const Instance &program, const QString &call, int colors);

    QUdpSocket *m_socket = nullptr;
    QTimer *m_stateTimer = nullptr;
    QString m_where;
    std::shared_ptr<const MemberRoster> m_roster;
    std::deque<Instance> m_instances; // the latest heard last
    bool m_highlight = true;
    // Background and foreground of new members, of members new on the band
    // or this year, of members worked (a highlight's colours index; -1 is
    // the invalid colour that cancels one).
    WsjtxColor m_colors[3][2] = {{WsjtxColor::rgb(255, 255, 0), WsjtxColor::rgb(0, 0, 0)},
                                 {WsjtxColor::rgb(153, 221, 255), WsjtxColor::rgb(0, 0, 0)},
                                 {WsjtxColor::rgb(221, 221, 221), WsjtxColor::rgb(85, 85, 85)}};
    WorkedLog *m_worked = nullptr;
    qint64 m_decodes = 0;
    DecodeRate m_rate;
    std::string m_scratch;
    QByteArray m_datagram;
};
