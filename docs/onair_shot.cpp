// zelmar_onair_shot FILE.png [--needed]: the guide's picture of Members on
// the Air. The real window, as the main window owns it (its font and style),
// watches the demo's air on 127.0.0.1 (a decoding program and a cluster
// playing fast) until it holds members from both, and is drawn to FILE.png at
// twice the size, for print. With --needed it waits until the Needed column,
// from the demo's made-up log, shows a new member, a member new on the band
// and a member worked.
#include "DemoAir.h"

#include "app/Unit1.h"
#include "onair/OnAirModel.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirWindow.h"
#include "onair/WorkedLog.h"
#include "platform/ThemeManager.h"
#include "storage/DataFolder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "zelmar_onair_shot: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // A build needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const bool needed = argc == 3 && QByteArray(argv[2]) == "--needed";
    if (argc != 2 && !needed)
        return fail(QStringLiteral("usage: zelmar_onair_shot FILE.png [--needed]"));
    const QString target = QString::fromLocal8Bit(argv[1]);

    // A data folder of its own, so that no user's settings or database play a part.
    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(QStringLiteral("cannot make a temporary folder"));
    DataFolder::setOverride(folder.path());

    DemoAir air(400);
    QString error;
    // The usual ports where they are free, as a user would see them.
    if (!air.start(&error, OnAirSettings::kDefaultPort, 7300) || !air.writeSettings(DataFolder::path(), &error))
        return fail(error);

    ThemeManager::SetStyle(QStringLiteral("Iceberg Classico"));
    TForm1 form;
    OnAirWindow window(&form);
    window.startWatching(DemoMemberRoster(3000), OnAirSettings::read());
    window.show();

    const QString via = QStringLiteral(" via 127.0.0.1:%1").arg(air.clusterPort());
    const auto full = [&] {
        int decoded = 0, spotted = 0;
        for (int row = 0; row < window.model->rowCount(); ++row) {
            decoded += window.model->hit(row).source == DemoAir::programId();
            spotted += window.model->hit(row).source.endsWith(via);
        }
        if (decoded < 5 || spotted < 2)
            return false;
        if (!needed)
            return true;
        bool states[4] = {};
        for (int row = 0; row < window.model->rowCount(); ++row)
            if (const std::optional<WorkedState> s = window.model->state(row); s && !window.model->hit(row).silentKey())
                states[int(*s)] = true;
        return states[int(WorkedState::NewMember)] && states[int(WorkedState::NewBand)]
               && states[int(WorkedState::Worked)];
    };
    const QDeadlineTimer deadline(needed ? 120000 : 60000);
    while (!full() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!full())
        return fail(QStringLiteral("the demo's air did not reach the window"));
    // The rows as the user sees them, newest first, none selected.
    QCoreApplication::processEvents();

    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!window.grab().save(target, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(target));
    window.stopWatching();
    return 0;
}
