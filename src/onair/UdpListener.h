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
//
// Highlights go only to a program that has said it is there (a Heartbeat or
// Status from that id, address and port), one datagram at most for a decode
// and at most kHighlightsPerPeriod a program in each 15-second period, so
// forged decodes can neither aim them elsewhere nor multiply them. A program
// silent for three heartbeats, or that sent Close, is shown as stopped and
// its highlights are forgotten. A highlight whose colour changed (the member
// was worked meanwhile) is sent again within the same budget. Datagrams are read a few hundred at a time,
// so a flood never holds up the event loop.
class UdpListener : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxHighlights = 100;
    static constexpr int kMaxInstances = 32;
    static constexpr int kHighlightsPerPeriod = 40;
    static constexpr int kReadsPerTurn = 256;

    explicit UdpListener(QObject *parent = nullptr);
    ~UdpListener() override;

    // Binds address:port, or the group's own address and port and joins the
    // group when one is given. False with the reason when the address
    // cannot be used.
    bool listen(const QHostAddress &address, quint16 port, const QHostAddress &group, QString *error);
    // Cancels the highlights sent and closes the socket.
    void stop();

    // A new roster: a highlight already sent for a call that is no member of
    // it, or a silent key now, is taken back at once.
    void setRoster(std::shared_ptr<const MemberRoster> roster);
    // Highlights off cancels the ones sent.
    void setHighlight(bool on, const WsjtxColor &background, const WsjtxColor &foreground);
    // The decoding programs' heartbeat (15 s) and the period of the
    // highlight budget (15 s), shortened by tests.
    void setTiming(int heartbeatMs, int periodMs);

    // Highlights by worked state: members new on the band or this year and
    // members worked get colours of their own (new members and every member
    // while no log is known keep the highlight colours). Contacts the
    // programs log count in log.
    void setWorkedLog(WorkedLog *log);
    void setWorkedColors(const WsjtxColor &bandBackground, const WsjtxColor &bandForeground,
                         const WsjtxColor &workedBackground, const WsjtxColor &workedForeground);
    // The worked state may have changed: a highlight whose colour did is sent
    // again, within the program's budget (the rest at a later period).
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
    // A program that was there went silent or closed: "WSJT-X stopped at 18:42".
    void programStopped(const QString &text);

private:
    struct Instance
    {
        QString id;
        QHostAddress address;
        quint16 port = 0;
        quint32 schema = 3;
        quint64 dialHz = 0;
        QString mode;
        bool present = false; // sent a Heartbeat or Status
        qint64 lastHeardMs = 0;
        qint64 periodStartMs = 0;
        int sentInPeriod = 0;
        struct Highlight
        {
            QString call;
            qint64 zelmar = 0;
            QString band;
            int colors = 0; // index into m_colors of the colours sent, -1 when none are
        };
        std::list<Highlight> highlights; // oldest first
    };
    struct Stopped
    {
        QString id;
        qint64 atMs;
    };

    void readPending();
    void handle(const WsjtxMessage &message, const QHostAddress &from, quint16 fromPort, qint64 now);
    Instance &instance(const QString &id, const QHostAddress &from, quint16 fromPort, quint32 schema, qint64 now);
    void highlight(Instance &program, const QString &call, qint64 zelmar, const QString &band, qint64 now);
    int colorsOf(qint64 zelmar, const QString &band) const;
    bool spend(Instance &program, qint64 now);
    void cancelAll(Instance &program);
    void send(const Instance &program, const QString &call, int colors);
    void checkSilent();
    void programGone(std::deque<Instance>::iterator it, qint64 atMs);

    QUdpSocket *m_socket = nullptr;
    QTimer *m_stateTimer = nullptr;
    QTimer *m_more = nullptr;
    QTimer *m_silence = nullptr;
    QString m_where;
    std::shared_ptr<const MemberRoster> m_roster;
    std::deque<Instance> m_instances; // the latest heard last
    std::deque<Stopped> m_stopped; // the latest last
    bool m_highlight = true;
    // Background and foreground of new members, of members new on the band
    // or this year, of members worked (a highlight's colours index; -1 is
    // the invalid colour that cancels one).
    WsjtxColor m_colors[3][2] = {{WsjtxColor::rgb(255, 255, 0), WsjtxColor::rgb(0, 0, 0)},
                                 {WsjtxColor::rgb(153, 221, 255), WsjtxColor::rgb(0, 0, 0)},
                                 {WsjtxColor::rgb(221, 221, 221), WsjtxColor::rgb(85, 85, 85)}};
    WorkedLog *m_worked = nullptr;
    int m_heartbeatMs = 15000;
    int m_periodMs = 15000;
    qint64 m_decodes = 0;
    DecodeRate m_rate;
    QByteArray m_datagram;
};
