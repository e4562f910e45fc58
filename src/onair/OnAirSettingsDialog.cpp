/*
 * Edits the On the Air settings in a form and saves nothing until they pass the check. setSettings
 * fills the widgets from an OnAirSettings, and settings() reads them back with the texts trimmed.
 * The two highlight colours are kept in m_background and m_foreground and change only through a
 * colour dialog. accept checks without a name lookup; when the cluster host is a name and
 * resolveHost is set, it then looks the name up in the background under a time-out. A found name
 * leads to finish, which checks again, saves and closes, and any failure goes to showProblem.
 * m_lookup holds the id of the lookup under way, or -1: accept does nothing while it is set, and
 * reject aborts it.
 */
#include "onair/OnAirSettingsDialog.h"

#include "onair/DesktopNotifier.h"
#include "platform/Error.h"
#include "shared/Accessibility.h"

#include <QAccessible>
#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHostAddress>
#include <QHostInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A port as typed: 0 when it is not a number from 1 to 65535.
quint16 portOf(const QLineEdit *edit)
{
    // Blanks at either end are dropped first. Text that is not a whole number, or one above 65535,
    // gives 0, which the check then reports: " 2237 " gives 2237, while "70000", "0" and "abc"
    // each give 0.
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
    // Each edit is created, named through objectName, placed on its own form row under its label
    // and returned; the & in a label marks its shortcut key.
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
    connect(btnBackground, &QPushButton::clicked, this, [this] { pickColor(btnBackground); });
    connect(btnForeground, &QPushButton::clicked, this, [this] { pickColor(btnForeground); });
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
    // The warning shows only when DesktopNotifier finds no means at all. It is then also set as
    // the notification box's accessible description, so a screen reader gives it with the box.
    const bool noNotifications = DesktopNotifier::available() == DesktopNotifier::Means::None;
    lblNoNotifications->setVisible(noNotifications);
    if (noNotifications)
        chkNotify->setAccessibleDescription(lblNoNotifications->text());
    form->addRow(lblNoNotifications);
    form->addRow(chkAnnounce);
    m_announcer = new Announcer(this);

    // lblProblem stays hidden until showProblem puts a message in it; its text is drawn in red.
    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    QPalette red = lblProblem->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblProblem->setPalette(red);
    lblProblem->hide();
    layout->addWidget(lblProblem);

    // OK goes to the overridden accept, which may wait for a lookup, and Cancel goes to reject,
    // which aborts one.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &OnAirSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OnAirSettingsDialog::reject);
    // The widgets show the defaults of OnAirSettings until the owner calls setSettings.
    setSettings(OnAirSettings());
}

void OnAirSettingsDialog::showColor(QPushButton *button, const WsjtxColor &color)
{
    // The colour's #RRGGBB name is both the tooltip and the accessible description, so the colour
    // can be known without seeing it.
    const QString name = ColorName(color);
    button->setToolTip(name);
    button->setAccessibleDescription(name);
    // The caption in black or white, whichever stands out on the colour.
    const QString caption = QColor(name).lightness() < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
    // An empty name clears the style sheet and leaves the platform's own button look; any other
    // name paints the button in the colour, with the caption chosen above.
    button->setStyleSheet(name.isEmpty() ? QString()
                                         : QStringLiteral("background-color: %1; color: %2").arg(name, caption));
}

void OnAirSettingsDialog::pickColor(QPushButton *button)
{
    // The button decides which of the two kept colours is edited, and the reference writes the
    // choice straight back into m_background or m_foreground.
    WsjtxColor &color = button == btnBackground ? m_background : m_foreground;
    // Each kept channel is shifted right by 8 bits before it goes to QColor, so 65535 opens the
    // dialog at 255. The dialog's title is the button's caption without its & and dots, such as
    // "Background".
    const QColor chosen = QColorDialog::getColor(QColor(color.red >> 8, color.green >> 8, color.blue >> 8), this,
                                                 button->text().remove(u'&').remove(QStringLiteral("...")));
    // Cancel in the colour dialog gives an invalid colour, and the kept colour then stays as it
    // was.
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
    // The colours are copied into the dialog, so picking one changes nothing outside it until
    // settings() is read.
    m_background = s.highlightBackground;
    m_foreground = s.highlightForeground;
    showColor(btnBackground, m_background);
    showColor(btnForeground, m_foreground);
    chkSound->setChecked(s.sound);
    chkNotify->setChecked(s.notify);
    // keepWatching and announce have no widget of their own here; they are kept so that settings()
    // can hand them back.
    m_keepWatching = s.keepWatching;
    m_announce = s.announce;
    // With announce at -1, the tick shows whether a screen reader is active now; 0 shows it
    // unticked and 1 shows it ticked. The shown state is kept so that settings() can tell later
    // whether the user changed it.
    m_announceShown = s.announce < 0 ? QAccessible::isActive() : s.announce != 0;
    chkAnnounce->setChecked(m_announceShown);
    // A problem left from an earlier round is hidden once new values are shown.
    lblProblem->hide();
}

OnAirSettings OnAirSettingsDialog::settings(QString *problem) const
{
    OnAirSettings s;
    s.udpAddress = edUdpAddress->text().trimmed();
    // A port that is not a number from 1 to 65535 becomes 0 here, for problem() to name.
    s.udpPort = portOf(edUdpPort);
    s.udpGroup = edUdpGroup->text().trimmed();
    s.clusterHost = edClusterHost->text().trimmed();
    s.clusterPort = portOf(edClusterPort);
    // The login is kept in capitals: "ve3abc " becomes "VE3ABC".
    s.clusterLogin = edClusterLogin->text().trimmed().toUpper();
    s.highlight = chkHighlight->isChecked();
    s.highlightBackground = m_background;
    s.highlightForeground = m_foreground;
    s.sound = chkSound->isChecked();
    s.notify = chkNotify->isChecked();
    s.keepWatching = m_keepWatching;
    // announce stays -1, following the screen reader, while the tick is as it was shown; once the
    // user changes the tick, its own 0 or 1 is kept. Example: -1 with a reader active shows the
    // box ticked, and unticking it gives 0.
    s.announce = m_announce < 0 && chkAnnounce->isChecked() == m_announceShown ? -1 : int(chkAnnounce->isChecked());
    // The cluster's name is looked up apart, never on this thread.
    if (problem)
        *problem = s.problem(false);
    return s;
}

QWidget *OnAirSettingsDialog::fieldWidget(OnAirSettings::Field field) const
{
    // Maps a field to the widget that holds it. Colours goes to the background button, while Log
    // and NoField give null, so showProblem moves no focus for them.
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
    case OnAirSettings::Colours:
        return btnBackground;
    case OnAirSettings::NoField:
        break;
    }
    return nullptr;
}

void OnAirSettingsDialog::accept()
{
    if (m_lookup >= 0)
        return; // the name is being looked up; its answer closes or names it
    // The first check skips the name lookup, so a wrong port or address is named at once, without
    // waiting on the network.
    const OnAirSettings s = settings();
    OnAirSettings::Field field = OnAirSettings::NoField;
    const QString problem = s.problem(false, &field);
    QHostAddress numeric;
    // A lookup starts only when the values pass, resolveHost is on, a host is set and setAddress
    // fails on it, which means the host is not a numeric address; a numeric host goes straight to
    // finish.
    if (problem.isEmpty() && resolveHost && !s.clusterHost.isEmpty() && !numeric.setAddress(s.clusterHost)) {
        // Looked up in the background, with a time-out: the dialog keeps
        // answering while a name server is slow or away.
        const QString host = s.clusterHost;
        // The timer is a child of the dialog, and it is deleted once an answer or the time-out
        // settles the lookup.
        auto *timeout = new QTimer(this);
        timeout->setSingleShot(true);
        // done settles a lookup by its id: it clears m_lookup, then either finishes on a found
        // name or names the host as the problem.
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
        // The id returned is kept in m_lookup, which accept and reject test and done matches
        // against. An answer counts as found only when it has no error and at least one address.
        m_lookup = QHostInfo::lookupHost(host, this, [done](const QHostInfo &info) {
            done(info.lookupId(), info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
        });
        const int id = m_lookup;
        // On the time-out the lookup is aborted and settled as not found, and because m_lookup is
        // then cleared, a late answer fails the id test in done.
        connect(timeout, &QTimer::timeout, this, [id, done] {
            QHostInfo::abortHostLookup(id);
            done(id, false);
        });
        // The dialog stays open and answering meanwhile, and the guard at the top ignores a second
        // OK until done clears m_lookup.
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
    // Aborting the lookup and clearing m_lookup makes any answer still on its way fail the id test
    // in done, so a cancelled dialog is neither saved nor shown a problem.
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
    // The focus goes to the value at fault, with an edit's text selected so that typing replaces
    // it; a field with no widget leaves the focus where it is.
    if (QWidget *at = fieldWidget(field)) {
        at->setFocus(Qt::OtherFocusReason);
        if (auto *edit = qobject_cast<QLineEdit *>(at))
            edit->selectAll();
    }
    // The same sentence goes to the screen reader through the Announcer.
    m_announcer->announce(problem);
}

void OnAirSettingsDialog::finish()
{
    // The values are read and checked again here because finish also runs after a background
    // lookup, during which the form may have changed; the lookup itself is not repeated.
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
    // Only a passed check and a completed save reach the base accept, which closes the dialog.
    QDialog::accept();
}
