#pragma once

#include "onair/WsjtxMessages.h"

#include <QString>

// The choices of the Members on the Air window, kept in quib.cfg in a
// section of their own beside the designed "Settings".
struct OnAirSettings
{
    static constexpr const char *kSection = "OnAir";
    static constexpr quint16 kDefaultPort = 2237;

    QString udpAddress = QStringLiteral("127.0.0.1");
    quint16 udpPort = kDefaultPort;
    QString udpGroup; // a multicast group to join, or empty
    QString clusterHost; // empty: no cluster
    quint16 clusterPort = 7300;
    QString clusterLogin;
    bool highlight = true;
    WsjtxColor highlightBackground = WsjtxColor::rgb(255, 255, 0);
    WsjtxColor highlightForeground = WsjtxColor::rgb(0, 0, 0);
    // Highlights of members new on the band or this year, and of members worked.
    WsjtxColor bandBackground = WsjtxColor::rgb(153, 221, 255);
    WsjtxColor bandForeground = WsjtxColor::rgb(0, 0, 0);
    WsjtxColor workedBackground = WsjtxColor::rgb(221, 221, 221);
    WsjtxColor workedForeground = WsjtxColor::rgb(85, 85, 85);
    QString logPath; // the user's log, ADIF or Cabrillo; empty: none
    // The worked states that count as needed.
    bool neededMember = true, neededBand = true, neededYear = false;
    bool neededOnly = false; // the window shows needed members only
    bool announceNeededOnly = false; // sound and notification for needed members only
    bool sound = false;
    bool notify = false;
    bool keepWatching = false; // sources run while the window is closed
    // New members said to a screen reader: -1 while one is active (until the
    // user chooses), 0 never, 1 always.
    int announce = -1;

    // The value a problem is about.
    enum Field { NoField, UdpAddress, UdpPort, UdpGroup, ClusterHost, ClusterPort, ClusterLogin, Colours, Log };

    // From quib.cfg of the data folder; a missing or unreadable value keeps
    // its default.
    static OnAirSettings read();
    // Raises ZelmarError when quib.cfg cannot be written.
    void save() const;

    // What is wrong with the values, in a sentence for the user; empty when
    // they can be saved. resolveHost looks the cluster's name up (it may wait
    // for the name service). field, when given, names the value at fault.
    QString problem(bool resolveHost = true, Field *field = nullptr) const;
};

// "#RRGGBB", and back; an invalid text gives an invalid colour.
QString ColorName(const WsjtxColor &color);
WsjtxColor ColorFromName(const QString &name);
