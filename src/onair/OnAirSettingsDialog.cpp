#include "onair/OnAirSettingsDialog.h"

#include "onair/DesktopNotifier.h"
#include "platform/Error.h"
#include "shared/Accessibility.h"

#include <QAccessible>
#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A port as typed: 0 when it is not a number from 1 to 65535.
quint16 portOf(const QLineEdit *edit)
{
    bool ok = false;
    const uint value = edit->text().trimmed().toUInt(&ok);
    return ok && value <= 65535 ? quint16(value) : 0;
}

} // namespace

OnAirSettingsDialog::OnAirSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OnAirSettingsDialog"));
    setWindowTitle(QStringLiteral("On the Air Settings"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    const auto edit = [&](const char *name, const QString &label) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // Wide enough for the group's example and a long host name.
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("none, or such as 239.255.0.1")) + 16);
        form->addRow(label, e);
        return e;
    };
    edUdpAddress = edit("edUdpAddress", QStringLiteral("UDP &address:"));
    edUdpPort = edit("edUdpPort", QStringLiteral("UDP &port:"));
    edUdpGroup = edit("edUdpGroup", QStringLiteral("&Multicast group:"));
    edUdpGroup->setPlaceholderText(QStringLiteral("none, or such as 239.255.0.1"));
    edClusterHost = edit("edClusterHost", QStringLiteral("Cluster &host:"));
    edClusterHost->setPlaceholderText(QStringLiteral("none"));
    edClusterPort = edit("edClusterPort", QStringLiteral("Cluster p&ort:"));
    edClusterLogin = edit("edClusterLogin", QStringLiteral("Cluster &login (your call):"));

    chkHighlight = new QCheckBox(QStringLiteral("&Highlight members in the decoding program"), this);
    chkHighlight->setObjectName(QStringLiteral("chkHighlight"));
    form->addRow(chkHighlight);
    auto *colours = new QHBoxLayout;
    btnBackground = new QPushButton(QStringLiteral("&Background..."), this);
    btnBackground->setObjectName(QStringLiteral("btnBackground"));
    btnForeground = new QPushButton(QStringLiteral("&Text..."), this);
    btnForeground->setObjectName(QStringLiteral("btnForeground"));
    colours->addWidget(btnBackground);
    colours->addWidget(btnForeground);
    form->addRow(QStringLiteral("Highlight colours:"), colours);
    const auto pair = [&](QPushButton *&background, const char *backgroundName, const QString &backgroundText,
                          QPushButton *&foreground, const char *foregroundName, const QString &foregroundText,
                          const QString &label) {
        auto *row = new QHBoxLayout;
        background = new QPushButton(backgroundText, this);
        background->setObjectName(QString::fromLatin1(backgroundName));
        foreground = new QPushButton(foregroundText, this);
        foreground->setObjectName(QString::fromLatin1(foregroundName));
        row->addWidget(background);
        row->addWidget(foreground);
        form->addRow(label, row);
    };
    pair(btnBandBackground, "btnBandBackground", QStringLiteral("Ba&ckground..."), btnBandForeground,
         "btnBandForeground", QStringLiteral("Te&xt..."), QStringLiteral("New on the band or this year:"));
    pair(btnWorkedBackground, "btnWorkedBackground", QStringLiteral("Backgro&und..."), btnWorkedForeground,
         "btnWorkedForeground", QStringLiteral("T&ext..."), QStringLiteral("Worked:"));
    for (QPushButton *button : {btnBackground, btnForeground, btnBandBackground, btnBandForeground,
                                btnWorkedBackground, btnWorkedForeground})
        connect(button, &QPushButton::clicked, this, [this, button] { pickColor(button); });

    auto *logRow = new QHBoxLayout;
    edLog = new QLineEdit(this);
    edLog->setObjectName(QStringLiteral("edLog"));
    edLog->setPlaceholderText(QStringLiteral("none: an ADIF or Cabrillo file"));
    btnLog = new QPushButton(QStringLiteral("Bro&wse..."), this);
    btnLog->setObjectName(QStringLiteral("btnLog"));
    logRow->addWidget(edLog, 1);
    logRow->addWidget(btnLog);
    auto *logLabel = new QLabel(QStringLiteral("Your lo&g:"), this);
    logLabel->setBuddy(edLog);
    form->addRow(logLabel, logRow);
    connect(btnLog, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Your log"), edLog->text(),
                                                          QStringLiteral("Logs (*.adi *.adif *.log *.cbr);;All Files (*)"));
        if (!path.isEmpty())
            edLog->setText(QDir::toNativeSeparators(path));
    });
    auto *neededRow = new QHBoxLayout;
    // The label's letter leads to the first tick; the screen reader's tick has 'r'.
    chkNeededMember = new QCheckBox(QStringLiteral("new members"), this);
    chkNeededMember->setObjectName(QStringLiteral("chkNeededMember"));
    chkNeededBand = new QCheckBox(QStringLiteral("new on this ban&d"), this);
    chkNeededBand->setObjectName(QStringLiteral("chkNeededBand"));
    chkNeededYear = new QCheckBox(QStringLiteral("new this &year"), this);
    chkNeededYear->setObjectName(QStringLiteral("chkNeededYear"));
    for (QCheckBox *box : {chkNeededMember, chkNeededBand, chkNeededYear})
        neededRow->addWidget(box);
    auto *neededLabel = new QLabel(QStringLiteral("Members &I need:"), this);
    neededLabel->setBuddy(chkNeededMember);
    form->addRow(neededLabel, neededRow);
    chkSound = new QCheckBox(QStringLiteral("&Sound on a new member"), this);
    chkSound->setObjectName(QStringLiteral("chkSound"));
    chkNotify = new QCheckBox(QStringLiteral("Desktop &notification on a new member"), this);
    chkNotify->setObjectName(QStringLiteral("chkNotify"));
    chkAnnounce = new QCheckBox(QStringLiteral("Announce new members to a screen &reader"), this);
    chkAnnounce->setObjectName(QStringLiteral("chkAnnounce"));
    form->addRow(chkSound);
    form->addRow(chkNotify);
    lblNoNotifications = new QLabel(
        QStringLiteral("This desktop has neither a system tray nor a notification service: no notification can be shown."),
        this);
    lblNoNotifications->setObjectName(QStringLiteral("lblNoNotifications"));
    lblNoNotifications->setWordWrap(true);
    const bool noNotifications = DesktopNotifier::available() == DesktopNotifier::Means::None;
    lblNoNotifications->setVisible(noNotifications);
    if (noNotifications)
        chkNotify->setAccessibleDescription(lblNoNotifications->text());
    form->addRow(lblNoNotifications);
    chkAnnounceNeeded = new QCheckBox(QStringLiteral("Sound and notification only &for members I need"), this);
    chkAnnounceNeeded->setObjectName(QStringLiteral("chkAnnounceNeeded"));
    form->addRow(chkAnnounceNeeded);
    form->addRow(chkAnnounce);
    m_announcer = new Announcer(this);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    QPalette red = lblProblem->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblProblem->setPalette(red);
    lblProblem->hide();
    layout->addWidget(lblProblem);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &OnAirSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OnAirSettingsDialog::reject);
    setSettings(OnAirSettings());
}

void OnAirSettingsDialog::showColor(QPushButton *button, const WsjtxColor &color)
{
    const QString name = ColorName(color);
    button->setToolTip(name);
    button->setAccessibleDescription(name);
    // The caption in black or white, whichever stands out on the colour.
    const QString caption = QColor(name).lightness() < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
    button->setStyleSheet(name.isEmpty() ? QString()
                                         : QStringLiteral("background-color: %1; color: %2").arg(name, caption));
}

WsjtxColor &OnAirSettingsDialog::colorOf(QPushButton *button)
{
    if (button == btnBackground)
        return m_background;
    if (button == btnForeground)
        return m_foreground;
    if (button == btnBandBackground)
        return m_bandBackground;
    if (button == btnBandForeground)
        return m_bandForeground;
    if (button == btnWorkedBackground)
        return m_workedBackground;
    return m_workedForeground;
}

void OnAirSettingsDialog::pickColor(QPushButton *button)
{
    WsjtxColor &color = colorOf(button);
    const QColor chosen = QColorDialog::getColor(QColor(color.red >> 8, color.green >> 8, color.blue >> 8), this,
                                                 button->text().remove(u'&').remove(QStringLiteral("...")));
    if (!chosen.isValid())
        return;
    color = WsjtxColor::rgb(chosen.red(), chosen.green(), chosen.blue());
    showColor(button, color);
}

void OnAirSettingsDialog::setSettings(const OnAirSettings &s)
{
    edUdpAddress->setText(s.udpAddress);
    edUdpPort->setText(QString::number(s.udpPort));
    edUdpGroup->setText(s.udpGroup);
    edClusterHost->setText(s.clusterHost);
    edClusterPort->setText(QString::number(s.clusterPort));
    edClusterLogin->setText(s.clusterLogin);
    chkHighlight->setChecked(s.highlight);
    m_background = s.highlightBackground;
    m_foreground = s.highlightForeground;
    m_bandBackground = s.bandBackground;
    m_bandForeground = s.bandForeground;
    m_workedBackground = s.workedBackground;
    m_workedForeground = s.workedForeground;
    for (QPushButton *button : {btnBackground, btnForeground, btnBandBackground, btnBandForeground,
                                btnWorkedBackground, btnWorkedForeground})
        showColor(button, colorOf(button));
    edLog->setText(QDir::toNativeSeparators(s.logPath));
    chkNeededMember->setChecked(s.neededMember);
    chkNeededBand->setChecked(s.neededBand);
    chkNeededYear->setChecked(s.neededYear);
    chkAnnounceNeeded->setChecked(s.announceNeededOnly);
    m_neededOnly = s.neededOnly;
    chkSound->setChecked(s.sound);
    chkNotify->setChecked(s.notify);
    m_keepWatching = s.keepWatching;
    m_announce = s.announce;
    m_announceShown = s.announce < 0 ? QAccessible::isActive() : s.announce != 0;
    chkAnnounce->setChecked(m_announceShown);
    lblProblem->hide();
}

OnAirSettings OnAirSettingsDialog::settings(QString *problem) const
{
    OnAirSettings s;
    s.udpAddress = edUdpAddress->text().trimmed();
    s.udpPort = portOf(edUdpPort);
    s.udpGroup = edUdpGroup->text().trimmed();
    s.clusterHost = edClusterHost->text().trimmed();
    s.clusterPort = portOf(edClusterPort);
    s.clusterLogin = edClusterLogin->text().trimmed().toUpper();
    s.highlight = chkHighlight->isChecked();
    s.highlightBackground = m_background;
    s.highlightForeground = m_foreground;
    s.bandBackground = m_bandBackground;
    s.bandForeground = m_bandForeground;
    s.workedBackground = m_workedBackground;
    s.workedForeground = m_workedForeground;
    s.logPath = QDir::fromNativeSeparators(edLog->text().trimmed());
    s.neededMember = chkNeededMember->isChecked();
    s.neededBand = chkNeededBand->isChecked();
    s.neededYear = chkNeededYear->isChecked();
    s.announceNeededOnly = chkAnnounceNeeded->isChecked();
    s.neededOnly = m_neededOnly;
    s.sound = chkSound->isChecked();
    s.notify = chkNotify->isChecked();
    s.keepWatching = m_keepWatching;
    s.announce = m_announce < 0 && chkAnnounce->isChecked() == m_announceShown ? -1 : int(chkAnnounce->isChecked());
    // The cluster's name is looked up apart, never on this thread.
    if (problem)
        *problem = s.problem(false);
    return s;
}

QWidget *OnAirSettingsDialog::fieldWidget(OnAirSettings::Field field) const
{
    switch (field) {
    case OnAirSettings::UdpAddress:
        return edUdpAddress;
    case OnAirSettings::UdpPort:
        return edUdpPort;
    case OnAirSettings::UdpGroup:
        return edUdpGroup;
    case OnAirSettings::ClusterHost:
        return edClusterHost;
    case OnAirSettings::ClusterPort:
        return edClusterPort;
    case OnAirSettings::ClusterLogin:
        return edClusterLogin;
    case OnAirSettings::Colours: {
        // The first colour not set.
        const std::pair<QPushButton *, const WsjtxColor *> colours[] = {
            {btnBackground, &m_background},
            {btnForeground, &m_foreground},
            {btnBandBackground, &m_bandBackground},
            {btnBandForeground, &m_bandForeground},
            {btnWorkedBackground, &m_workedBackground},
            {btnWorkedForeground, &m_workedForeground},
        };
        for (const auto &[button, color] : colours)
            if (!color->valid)
                return button;
        return btnBackground;
    }
    case OnAirSettings::Log:
        return edLog;
    case OnAirSettings::NoField:
        break;
    }
    return nullptr;
}

void OnAirSettingsDialog::accept()
{
    if (m_lookup >= 0)
        return; // the name is being looked up; its answer closes or names it
    const OnAirSettings s = settings();
    OnAirSettings::Field field = OnAirSettings::NoField;
    const QString problem = s.problem(false, &field);
    QHostAddress numeric;
    if (problem.isEmpty() && resolveHost && !s.clusterHost.isEmpty() && !numeric.setAddress(s.clusterHost)) {
        // Looked up in the background, with a time-out: the dialog keeps
        // answering while a name server is slow or away.
        const QString host = s.clusterHost;
        auto *timeout = new QTimer(this);
        timeout->setSingleShot(true);
        const auto done = [this, host, timeout](int id, bool found) {
            // A lookup given up (time-out, Cancel) answers nothing.
            if (m_lookup != id)
                return;
            timeout->deleteLater();
            m_lookup = -1;
            if (found)
                finish();
            else
                showProblem(QStringLiteral("The cluster host %1 cannot be found.").arg(host),
                            OnAirSettings::ClusterHost);
        };
        m_lookup = QHostInfo::lookupHost(host, this, [done](const QHostInfo &info) {
            done(info.lookupId(), info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
        });
        const int id = m_lookup;
        connect(timeout, &QTimer::timeout, this, [id, done] {
            QHostInfo::abortHostLookup(id);
            done(id, false);
        });
        timeout->start(kLookupTimeoutMs);
        return;
    }
    if (!problem.isEmpty()) {
        showProblem(problem, field);
        return;
    }
    finish();
}

void OnAirSettingsDialog::reject()
{
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
    m_lookup = -1;
    QDialog::reject();
}

// The problem is shown, said to a screen reader, and the focus goes to the
// value at fault.
void OnAirSettingsDialog::showProblem(const QString &problem, OnAirSettings::Field field)
{
    lblProblem->setText(problem);
    lblProblem->show();
    // A wrapped line asks for its height only for a given width, which the
    // dialog's layout does not take into its own minimum: without this the
    // form's rows would give up their room to a second line.
    const int width = layout()->contentsRect().width();
    lblProblem->setMinimumHeight(lblProblem->heightForWidth(width > 0 ? width : lblProblem->width()));
    layout()->activate(); // grows the dialog to its new minimum
    // and to the height its rows want, so that none gives up its room
    if (height() < sizeHint().height())
        resize(this->width(), sizeHint().height());
    if (QWidget *at = fieldWidget(field)) {
        at->setFocus(Qt::OtherFocusReason);
        if (auto *edit = qobject_cast<QLineEdit *>(at))
            edit->selectAll();
    }
    m_announcer->announce(problem);
}

void OnAirSettingsDialog::finish()
{
    const OnAirSettings s = settings();
    OnAirSettings::Field field = OnAirSettings::NoField;
    QString problem = s.problem(false, &field);
    if (problem.isEmpty()) {
        try {
            s.save();
        } catch (const ZelmarError &e) {
            problem = e.message();
        }
    }
    if (!problem.isEmpty()) {
        showProblem(problem, field);
        return;
    }
    QDialog::accept();
}
