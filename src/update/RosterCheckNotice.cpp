/*
 * Adds a checkable menu item whose state lives in the settings file and, at start, checks on a
 * RosterCheck thread whether the club's archive is newer than the roster now in the database.
 * start() reads the validators stored for the current roster stamp and records that stamp. With no
 * validators it only adds a tooltip line; otherwise finished() reads the thread's outcome. The
 * outcome either puts a button in the covered panel's place that triggers the update action, or
 * adds a tooltip line. m_stampChecked ties the answer to the checked roster: the notice appears
 * only while the stamp is unchanged, and an update that changes the stamp hides it.
 */
#include "update/RosterCheckNotice.h"

#include "platform/IniFile.h"
#include "shared/Dialogs.h"
#include "storage/DataFolder.h"
#include "update/ClubServer.h"
#include "update/RosterCheck.h"
#include "update/RosterValidators.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>

namespace {

// A flat button in the status bar, which most themes draw without any mark
// when it has the focus: it draws its own, in the theme's highlight colour.
class NoticeButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // The stock button is painted first, and the focus mark is drawn over it only while the button
    // has the focus: a solid highlight rectangle on the outer edge, then a dotted rectangle in the
    // button-text colour one pixel inside.
    void paintEvent(QPaintEvent *event) override
    {
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // With a one-pixel pen a rectangle covers one pixel more than its size, so it is shrunk by
        // one; on a 100 by 20 button the outline then runs from 0 to 99 and 0 to 19.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        pen.setStyle(Qt::DotLine);
        pen.setColor(palette().color(QPalette::ButtonText));
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
};

// A fresh IniFile is opened for each read and write, so nothing of the setting is cached between
// calls.
IniFile settingsFile()
{
    return IniFile(DataFolder::file(QString::fromLatin1(DataFolder::kSettings)));
}

} // namespace

RosterCheckNotice::RosterCheckNotice(QObject *parent, const Wiring &wiring) : QObject(parent), m_wiring(wiring)
{
    setObjectName(QStringLiteral("RosterCheckNotice"));
    // The tick shown at construction is the stored setting, read once here.
    m_action = m_wiring.menu->addAction(QString::fromLatin1(kCaption));
    m_action->setObjectName(QStringLiteral("CheckNewerRoster1"));
    m_action->setCheckable(true);
    m_action->setChecked(enabled());
    // The action flips its tick on every click; only the stored setting depends on the folder
    // being writable.
    connect(m_action, &QAction::triggered, this, [this](bool on) {
        RunHandler(qobject_cast<QWidget *>(this->parent()), [on] {
            // A folder that cannot be written keeps nothing; the window said so once.
            if (DataFolder::isWritable())
                setEnabled(on);
        });
    });
    // Connected after the designed handler, so this runs once the update has.
    connect(m_wiring.update, &QAction::triggered, this, [this] {
        // The stamp comparison lets an update that leaves the roster as it was checked, for
        // example a failed one, keep the notice up.
        if (noticeShown() && m_wiring.rosterStamp() != m_stampChecked)
            hideNotice();
    });
}

RosterCheckNotice::~RosterCheckNotice() = default;

bool RosterCheckNotice::enabled()
{
    // A missing key reads as the empty default, and anything but "1" after trimming, such as "yes"
    // or "0", counts as off.
    const QString text =
        settingsFile().ReadString(QString::fromLatin1(kSection), QString::fromLatin1(kKey), QString()).trimmed();
    return text == QLatin1String("1");
}

void RosterCheckNotice::setEnabled(bool on)
{
    // Always written as "1" or "0", the only forms enabled() tells apart.
    settingsFile().WriteString(QString::fromLatin1(kSection), QString::fromLatin1(kKey),
                               on ? QStringLiteral("1") : QStringLiteral("0"));
}

void RosterCheckNotice::start()
{
    // A second call, or a call while the item is unticked, returns without starting anything and
    // without emitting checked().
    if (m_started || !m_action->isChecked())
        return;
    m_started = true;
    // The stamp is recorded before the validators are read, so the answer is later judged against
    // this roster and no other.
    m_stampChecked = m_wiring.rosterStamp();
    const RosterValidators stored = RosterValidators::read(m_stampChecked);
    if (stored.isEmpty()) {
        // Without the archive's validators a request cannot tell old from new.
        addTooltipLine(QStringLiteral("No check for a newer roster: the roster was not last updated from the "
                                      "club's server"));
        emit checked();
        return;
    }
    // The thread is a child of this object, and finished is connected before start() so the signal
    // cannot come before the connection.
    m_check = new RosterCheck(MasterFileUrl(), stored, this);
    connect(m_check, &QThread::finished, this, &RosterCheckNotice::finished);
    m_check->start();
}

bool RosterCheckNotice::noticeShown() const
{
    return m_notice && !m_notice->isHidden();
}

void RosterCheckNotice::finished()
{
    // m_check is a guarded pointer and reads as null once the check object has been destroyed;
    // then there is nothing to report.
    RosterCheck *check = m_check;
    if (!check)
        return;
    switch (check->outcome()) {
    case RosterCheck::Outcome::Unchanged:
        break;
    case RosterCheck::Outcome::Newer:
        // An update since the start may already have brought it; a window
        // that cannot update (read-only folder) offers nothing to click.
        if (!m_wiring.update->isEnabled())
            addTooltipLine(QStringLiteral("A newer roster is available; this data folder cannot be updated"));
        else if (m_wiring.rosterStamp() == m_stampChecked)
            showNotice();
        break;
    case RosterCheck::Outcome::Failed:
        addTooltipLine(QStringLiteral("The check for a newer roster failed: %1").arg(check->failure()));
        break;
    }
    // The check is deleted later rather than here, because this runs from its own finished signal;
    // checked() follows for every outcome.
    check->deleteLater();
    emit checked();
}

void RosterCheckNotice::showNotice()
{
    if (!m_notice) {
        // The button is made once, as a child of the status bar, and later showings reuse it.
        m_notice = new NoticeButton(QString::fromLatin1(kNewerText), m_wiring.statusBar);
        m_notice->setObjectName(QStringLiteral("NewerRoster"));
        m_notice->setFlat(true);
        m_notice->setCursor(Qt::PointingHandCursor);
        m_notice->setToolTip(QStringLiteral("Update Data: download and import the newer roster"));
        QFont font = m_notice->font();
        font.setUnderline(true);
        m_notice->setFont(font);
        // It takes the covered panel's width and the bar's height, so it fills the place the panel
        // leaves.
        if (m_wiring.coveredPanel)
            m_notice->setFixedWidth(m_wiring.coveredPanel->width());
        m_notice->setFixedHeight(m_wiring.statusBar->height());
        m_wiring.statusBar->addWidget(m_notice);
        // A click triggers the update action, which also runs the constructor's handler that hides
        // the notice once the stamp changes.
        connect(m_notice, &QPushButton::clicked, m_wiring.update, &QAction::trigger);
    }
    if (m_wiring.coveredPanel)
        m_wiring.coveredPanel->hide();
    m_notice->show();
}

void RosterCheckNotice::hideNotice()
{
    if (m_notice)
        m_notice->hide();
    // The panel is shown again even when the notice was never made.
    if (m_wiring.coveredPanel)
        m_wiring.coveredPanel->show();
}

void RosterCheckNotice::addTooltipLine(const QString &line)
{
    // Lines accumulate: an empty tip plus "A" gives "A", then adding "B" gives "A\nB".
    const QString tip = m_wiring.statusBar->toolTip();
    m_wiring.statusBar->setToolTip(tip.isEmpty() ? line : tip + QLatin1Char('\n') + line);
}
