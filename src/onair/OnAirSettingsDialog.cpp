#include "onair/OnAirSettingsDialog.h"

#include "platform/Error.h"

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    chkNeededMember = new QCheckBox(QStringLiteral("new membe&rs"), this);
    chkNeededMember->setObjectName(QStringLiteral("chkNeededMember"));
    chkNeededBand = new QCheckBox(QStringLiteral("new on this ban&d"), this);
    chkNeededBand->setObjectName(QStringLiteral("chkNeededBand"));
    chkNeededYear = new QCheckBox(QStringLiteral("new this &year"), this);
    chkNeededYear->setObjectName(QStringLiteral("chkNeededYear"));
    for (QCheckBox *box : {chkNeededMember, chkNeededBand, chkNeededYear})
        neededRow->addWidget(box);
    form->addRow(QStringLiteral("Members I need:"), neededRow);
    chkSound = new QCheckBox(QStringLiteral("&Sound on a new member"), this);
    chkSound->setObjectName(QStringLiteral("chkSound"));
    chkNotify = new QCheckBox(QStringLiteral("Desktop &notification on a new member"), this);
    chkNotify->setObjectName(QStringLiteral("chkNotify"));
    form->addRow(chkSound);
    form->addRow(chkNotify);
    chkAnnounceNeeded = new QCheckBox(QStringLiteral("Sound and notification only &for members I need"), this);
    chkAnnounceNeeded->setObjectName(QStringLiteral("chkAnnounceNeeded"));
    form->addRow(chkAnnounceNeeded);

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
    if (problem)
        *problem = s.problem(resolveHost);
    return s;
}

void OnAirSettingsDialog::accept()
{
    QString problem;
    const OnAirSettings s = settings(&problem);
    if (problem.isEmpty()) {
        try {
            s.save();
        } catch (const ZelmarError &e) {
            problem = e.message();
        }
    }
    if (!problem.isEmpty()) {
        lblProblem->setText(problem);
        lblProblem->show();
        return;
    }
    QDialog::accept();
}
