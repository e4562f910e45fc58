/*
 * Reads the contacts a decoding program reports in its binary UDP datagrams, and builds such
 * datagrams. ReadLoggedContacts checks the magic, a schema of 2 or 3, and one of the two logged
 * types. For an ADIF datagram it hands the text to ReadLogData through a Collect sink. For a
 * QSO-logged datagram it reads the time off, call, grid and transmit frequency, and takes the band
 * from the frequency. Both paths keep only call, band and date. The schema picks the QDataStream
 * version for reading and writing alike.
 */
#include "onair/LoggedContact.h"

#include "logcheck/LogReader.h"
#include "onair/SpotLine.h"
#include "onair/WsjtxMessages.h"

#include <QDataStream>
#include <QIODevice>

namespace {

constexpr quint32 kQsoLogged = 5;
constexpr quint32 kLoggedAdif = 12;

QDataStream::Version streamVersion(quint32 schema)
{
    return schema >= 3 ? QDataStream::Qt_5_4 : QDataStream::Qt_5_2;
}

// A utf8 field; a length past the datagram's end fails before any allocation.
bool readBytes(QDataStream &in, QByteArray &out)
{
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return false;
    out.clear();
    // 0xFFFFFFFF is how QDataStream writes a null QByteArray. It reads as empty, with no bytes
    // after it.
    if (length == 0xFFFFFFFF)
        return true;
    // Example: a length of 1000 with 40 bytes left fails here, before any resize to 1000.
    if (qint64(length) > in.device()->bytesAvailable())
        return false;
    out.resize(qsizetype(length));
    return in.readRawData(out.data(), int(length)) == int(length);
}

void writeBytes(QDataStream &out, const QByteArray &bytes)
{
    // Never writes the null marker: an empty array goes out as length 0.
    out << quint32(bytes.size());
    out.writeRawData(bytes.constData(), int(bytes.size()));
}

// A QDateTime as the protocol carries it: Julian day, milliseconds, the kind
// of time (local, UTC, offset or zone) and what that kind needs. The day is
// all that is kept.
bool readDate(QDataStream &in, std::uint32_t &date)
{
    qint64 julianDay = 0;
    quint32 ms = 0;
    quint8 timeKind = 0;
    in >> julianDay >> ms >> timeKind;
    if (in.status() != QDataStream::Ok)
        return false;
    // Kinds 0 and 1 (local time and UTC) carry nothing more. An offset is read and dropped.
    if (timeKind == 2) { // an offset from UTC
        qint32 offset = 0;
        in >> offset;
    } else if (timeKind == 3) {
        // A time zone id: skipped as the bytes it is.
        QByteArray zone;
        if (!readBytes(in, zone))
            return false;
    } else if (timeKind > 3) {
        // An unknown kind fails, since its trailing fields cannot be skipped.
        return false;
    }
    const QDate day = QDate::fromJulianDay(julianDay);
    // Packed as decimal year, month and day. An invalid day or a year outside 1 to 9999 gives 0
    // rather than failing.
    date = day.isValid() && day.year() > 0 && day.year() <= 9999
               ? std::uint32_t(day.year() * 10000 + day.month() * 100 + day.day())
               : 0;
    // This check also covers the offset or zone read after the first status check.
    return in.status() == QDataStream::Ok;
}

class Collect : public LogSink
{
public:
    explicit Collect(std::vector<LoggedContact> &out) : m_out(out) {}
    void contact(const LogContact &c) override
    {
        m_out.push_back({QString::fromUtf8(c.call.data(), qsizetype(c.call.size())),
                         QString::fromUtf8(c.band.data(), qsizetype(c.band.size())).toLower(), c.date});
    }
    // Records the reader skips add nothing.
    void skipped() override {}

private:
    std::vector<LoggedContact> &m_out;
};

} // namespace

std::vector<LoggedContact> ReadLoggedContacts(QByteArrayView datagram)
{
    // fromRawData does not copy, which holds only because every read of the bytes ends inside this
    // call.
    const QByteArray bytes = QByteArray::fromRawData(datagram.data(), datagram.size());
    QDataStream in(bytes);
    quint32 magic = 0, schema = 0, type = 0;
    in >> magic >> schema >> type;
    // Anything else yields no contacts rather than an error.
    if (in.status() != QDataStream::Ok || magic != WsjtxMessage::kMagic || (schema != 2 && schema != 3)
        || (type != kQsoLogged && type != kLoggedAdif))
        return {};
    // Set only after the header: the three quint32 stream alike in every version, and the schema
    // is needed to choose the version.
    in.setVersion(streamVersion(schema));
    QByteArray id;
    // The sender's id is read only to get past it.
    if (!readBytes(in, id))
        return {};
    std::vector<LoggedContact> out;
    if (type == kLoggedAdif) {
        QByteArray adif;
        if (!readBytes(in, adif))
            return {};
        Collect sink(out);
        // Contacts collected before a throw stay in out.
        try {
            ReadLogData(std::string_view(adif.constData(), std::size_t(adif.size())), QStringLiteral("logged contact"), sink);
        } catch (const ZelmarError &) {
            // A malformed record logs nothing; the ones before it stand.
        }
        return out;
    }
    LoggedContact c;
    QByteArray call, grid;
    quint64 txHz = 0;
    // The grid is read and dropped. Fields after the frequency are not read at all.
    if (!readDate(in, c.date) || !readBytes(in, call) || !readBytes(in, grid))
        return {};
    in >> txHz;
    if (in.status() != QDataStream::Ok)
        return {};
    c.call = QString::fromUtf8(call).trimmed();
    if (c.call.isEmpty())
        return {};
    // Hertz to kilohertz: 14074000 Hz becomes 14074.0 kHz before the band is looked up.
    const std::string_view band = BandOfKhz(double(txHz) / 1000.0);
    c.band = QString::fromUtf8(band.data(), qsizetype(band.size()));
    out.push_back(std::move(c));
    return out;
}

QByteArray WsjtxQsoLoggedDatagram(quint32 schema, const QString &id, const QDateTime &timeOffUtc, const QString &dxCall,
                                  quint64 txHz, const QString &mode)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion(schema));
    out << WsjtxMessage::kMagic << schema << kQsoLogged;
    writeBytes(out, id.toUtf8());
    const QDateTime t = timeOffUtc.toUTC();
    // Kind 1 marks UTC, so a reader expects no extra field after it.
    out << qint64(t.date().toJulianDay()) << quint32(t.time().msecsSinceStartOfDay()) << quint8(1);
    writeBytes(out, dxCall.toUtf8());
    writeBytes(out, QByteArray()); // grid
    out << txHz;
    writeBytes(out, mode.toUtf8());
    for (const char *text : {"-10", "-12", "", "", ""}) // reports, power, comments, name
        writeBytes(out, QByteArray(text));
    // The time on is written equal to the time off.
    out << qint64(t.date().toJulianDay()) << quint32(t.time().msecsSinceStartOfDay()) << quint8(1); // time on
    return bytes;
}

QByteArray WsjtxLoggedAdifDatagram(quint32 schema, const QString &id, const QByteArray &adif)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion(schema));
    out << WsjtxMessage::kMagic << schema << kLoggedAdif;
    writeBytes(out, id.toUtf8());
    writeBytes(out, adif);
    return bytes;
}
