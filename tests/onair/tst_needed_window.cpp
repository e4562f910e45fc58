// Members still needed in the windows, offscreen: the Needed column and the
// "needed only" filter of Members on the Air fed by a fake decoding program,
// a member turning worked while shown when the log grows, the settings kept;
// the Check Log window's Progress tab and its CSV.
#include "Roster.h"
#include "TestSupport.h"

#include "logcheck/LogCheckWindow.h"
#include "onair/OnAirModel.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirSettingsDialog.h"
#include "onair/OnAirWatcher.h"
#include "onair/OnAirWindow.h"
#include "onair/UdpListener.h"
#include "onair/WorkedLog.h"
#include "roster/MemberRoster.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUdpSocket>
#include <QtTest>

class TestNeededWindow : public QObject
{
    Q_OBJECT

private slots:
    void neededColumnAndFilter();
    void settingsKeepTheLogAndTheStates();
    void progressTab();
};

namespace {

std::shared_ptr<const MemberRoster> roster()
{
    return MemberRoster::fromMembers(
        {{3, "K1ABC", "PAT", "1"}, {7, "W1XYZ", "DOC", "2"}, {8, "N2AB", "JO", "1"}, {9, "KH7Z", "ISLE", "1"}});
}

QByteArray record(const QByteArray &call, const QByteArray &band, int year)
{
    return "<call:" + QByteArray::number(call.size()) + ">" + call + " <band:" + QByteArray::number(band.size()) + ">"
           + band + " <qso_date:8>" + QByteArray::number(year) + "0101 <eor>\n";
}

int thisYear()
{
    return QDateTime::currentDateTimeUtc().date().year();
}

// "CALL: state" of the rows the table shows, top down.
QStringList shown(const QTableView *table)
{
    QStringList rows;
    const QAbstractItemModel *m = table->model();
    for (int r = 0; r < m->rowCount(); ++r)
        rows << m->index(r, OnAirModel::Callsign).data().toString() + ": "
                    + m->index(r, OnAirModel::Needed).data().toString();
    return rows;
}

} // namespace

void TestNeededWindow::neededColumnAndFilter()
{
    TempDataFolder folder;
    folder.create();
    const QString log = folder.root() + QStringLiteral("/my.adi");
    writeFile(log, "<eoh>\n" + record("N2AB", "40m", thisYear()) + record("KH7Z", "20m", thisYear()));
    OnAirSettings settings;
    settings.udpPort = 0; // any free port
    settings.logPath = log;
    settings.neededMember = settings.neededBand = true;
    settings.neededYear = false;
    OnAirWindow window;
    window.startWatching(roster(), settings);
    window.show();
    QTRY_VERIFY(window.workedLog()->ready());
    QVERIFY(window.lblLog->isVisible());
    QVERIFY2(window.lblLog->text().contains(QLatin1String("2 contacts, 2 members worked")), qPrintable(window.lblLog->text()));

    QUdpSocket program;
    QVERIFY(program.bind(QHostAddress::LocalHost, 0));
    const quint16 port = window.watcher()->udp()->port();
    const auto send = [&](const QByteArray &d) { program.writeDatagram(d, QHostAddress::LocalHost, port); };
    const QString id = QStringLiteral("WSJT-X");
    const qint32 now = qint32(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay());
    send(WsjtxStatusDatagram(3, id, 14074000, QStringLiteral("FT8"), QStringLiteral("N0CALL")));
    for (const char *message : {"CQ K1ABC FN42", "CQ W1XYZ FN42", "CQ N2AB FN42", "CQ KH7Z BL01"})
        send(WsjtxDecodeDatagram(3, id, true, now, -5, 700, QStringLiteral("~"), QString::fromLatin1(message)));
    const QStringList all{"KH7Z: worked", "N2AB: new on this band", "W1XYZ: ", "K1ABC: new member"};
    QTRY_COMPARE(shown(window.tblHeard), all);
    // The Needed cell in the colours of the decoding program's highlight.
    const QModelIndex k1 = window.tblHeard->model()->index(3, OnAirModel::Needed);
    QCOMPARE(k1.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(ColorName(settings.highlightBackground)));

    // Needed only: the member worked and the silent key go.
    window.cbShow->setCurrentIndex(1);
    QCOMPARE(shown(window.tblHeard), (QStringList{"N2AB: new on this band", "K1ABC: new member"}));
    // K1ABC worked in the log while shown: the row says so at once and leaves.
    QFile file(log);
    QVERIFY(file.open(QIODevice::Append));
    file.write(record("k1abc/p", "20m", thisYear()));
    file.close();
    QTRY_COMPARE(shown(window.tblHeard), QStringList{"N2AB: new on this band"});
    window.cbShow->setCurrentIndex(0);
    QCOMPARE(shown(window.tblHeard),
             (QStringList{"KH7Z: worked", "N2AB: new on this band", "W1XYZ: ", "K1ABC: worked"}));
    // The log's line counts the contact read.
    QVERIFY(window.lblLog->text().contains(QLatin1String("3 contacts, 3 members worked")));
    // Sorted by Needed: the rarest first, the silent key last; among equals
    // the one heard first.
    window.tblHeard->sortByColumn(OnAirModel::Needed, Qt::AscendingOrder);
    QCOMPARE(shown(window.tblHeard),
             (QStringList{"N2AB: new on this band", "K1ABC: worked", "KH7Z: worked", "W1XYZ: "}));
    window.cbShow->setCurrentIndex(1);
    QCOMPARE(shown(window.tblHeard), QStringList{"N2AB: new on this band"});
    window.stopWatching();
}

void TestNeededWindow::settingsKeepTheLogAndTheStates()
{
    TempDataFolder folder;
    folder.create();
    OnAirSettingsDialog dialog;
    dialog.resolveHost = false;
    OnAirSettings before;
    before.neededOnly = true;
    dialog.setSettings(before);
    // The defaults: new members and new on the band needed, the year not.
    QVERIFY(dialog.chkNeededMember->isChecked() && dialog.chkNeededBand->isChecked());
    QVERIFY(!dialog.chkNeededYear->isChecked());
    dialog.edLog->setText(folder.root() + QStringLiteral("/my.adi"));
    dialog.chkNeededYear->setChecked(true);
    dialog.chkNeededBand->setChecked(false);
    dialog.chkAnnounceNeeded->setChecked(true);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const OnAirSettings after = OnAirSettings::read();
    QCOMPARE(after.logPath, folder.root() + QStringLiteral("/my.adi"));
    QVERIFY(after.neededMember && !after.neededBand && after.neededYear && after.announceNeededOnly);
    // Kept though the dialog does not show it.
    QVERIFY(after.neededOnly);
    QCOMPARE(ColorName(after.bandBackground), ColorName(OnAirSettings().bandBackground));
    QCOMPARE(ColorName(after.workedForeground), ColorName(OnAirSettings().workedForeground));

    // A folder is no log; the focus goes to it.
    dialog.show();
    dialog.edLog->setText(folder.root());
    dialog.chkSound->setFocus();
    dialog.accept();
    QVERIFY(dialog.lblProblem->isVisibleTo(&dialog));
    QVERIFY2(dialog.lblProblem->text().startsWith(QLatin1String("Your log ")), qPrintable(dialog.lblProblem->text()));
    QCOMPARE(dialog.focusWidget(), dialog.edLog);
}

void TestNeededWindow::progressTab()
{
    TempDataFolder folder;
    folder.create();
    const int y = thisYear();
    const QString log = folder.root() + QStringLiteral("/contest.adi");
    writeFile(log, "<eoh>\n" + record("K1ABC", "20m", y) + record("W1/K1ABC", "40m", y - 1) + record("N2AB", "20m", y - 1)
                       + record("N0NE", "20m", y));
    LogCheckWindow window;
    QSignalSpy ended(&window, &LogCheckWindow::readingEnded);
    window.openLog(log, roster());
    QVERIFY(ended.wait(10000));
    QCOMPARE(window.tabs->tabText(1), QStringLiteral("Progress"));
    QStringList rows;
    for (int r = 0; r < window.tblProgress->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < window.tblProgress->columnCount(); ++c)
            cells << (window.tblProgress->item(r, c) ? window.tblProgress->item(r, c)->text() : QString());
        rows << cells.join(u',');
    }
    QCOMPARE(rows, (QStringList{"40m,1,", "20m,2,", "all,2,4", "this year,1,"}));
    QVERIFY(window.btnSaveProgressCsv->isEnabled());
    const QString csv = folder.root() + QStringLiteral("/progress.csv");
    window.SaveProgressCsv(csv);
    QCOMPARE(readFile(csv), QByteArray("Band,Members worked,Members on the roster\r\n40m,1\r\n20m,2\r\nall,2,4\r\n"
                                       "this year,1\r\n"));
}

QTEST_MAIN(TestNeededWindow)
#include "tst_needed_window.moc"
