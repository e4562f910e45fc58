// Members still needed: the worked state of a member heard, from the
// user's log read whole or from where the last read ended (a real file and
// a real watcher), and from contacts a decoding program logs over UDP.
#include "onair/LoggedContact.h"
#include "onair/UdpListener.h"
#include "onair/WorkedLog.h"
#include "onair/WorkedTable.h"
#include "onair/WsjtxMessages.h"
#include "roster/MemberRoster.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// Qt Test runs these private slots in the order declared, and each slot ending in _data supplies
// the rows for the slot of the same name without that suffix.
class TestWorked : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void loggedDatagrams_data();
    void loggedDatagrams();
    void appendedLogIsReadFromWhereItEnded();
    void replacedDeletedAndRecreatedLog();
    void loggedContactTurnsHighlightWorked();
    void colourChangesKeepTheBudget();
    void newRosterIsReadAgainst();
};

namespace {

// Four members with ids 3, 7, 9 and 12. The rows below address members by these ids, and the tests
// pass `zelmar == 7` as the second argument to `needed()`.
std::shared_ptr<const MemberRoster> testRoster()
{
    return MemberRoster::fromMembers(
        {{3, "K1ABC", "PAT", "1"}, {7, "W1XYZ", "DOC", "2"}, {9, "N2AB", "JO", "1"}, {12, "VP2E", "ISLE", "1"}});
}

// Rows are dated from the same UTC year that `stateOf` is asked about, so "this year" and "last
// year" stay true whenever the test runs.
int thisYear()
{
    return CurrentUtcYear();
}

// Builds one length-prefixed ADIF record, always dated 15 March. For example, `("K1ABC", "20m",
// 2024)` gives `<CALL:5>K1ABC<BAND:3>20m<QSO_DATE:8>20240315<MODE:2>CW<EOR>` and a newline. An
// empty band leaves out the BAND field, and a year of 0 leaves out the date.
QByteArray adifRecord(const QString &call, const QString &band, int year)
{
    // A year of 0 gives an empty date, so no QSO_DATE field is written; the "no date" row relies
    // on this.
    const QByteArray date = year ? QByteArray::number(year) + "0315" : QByteArray();
    QByteArray r = "<CALL:" + QByteArray::number(call.size()) + ">" + call.toUtf8();
    if (!band.isEmpty())
        r += "<BAND:" + QByteArray::number(band.size()) + ">" + band.toUtf8();
    if (!date.isEmpty())
        r += "<QSO_DATE:8>" + date;
    // The newline after `<EOR>` matters: the append test counts it as the byte where each
    // incremental read starts.
    return r + "<MODE:2>CW<EOR>\n";
}

// A member's state as the command line words it, "none" without one.
QString stateOf(const WorkedLog &worked, qint64 zelmar, const QString &band)
{
    const std::optional<WorkedState> s = worked.state(zelmar, band);
    return s ? QString::fromLatin1(WorkedStateWord(*s)) : QStringLiteral("none");
}

// Free text before `<EOH>` forms the ADIF header. A file holding only this line has no contacts,
// which is how one test empties the log.
const QByteArray kHeader = "Made by hand\n<ADIF_VER:5>3.1.4<EOH>\n";

// Truncates and rewrites the same file in place, unlike the QSaveFile replacement below. A failing
// QVERIFY or QCOMPARE returns only from this helper, so the caller carries on after a failure is
// recorded.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Opens in append mode, so existing bytes stay and only the new ones need reading.
void append(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Each row is a whole log, the member heard, the band heard on, the expected state word, and
// whether the default NeededStates counts that state as needed.
void TestWorked::states_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<qint64>("zelmar");
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("needed"); // by member, band and year

    const int y = thisYear();
    QTest::newRow("never worked") << kHeader + adifRecord("N2AB", "20m", y) << qint64(3) << "20m" << "new-member" << true;
    QTest::newRow("other band") << kHeader + adifRecord("K1ABC", "40m", y) << qint64(3) << "20m" << "new-band" << true;
    // A contact on another band in another year gives new-band, not new-year, so the band state
    // outranks the year state.
    QTest::newRow("band is rarer than year") << kHeader + adifRecord("K1ABC", "40m", y - 1) << qint64(3) << "20m"
                                             << "new-band" << true;
    QTest::newRow("last year") << kHeader + adifRecord("K1ABC", "20m", y - 1) << qint64(3) << "20m" << "new-year" << true;
    // An undated contact counts as not made this year.
    QTest::newRow("no date") << kHeader + adifRecord("K1ABC", "20m", 0) << qint64(3) << "20m" << "new-year" << true;
    // Of two contacts on the same band, the one dated this year decides the state; the older one
    // does not pull it back to new-year.
    QTest::newRow("latest date counts") << kHeader + adifRecord("K1ABC", "20m", y) + adifRecord("K1ABC", "20m", y - 3)
                                        << qint64(3) << "20m" << "worked" << false;
    // The /p suffix and lower case are dropped from the call, and the band matches without regard
    // to case.
    QTest::newRow("portable, lower case") << kHeader + adifRecord("k1abc/p", "20M", y) << qint64(3) << "20m" << "worked"
                                          << false;
    QTest::newRow("prefixed") << kHeader + adifRecord("W1/K1ABC", "20m", y) << qint64(3) << "20m" << "worked" << false;
    // The log's call VP2E/K1ZZZ does not count as member 12, VP2E, even though the prefix equals
    // that member's call.
    QTest::newRow("short call prefixed") << kHeader + adifRecord("VP2E/K1ZZZ", "20m", y) << qint64(12) << "20m"
                                         << "new-member" << true;
    // With no band heard, any logged contact with the member gives worked.
    QTest::newRow("heard on no known band") << kHeader + adifRecord("K1ABC", "40m", y) << qint64(3) << "" << "worked"
                                            << false;
    // Member 7 has never been worked, yet `needed()` returns false when its second argument is
    // true.
    QTest::newRow("silent key never needed") << kHeader + adifRecord("K1ABC", "20m", y) << qint64(7) << "20m"
                                             << "new-member" << false;
    // The same reader takes Cabrillo. The 14025 kHz contact falls on 20m, and the other station's
    // call, n2ab/qrp, matches member 9; N0CALL is the logging station.
    QTest::newRow("cabrillo") << QByteArray("START-OF-LOG: 3.0\nQSO: 14025 CW ") + QByteArray::number(y)
                                     + "-05-01 1200 N0CALL 599 001 n2ab/qrp 599 002\nEND-OF-LOG:\n"
                              << qint64(9) << "20m" << "worked" << false;
}

// Feeds the row's log through ReadLogData into a WorkedTable and compares the resulting state word
// and needed flag.
void TestWorked::states()
{
    QFETCH(QByteArray, log);
    QFETCH(qint64, zelmar);
    QFETCH(QString, band);
    QFETCH(QString, expected);
    QFETCH(bool, needed);
    WorkedTable table(testRoster());
    WorkedSink sink(table);
    ReadLogData(std::string_view(log.constData(), std::size_t(log.size())), QStringLiteral("log"), sink);
    const QByteArray b = band.toLatin1();
    // `stateOf` takes a string_view, so the band is first held as Latin-1 bytes in `b`, which
    // outlives the call.
    const WorkedState state = table.stateOf(zelmar, std::string_view(b.constData(), std::size_t(b.size())), thisYear());
    QCOMPARE(QString::fromLatin1(WorkedStateWord(state)), expected);
    QCOMPARE(NeededStates().needed(state, zelmar == 7), needed);
    // Each --needed word takes the rarer states with it.
    NeededStates member, byBand;
    QVERIFY(NeededStates::fromWord(QStringLiteral("member"), member));
    QVERIFY(NeededStates::fromWord(QStringLiteral("band"), byBand));
    // Worked example: the "other band" row is new-band and needed. The "member" word then gives
    // false, because the state is not NewMember, while "band" gives true. A new-year row is false
    // under both words.
    QCOMPARE(member.needed(state, zelmar == 7), needed && state == WorkedState::NewMember);
    QCOMPARE(byBand.needed(state, zelmar == 7), needed && state != WorkedState::NewYear);
}

// Each row is one datagram and the contacts it should yield, written as "CALL band date".
void TestWorked::loggedDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("expected"); // "CALL band date"

    // 23:59:30 UTC on 31 December must still give 20241231. The frequency 14074000 + 1500 Hz is
    // 14075500 Hz, which falls in 20m. The call comes back exactly as sent, with /P kept.
    const QDateTime off(QDate(2024, 12, 31), QTime(23, 59, 30), Qt::UTC);
    const QByteArray logged = WsjtxQsoLoggedDatagram(2, QStringLiteral("WSJT-X"), off, QStringLiteral("K1ABC/P"),
                                                     14074000 + 1500, QStringLiteral("FT8"));
    QTest::newRow("qso logged") << logged << QStringList{"K1ABC/P 20m 20241231"};
    // Schema 3 from another sender id is read too, and 7074000 Hz gives 40m.
    QTest::newRow("qso logged, schema 3")
        << WsjtxQsoLoggedDatagram(3, QStringLiteral("JTDX"), off, QStringLiteral("N2AB"), 7074000, QStringLiteral("FT8"))
        << QStringList{"N2AB 40m 20241231"};
    // A message cut after 40 bytes yields no contact rather than a partial one.
    QTest::newRow("qso logged, cut short") << logged.left(40) << QStringList();
    // The ADIF inside the datagram uses lower-case field names and reports the band as "20M",
    // which comes back as "20m".
    QTest::newRow("logged adif")
        << WsjtxLoggedAdifDatagram(2, QStringLiteral("WSJT-X"),
                                   "\nADIF Export\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n<call:4>N2AB "
                                   "<gridsquare:4>FN42 <mode:3>FT8 <qso_date:8>20250102 <band:3>20M <eor>")
        << QStringList{"N2AB 20m 20250102"};
    // The CALL field claims 40 characters where far fewer follow, and the whole record yields
    // nothing.
    QTest::newRow("logged adif, malformed") << WsjtxLoggedAdifDatagram(2, QStringLiteral("WSJT-X"), "<call:40>N2AB<eor>")
                                            << QStringList();
    // A decode is not a logged contact, even when it names a member.
    QTest::newRow("a decode") << WsjtxDecodeDatagram(2, QStringLiteral("WSJT-X"), true, 0, -5, 900, QStringLiteral("~"),
                                                     QStringLiteral("CQ K1ABC FN42"))
                              << QStringList();
}

void TestWorked::loggedDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const LoggedContact &c : ReadLoggedContacts(datagram))
        got << QStringLiteral("%1 %2 %3").arg(c.call, c.band).arg(c.date);
    QCOMPARE(got, expected);
}

// 3000 records cycling through DL0XX to DL9XX on 40m, none of them members, plus K1ABC on 20m.
// That gives 3001 contacts with one member worked.
void TestWorked::appendedLogIsReadFromWhereItEnded()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("my log.adi"));
    // A long log, so that a whole read would show in the bytes read.
    QByteArray log = kHeader;
    for (int i = 0; i < 3000; ++i)
        log += adifRecord(QStringLiteral("DL%1XX").arg(i % 10), QStringLiteral("40m"), thisYear());
    log += adifRecord(QStringLiteral("K1ABC"), QStringLiteral("20m"), thisYear());
    write(path, log);

    WorkedLog worked;
    QSignalSpy changed(&worked, &WorkedLog::changed);
    worked.setRoster(testRoster());
    worked.setPath(path);
    // Reading happens in the event loop, so QTRY_VERIFY polls while it runs, until `ready()` holds
    // or the timeout passes.
    QTRY_VERIFY(worked.ready());
    QCOMPARE(stateOf(worked, 3, QStringLiteral("20m")), QStringLiteral("worked"));
    QCOMPARE(stateOf(worked, 9, QStringLiteral("20m")), QStringLiteral("new-member"));
    // After the first whole read, the bytes read equal the file size.
    QCOMPARE(worked.bytesRead(), qint64(log.size()));
    QVERIFY(worked.stateText().contains(QLatin1String("3001 contacts, 1 members worked")));

    // A record written in two parts counts once it is whole.
    const QByteArray record = adifRecord(QStringLiteral("N2AB"), QStringLiteral("20m"), thisYear());
    // The cut falls before `<MODE`, so the first part has the call, band and date but no `<EOR>`.
    const qsizetype cut = record.indexOf("<MODE");
    changed.clear();
    append(path, record.left(cut));
    // Once the watcher has read the first part, the 200 ms wait gives a premature count time to
    // show.
    QTRY_VERIFY(worked.bytesRead() > log.size());
    QTest::qWait(200);
    QCOMPARE(stateOf(worked, 9, QStringLiteral("20m")), QStringLiteral("new-member"));
    append(path, record.mid(cut));
    QTRY_COMPARE(stateOf(worked, 9, QStringLiteral("20m")), QStringLiteral("worked"));
    QVERIFY(!changed.isEmpty());
    // Both appends were read from where the last read ended; the log was never read whole again.
    QCOMPARE(worked.wholeReads(), 1);
    // The unfinished record was read again, nothing before it but the line
    // end after the last <EOR>, where the reads start.
    QCOMPARE(worked.bytesRead(), qint64(log.size() + (1 + cut) + (1 + record.size())));
    QVERIFY(worked.stateText().contains(QLatin1String("3002 contacts, 2 members worked")));
}

void TestWorked::replacedDeletedAndRecreatedLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.adi"));
    write(path, kHeader + adifRecord(QStringLiteral("K1ABC"), QStringLiteral("20m"), thisYear())
                    + adifRecord(QStringLiteral("N2AB"), QStringLiteral("20m"), thisYear()));
    WorkedLog worked;
    worked.setRoster(testRoster());
    worked.setPath(path);
    QTRY_VERIFY(worked.ready());
    QCOMPARE(stateOf(worked, 3, QStringLiteral("20m")), QStringLiteral("worked"));

    // Replaced by a shorter log, the way an editor saves: read whole again.
    {
        // QSaveFile writes a temporary file and renames it over the path on commit, so the path
        // now names a different, shorter file.
        QSaveFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kHeader + adifRecord(QStringLiteral("N2AB"), QStringLiteral("40m"), thisYear()));
        QVERIFY(f.commit());
    }
    // K1ABC is gone from the log, and N2AB now has only a 40m contact, so on 20m it is new-band.
    QTRY_COMPARE(stateOf(worked, 3, QStringLiteral("20m")), QStringLiteral("new-member"));
    QCOMPARE(stateOf(worked, 9, QStringLiteral("20m")), QStringLiteral("new-band"));
    QCOMPARE(worked.wholeReads(), 2);

    // Rewritten in place, a little longer, with other contacts: not taken for an append.
    write(path, kHeader + adifRecord(QStringLiteral("K1ABC"), QStringLiteral("40m"), thisYear()));
    QTRY_COMPARE(stateOf(worked, 3, QStringLiteral("40m")), QStringLiteral("worked"));
    QCOMPARE(stateOf(worked, 9, QStringLiteral("40m")), QStringLiteral("new-member"));

    // Deleted: the state lines say why, the last state read stands.
    QVERIFY(QFile::remove(path));
    QTRY_VERIFY(worked.stateText().startsWith(QLatin1String("cannot read your log:")));
    QCOMPARE(stateOf(worked, 3, QStringLiteral("40m")), QStringLiteral("worked"));
    // Made again: watched again and read whole.
    write(path, kHeader + adifRecord(QStringLiteral("VP2E"), QStringLiteral("40m"), thisYear()));
    QTRY_COMPARE(stateOf(worked, 12, QStringLiteral("40m")), QStringLiteral("worked"));
    QCOMPARE(stateOf(worked, 3, QStringLiteral("40m")), QStringLiteral("new-member"));
    // A good read clears the earlier error.
    QVERIFY(worked.error().isEmpty());
    // And appended to after that, still noticed.
    append(path, adifRecord(QStringLiteral("N2AB"), QStringLiteral("40m"), thisYear()));
    QTRY_COMPARE(stateOf(worked, 9, QStringLiteral("40m")), QStringLiteral("worked"));
}

void TestWorked::loggedContactTurnsHighlightWorked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.adi"));
    write(path, kHeader + adifRecord(QStringLiteral("N2AB"), QStringLiteral("40m"), thisYear()));
    const auto roster = testRoster();
    WorkedLog worked;
    worked.setRoster(roster);
    worked.setPath(path);
    QTRY_VERIFY(worked.ready());

    UdpListener listener;
    listener.setRoster(roster);
    QString error;
    // Port 0 lets the system choose a free port, which `listener.port()` then reports.
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, {}, &error), qPrintable(error));
    // Three distinct colour pairs let `receive` tell which highlight each datagram carries.
    const WsjtxColor newBg = WsjtxColor::rgb(255, 255, 0), newFg = WsjtxColor::rgb(0, 0, 0);
    const WsjtxColor bandBg = WsjtxColor::rgb(0, 128, 255), bandFg = WsjtxColor::rgb(255, 255, 255);
    const WsjtxColor workedBg = WsjtxColor::rgb(200, 200, 200), workedFg = WsjtxColor::rgb(90, 90, 90);
    listener.setHighlight(true, newBg, newFg);
    listener.setWorkedColors(bandBg, bandFg, workedBg, workedFg);
    listener.setWorkedLog(&worked);

    // Highlights come back to the address and port the datagrams were sent from, so this socket
    // also receives them.
    QUdpSocket program;
    QVERIFY(program.bind(QHostAddress::LocalHost, 0));
    const QString id = QStringLiteral("WSJT-X");
    const auto send = [&](const QByteArray &d) { program.writeDatagram(d, QHostAddress::LocalHost, listener.port()); };
    // "CALL background" for each highlight received
    QStringList got;
    const auto receive = [&] {
        while (program.hasPendingDatagrams()) {
            QByteArray bytes(int(program.pendingDatagramSize()), '\0');
            program.readDatagram(bytes.data(), bytes.size());
            const std::optional<WsjtxMessage> m = ReadWsjtxDatagram(bytes);
            QVERIFY(m && m->type == WsjtxMessage::HighlightCallsign);
            const WsjtxColor bg = m->background;
            // An invalid background counts as "off"; any pair not set above counts as "other".
            const QString which = bg == newBg && m->foreground == newFg         ? QStringLiteral("new")
                                  : bg == bandBg && m->foreground == bandFg     ? QStringLiteral("band")
                                  : bg == workedBg && m->foreground == workedFg ? QStringLiteral("worked")
                                  : !bg.valid                                   ? QStringLiteral("off")
                                                                                : QStringLiteral("other");
            got << m->callsign + u' ' + which;
        }
    };
    // The status puts the dial on 20m. K1ABC is not in the log, so it is new, and N2AB, logged
    // only on 40m, is new on this band.
    send(WsjtxStatusDatagram(2, id, 14074000, QStringLiteral("FT8"), QStringLiteral("N0CALL")));
    send(WsjtxDecodeDatagram(2, id, true, 0, -5, 900, QStringLiteral("~"), QStringLiteral("CQ K1ABC FN42")));
    send(WsjtxDecodeDatagram(2, id, true, 0, -5, 900, QStringLiteral("~"), QStringLiteral("CQ N2AB FN42")));
    // The comma expression drains the socket on every poll before `got` is compared.
    QTRY_COMPARE((receive(), got), (QStringList{"K1ABC new", "N2AB band"}));

    // Logged: the new colour at once, before the log file has the contact.
    got.clear();
    // A contact logged over UDP turns K1ABC worked at once, on 20m by its 14075500 Hz frequency,
    // before the file holds it.
    send(WsjtxQsoLoggedDatagram(2, id, QDateTime::currentDateTimeUtc(), QStringLiteral("K1ABC"), 14075500,
                                QStringLiteral("FT8")));
    QTRY_COMPARE((receive(), got), QStringList{"K1ABC worked"});
    QCOMPARE(stateOf(worked, 3, QStringLiteral("20m")), QStringLiteral("worked"));
    // The Logged ADIF of the same contact and the log catching up change nothing.
    send(WsjtxLoggedAdifDatagram(2, id, "<EOH><call:5>K1ABC <band:3>20m <qso_date:8>"
                                            + QDateTime::currentDateTimeUtc().toString("yyyyMMdd").toLatin1() + " <eor>"));
    append(path, adifRecord(QStringLiteral("K1ABC"), QStringLiteral("20m"), thisYear()));
    // The file now has N2AB and K1ABC: two contacts, two members.
    QTRY_VERIFY(worked.stateText().contains(QLatin1String("2 contacts, 2 members worked")));
    // This wait lets any stray highlight arrive before `got` is checked.
    QTest::qWait(100);
    receive();
    QCOMPARE(got, QStringList{"K1ABC worked"});
    // A whole read of a rewritten log keeps the logged contact until the log has it.
    write(path, kHeader);
    QTRY_VERIFY(worked.wholeReads() >= 2);
    QTRY_COMPARE(stateOf(worked, 9, QStringLiteral("40m")), QStringLiteral("new-member"));
    QCOMPARE(stateOf(worked, 3, QStringLiteral("20m")), QStringLiteral("worked"));
    // N2AB's highlight changes from band to new, which sends one more datagram.
    QTRY_COMPARE((receive(), got), (QStringList{"K1ABC worked", "N2AB new"}));
}

// A colour that changes is one more datagram to the program: past its
// budget it waits for a later period instead of being sent at once.
void TestWorked::colourChangesKeepTheBudget()
{
    std::vector<MemberRoster::Entry> members;
    QStringList calls;
    // One member per highlight in a period. Calls run K1AAA, K1AAB and so on; for example, i = 27
    // gives K1ABB. Ids start at 1, so `calls.first()` is member 1.
    for (int i = 0; i < UdpListener::kHighlightsPerPeriod; ++i) {
        const QString call = QStringLiteral("K1A") + QChar(u'A' + i / 26) + QChar(u'A' + i % 26);
        calls << call;
        members.push_back({i + 1, call.toStdString(), "HAM", "1"});
    }
    const auto roster = MemberRoster::fromMembers(std::move(members));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.adi"));
    write(path, kHeader);
    WorkedLog worked;
    worked.setRoster(roster);
    worked.setPath(path);
    QTRY_VERIFY(worked.ready());

    UdpListener listener;
    listener.setRoster(roster);
    // With both values large, nothing held back is released during the first part. Lowering the
    // second value to 1 below is what lets `refreshHighlights` reach a later period.
    listener.setTiming(600000, 600000);
    QString error;
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, {}, &error), qPrintable(error));
    listener.setWorkedLog(&worked);
    QUdpSocket program;
    QVERIFY(program.bind(QHostAddress::LocalHost, 0));
    const QString id = QStringLiteral("WSJT-X");
    const auto send = [&](const QByteArray &d) { program.writeDatagram(d, QHostAddress::LocalHost, listener.port()); };
    int received = 0;
    QStringList valid; // calls highlighted in colour, in the order received
    const auto receive = [&] {
        while (program.hasPendingDatagrams()) {
            QByteArray bytes(int(program.pendingDatagramSize()), '\0');
            program.readDatagram(bytes.data(), bytes.size());
            const std::optional<WsjtxMessage> m = ReadWsjtxDatagram(bytes);
            QVERIFY(m && m->type == WsjtxMessage::HighlightCallsign);
            ++received;
            if (m->background.valid)
                valid << m->callsign;
        }
    };
    send(WsjtxStatusDatagram(2, id, 14074000, QStringLiteral("FT8"), QStringLiteral("N0CALL")));
    for (const QString &call : calls)
        send(WsjtxDecodeDatagram(2, id, true, 0, -5, 900, QStringLiteral("~"), QStringLiteral("CQ %1 FN42").arg(call)));
    // Each member's CQ draws one highlight, spending the whole period's budget.
    QTRY_COMPARE((receive(), received), UdpListener::kHighlightsPerPeriod);

    // Worked now, but the period's datagrams are spent: nothing more is sent.
    send(WsjtxQsoLoggedDatagram(2, id, QDateTime::currentDateTimeUtc(), calls.first(), 14075500, QStringLiteral("FT8")));
    QTRY_COMPARE(stateOf(worked, 1, QStringLiteral("20m")), QStringLiteral("worked"));
    QTest::qWait(200);
    receive();
    QCOMPARE(received, UdpListener::kHighlightsPerPeriod);

    // A later period sends the colour held back, once.
    listener.setTiming(600000, 1);
    QTest::qWait(5);
    // The first refresh in the new period sends the held colour, and that colour is valid for
    // member 1.
    listener.refreshHighlights();
    QTRY_COMPARE((receive(), received), UdpListener::kHighlightsPerPeriod + 1);
    QCOMPARE(valid.last(), calls.first());
    // Nothing has changed since, so a second refresh sends nothing.
    listener.refreshHighlights();
    QTest::qWait(100);
    receive();
    QCOMPARE(received, UdpListener::kHighlightsPerPeriod + 1);
}

// A new roster: the log is read again against it, so a member new to the
// roster counts as worked when the log has them.
void TestWorked::newRosterIsReadAgainst()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.adi"));
    write(path, kHeader + adifRecord(QStringLiteral("VP2X"), QStringLiteral("20m"), thisYear()));
    WorkedLog worked;
    worked.setRoster(testRoster());
    worked.setPath(path);
    QTRY_VERIFY(worked.ready());
    QVERIFY(worked.stateText().contains(QLatin1String("0 members worked")));
    // Setting a new roster causes a second whole read, after which member 20 is worked.
    worked.setRoster(MemberRoster::fromMembers({{3, "K1ABC", "PAT", "1"}, {20, "VP2X", "NEW", "1"}}));
    QTRY_COMPARE(stateOf(worked, 20, QStringLiteral("20m")), QStringLiteral("worked"));
    QVERIFY(worked.stateText().contains(QLatin1String("1 members worked")));
    QCOMPARE(worked.wholeReads(), 2);
}

// Runs the test without a GUI, but with the event loop that the file watcher, timers and sockets
// depend on. The moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWorked)
#include "tst_worked.moc"
