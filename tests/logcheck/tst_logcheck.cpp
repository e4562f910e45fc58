// The log readers, the base-call rule and the matching against the roster.
#include "TestSupport.h"

#include "roster/BaseCall.h"
#include "logcheck/LogCheck.h"

#include <QIODevice>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <optional>

// Each name_data slot fills a table of rows, and QtTest runs the slot of the same name once per
// row.
class TestLogCheck : public QObject
{
    Q_OBJECT

private slots:
    void baseCall_data();
    void baseCall();
    void callsignShape_data();
    void callsignShape();
    void adif_data();
    void adif();
    void adifStreamsPastTheChunks();
    void utf16_data();
    void utf16();
    void kindOfLog_data();
    void kindOfLog();
    void malformedAdif_data();
    void malformedAdif();
    void cabrillo_data();
    void cabrillo();
    void cabrilloBand_data();
    void cabrilloBand();
    void matchesBaseCallsAgainstTheRoster();
    void rosterKeepsEveryMember();
    void logTextEncoding();
    void csvQuoting();
    void cancelStopsTheRead();
};

namespace {

// What a reader handed over, one "call|date|time|band|mode" per contact.
struct Recorder : LogSink
{
    // Contacts are kept in the order the reader delivers them. Date and time are formatted as
    // numbers, so the tests expect a missing date as 0 and a missing time as -1.
    QStringList contacts;
    int skippedCount = 0;
    void contact(const LogContact &c) override
    {
        // call, band and mode are taken by pointer and size and decoded as UTF-8.
        contacts << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(QString::fromUtf8(c.call.data(), qsizetype(c.call.size())))
                        .arg(c.date)
                        .arg(c.time)
                        .arg(QString::fromUtf8(c.band.data(), qsizetype(c.band.size())))
                        .arg(QString::fromUtf8(c.mode.data(), qsizetype(c.mode.size())));
    }
    void skipped() override { ++skippedCount; }
};

// The file lives as long as this object, since the QTemporaryDir removes its folder on
// destruction. The name only matters for messages and for the Cabrillo test, which uses test.log.
struct LogFile
{
    QTemporaryDir dir;
    QString path;
    explicit LogFile(const QByteArray &bytes, const QString &name = QStringLiteral("test.adi"))
    {
        path = dir.filePath(name);
        writeFile(path, bytes);
    }
};

// A device that gives at most a few bytes a read, as a slow disk or pipe
// might: every tag and value is cut somewhere.
class TrickleDevice : public QIODevice
{
public:
    // Unbuffered makes QIODevice pass each read straight to readData without its own buffer, so
    // the reader really receives step-sized pieces.
    TrickleDevice(const QByteArray &bytes, qint64 step) : m_bytes(bytes), m_step(step) { open(ReadOnly | Unbuffered); }
    // Sequential: the device cannot seek and reports no size, so the reader must stream it and is
    // told the size separately.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // n is the smallest of the request, the step and the bytes left. With step 1 every read
        // gives one byte, and at the end it gives 0, which means no more data.
        const qint64 n = std::min({max, m_step, qint64(m_bytes.size()) - m_at});
        std::memcpy(data, m_bytes.constData() + m_at, std::size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_step;
    qint64 m_at = 0;
};

// What each way of reading gives: from a file, from memory, one byte a read.
struct ReadResult
{
    QStringList contacts;
    int skipped = 0;
    std::optional<LogFormat> format;
    QString error;
    // Both stay -1 unless a LogError is thrown.
    qint64 offset = -1, record = -1;
    bool operator==(const ReadResult &) const = default;
};

// way 0 reads by path, way 1 reads the bytes from memory, and way 2 reads the one-byte
// TrickleDevice. Only way 2 gets the progress control. The gap between two progress reports stands
// for one read, and a gap above 1 adds a note to the error, so that way no longer agrees with the
// others.
ReadResult readEachWay(const QByteArray &bytes, const LogFile &file, int way)
{
    Recorder recorder;
    ReadResult r;
    TrickleDevice device(bytes, 1);
    qint64 lastDone = 0, largestRead = 0;
    LogReadControl control;
    control.progress = [&](qint64 done, qint64) {
        largestRead = std::max(largestRead, done - lastDone);
        lastDone = done;
    };
    // LogError is caught first so its byte offset and record number are kept. Any other
    // ZelmarError gives only its message.
    try {
        if (way == 0)
            r.format = ReadLog(file.path, recorder);
        else if (way == 1)
            r.format = ReadLogData(std::string_view(bytes.constData(), std::size_t(bytes.size())), file.path, recorder);
        else
            r.format = ReadLog(device, file.path, bytes.size(), recorder, control);
    } catch (const LogError &e) {
        r.error = e.message();
        r.offset = e.offset();
        r.record = e.record();
    } catch (const ZelmarError &e) {
        r.error = e.message();
    }
    if (largestRead > 1)
        r.error += QStringLiteral(" (the device was read in larger pieces than one byte)");
    // Contacts delivered before an error are kept too, so the three ways must also agree on
    // partial results.
    r.contacts = recorder.contacts;
    r.skipped += recorder.skippedCount;
    return r;
}

// Reads the log each way, checks that they agree and returns what they gave.
ReadResult readLog(const QByteArray &bytes)
{
    // One file serves all three ways, so every reader is given the same path and their error texts
    // can be equal.
    const LogFile file(bytes);
    const ReadResult fromFile = readEachWay(bytes, file, 0);
    const ReadResult fromMemory = readEachWay(bytes, file, 1);
    const ReadResult trickled = readEachWay(bytes, file, 2);
    if (!(fromFile == fromMemory) || !(fromFile == trickled))
        qWarning() << "the ways disagree:" << fromFile.contacts << fromMemory.contacts << trickled.contacts
                   << fromFile.skipped << fromMemory.skipped << trickled.skipped << fromFile.error << fromMemory.error
                   << trickled.error;
    // When the ways disagree, the returned result has no contacts, format or error and has skipped
    // -1. That fails each caller's comparisons instead of passing on one way's answer.
    return fromFile == fromMemory && fromFile == trickled ? fromFile : ReadResult{{}, -1, {}, {}, -1, -1};
}

// K1ABC is listed as member 3 and again as "k1abc", member 9. matchesBaseCallsAgainstTheRoster
// expects K1ABC to give 3. "VE3ZZ " with a trailing blank is still found by VE3ZZ in a log.
std::shared_ptr<const MemberRoster> sampleRoster()
{
    std::vector<MemberRoster::Entry> members;
    members.push_back({7, "W1XYZ", "SMITH", "2"});
    members.push_back({3, "K1ABC", "O'BRIEN, PAT", "1"});
    members.push_back({9, "k1abc", "LATER DUPLICATE", "1"}); // same call, higher number
    members.push_back({12, "VE3ZZ ", "TRAILING BLANK", ""});
    return MemberRoster::fromMembers(std::move(members));
}

} // namespace

void TestLogCheck::baseCall_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("base");
    // Examples: "W1/K1ABC" gives K1ABC, "VE3/K1ABC/P" gives K1ABC, "DL/K1A" gives K1A, and "P/QRP"
    // gives QRP. Lower case and surrounding blanks are normalised away.
    const char *const cases[][2] = {
        {"K1ABC", "K1ABC"},      {"K1ABC/P", "K1ABC"},     {"K1ABC/M", "K1ABC"},      {"K1ABC/QRP", "K1ABC"},
        {"K1ABC/7", "K1ABC"},    {"W1/K1ABC", "K1ABC"},    {"VP2E/K1ABC", "K1ABC"},   {"K1ABC/VP9", "K1ABC"},
        {"k1abc/p", "K1ABC"},    {" K1ABC/MM ", "K1ABC"},  {"VE3/K1ABC/P", "K1ABC"},  {"DL/K1A", "K1A"},
        {"K1ABC/", "K1ABC"},     {"/K1ABC", "K1ABC"},      {"4X1AB/P", "4X1AB"},      {"2E0ABC/A", "2E0ABC"},
        {"P/QRP", "QRP"},        {"", ""},
    };
    for (const auto &c : cases)
        QTest::newRow(c[0][0] ? c[0] : "(empty)") << QString::fromLatin1(c[0]) << QString::fromLatin1(c[1]);
}

void TestLogCheck::baseCall()
{
    QFETCH(QString, call);
    QFETCH(QString, base);
    QCOMPARE(BaseCall(call), base);
    // The byte form used by the check agrees.
    const QByteArray upper = call.trimmed().toUpper().toLatin1();
    // BaseCallRange works on the already trimmed, upper-cased bytes and returns a start and a
    // length into them. "VE3/K1ABC/P" gives start 4 and length 5.
    const auto [start, length] = BaseCallRange(std::string_view(upper.constData(), std::size_t(upper.size())));
    QCOMPARE(QString::fromLatin1(upper.mid(qsizetype(start), qsizetype(length))), base);
}

void TestLogCheck::callsignShape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shaped");
    for (const char *yes : {"K1ABC", "2E0ABC", "4X1AB", "3A2AB", "VP2E", "w1xyz"})
        QTest::newRow(yes) << QString::fromLatin1(yes) << true;
    // Signal reports, serial numbers, a grid square, too-short calls and a call with a portable
    // suffix all count as not shaped.
    for (const char *no : {"599", "5NN", "001", "EMA", "FN42", "K1", "2A", "K1ABC/P", "100", "KW"})
        QTest::newRow(no) << QString::fromLatin1(no) << false;
}

void TestLogCheck::callsignShape()
{
    QFETCH(QString, text);
    QFETCH(bool, shaped);
    QCOMPARE(IsCallsignShaped(text), shaped);
}

void TestLogCheck::adif_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("contacts");
    QTest::addColumn<int>("skipped");

    // Field names match in any case, and a type letter after a second colon is ignored.
    QTest::newRow("names in any case, with a type")
        << QByteArray("<call:5>K1ABC<qso_date:8:D>20261213<Time_On:4>1234<bAnD:3>20m<MODE:2:S>CW<eor>")
        << QStringList{"K1ABC|20261213|1234|20m|CW"} << 0;
    // The CALL inside the header is not a contact. A six-digit TIME_ON of 235959 is kept as 2359,
    // and the missing date stays 0.
    QTest::newRow("header present")
        << QByteArray("Exported by a logger\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:4>TEST <CALL:5>W9HDR <EOH>\r\n"
                      "<CALL:5>K1ABC <TIME_ON:6>235959 <EOR>\r\n")
        << QStringList{"K1ABC|0|2359||"} << 0;
    // "W1XYZ/" is delivered as written. Cutting it to a base call happens later, when matching
    // against the roster.
    QTest::newRow("header absent") << QByteArray("<CALL:5>K1ABC<EOR>\n<CALL:6>W1XYZ/<EOR>\n")
                                   << QStringList{"K1ABC|0|-1||", "W1XYZ/|0|-1||"} << 0;
    // "Jörg" is four letters and five bytes; a length in letters would eat the "<".
    QTest::newRow("lengths in bytes with multi-byte text")
        << QByteArray("<NAME:5>J\xC3\xB6rg<CALL:5>K1ABC<COMMENT:9>a<b>\xE2\x82\xAC c<MODE:3>SSB<EOR>")
        << QStringList{"K1ABC|0|-1||SSB"} << 0;
    // All three records count as skipped: one has no CALL, one has an empty CALL and one has a
    // CALL of only blanks.
    QTest::newRow("records without CALL")
        << QByteArray("<BAND:3>40m<EOR><CALL:5>K1ABC<EOR><CALL:0><EOR><CALL:3>   <EOR>")
        << QStringList{"K1ABC|0|-1||"} << 3;
    QTest::newRow("unknown fields and text between fields")
        << QByteArray("<APP_LOGGER_X:3>abc some notes\n<GRIDSQUARE:4>FN42 <CALL:5>K1ABC\n  <MY_RIG:0> <EOR>")
        << QStringList{"K1ABC|0|-1||"} << 0;
    // A last record that is not ended counts as skipped, not as an error.
    QTest::newRow("last record without EOR: skipped")
        << QByteArray("<CALL:5>K1ABC<EOR><CALL:5>W1XYZ<QSO_DATE:8>20260101") << QStringList{"K1ABC|0|-1||"} << 1;
    // <Eof> and the other tags without a length are passed over, so reading continues after them.
    QTest::newRow("bare tags without a length are passed over")
        << QByteArray("<CALL:5>K1ABC<COMMENT>hi<Eof><EOR>\n<APP_LoTW_EOF>\n") << QStringList{"K1ABC|0|-1||"} << 0;
    QTest::newRow("blanks and line ends around values")
        << QByteArray("<CALL:7>\tK1ABC\n<QSO_DATE:10> 20261213 <TIME_ON:6>1234\r\n<BAND:4>20m\n<MODE:4> CW <EOR>")
        << QStringList{"K1ABC|20261213|1234|20m|CW"} << 0;
    // 300 blanks plus 5 letters make the length 305. The blanks are trimmed even though they run
    // past 300 bytes.
    QTest::newRow("a long value keeps its first bytes after the blanks")
        << QByteArray("<CALL:305>") + QByteArray(300, ' ') + "K1ABC<EOR>" << QStringList{"K1ABC|0|-1||"} << 0;
    // A QSO_DATE that is not 8 digits, or a TIME_ON of 3 digits, leaves the default 0 or -1.
    QTest::newRow("a date or time of another shape is left out")
        << QByteArray("<CALL:5>K1ABC<QSO_DATE:6>261213<TIME_ON:3>123<EOR>") << QStringList{"K1ABC|0|-1||"} << 0;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF<CALL:5>K1ABC<EOR>") << QStringList{"K1ABC|0|-1||"}
                                     << 0;
}

// Through readLog, every row is also read one byte at a time and must give the same result.
void TestLogCheck::adif()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, contacts);
    QFETCH(int, skipped);
    const ReadResult read = readLog(log);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.format, LogFormat::Adif);
    QCOMPARE(read.contacts, contacts);
    QCOMPARE(read.skipped, skipped);
}

void TestLogCheck::adifStreamsPastTheChunks()
{
    // Fields larger than one read, and tags split at every place by the reads.
    QByteArray log("<COMMENT:600000>");
    // The 600000 '<' bytes are one value taken by its length. None of them may be read as the
    // start of a tag.
    log += QByteArray(600000, '<');
    for (int i = 0; i < 40000; ++i)
        log += "<CALL:6>W" + QByteArray::number(100000 + i).right(5) + "<QSO_DATE:8>20260102<EOR>\n";
    LogFile file(log);
    Recorder recorder;
    qint64 lastProgress = 0, size = 0;
    LogReadControl control;
    // Progress may never go backwards, and the last report and the total must both equal the
    // file's size.
    control.progress = [&](qint64 done, qint64 total) {
        QVERIFY(done >= lastProgress);
        lastProgress = done;
        size = total;
    };
    ReadLog(file.path, recorder, control);
    QCOMPARE(recorder.contacts.size(), 40000);
    QCOMPARE(recorder.contacts.first(), QStringLiteral("W00000|20260102|-1||"));
    QCOMPARE(recorder.contacts.last(), QStringLiteral("W39999|20260102|-1||"));
    QCOMPARE(lastProgress, qint64(log.size()));
    QCOMPARE(size, qint64(log.size()));
}

namespace {

QByteArray utf16Bytes(const QString &text, bool bigEndian, const QByteArray &tail = {})
{
    // FE FF marks big-endian and FF FE little-endian. Each UTF-16 unit then follows as two bytes
    // in that order, so 'K' (0x004B) in little-endian is 4B 00. The tail is appended raw, which
    // allows an odd last byte.
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes + tail;
}

} // namespace

void TestLogCheck::utf16_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("contacts");
    QTest::addColumn<qint64>("errorOffset"); // -1: none

    // Lengths count UTF-16 units: "Grüße <3" is eight, the smiley two.
    const QString log = QStringLiteral("<EOH><COMMENT:8>Grüße <3<CALL:5>K1ABC<COMMENT:2>\U0001F600<BAND:3>20m<EOR>");
    for (const bool big : {false, true}) {
        const char *order = big ? "BE" : "LE";
        QTest::newRow(order) << utf16Bytes(log, big) << QStringList{"K1ABC|0|-1|20m|"} << qint64(-1);
        // An error names the byte of the file: the BOM and two bytes a unit before it.
        QTest::newRow(QByteArray(order) + ", error offset")
            << utf16Bytes(QStringLiteral("<NAME:4>Jörg<CALL:5>K1ABC<EOR><CALL:x>"), big) << QStringList() << qint64(2 + 2 * 30);
    }
    // The lone surrogate 0xD800 still counts as one of CALL's 3 units and is delivered as U+FFFD.
    // The single trailing "<" byte is not a whole unit and causes no error.
    QTest::newRow("unpaired surrogate and an odd last byte")
        << utf16Bytes(QStringLiteral("<CALL:5>K1ABC<EOR><CALL:3>W") + QChar(0xD800) + QStringLiteral("1<EOR>"), false, "<")
        << QStringList{"K1ABC|0|-1||", "W\uFFFD1|0|-1||"} << qint64(-1);
}

void TestLogCheck::utf16()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, contacts);
    QFETCH(qint64, errorOffset);
    const ReadResult read = readLog(log);
    QCOMPARE(read.offset, errorOffset);
    // The offset is compared on every row. Contacts are only compared when no error is expected.
    if (errorOffset < 0) {
        QCOMPARE(read.error, QString());
        QCOMPARE(read.contacts, contacts);
    }
}

// The content tells the kind of log, never the name; what is neither is refused.
void TestLogCheck::kindOfLog_data()
{
    // -1 means both readers refuse the content, so no format comes back.
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("format"); // -1: no log
    QTest::newRow("ADIF without header") << QByteArray("\r\n <CALL:5>K1ABC<EOR>") << int(LogFormat::Adif);
    QTest::newRow("ADIF header only") << QByteArray("Exported by a logger\n<eoh>\n") << int(LogFormat::Adif);
    QTest::newRow("ADIF with a typed field late in the header")
        << QByteArray("a long header\n") + QByteArray(40000, 'x') + "<ADIF_VER:5:S>3.1.4" << int(LogFormat::Adif);
    QTest::newRow("Cabrillo after comments") << QByteArray("\xEF\xBB\xBF# by logger <CALL:5>\n\n  # more\nstart-of-log: 3.0\n")
                                             << int(LogFormat::Cabrillo);
    QTest::newRow("bare QSO lines") << QByteArray("QSO: 14025 CW 2026-11-28 0001 K1ABC 599 05 W1XYZ 599 05\n")
                                    << int(LogFormat::Cabrillo);
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("blanks and comments only") << QByteArray("\n# nothing\n \t\n") << -1;
    // 70000 blanks push the first tag past the first 64 KiB, so the content is refused even though
    // a real ADIF record follows.
    QTest::newRow("a tag shape past the first 64 KiB") << QByteArray(70000, ' ') + "<CALL:5>K1ABC<EOR>" << -1;
    QTest::newRow("HTML") << QByteArray("<html><body><p>73 de K1ABC</p></body></html>") << -1;
    QTest::newRow("ADIF as XML")
        << QByteArray("<?xml version=\"1.0\"?>\n<ADX><HEADER><ADIF_VER>3.1.4</ADIF_VER></HEADER>"
                      "<RECORDS><RECORD><CALL>K1ABC</CALL></RECORD></RECORDS></ADX>\n")
        << -1;
    QTest::newRow("a colon without a length") << QByteArray("<note: bring logs>") << -1;
    QTest::newRow("UTF-16 plain text") << utf16Bytes(QStringLiteral("Dear members"), false) << -1;
}

void TestLogCheck::kindOfLog()
{
    QFETCH(QByteArray, log);
    QFETCH(int, format);
    const ReadResult read = readLog(log);
    // A missing format is mapped to -1 to compare with the table.
    QCOMPARE(read.format ? int(*read.format) : -1, format);
    if (format < 0)
        QVERIFY2(read.error.endsWith(QLatin1String("is neither an ADIF nor a Cabrillo log")), qPrintable(read.error));
}

void TestLogCheck::malformedAdif_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("record");
    QTest::addColumn<QString>("what");
    // The second record starts at byte 18.
    const QByteArray first("<CALL:5>K1ABC<EOR>");
    QTest::newRow("length past the end of the file")
        << first + "<CALL:10>W1X" << qint64(18) << qint64(2) << "the field CALL runs past the end of the file";
    QTest::newRow("missing > before the next tag")
        << first + "<CALL:5 W1XYZ<EOR>" << qint64(18) << qint64(2) << "a tag without its \">\"";
    QTest::newRow("missing > at the end of the file") << first + "<CALL:5" << qint64(18) << qint64(2)
                                                      << "a tag without its \">\"";
    QTest::newRow("non-numeric length") << first + "<CALL:x>W1XYZ<EOR>" << qint64(18) << qint64(2)
                                        << "the length of the field CALL is not a number";
    QTest::newRow("empty length") << first + "<BAND:>20m<EOR>" << qint64(18) << qint64(2)
                                  << "the length of the field BAND is not a number";
    // The header "hdr <PROGRAMID:1>X <EOH>" is 24 bytes and is not a record. The two records that
    // follow take 36 bytes, so the bad tag sits at byte 60 in record 3.
    QTest::newRow("records count from the header's end")
        << QByteArray("hdr <PROGRAMID:1>X <EOH>") + first + first + "<CALL:-1>" << qint64(24 + 36) << qint64(3)
        << "the length of the field CALL is not a number";
    // A tag that never closes is reported at the byte where the tag starts, not where the file
    // ends.
    QTest::newRow("a tag that never closes") << first + "<CALL" + QByteArray(5000, 'A') << qint64(18) << qint64(2)
                                             << "a tag without its \">\"";
}

void TestLogCheck::malformedAdif()
{
    QFETCH(QByteArray, log);
    QFETCH(qint64, offset);
    QFETCH(qint64, record);
    QFETCH(QString, what);
    LogFile file(log);
    const ReadResult read = readLog(log);
    QCOMPARE(read.offset, offset);
    QCOMPARE(read.record, record);
    QVERIFY2(read.error.contains(what), qPrintable(read.error));
    QVERIFY2(read.error.contains(QStringLiteral("byte %1").arg(offset)), qPrintable(read.error));
    QVERIFY2(read.error.contains(QStringLiteral("record %1").arg(record)), qPrintable(read.error));
    // Nothing is reported as checked.
    bool threw = false;
    try {
        CheckLog(file.path, sampleRoster());
    } catch (const LogError &) {
        threw = true;
    }
    QVERIFY(threw);
}

void TestLogCheck::cabrillo_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("contact"); // empty: skipped

    // QSO: frequency mode date time own-call sent-exchange call received-exchange
    QTest::newRow("CQ WW: RST and zone") << QByteArray("QSO: 14025 CW 2026-11-28 0001 K1ABC 599 05 W1XYZ 599 14")
                                         << "W1XYZ|20261128|1|20m|CW";
    QTest::newRow("ARRL DX: RST and power") << QByteArray("QSO: 21200 PH 2026-03-07 1502 DL1ABC 59 100 W1XYZ 59 MA")
                                            << "W1XYZ|20260307|1502|15m|PH";
    QTest::newRow("serial, name and state") << QByteArray("QSO:  3540 CW 2026-09-13 0005 K1ABC 1 JOE MA W9XYZ 2 BOB IL")
                                            << "W9XYZ|20260913|5|80m|CW";
    QTest::newRow("VHF: grid, portable call") << QByteArray("QSO: 144 PH 2026-06-13 1800 K1ABC FN42 W1XYZ/R FN43")
                                              << "W1XYZ/R|20260613|1800|2m|PH";
    QTest::newRow("section exchange with tabs and CRLF")
        << QByteArray("qso:\t7040\tCW\t2026-06-27\t1800\tK1ABC\t2A\tEMA\tw1xyz\t1D\tNH\r") << "w1xyz|20260627|1800|40m|CW";
    QTest::newRow("own call in the sent exchange")
        << QByteArray("QSO: 7040 CW 2026-11-07 2100 K1ABC 1 A K1ABC 72 CT W1XYZ 2 B W1XYZ 98 NH")
        << "W1XYZ|20261107|2100|40m|CW";
    QTest::newRow("transmitter column at the end")
        << QByteArray("QSO: 28450 PH 2026-10-24 1200 K1ABC 59 05 JA1AB 59 25 1") << "JA1AB|20261024|1200|10m|PH";
    // A QSO line without a worked call is counted as one skip.
    QTest::newRow("no worked call") << QByteArray("QSO: 14025 CW 2026-11-28 0001 K1ABC 599 05") << QString();
    QTest::newRow("too few fields") << QByteArray("QSO: 14025 CW") << QString();
}

void TestLogCheck::cabrillo()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, contact);
    // The X-QSO line in the header is neither a contact nor a skip, so the counts below come from
    // the tested line alone.
    const QByteArray log = "START-OF-LOG: 3.0\nCALLSIGN: K1ABC\nCONTEST: TEST\nX-QSO: 14025 CW 2026-11-28 0000 K1ABC 599 "
                           "05 N0XQ 599 04\n"
        + line + "\nEND-OF-LOG:\n";
    LogFile file(log, QStringLiteral("test.log"));
    Recorder recorder;
    QCOMPARE(ReadLog(file.path, recorder), LogFormat::Cabrillo);
    QCOMPARE(recorder.contacts, contact.isEmpty() ? QStringList() : QStringList{contact});
    QCOMPARE(recorder.skippedCount, contact.isEmpty() ? 1 : 0);
}

void TestLogCheck::cabrilloBand_data()
{
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("band");
    // Examples: 1830 gives 160m, 144 gives 2m, and "1.2g" gives 23cm. 12000 and malformed numbers
    // such as "14.042.5", "14042,5" and ".5" give an empty band.
    const char *const cases[][2] = {{"1830", "160m"}, {"3573", "80m"}, {"7000", "40m"}, {"14350", "20m"},
                                    {"21074", "15m"}, {"28000", "10m"}, {"50", "6m"},    {"50125", "6m"},
                                    {"432", "70cm"},  {"1.2g", "23cm"}, {"12000", ""},   {"abc", ""},
                                    {"14042.5", "20m"}, {"7005.0", "40m"}, {"3799.9", "80m"}, {"28500.12", "10m"},
                                    {"1999.99", "160m"}, {"2000.01", ""}, {"144", "2m"}, {"2.3G", "13cm"},
                                    {"LIGHT", "submm"}, {"1296200", "23cm"}, {"137.5", "2190m"}, {"14.042.5", ""},
                                    {"14042,5", ""}, {".5", ""}};
    for (const auto &c : cases)
        QTest::newRow(c[0]) << QString::fromLatin1(c[0]) << QString::fromLatin1(c[1]);
}

void TestLogCheck::cabrilloBand()
{
    QFETCH(QString, frequency);
    QFETCH(QString, band);
    const QByteArray f = frequency.toLatin1();
    // An empty view means no band was found.
    const std::string_view found = CabrilloBand(std::string_view(f.constData(), std::size_t(f.size())));
    QCOMPARE(QString::fromLatin1(found.data(), qsizetype(found.size())), band);
}

void TestLogCheck::matchesBaseCallsAgainstTheRoster()
{
    // Six records. N0NE is not a member, and the last has no CALL, so it is the one skip. K1ABC/P
    // and w1/k1abc both reduce to member 3.
    LogFile file("<CALL:7>K1ABC/P<QSO_DATE:8>20261213<TIME_ON:4>0910<BAND:3>20m<MODE:2>CW<EOR>"
                 "<CALL:4>N0NE<EOR>"
                 "<CALL:5>W1XYZ<BAND:3>40m<MODE:3>SSB<EOR>"
                 "<CALL:8>w1/k1abc<BAND:3>20m<MODE:2>CW<EOR>"
                 "<CALL:5>VE3ZZ<EOR>"
                 "<MODE:2>CW<EOR>");
    const auto result = CheckLog(file.path, sampleRoster());
    // 5 contacts, 4 matched, 3 members (3, 7 and 12) and 1 skipped.
    QCOMPARE(result->summary(), QStringLiteral("ADIF: 5 contacts, 4 with members, 3 different members, 1 skipped"));
    QCOMPARE(result->rowCount(), 4);
    std::string tsv;
    for (int row = 0; row < result->rowCount(); ++row)
        result->appendTsv(tsv, row);
    // 20261213 and 0910 are shown as 2026-12-13 and 09:10. A missing date or time leaves its
    // column empty, and the call is shown as logged.
    QCOMPARE(QString::fromStdString(tsv),
             QStringLiteral("2026-12-13\t09:10\tK1ABC/P\t20m\tCW\t3\tO'BRIEN, PAT\t1\n"
                            "\t\tW1XYZ\t40m\tSSB\t7\tSMITH\t2\n"
                            "\t\tw1/k1abc\t20m\tCW\t3\tO'BRIEN, PAT\t1\n"
                            "\t\tVE3ZZ\t\t\t12\tTRAILING BLANK\t\n"));
    // Only the first row for each member is listed. Row 2 is member 3 again.
    QCOMPARE(result->uniqueRows(), (std::vector<int>{0, 1, 3}));
    QVERIFY(result->silentKey(1));
    QVERIFY(!result->silentKey(0));
}

// Texts of every length the roster's records store (one-byte and three-byte
// lengths, the 65,535-byte cut), more than one block of them, callsigns
// that share a hash slot, and look-ups that miss.
void TestLogCheck::rosterKeepsEveryMember()
{
    std::vector<MemberRoster::Entry> members;
    const int count = 6000;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Names run from 0 to 699 'a's followed by the number, and the calls are lower case. The
        // look-ups below use upper case, so finding is case-insensitive.
        members.push_back({i + 1, "k" + n + "x", std::string(std::size_t(i % 700), 'a') + n, n});
    }
    members.push_back({count + 1, std::string(300, 'Q'), "LONG CALL", "1"});
    members.push_back({count + 2, "W1LONG", std::string(70000, 'n'), std::string(254, '7')});
    members.push_back({count + 3, "", "NO CALL", ""});
    members.push_back({count + 4, "W5EDGE", "", std::string(255, '8')});
    members.push_back({count + 5, "w5edge", "LATER DUPLICATE", "1"});
    const auto roster = MemberRoster::fromMembers(members);
    QCOMPARE(roster->size(), count + 5);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const int index = roster->find("K" + n + "X");
        QVERIFY2(index >= 0, n.c_str());
        const MemberRoster::Member m = roster->member(index);
        QCOMPARE(m.zelmar, qint64(i + 1));
        QCOMPARE(std::string(m.name), std::string(std::size_t(i % 700), 'a') + n);
        QCOMPARE(std::string(m.status), n);
        QCOMPARE(roster->find("K" + n + "Y"), -1);
    }
    const MemberRoster::Member longCall = roster->member(roster->find(std::string(300, 'Q')));
    QCOMPARE(longCall.zelmar, qint64(count + 1));
    // The 299-Q call misses, so a call that is only a prefix of a stored one is not found.
    QCOMPARE(roster->find(std::string(299, 'Q')), -1);
    const MemberRoster::Member longName = roster->member(roster->find("W1LONG"));
    // The 70000-byte name comes back cut to 65535 bytes.
    QCOMPARE(longName.name.size(), std::size_t(65535));
    QCOMPARE(std::string(longName.status), std::string(254, '7'));
    const MemberRoster::Member k5x = roster->member(roster->find("W5EDGE"));
    // The earlier W5EDGE wins over the later "w5edge", and its empty name is kept.
    QCOMPARE(k5x.zelmar, qint64(count + 4));
    QVERIFY(k5x.name.empty());
    QCOMPARE(std::string(k5x.status), std::string(255, '8'));
    // size is count + 5, so the duplicate and the member without a call are both stored. The
    // member without a call sits at index count + 2.
    QCOMPARE(roster->member(count + 2).zelmar, qint64(count + 3)); // kept, found by no callsign
    QCOMPARE(roster->find(""), -1);
    QCOMPARE(MemberRoster::fromMembers({})->find("K1ABC"), -1);
}

void TestLogCheck::logTextEncoding()
{
    // Windows-1252 where the text is not UTF-8; UTF-8 kept as it is.
    LogFile file("<CALL:7>K1ABC/\xC4<MODE:3>\xE9t\xE9<EOR><CALL:8>K1ABC/\xC3\x84<MODE:3>\x80\x31\x32<EOR>");
    const auto result = CheckLog(file.path, sampleRoster());
    QCOMPARE(result->rowCount(), 2);
    QCOMPARE(QString::fromStdString(result->text(0, LogCheckResult::Callsign)), QStringLiteral("K1ABC/\u00C4"));
    QCOMPARE(QString::fromStdString(result->text(0, LogCheckResult::Mode)), QStringLiteral("\u00E9t\u00E9"));
    QCOMPARE(QString::fromStdString(result->text(1, LogCheckResult::Callsign)), QStringLiteral("K1ABC/\u00C4"));
    QCOMPARE(QString::fromStdString(result->text(1, LogCheckResult::Mode)), QStringLiteral("\u20AC12"));
}

void TestLogCheck::csvQuoting()
{
    // A value with a quote or a comma is quoted, with the inner quote doubled. Lines end in CRLF.
    LogFile file("<CALL:5>K1ABC<MODE:4>A\"B,<EOR>");
    const auto result = CheckLog(file.path, sampleRoster());
    std::string csv;
    LogCheckResult::appendCsvHeader(csv);
    result->appendCsv(csv, 0);
    QCOMPARE(QString::fromStdString(csv), QStringLiteral("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n"
                                                         ",,K1ABC,,\"A\"\"B,\",3,\"O'BRIEN, PAT\",1\r\n"));
}

void TestLogCheck::cancelStopsTheRead()
{
    QByteArray log;
    for (int i = 0; i < 30000; ++i)
        log += "<CALL:5>K1ABC<COMMENT:20>....................<EOR>\n";
    LogFile file(log);
    std::atomic<bool> cancel{false};
    LogReadControl control;
    control.cancel = &cancel;
    // The first progress report sets the flag. The reader must then throw LogReadCancelled, and
    // fewer than all the contacts show that it stopped early.
    control.progress = [&](qint64, qint64) { cancel = true; };
    Recorder recorder;
    QVERIFY_THROWS_EXCEPTION(LogReadCancelled, ReadLog(file.path, recorder, control));
    QVERIFY(recorder.contacts.size() < 30000);
}

// The log tests need no GUI, so a core application is enough, unlike the install test, which loads
// images.
QTEST_GUILESS_MAIN(TestLogCheck)
#include "tst_logcheck.moc"
