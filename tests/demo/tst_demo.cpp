// The demo: its roster, its mirror serving a real update, its air filling the
// Members on the Air window, and ./dev without a desktop.
#include "CliRunner.h"
#include "DemoAir.h"
#include "DemoRoster.h"
#include "TestSupport.h"

#include "lookup/CallsignIndex.h"
#include "lookup/Suggestions.h"
#include "onair/OnAirModel.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirWindow.h"
#include "onair/WorkedLog.h"
#include "platform/IniFile.h"
#include "storage/DataFolder.h"
#include "update/MasterImport.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// Each slot drives the demo's data, programs or script and checks the result through the product's
// own readers, command-line tool and windows.
class TestDemo : public QObject
{
    Q_OBJECT
private slots:
    void rosterIsFixedAndWellFormed();
    void guideSuggestionExamplesHold();
    void mirrorServesTheUpdateThenStops();
    void mirrorPublishesANewerRoster();
    void airFillsTheWindowFromBothSources();
    void devNeedsADesktop_data();
    void devNeedsADesktop();
};

void TestDemo::rosterIsFixedAndWellFormed()
{
    const QByteArray bytes = DemoMasterFile();
    // The roster is built twice and compared byte for byte, so anything that differs between runs
    // fails.
    QVERIFY(bytes == DemoMasterFile()); // the same roster on every run
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    // The three leading bytes checked above are dropped before splitting, and SkipEmptyParts drops
    // the empty piece after the final CRLF.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // That is one header line plus 85000 member lines.
    QCOMPARE(lines.size(), 85001);
    // The header starts with kSkipMarker, and the loop below skips it by starting at index 1.
    QVERIFY(lines.first().startsWith(kSkipMarker));

    // A callsign is one or two letters, a digit then a letter, or a letter then a digit, followed
    // by one digit and one to three letters. K1ABC fits this.
    const QRegularExpression callsignForm(QStringLiteral("^([A-Z]{1,2}|[0-9][A-Z]|[A-Z][0-9])[0-9][A-Z]{1,3}$"));
    QSet<QString> callsigns, prefixes;
    QHash<QString, int> surnames;
    int lastNumber = 0, silentKeys = 0, apostrophes = 0, accented = 0;
    // Every member line must have 19 fields, a number in field 0 that rises strictly, and a
    // callsign in field 1 that appears nowhere else.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(QLatin1Char('|'));
        QCOMPARE(f.size(), 19);
        bool ok = false;
        const int number = f.at(0).toInt(&ok);
        QVERIFY2(ok && number > lastNumber, qPrintable(lines.at(i)));
        lastNumber = number;
        QVERIFY2(callsignForm.match(f.at(1)).hasMatch(), qPrintable(f.at(1)));
        QVERIFY2(!callsigns.contains(f.at(1)), qPrintable(f.at(1)));
        callsigns << f.at(1);
        // The prefix is everything before the last digit, so K1ABC gives K, and 9A1AA gives 9A
        // because a digit-led prefix keeps its digit.
        prefixes << f.at(1).left(f.at(1).lastIndexOf(QRegularExpression(QStringLiteral("[0-9]"))));
        QVERIFY(f.at(18) == QLatin1String("1") || f.at(18) == QLatin1String("2"));
        // Field 18 must be 1 or 2, and 2 is counted as a silent key. After the loop the count must
        // lie strictly between 85000 / 100 = 850 and 85000 / 20 = 4250.
        silentKeys += f.at(18) == QLatin1String("2");
        apostrophes += f.at(3).contains(QLatin1Char('\''));
        // A name in field 3 is counted when it holds any character above 127, that is, outside
        // ASCII.
        accented += std::any_of(f.at(3).cbegin(), f.at(3).cend(), [](QChar c) { return c.unicode() > 127; });
        QVERIFY(QDate::fromString(f.at(12), QStringLiteral("yyyy-MM-dd")).isValid());
        // The surname key is everything after the name's first space, so for a three-word name the
        // last two words count together.
        ++surnames[f.at(3).section(QLatin1Char(' '), 1)];
    }
    QVERIFY2(prefixes.size() >= 40, qPrintable(QString::number(prefixes.size())));
    QVERIFY(silentKeys > 85000 / 100 && silentKeys < 85000 / 20);
    QVERIFY(apostrophes > 50);
    QVERIFY(accented > 500);
    // Surnames: many, each shared by a few members, so "!" searches give short pick lists.
    QVERIFY(surnames.size() > 2000);
    QVERIFY(*std::max_element(surnames.cbegin(), surnames.cend()) < 80);
    QVERIFY(surnames.value(QStringLiteral("Smith")) >= 3);
    for (int i = 0; i < kDemoShowcaseCount; ++i) {
        const DemoShowcase &s = kDemoShowcase[i];
        // The leading CRLF and the bar after the callsign tie the match to a line start and a
        // whole callsign field, so a showcase callsign cannot match inside a longer one.
        const QString line = QStringLiteral("\r\n%1|%2|").arg(s.number).arg(QLatin1String(s.callsign));
        QVERIFY2(bytes.contains(line.toUtf8()), s.callsign);
    }
}

// The guide shows the suggestion list on the demo roster: every "`TEXT`
// suggests A, B and C" in it is the whole list the window shows for TEXT.
void TestDemo::guideSuggestionExamplesHold()
{
    // This is the same parse as above: the header is skipped, and each line's number and callsign
    // go into the index the suggestion list searches.
    const QStringList lines = QString::fromUtf8(DemoMasterFile().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::vector<CallsignIndex::Row> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(QLatin1Char('|'));
        rows.push_back({f.at(0).toLongLong(), f.at(1).toUtf8()});
    }
    CallsignIndex index;
    index.assign(std::move(rows));

    QFile guide(QStringLiteral(ZELMAR_GUIDE_SOURCE));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    // simplified() collapses line breaks and runs of spaces, so a claim wrapped across lines in
    // the guide still matches the pattern below.
    const QString text = QString::fromUtf8(guide.readAll()).simplified();
    QRegularExpressionMatchIterator claims
        = QRegularExpression(QStringLiteral("`([^`]+)` suggests ([A-Z0-9]+(?:(?:, | and )[A-Z0-9]+)*)")).globalMatch(text);
    int checked = 0;
    while (claims.hasNext()) {
        const QRegularExpressionMatch claim = claims.next();
        QStringList shown;
        // Match returns entry indices, at most SuggestionModel::kLimit of them. callsign(e) gives
        // bytes with a size, which are turned into text.
        for (qsizetype e : index.Match(SuggestionText(claim.captured(1)), SuggestionModel::kLimit))
            shown << QString::fromUtf8(index.callsign(e).data(), qsizetype(index.callsign(e).size()));
        // Splitting the claimed list on the same separators gives the callsigns in the order
        // written, and the comparison requires the same order and count.
        const QStringList said = claim.captured(2).split(QRegularExpression(QStringLiteral(", | and ")));
        QVERIFY2(shown == said, qPrintable(claim.captured(0) + QStringLiteral(": the list shows ") + shown.join(' ')));
        ++checked;
    }
    // At least three claims must be found, so a guide whose wording no longer fits the pattern
    // fails instead of passing with nothing checked.
    QVERIFY(checked >= 3);
}

void TestDemo::mirrorServesTheUpdateThenStops()
{
    QTemporaryDir folder;
    // The mirror runs the real update of the command-line tool against itself.
    QProcess mirror;
    // Everything after -- is the command the mirror runs: the command-line tool's update. The
    // mirror serves 3000 members.
    mirror.start(QStringLiteral(ZELMAR_DEMO_MIRROR),
                 {"--folder", folder.path(), "--members", "3000", "--", ZELMAR_CLI, "update"});
    // The whole run gets up to five minutes.
    QVERIFY(mirror.waitForFinished(300000));
    const QString log = QString::fromUtf8(mirror.readAllStandardError());
    QVERIFY2(mirror.exitStatus() == QProcess::NormalExit && mirror.exitCode() == 0, qPrintable(log));
    // The log must name the download URL with the port the mirror took, and that port is used for
    // the probe below.
    const QRegularExpressionMatch url
        = QRegularExpression(QStringLiteral("https://127\\.0\\.0\\.1:(\\d+)/download/zelmarmaster\\.csv\\.zip"))
              .match(log);
    QVERIFY2(url.hasMatch(), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("demo: mirror stopped")), qPrintable(log));

    // The server went with the program it served.
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(url.captured(1).toInt()));
    // If no connection is made within 2 seconds, nothing listens on that port any more.
    QVERIFY(!probe.waitForConnected(2000));

    // The tool's data went into the data folder inside the mirror's folder, and every later run
    // points ZELMAR_DATA_DIR there.
    const QMap<QString, QString> env{{QStringLiteral("ZELMAR_DATA_DIR"), folder.filePath(QStringLiteral("data"))}};
    const CliRun status = runCli(QStringLiteral(ZELMAR_CLI), {"status"}, env);
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.contains(QStringLiteral("Members: 3000\n")), qPrintable(status.out));
    // The archive's date is the day's own.
    const QString today = QLocale::system().toString(QDate::currentDate(), QStringLiteral("MMMM dd yyyy"));
    QVERIFY2(status.out.contains(QStringLiteral("Last update: ") + today), qPrintable(status.out));

    const CliRun one = runCli(QStringLiteral(ZELMAR_CLI), {"search", "k1abc"}, env);
    QCOMPARE(one.exitCode, 0);
    // Search output is tab-separated: number first, then callsign, then name.
    QVERIFY2(one.out.startsWith(QStringLiteral("1000\tK1ABC\tPat O'Brien\t")), qPrintable(one.out));
    const CliRun silent = runCli(QStringLiteral(ZELMAR_CLI), {"search", "W2SK"}, env);
    // The silent-key member's line ends in the field value 2, the value that marks a silent key in
    // the roster's field 18.
    QVERIFY2(silent.out.endsWith(QStringLiteral("\t2\n")), qPrintable(silent.out));
    const CliRun several = runCli(QStringLiteral(ZELMAR_CLI), {"search", "!SMITH"}, env);
    QCOMPARE(several.exitCode, 0);
    // A search starting with "!" lists several members, and the roster check above guarantees at
    // least three named Smith.
    QVERIFY2(several.out.count(QLatin1Char('\n')) >= 3, qPrintable(several.out));
    const CliRun accents = runCli(QStringLiteral(ZELMAR_CLI), {"search", "G4XYZ"}, env);
    QVERIFY2(accents.out.contains(QStringLiteral("José Núñez")), qPrintable(accents.out));

    // The window's air settings point at the air the mirror played, and only at 127.0.0.1.
    const QRegularExpressionMatch air
        = QRegularExpression(QStringLiteral("decodes sent to 127\\.0\\.0\\.1:(\\d+), a cluster at 127\\.0\\.0\\.1:(\\d+)"))
              .match(log);
    QVERIFY2(air.hasMatch(), qPrintable(log));
    const IniFile cfg(folder.filePath(QStringLiteral("data/quib.cfg")));
    // The lambda reads a key from the OnAir section and gives an empty string when the key is
    // absent.
    const auto onAir = [&](const char *key) { return cfg.ReadString(QStringLiteral("OnAir"), QString::fromLatin1(key), {}); };
    // The decode address and the cluster host must both be the loopback address, with the ports
    // the log announced. The cluster login is fixed.
    QCOMPARE(onAir("UdpAddress"), QStringLiteral("127.0.0.1"));
    QCOMPARE(onAir("UdpPort"), air.captured(1));
    QCOMPARE(onAir("ClusterHost"), QStringLiteral("127.0.0.1"));
    QCOMPARE(onAir("ClusterPort"), air.captured(2));
    QCOMPARE(onAir("ClusterLogin"), QStringLiteral("N0CALL"));
}

// The mirror's archive carries validators and a conditional request for it
// is answered "not modified", by tag or by date; SIGUSR1 publishes a newer
// roster, which the next conditional request fetches, and with --again the
// program starts once more after a publication (to be offered it at start).
void TestDemo::mirrorPublishesANewerRoster()
{
    QTemporaryDir folder;
    // The script counts its starts in the file runs. Only the first start updates, saves the
    // validators and asks twice with --if-newer: once with the ETag, then with the ETag line
    // deleted so only Last-Modified is left. It then sends SIGUSR1 to its parent, the mirror, and
    // asks again a second later. Every start writes statusN.txt.
    const QString script = QStringLiteral(
        "set -e\n"
        "n=$(( $(cat runs 2>/dev/null || echo 0) + 1 )); echo $n > runs\n"
        "if [ $n = 1 ]; then\n"
        "  \"$1\" update > /dev/null\n"
        "  cp data/validators.t validators-first.t\n"
        "  \"$1\" update --if-newer > by-tag.txt\n"
        "  sed -i '/^ETag: /d' data/validators.t\n"
        "  \"$1\" update --if-newer > by-date.txt\n"
        "  kill -USR1 $PPID\n"
        "  sleep 1\n"
        "  \"$1\" update --if-newer > newer.txt\n"
        "fi\n"
        "\"$1\" status > status$n.txt\n");
    QProcess mirror;
    // bash -c takes the script, then "demo" as $0 and the tool's path as $1. set -e ends the
    // script with an error at any failing step.
    mirror.start(QStringLiteral(ZELMAR_DEMO_MIRROR), {"--folder", folder.path(), "--members", "3000", "--again", "--",
                                                      "bash", "-c", script, "demo", ZELMAR_CLI});
    QVERIFY(mirror.waitForFinished(300000));
    const QString log = QString::fromUtf8(mirror.readAllStandardError());
    QVERIFY2(mirror.exitStatus() == QProcess::NormalExit && mirror.exitCode() == 0, qPrintable(log));
    // The lambda reads a file the script left in the folder, or gives (missing), so a failure
    // message shows which file was never written.
    const auto text = [&](const char *name) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(missing)");
    };
    const QString validators = text("validators-first.t");
    // The saved validators must hold a quoted hexadecimal ETag and an HTTP-date Last-Modified,
    // each on a line of its own.
    QVERIFY2(QRegularExpression(QStringLiteral("\nETag: \"[0-9a-f]+\"\n")).match(validators).hasMatch(),
             qPrintable(validators));
    QVERIFY2(QRegularExpression(QStringLiteral("\nLast-Modified: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                                               "\\d{2}:\\d{2}:\\d{2} GMT\n"))
                 .match(validators)
                 .hasMatch(),
             qPrintable(validators));
    QVERIFY2(text("by-tag.txt").startsWith(QStringLiteral("The roster is up to date")), qPrintable(text("by-tag.txt")));
    QVERIFY2(text("by-date.txt").startsWith(QStringLiteral("The roster is up to date")), qPrintable(text("by-date.txt")));
    // After the publication, the conditional request must fetch the roster instead of reporting it
    // current.
    QVERIFY2(!text("newer.txt").contains(QStringLiteral("up to date")), qPrintable(text("newer.txt")));
    QVERIFY2(log.contains(QStringLiteral("demo: a newer roster of 3025 members is published")), qPrintable(log));
    // Started once more after the publication, and not again.
    QCOMPARE(text("runs").trimmed(), QStringLiteral("2"));
    // Both status files must show 3025 members: the first start after its last update, and the
    // second start after it.
    QVERIFY2(text("status1.txt").contains(QStringLiteral("Members: 3025\n")), qPrintable(text("status1.txt")));
    QVERIFY2(text("status2.txt").contains(QStringLiteral("Members: 3025\n")), qPrintable(text("status2.txt")));
    // The window's check at start is on, to offer the newer roster.
    QCOMPARE(IniFile(folder.filePath(QStringLiteral("data/quib.cfg"))).ReadString(QStringLiteral("RosterCheck"),
                                                                                  QStringLiteral("AtStart"), {}),
             QStringLiteral("1"));
}

// The demo's decoding program and cluster, with short periods, fill the real
// window through the settings they write: members only, from both sources.
void TestDemo::airFillsTheWindowFromBothSources()
{
    TempDataFolder folder;
    folder.create();
    // A Settings key is written before the demo adds its OnAir settings.
    IniFile(folder.file(QStringLiteral("quib.cfg"))).WriteString(QStringLiteral("Settings"), QStringLiteral("Keep"), QStringLiteral("1"));
    DemoAir air(300);
    QString error;
    // start and writeSettings report failure through the error string, which becomes the failure
    // message.
    QVERIFY2(air.start(&error), qPrintable(error));
    QVERIFY2(air.writeSettings(DataFolder::path(), &error), qPrintable(error));
    // The settings are read back from the file just written, and this same object is later handed
    // to the window.
    const OnAirSettings settings = OnAirSettings::read();
    QCOMPARE(settings.udpPort, air.udpPort());
    QCOMPARE(settings.clusterPort, air.clusterPort());
    // The problem text must be empty; if it is not, it is shown on failure.
    QVERIFY2(settings.problem(false).isEmpty(), qPrintable(settings.problem(false)));
    // The rest of the file is kept.
    QCOMPARE(IniFile(folder.file(QStringLiteral("quib.cfg"))).ReadString(QStringLiteral("Settings"), QStringLiteral("Keep"), {}),
             QStringLiteral("1"));

    OnAirWindow window;
    // The window watches with a 3000-member demo roster and learns of the air only through the
    // settings the demo wrote.
    window.startWatching(DemoMemberRoster(3000), settings);
    window.show();
    const QString via = QStringLiteral(" via 127.0.0.1:%1").arg(air.clusterPort());
    // The lambda is true once the model holds a row from the decoding program, whose source equals
    // its id, and a row from the cluster, whose source ends in " via" and the cluster's port.
    const auto fromBoth = [&] {
        bool decoded = false, spotted = false;
        for (int row = 0; row < window.model->rowCount(); ++row) {
            decoded = decoded || window.model->hit(row).source == DemoAir::programId();
            spotted = spotted || window.model->hit(row).source.endsWith(via);
        }
        return decoded && spotted;
    };
    QTRY_VERIFY_WITH_TIMEOUT(fromBoth(), 20000);

    QSet<QString> showcase;
    for (int i = 0; i < kDemoShowcaseCount; ++i)
        showcase << QString::fromLatin1(kDemoShowcase[i].callsign);
    // Every row from either source must be a showcase member once /P is removed. remove drops each
    // occurrence, so K1ABC/P is checked as K1ABC.
    for (int row = 0; row < window.model->rowCount(); ++row) {
        const OnAirHit &hit = window.model->hit(row);
        QString base = hit.call;
        base.remove(QStringLiteral("/P"));
        QVERIFY2(showcase.contains(base), qPrintable(hit.call)); // the strangers are not members
        // Each hit needs a band, a mode and a positive frequency in kHz.
        QVERIFY2(!hit.band.isEmpty() && !hit.mode.isEmpty() && hit.khz > 0, qPrintable(hit.call));
        if (hit.source == DemoAir::programId()) // the band of the program's dial frequency
            QVERIFY2((hit.band == QLatin1String("20m") || hit.band == QLatin1String("40m"))
                         && hit.mode == QLatin1String("FT8") && hit.hasSnr,
                     qPrintable(hit.call));
    }
    QVERIFY2(window.lblUdp->text().contains(QStringLiteral("listening on 127.0.0.1:%1").arg(air.udpPort())),
             qPrintable(window.lblUdp->text()));
    // Once connected, the cluster label must read exactly this.
    QCOMPARE(window.lblCluster->text(), QStringLiteral("Cluster: connected to 127.0.0.1:%1").arg(air.clusterPort()));

    // The made-up log gives every state, and a member the demo works turns "worked".
    QCOMPARE(settings.logPath, air.logPath());
    // The lambda collects the worked states of the rows that have one, leaving silent keys out.
    const auto states = [&] {
        QSet<int> seen;
        for (int row = 0; row < window.model->rowCount(); ++row)
            if (const std::optional<WorkedState> s = window.model->state(row); s && !window.model->hit(row).silentKey())
                seen << int(*s);
        return seen;
    };
    // All three states must appear within 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(int(WorkedState::NewMember)) && states().contains(int(WorkedState::NewBand))
                                 && states().contains(int(WorkedState::Worked)),
                             20000);
    // DL1ZZ, never in the made-up log, calls CQ in the fifth period and is worked then.
    QTRY_COMPARE_WITH_TIMEOUT(window.workedLog()->state(1004, QStringLiteral("20m")),
                              std::optional<WorkedState>(WorkedState::Worked), 20000);
}

void TestDemo::devNeedsADesktop_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("run") << "run";
    QTest::newRow("demo") << "demo";
}

void TestDemo::devNeedsADesktop()
{
    QFETCH(QString, command);
    QTemporaryDir build; // stays empty unless ./dev went on to build
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both display variables are removed, so the script sees no desktop of either kind.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The build folder is pointed at the empty temporary folder, so any build step the script
    // started would leave files there.
    env.insert(QStringLiteral("ZELMAR_BUILD_DIR"), build.path());
    QProcess dev;
    dev.setProcessEnvironment(env);
    dev.start(QStringLiteral("bash"), {ZELMAR_DEV_SCRIPT, command});
    // The script gets up to a minute and must end on its own, normally, with a non-zero exit code.
    QVERIFY(dev.waitForFinished(60000));
    QCOMPARE(dev.exitStatus(), QProcess::NormalExit);
    QVERIFY(dev.exitCode() != 0);
    // The refusal must go only to standard error, as a single line that mentions the missing
    // desktop session and xvfb-run.
    QCOMPARE(dev.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromUtf8(dev.readAllStandardError());
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.contains(QStringLiteral("desktop session")) && err.contains(QStringLiteral("xvfb-run")), qPrintable(err));
    // An empty build folder shows the script stopped before any build step.
    QVERIFY(QDir(build.path()).isEmpty());
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
