#pragma once

#include "onair/OnAirSettings.h"

#include <QDialog>

class Announcer;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// On the Air Settings: where the decodes come from, the cluster, the
// highlight colours and the alerts. Values that cannot work are named in
// the dialog and nothing is saved until they are right.
class OnAirSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OnAirSettingsDialog(QWidget *parent = nullptr);

    void setSettings(const OnAirSettings &settings);
    // The values as entered; ok is false when a port is not a number from
    // 1 to 65535 (the message says which).
    OnAirSettings settings(QString *problem = nullptr) const;
    // Checks, saves and closes; a problem is shown in lblProblem instead,
    // said to a screen reader, and the focus goes to the value at fault. A
    // cluster host given by name is first looked up in the background (at
    // most kLookupTimeoutMs).
    void accept() override;
    static constexpr int kLookupTimeoutMs = 5000;
    // Gives up a lookup under way.
    void reject() override;

    QLineEdit *edUdpAddress = nullptr;
    QLineEdit *edUdpPort = nullptr;
    QLineEdit *edUdpGroup = nullptr;
    QLineEdit *edClusterHost = nullptr;
    QLineEdit *edClusterPort = nullptr;
    QLineEdit *edClusterLogin = nullptr;
    QCheckBox *chkHighlight = nullptr;
    QPushButton *btnBackground = nullptr;
    QPushButton *btnForeground = nullptr;
    QPushButton *btnBandBackground = nullptr;
    QPushButton *btnBandForeground = nullptr;
    QPushButton *btnWorkedBackground = nullptr;
    QPushButton *btnWorkedForeground = nullptr;
    QLineEdit *edLog = nullptr;
    QPushButton *btnLog = nullptr;
    QCheckBox *chkNeededMember = nullptr;
    QCheckBox *chkNeededBand = nullptr;
    QCheckBox *chkNeededYear = nullptr;
    QCheckBox *chkAnnounceNeeded = nullptr;
    QCheckBox *chkSound = nullptr;
    QCheckBox *chkNotify = nullptr;
    QCheckBox *chkAnnounce = nullptr;
    QLabel *lblNoNotifications = nullptr; // shown when the desktop cannot show one
    QLabel *lblProblem = nullptr;

    // The check of the cluster's name; tests turn it off where no name service is.
    bool resolveHost = true;

private:
    void showProblem(const QString &problem, OnAirSettings::Field field = OnAirSettings::NoField);
    // Saves and closes, or shows why it cannot.
    void finish();
    void pickColor(QPushButton *button);
    static void showColor(QPushButton *button, const WsjtxColor &color);

    WsjtxColor &colorOf(QPushButton *button);
    QWidget *fieldWidget(OnAirSettings::Field field) const;

    WsjtxColor m_background, m_foreground;
    WsjtxColor m_bandBackground, m_bandForeground, m_workedBackground, m_workedForeground;
    bool m_keepWatching = false;
    bool m_neededOnly = false;
    // The announcing follows the screen reader until the user changes the tick.
    int m_announce = -1;
    bool m_announceShown = false;
    Announcer *m_announcer = nullptr;
    int m_lookup = -1; // the name lookup under way
};
