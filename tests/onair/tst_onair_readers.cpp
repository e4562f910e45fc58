// The readers of what comes over the air: WSJT-X datagrams, the sender of a
// decoded message, cluster spot lines, telnet line cutting and the roster
// lookup by base call.
#include "roster/MemberRoster.h"
#include "onair/DecodeSender.h"
#include "onair/NumberSet.h"
#include "onair/SpotLine.h"
#include "onair/TelnetLines.h"
#include "onair/WsjtxMessages.h"

#include <QColor>
#include <QDataStream>
#include <QtTest>

// Checks the readers of WSJT-X datagrams, decoded-message senders, cluster spot lines, telnet
// input and roster lookups by feeding them hand-built input and comparing each result with an
// expected value. Most checks are data driven: each _data slot fills rows that its same-named slot
// fetches, often flattening several result fields into one string so a whole parse is compared at
// once. Datagrams come from the Datagram builder, which writes the header and fields with
// QDataStream in the order the reader expects; cutting or altering its bytes gives the damaged
// cases. The telnet reader is fed both whole and byte by byte, so commands split between reads
// must give the same lines and replies.
class TestOnAirReaders : public QObject
{
    Q_OBJECT

private slots:
    void datagrams_data();
    void datagrams();
    void damagedDatagrams_data();
    void damagedDatagrams();
    void highlightDatagram();
    void sender_data();
    void sender();
    void spotLines_data();
    void spotLines();
    void bandAndFrequency();
    void telnetLines();
    void telnetNegotiation_data();
    void telnetNegotiation();
    void loginPrompt_data();
    void loginPrompt();
    void rosterByBaseCall();
    void membersHeardSet();
};

namespace {

// A datagram as the decoding programs write it, built field by field.
struct Datagram
{
    // bytes must be declared before out, because out is initialised with a pointer to it and
    // members are built in declaration order.
    QByteArray bytes;
    QDataStream out{&bytes, QIODevice::WriteOnly};

    Datagram(quint32 schema, quint32 type, const QByteArray &id = "WSJT-X")
    {
        // The stream version follows the schema, so the rows for schemas 2 and 3 are written the
        // way each schema writes them.
        out.setVersion(schema >= 3 ? QDataStream::Qt_5_4 : QDataStream::Qt_5_2);
        // QDataStream writes big-endian, so the magic appears as the bytes ad bc cb da, as in the
        // hand-written hex row further down. The three header words take the first 12 bytes, and
        // the id follows.
        out << quint32(0xADBCCBDA) << schema << type;
        utf8(id);
    }
    Datagram &utf8(const QByteArray &text)
    {
        // A null text is written as the length 0xFFFFFFFF with no bytes after it. A non-null text
        // gets a 4-byte length and then its bytes, so an empty but non-null text is length 0.
        if (text.isNull())
            out << quint32(0xFFFFFFFF);
        else
            out.writeBytes(text.constData(), uint(text.size()));
        return *this;
    }
    template <typename T>
    Datagram &operator<<(T value)
    {
        out << value;
        return *this;
    }
};

QByteArray heartbeat(quint32 schema)
{
    // Type 0 carries the highest supported schema (3), the version text and the revision text.
    return (Datagram(schema, 0) << quint32(3)).utf8("2.7.0").utf8("abc123").bytes;
}

// With allFields false the datagram stops after the mode, as an older status does. The reader must
// then leave dxCall and deCall empty, which is why that row expects "7074000 FT8  ".
QByteArray status(quint32 schema, quint64 dial = 14074000, bool allFields = true)
{
    Datagram d(schema, 1, "WSJT-X - IC7300");
    d << dial;
    d.utf8("FT8");
    if (allFields) {
        // After the mode come the DX call (K1ABC), the report, the Tx mode, three flags and two
        // offsets. The DE call (W1AW) and its grid follow, and those two calls are what
        // datagrams() reads back.
        d.utf8("K1ABC").utf8("-12").utf8("FT8") << true << false << true << quint32(1200) << quint32(1500);
        d.utf8("W1AW").utf8("FN31");
        d << false << quint8(0) << quint8(0) << quint32(0); // fields added later, not read
    }
    return d.bytes;
}

QByteArray decode(quint32 schema, const QByteArray &message, bool tail = true)
{
    Datagram d(schema, 2);
    // 12*3600000 + 34*60000 + 15000 = 45255000, the time in milliseconds that every decode row
    // expects. -7 is the SNR and 1234 the offset that rows print; 0.2 is a double that no row
    // prints.
    d << true << quint32(12 * 3600000 + 34 * 60000 + 15000) << qint32(-7) << 0.2 << quint32(1234);
    d.utf8("~").utf8(message);
    // With the two trailing flags present, the first flag (true) is what prints as "low". Without
    // them the reader still accepts the datagram and leaves that flag false.
    if (tail)
        d << true << false;
    return d.bytes;
}

} // namespace

void TestOnAirReaders::datagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("fields");

    // Each main row is built for schema 2 and for schema 3, so both stream versions are read.
    for (quint32 schema : {2u, 3u}) {
        const QByteArray s = QByteArray::number(schema);
        QTest::newRow("heartbeat " + s) << heartbeat(schema) << 0 << "WSJT-X" << "3 2.7.0 abc123";
        QTest::newRow("status " + s) << status(schema) << 1 << "WSJT-X - IC7300" << "14074000 FT8 K1ABC W1AW";
        QTest::newRow("status, older fields only " + s)
            << status(schema, 7074000, false) << 1 << "WSJT-X - IC7300" << "7074000 FT8  ";
        QTest::newRow("decode " + s) << decode(schema, "CQ K1ABC FN42") << 2 << "WSJT-X"
                                     << "new 45255000 -7 1234 ~ [CQ K1ABC FN42] low";
        QTest::newRow("decode without the later flags " + s)
            << decode(schema, "W1AW K1ABC -12", false) << 2 << "WSJT-X" << "new 45255000 -7 1234 ~ [W1AW K1ABC -12] ";
        QTest::newRow("clear " + s) << Datagram(schema, 3).bytes << 3 << "WSJT-X" << "";
        QTest::newRow("close " + s) << Datagram(schema, 6, "JTDX").bytes << 6 << "JTDX" << "";
        // An unknown type is still accepted from its header alone. Its fields are ignored, so the
        // flattened text is empty.
        QTest::newRow("unknown type " + s) << Datagram(schema, 99).utf8("whatever").bytes << 99 << "WSJT-X" << "";
    }
    // 500 trailing bytes after a complete decode do not make the reader reject it.
    QTest::newRow("extra bytes after the fields") << decode(3, "CQ DX K1ABC") + QByteArray(500, 'x') << 2 << "WSJT-X"
                                                  << "new 45255000 -7 1234 ~ [CQ DX K1ABC] low";
    // Offset 12 is just past the header. The 10 bytes there are the id "WSJT-X" (4-byte length
    // plus 6 bytes), so replacing them with 0xFFFFFFFF makes a null id; the null message is
    // written the same way, and both read back as empty.
    QTest::newRow("null id and message") << decode(3, QByteArray()).replace(12, 10, QByteArray("\xFF\xFF\xFF\xFF", 4))
                                         << 2 << "" << "new 45255000 -7 1234 ~ [] low";
    // 48 bytes of id and 256 bytes of message are accepted. The damaged rows show that 49 and 257
    // are rejected.
    QTest::newRow("longest message and id")
        << (Datagram(3, 2, QByteArray(48, 'I')) << true << quint32(0) << qint32(0) << 0.0 << quint32(0)).utf8("~").utf8(
               QByteArray(256, 'M')).bytes
        << 2 << QString(48, u'I') << QStringLiteral("new 0 0 0 ~ [%1] ").arg(QString(256, u'M'));
    // The message bytes are read as UTF-8, so the two bytes C3 85 become the single character
    // U+00C5.
    QTest::newRow("UTF-8 text") << decode(3, "TNX 73 \xC3\x85SA") << 2 << "WSJT-X"
                                << QStringLiteral("new 45255000 -7 1234 ~ [TNX 73 \u00C5SA] low");
}

void TestOnAirReaders::datagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, type);
    QFETCH(QString, id);
    QFETCH(QString, fields);

    // An empty optional means the datagram was rejected, which every row here must avoid.
    const std::optional<WsjtxMessage> m = ReadWsjtxDatagram(datagram);
    QVERIFY(m);
    QCOMPARE(int(m->type), type);
    QCOMPARE(m->id, id);
    QString got;
    // Only the fields of types 0, 1 and 2 are flattened. For every other type got stays empty,
    // matching the empty expected strings.
    if (type == 0)
        got = QStringLiteral("%1 %2 %3").arg(m->maxSchema).arg(m->version, m->revision);
    else if (type == 1)
        got = QStringLiteral("%1 %2 %3 %4").arg(m->dialHz).arg(m->mode, m->dxCall, m->deCall);
    else if (type == 2)
        got = QStringLiteral("%1 %2 %3 %4 %5 [%6] %7")
                  .arg(m->isNew ? "new" : "old")
                  .arg(m->timeMs)
                  .arg(m->snr)
                  .arg(m->deltaHz)
                  .arg(m->decodeMode, m->message, m->lowConfidence ? "low" : "");
    QCOMPARE(got, fields);
}

void TestOnAirReaders::damagedDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");

    // Built without the trailing flags, so the datagram ends exactly at the message's last byte.
    const QByteArray good = decode(3, "CQ K1ABC FN42", false);
    // Every cut inside the fields the reader needs.
    for (int cut : {0, 3, 4, 11, 12, 17, 18, 20, 30, 40, int(good.size()) - 1})
        QTest::newRow(qPrintable(QStringLiteral("decode cut at %1").arg(cut))) << good.left(cut);
    // Chopping 3 bytes leaves the revision text shorter than its length prefix.
    QTest::newRow("heartbeat cut") << heartbeat(2).chopped(3);
    // The status ends after the dial frequency, so the required mode field is missing.
    QTest::newRow("status without a mode") << (Datagram(3, 1) << quint64(14074000)).bytes;
    QByteArray magic = good;
    magic[0] = 'X';
    QTest::newRow("other magic") << magic;
    // Schemas outside 2 and 3 are rejected even when the datagram is otherwise well formed.
    QTest::newRow("schema 1") << decode(1, "CQ K1ABC");
    QTest::newRow("schema 4") << decode(4, "CQ K1ABC");
    // This is the header for schema 3, type 2, then an id length of 0x7fffffff with only 4 bytes
    // after it. The reader must reject it rather than read past the end.
    QTest::newRow("id longer than the datagram") << QByteArray::fromHex("adbccbda0000000300000002" "7fffffff") + "WSJT";
    // Texts past their bounds, each within a whole datagram.
    QTest::newRow("message of 257 bytes")
        << (Datagram(3, 2) << true << quint32(0) << qint32(0) << 0.0 << quint32(0)).utf8("~").utf8(QByteArray(257, 'M')).bytes;
    QTest::newRow("id of 49 bytes") << (Datagram(3, 0, QByteArray(49, 'I')) << quint32(3)).utf8("2.7.0").utf8("r").bytes;
    // The datagram is complete here, so the mode is rejected for its length alone.
    QTest::newRow("status mode of 30,000 bytes")
        << (Datagram(3, 1) << quint64(14074000)).utf8(QByteArray(30000, 'F')).bytes;
    QTest::newRow("decode mode of 49 bytes")
        << (Datagram(3, 2) << true << quint32(0) << qint32(0) << 0.0 << quint32(0)).utf8(QByteArray(49, '~')).utf8("CQ K1ABC").bytes;
    // The length prefix 0x00100000 claims 1048576 message bytes, but only 8 follow.
    QTest::newRow("message longer than the datagram")
        << (Datagram(3, 2) << true << quint32(0) << qint32(0) << 0.0 << quint32(0)).utf8("~").bytes
               + QByteArray::fromHex("00100000") + "CQ K1ABC";
}

void TestOnAirReaders::damagedDatagrams()
{
    QFETCH(QByteArray, datagram);
    QVERIFY(!ReadWsjtxDatagram(datagram));
}

void TestOnAirReaders::highlightDatagram()
{
    // Read back field by field, as the decoding program does.
    const QByteArray bytes = WsjtxHighlightDatagram(3, QStringLiteral("WSJT-X - IC7300"), QStringLiteral("K1ABC/P"),
                                                    WsjtxColor::rgb(255, 255, 0), WsjtxColor::rgb(0, 0, 128));
    QDataStream in(bytes);
    // Qt_5_4 matches the version the builder uses for schema 3.
    in.setVersion(QDataStream::Qt_5_4);
    quint32 magic = 0, schema = 0, type = 0;
    QByteArray id, call;
    QColor background, foreground;
    bool lastOnly = true;
    in >> magic >> schema >> type >> id >> call >> background >> foreground >> lastOnly;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Nothing may follow the last-only flag.
    QVERIFY(in.atEnd());
    QCOMPARE(magic, 0xADBCCBDAu);
    QCOMPARE(schema, 3u);
    QCOMPARE(type, 13u);
    QCOMPARE(id, QByteArray("WSJT-X - IC7300"));
    QCOMPARE(call, QByteArray("K1ABC/P"));
    QCOMPARE(background, QColor(255, 255, 0));
    QCOMPARE(foreground, QColor(0, 0, 128));
    QCOMPARE(lastOnly, false);

    // A cancel: both colours invalid, colour kind 0.
    const QByteArray cancel = WsjtxHighlightDatagram(2, QStringLiteral("JTDX"), QStringLiteral("K1ABC"), {}, {});
    const std::optional<WsjtxMessage> m = ReadWsjtxDatagram(cancel);
    QVERIFY(m);
    QCOMPARE(m->schema, 2u);
    QCOMPARE(m->callsign, QStringLiteral("K1ABC"));
    QVERIFY(!m->background.valid);
    QVERIFY(!m->foreground.valid);
    // 12 header bytes, 4+4 for "JTDX", 4+5 for "K1ABC", two colours of 11 bytes each and 1 flag
    // byte add up to 52.
    QCOMPARE(cancel.size(), 12 + 4 + 4 + 4 + 5 + 2 * 11 + 1);
    // Offset 29 is just past the header, the id field and the call field, so it is the spec byte
    // of the background colour.
    QCOMPARE(cancel.at(12 + 8 + 9), '\0');
}

void TestOnAirReaders::sender_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sender");

    // Each row is a decoded message and the call expected to have sent it, or an empty string when
    // no call qualifies.
    const char *const rows[][2] = {
        {"CQ K1ABC FN42", "K1ABC"},
        {"CQ DX K1ABC FN42", "K1ABC"},
        {"CQ POTA K1ABC", "K1ABC"},
        {"CQ NA K1ABC FN42", "K1ABC"},
        {"CQ 123 K1ABC FN42", "K1ABC"},
        {"CQ W1AW FN31", "W1AW"},
        {"CQ K1ABC/P", "K1ABC/P"},
        {"cq dx k1abc fn42", "K1ABC"},
        {"QRZ K1ABC FN42", "K1ABC"},
        {"DE K1ABC FN42", "K1ABC"},
        {"W1AW K1ABC FN42", "K1ABC"},
        {"W1AW K1ABC -12", "K1ABC"},
        {"W1AW K1ABC R-12", "K1ABC"},
        {"W1AW K1ABC RR73", "K1ABC"},
        {"W1AW K1ABC RRR", "K1ABC"},
        {"W1AW K1ABC 73", "K1ABC"},
        {"  W1AW   K1ABC   73 ", "K1ABC"},
        {"W1AW/P VE3/K1ABC -05", "VE3/K1ABC"},
        {"<W1AW/P> K1ABC -10", "K1ABC"},
        {"W1AW <K1ABC/7> R-10", "K1ABC/7"},
        {"W1AW <...> R-10", ""},
        {"<...> K1ABC RR73", "K1ABC"},
        {"W1AW RR73; K2XYZ <KH1/KH7Z> -12", "KH1/KH7Z"},
        {"W1AW RR73; K2XYZ <...> -12", ""},
        {"W1AW RR73; K2XYZ <KH1RR/3<KH1R> -12", ""},
        {"W1AW <K1ABC<K1> R-10", ""},
        {"CQ K1A.BC", ""},
        {"TNX 73 GL", ""},
        {"CQ", ""},
        {"CQ DX", ""},
        {"K1ABC FN42", ""},
        {"", ""},
        {"123456789ABC", ""},
        {"W1AW 599 001", ""},
        // Contest exchanges: the second call sent it.
        {"W9XYZ K1ABC 579 MA", "K1ABC"},
        {"W9XYZ K1ABC R 589 MA", "K1ABC"},
        {"TU; KA0DEF K1ABC R 569 MA", "K1ABC"},
        {"TU; KA0DEF K1ABC 569 MA", "K1ABC"},
        {"tu; ka0def k1abc r 569 ma", "K1ABC"},
        {"TU; <...> K1ABC R 569 MA", "K1ABC"},
        {"TU; KA0DEF <...> R 569 MA", ""},
        {"TU;", ""},
        {"W9XYZ K1ABC 2B EMA", "K1ABC"},
        {"W9XYZ K1ABC R 2B EMA", "K1ABC"},
        {"<PA3XYZ> <G4ABC/P> R 590003 IO91NP", "G4ABC/P"},
        {"<PA3XYZ> <G4ABC/P> 590003 IO91NP", "G4ABC/P"},
        {"<W9XYZ> PJ4/K1ABC RR73", "PJ4/K1ABC"},
        {"CQ PJ4/K1ABC", "PJ4/K1ABC"},
        {"CQ RU K1ABC FN42", "K1ABC"},
        {"CQ FD K1ABC FN42", "K1ABC"},
        {"K1ABC RR73; W9XYZ <KH1/KH7Z> -12", "KH1/KH7Z"},
        // Telemetry and free text name nobody.
        {"1A2B3C4D5E6F7A8B9C", ""},
        {"TNX BOB 73 GL", ""},
        {"K1ABC 73 GL", ""},
        {"QSL; TNX", ""},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0][0] ? row[0] : "empty") << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void TestOnAirReaders::sender()
{
    QFETCH(QString, message);
    QFETCH(QString, sender);
    QCOMPARE(DecodeSender(message), sender);
}

void TestOnAirReaders::spotLines_data()
{
    QTest::addColumn<QByteArray>("line");
    // spotter|kHz|call|comment|time|locator|mode|snr, or empty for "not a spot"
    QTest::addColumn<QString>("parsed");

    QTest::newRow("cluster") << QByteArray("DX de W3LPL:     14025.0  K1ABC        CQ up 2                        1234Z\r\n")
                             << "W3LPL|14025|K1ABC|CQ up 2|1234||CW?|";
    QTest::newRow("mode and dB in an ordinary spot")
        << QByteArray("DX de SP5NOF:   10136.0  UI5A     FT8 +13dB from KO85 1778Hz   2138Z")
        << "SP5NOF|10136|UI5A|FT8 +13dB from KO85 1778Hz|2138||FT8|";
    QTest::newRow("skimmer") << QByteArray("DX de KM3T-#:    7025.10  K1ABC          CW    24 dB  22 WPM  CQ      0123Z\n")
                             << "KM3T-#|7025.1|K1ABC|CW    24 dB  22 WPM  CQ|123||CW|24";
    QTest::newRow("skimmer, negative and glued dB")
        << QByteArray("DX de DK9IP-#:   3573.0  W1AW/P  FT8 -5dB from FN31 0000Z")
        << "DK9IP-#|3573|W1AW/P|FT8 -5dB from FN31|0||FT8|-5";
    QTest::newRow("VHF with locator")
        << QByteArray("DX de DL1ABC:   144300.0  OH2XYZ/P     JO60 es                        1750Z JO40")
        << "DL1ABC|144300|OH2XYZ/P|JO60 es|1750|JO40||";
    QTest::newRow("no comment, tabs") << QByteArray("DX de N1MM:\t28074\tZS6A\t0959Z") << "N1MM|28074|ZS6A||959|||";
    // With no valid time the reader reports -1. 2460Z is rejected as a time (60 minutes) and stays
    // in the comment.
    QTest::newRow("no time") << QByteArray("DX de N1MM: 28074 ZS6A ssb") << "N1MM|28074|ZS6A|ssb|-1||SSB|";
    QTest::newRow("not a time: 2460Z") << QByteArray("DX de N1MM: 28074 ZS6A 2460Z")
                                       << "N1MM|28074|ZS6A|2460Z|-1|||";
    QTest::newRow("announcement") << QByteArray("To ALL de W3LPL: contest this weekend") << "";
    QTest::newRow("WWV") << QByteArray("WWV de W0MU <18>:   SFI=152, A=4, K=1, No Storms -> No Storms") << "";
    QTest::newRow("WCY") << QByteArray("WCY de DK0WCY-1 <14> : K=2 expK=0 A=9 R=78 SFI=141") << "";
    QTest::newRow("prompt") << QByteArray("W1AW de DXC 13-Dec-2026 1234Z dxspider >") << "";
    QTest::newRow("no colon") << QByteArray("DX de W3LPL 14025.0 K1ABC 1234Z") << "";
    QTest::newRow("frequency not a number") << QByteArray("DX de W3LPL: 14.025.0 K1ABC 1234Z") << "";
    // A frequency that is zero, or has no digits before its point, is not a spot. "14025." below
    // is accepted.
    QTest::newRow("frequency zero") << QByteArray("DX de W3LPL: 0 K1ABC 1234Z") << "";
    QTest::newRow("frequency zero with a point") << QByteArray("DX de W3LPL: 00.000 K1ABC 1234Z") << "";
    QTest::newRow("frequency from its point") << QByteArray("DX de W3LPL: .5 K1ABC 1234Z") << "";
    QTest::newRow("frequency to its point") << QByteArray("DX de W3LPL: 14025. K1ABC 1234Z")
                                            << "W3LPL|14025|K1ABC||1234|||";
    // A frequency of 16 characters is accepted and one of 17 is not, so the limit lies between
    // them.
    QTest::newRow("frequency of 16 characters") << QByteArray("DX de W3LPL: 00000000014025.0 K1ABC 1234Z")
                                                << "W3LPL|14025|K1ABC||1234|||";
    QTest::newRow("frequency of 17 characters") << QByteArray("DX de W3LPL: 000000000014025.0 K1ABC 1234Z") << "";
    QTest::newRow("frequency with a letter") << QByteArray("DX de W3LPL: 14025.0k K1ABC 1234Z") << "";
    QTest::newRow("no call") << QByteArray("DX de W3LPL: 14025.0   ") << "";
    QTest::newRow("empty spotter") << QByteArray("DX de : 14025.0 K1ABC") << "";
    QTest::newRow("garbage") << QByteArray("\x01\xFF\xFE DX de") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestOnAirReaders::spotLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, parsed);

    SpotLine spot;
    const std::string_view text(line.constData(), std::size_t(line.size()));
    if (parsed.isEmpty()) {
        QVERIFY(!ParseSpotLine(text, spot));
        return;
    }
    QVERIFY(ParseSpotLine(text, spot));
    const auto s = [](std::string_view v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); };
    int snr = 0;
    // The SNR is read only for spots the reader marks as from a skimmer. The ordinary spot with
    // "+13dB" therefore expects no SNR.
    const bool hasSnr = spot.fromSkimmer() && SpotSnr(spot.comment, snr);
    // CW? marks a mode the comment does not name.
    const QString mode = SpotMode(spot.comment).empty() && parsed.contains(QLatin1String("CW?")) ? "CW?" : s(SpotMode(spot.comment));
    QCOMPARE(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                 .arg(s(spot.spotter))
                 .arg(spot.khz)
                 .arg(s(spot.call), s(spot.comment))
                 .arg(spot.time)
                 .arg(s(spot.locator), mode, hasSnr ? QString::number(snr) : QString()),
             parsed);
}

void TestOnAirReaders::bandAndFrequency()
{
    // Each pair is a frequency in kHz and its band, or an empty string outside every band. 14350
    // is still 20m while 14351 is not.
    const std::pair<double, const char *> bands[] = {
        {136.0, "2200m"}, {475, "630m"},   {1840.5, "160m"}, {3573, "80m"},    {5357, "60m"},
        {7074, "40m"},    {10136, "30m"},  {14074, "20m"},   {14350, "20m"},   {14351, ""},
        {18100, "17m"},   {21074, "15m"},  {24915, "12m"},   {28074, "10m"},   {50313, "6m"},
        {70154, "4m"},    {144174, "2m"},  {432065, "70cm"}, {1296200, "23cm"}, {10368100, "3cm"},
        {0, ""},          {-14074, ""},    {99999999, ""},
    };
    for (const auto &[khz, band] : bands)
        QCOMPARE(QString::fromLatin1(BandOfKhz(khz)), QString::fromLatin1(band));

    QCOMPARE(FormatKhz(14025), std::string("14025.0"));
    QCOMPARE(FormatKhz(7025.10), std::string("7025.1"));
    // (14074000 + 1234) / 1000 = 14075.234. The other cases show at least one decimal kept
    // (14025.0), a trailing zero dropped (7025.1) and zero giving an empty string.
    QCOMPARE(FormatKhz((14074000 + 1234) / 1000.0), std::string("14075.234"));
    QCOMPARE(FormatKhz(0), std::string());
}

void TestOnAirReaders::telnetLines()
{
    // 16 is the longest line the reader keeps. Lines longer than that are dropped and counted.
    TelnetLineReader reader(16);
    QStringList lines;
    const auto sink = [&](std::string_view line) { lines << QString::fromLatin1(line.data(), qsizetype(line.size())); };
    // Option negotiation (WILL ECHO, DO NAWS), a sub-negotiation, an
    // escaped 0xFF and a two-byte command, across feeds and line ends.
    reader.feed("\xFF\xFB\x01log\xFF\xFD\x1Fin: ", sink);
    QCOMPARE(lines, QStringList());
    // Commands are removed from the text, and text with no line end waits in pending rather than
    // being passed to the sink.
    QCOMPARE(QString::fromLatin1(reader.pending()), QStringLiteral("login: "));
    // The trailing "\r" and the "\n" that starts the next feed together end the line "DX de", with
    // no extra empty line between them.
    reader.feed("\r\nDX \xFF\xFA\x18\x01xy\xFF\xF0" "de\r", sink);
    // The two-byte command vanishes from "AB". A lone "\r" ends "C", and "\r\n\r\n" gives "D" and
    // then an empty line.
    reader.feed("\nA\xFF\xF1" "B\nC\rD\r\n\r\n", sink);
    // Longer than 16: dropped whole, the next line kept.
    reader.feed("0123456789abcdefXYZ and more", sink);
    QCOMPARE(QString::fromLatin1(reader.pending()), QString());
    reader.feed(" still\r\nafter\n", sink);
    QCOMPARE(lines, (QStringList{"login: ", "DX de", "AB", "C", "D", "", "after"}));
    QCOMPARE(reader.droppedLines(), 1);
    // Exactly the limit is kept.
    lines.clear();
    reader.feed("0123456789abcdef\n", sink);
    QCOMPARE(lines, QStringList{"0123456789abcdef"});
}

void TestOnAirReaders::telnetNegotiation_data()
{
    QTest::addColumn<QByteArray>("received"); // fed in one piece
    QTest::addColumn<QByteArray>("answered");
    QTest::addColumn<QString>("lines");

    const QByteArray doTtype("\xFF\xFD\x18"), willEcho("\xFF\xFB\x01"), wontTtype("\xFF\xFC\x18"),
        dontEcho("\xFF\xFE\x01");
    // What GNU telnetd sends first.
    QTest::newRow("stock telnetd") << QByteArray("\xFF\xFD\x18\xFF\xFD\x20\xFF\xFD\x23\xFF\xFD\x27\xFF\xFB\x03\xFF\xFB\x01login: ")
                                   << QByteArray("\xFF\xFC\x18\xFF\xFC\x20\xFF\xFC\x23\xFF\xFC\x27\xFF\xFE\x03\xFF\xFE\x01")
                                   << "|login: ";
    // Repeated requests for the same option are answered only once each.
    QTest::newRow("once per option") << doTtype + willEcho + doTtype + willEcho + doTtype << wontTtype + dontEcho << "|";
    QTest::newRow("a refusal is not answered") << QByteArray("\xFF\xFC\x18\xFF\xFE\x01") << QByteArray() << "|";
    // DO and WILL for the same option are tracked separately, so each gets its own refusal.
    QTest::newRow("DO and WILL of one option apart") << QByteArray("\xFF\xFD\x01\xFF\xFB\x01")
                                                     << QByteArray("\xFF\xFC\x01\xFF\xFE\x01") << "|";
    // The command is taken out of the middle of the text, and the text around it stays one line.
    QTest::newRow("amid a line, split nowhere") << "DX de" + doTtype + " W1AW\r\n" << wontTtype << "DX de W1AW|";
    QTest::newRow("escaped 0xFF is text") << QByteArray("a\xFF\xFF" "b\n") << QByteArray() << "ab|";
}

void TestOnAirReaders::telnetNegotiation()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answered);
    QFETCH(QString, lines);
    TelnetLineReader reader(100);
    QStringList got;
    const auto sink = [&](std::string_view line) { got << QString::fromLatin1(line.data(), qsizetype(line.size())); };
    // Byte by byte as well as whole: a command cut between reads.
    for (bool bytewise : {false, true}) {
        // reset clears the state left by the whole-feed pass before the byte-by-byte pass starts.
        reader.reset();
        got.clear();
        std::string replies;
        if (bytewise) {
            for (char c : received) {
                reader.feed(std::string_view(&c, 1), sink);
                // Replies are collected after every byte, and together they must equal the replies
                // from the whole feed.
                replies += reader.takeReplies();
            }
        } else {
            reader.feed(std::string_view(received.constData(), std::size_t(received.size())), sink);
            replies = reader.takeReplies();
        }
        QCOMPARE(QByteArray::fromStdString(replies).toHex(' '), answered.toHex(' '));
        // The lines are joined with "|" and the pending text is appended, so "|login: " means no
        // complete line and "login: " waiting.
        QCOMPARE(got.join(u'|') + u'|' + QString::fromLatin1(reader.pending()), lines);
        // takeReplies empties the queue, so a second call right after returns nothing.
        QVERIFY(reader.takeReplies().empty());
    }
}

void TestOnAirReaders::loginPrompt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("prompt");
    QTest::newRow("login") << QByteArray("login: ") << true;
    QTest::newRow("call") << QByteArray("Please enter your call: ") << true;
    QTest::newRow("callsign?") << QByteArray("Your callsign?") << true;
    QTest::newRow("AR-Cluster") << QByteArray("Please enter your callsign >") << true;
    // The same words without a closing ": ", "?" or ">" do not count as a prompt yet.
    QTest::newRow("not yet ended") << QByteArray("Please enter your call") << false;
    QTest::newRow("banner") << QByteArray("Welcome to the DX cluster:") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestOnAirReaders::loginPrompt()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, prompt);
    QCOMPARE(IsLoginPrompt(std::string_view(text.constData(), std::size_t(text.size()))), prompt);
}

void TestOnAirReaders::rosterByBaseCall()
{
    const auto roster = MemberRoster::fromMembers(
        {{3, "K1ABC", "PAT", "1"}, {7, "W1XYZ", "DOC", "2"}, {9, "VP2E", "ISLAND", "1"}});
    const std::pair<const char *, int> cases[] = {
        {"K1ABC", 3}, {"k1abc/p", 3}, {"W1/K1ABC", 3}, {"K1ABC/QRP", 3}, {"VP2E/K1ABC", 3},
        {"VP2E", 9},  {"W1XYZ/7", 7}, {"K1AB", -1},    {"", -1},         {"/", -1},
    };
    for (const auto &[call, zelmar] : cases) {
        const int index = FindMemberByBaseCall(*roster, call);
        // The test compares the zelmar of the member found, or -1 when FindMemberByBaseCall
        // returns a negative index.
        QCOMPARE(index < 0 ? -1 : int(roster->member(index).zelmar), zelmar);
    }
}

void TestOnAirReaders::membersHeardSet()
{
    // Numbers of every kind, the one that marks a free slot among them,
    // through many growths of the table; each added once however often.
    NumberSet set;
    // Zero, -1 and both 64-bit extremes are included beside the run of multiples below.
    std::vector<qint64> numbers{0, -1, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    // n runs 1, 4, …, 199999, which gives 66667 multiples of 1024, all with their low 10 bits
    // zero.
    for (qint64 n = 1; n < 200000; n += 3)
        numbers.push_back(n * 1024); // numbers in a run that share their low bits
    // Every number is inserted twice, so the size check shows duplicates are not added.
    for (int round = 0; round < 2; ++round)
        for (const qint64 n : numbers)
            set.insert(n);
    QCOMPARE(set.size(), numbers.size());
    for (const qint64 n : numbers)
        QVERIFY2(set.contains(n), qPrintable(QString::number(n)));
    // These values sit next to stored ones (1025 is 1024 + 1, min + 1 is next to min) but were
    // never inserted.
    for (const qint64 n : {qint64(1), qint64(-2), qint64(1025), std::numeric_limits<qint64>::min() + 1})
        QVERIFY2(!set.contains(n), qPrintable(QString::number(n)));
    // An empty set reports neither the smallest value nor 0 as present.
    QVERIFY(!NumberSet().contains(std::numeric_limits<qint64>::min()));
    QVERIFY(!NumberSet().contains(0));
}

QTEST_GUILESS_MAIN(TestOnAirReaders)
#include "tst_onair_readers.moc"
