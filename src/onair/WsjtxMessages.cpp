#include "onair/WsjtxMessages.h"

#include <QDataStream>
#include <QIODevice>

namespace {

QDataStream::Version streamVersion(quint32 schema)
{
    return schema >= 3 ? QDataStream::Qt_5_4 : QDataStream::Qt_5_2;
}

// A utf8 field: a length, then that many bytes; 0xFFFFFFFF is a null text.
// A text longer than maxBytes is refused with its datagram: the programs'
// own texts are short, and what is kept from a datagram must stay small
// whatever is sent.
bool readUtf8(QDataStream &in, QString &out, quint32 maxBytes = WsjtxMessage::kMaxText)
{
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return false;
    if (length == 0xFFFFFFFF) {
        out = QString();
        return true;
    }
    // A length past the datagram's end is refused before anything is
    // allocated for it (the stream would take up to a megabyte at a time).
    if (length > maxBytes || qint64(length) > in.device()->bytesAvailable()) {
        in.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    if (in.readRawData(bytes.data(), int(length)) != int(length))
        return false;
    out = QString::fromUtf8(bytes);
    return true;
}

template <typename T>
bool readValue(QDataStream &in, T &out)
{
    in >> out;
    return in.status() == QDataStream::Ok;
}

bool readColor(QDataStream &in, WsjtxColor &out)
{
    qint8 colorKind = 0;
    quint16 pad = 0;
    in >> colorKind >> out.alpha >> out.red >> out.green >> out.blue >> pad;
    out.valid = colorKind != 0;
    return in.status() == QDataStream::Ok;
}

void writeUtf8(QDataStream &out, const QString &text)
{
    // A null QByteArray goes out as 0xFFFFFFFF, the protocol's null text.
    out << (text.isNull() ? QByteArray() : text.toUtf8());
}

void writeColor(QDataStream &out, const WsjtxColor &color)
{
    // Colour kind 1 is RGB, 0 an invalid colour.
    if (!color.valid)
        out << qint8(0) << quint16(0) << quint16(0) << quint16(0) << quint16(0) << quint16(0);
    else
        out << qint8(1) << color.alpha << color.red << color.green << color.blue << quint16(0);
}

struct Writer
{
    QByteArray bytes;
    QDataStream out;

    Writer(quint32 schema, quint32 type, const QString &id) : out(&bytes, QIODevice::WriteOnly)
    {
        out.setVersion(streamVersion(schema));
        out << WsjtxMessage::kMagic << schema << type;
        writeUtf8(out, id);
    }
};

bool readHeartbeat(QDataStream &in, WsjtxMessage &m)
{
    return readValue(in, m.maxSchema) && readUtf8(in, m.version) && readUtf8(in, m.revision);
}

bool readStatus(QDataStream &in, WsjtxMessage &m)
{
    if (!readValue(in, m.dialHz) || !readUtf8(in, m.mode))
        return false;
    // The rest is read as far as it goes: older programs send fewer fields,
    // and only the frequency and mode are needed.
    QString report, txMode;
    bool txEnabled = false, transmitting = false, decoding = false;
    quint32 rxDf = 0, txDf = 0;
    if (readUtf8(in, m.dxCall) && readUtf8(in, report) && readUtf8(in, txMode) && readValue(in, txEnabled)
        && readValue(in, transmitting) && readValue(in, decoding) && readValue(in, rxDf) && readValue(in, txDf))
        readUtf8(in, m.deCall);
    return true;
}

bool readDecode(QDataStream &in, WsjtxMessage &m)
{
    quint32 time = 0;
    if (!readValue(in, m.isNew) || !readValue(in, time) || !readValue(in, m.snr) || !readValue(in, m.deltaTime)
        || !readValue(in, m.deltaHz) || !readUtf8(in, m.decodeMode) || !readUtf8(in, m.message, WsjtxMessage::kMaxMessage))
        return false;
    m.timeMs = time < 86400000u ? qint32(time) : -1;
    // Added in later versions of the protocol.
    if (readValue(in, m.lowConfidence))
        readValue(in, m.offAir);
    return true;
}

bool readHighlight(QDataStream &in, WsjtxMessage &m)
{
    if (!readUtf8(in, m.callsign) || !readColor(in, m.background) || !readColor(in, m.foreground))
        return false;
    readValue(in, m.lastPeriodOnly);
    return true;
}

} // namespace

std::optional<WsjtxMessage> ReadWsjtxDatagram(QByteArrayView datagram)
{
    const QByteArray bytes = QByteArray::fromRawData(datagram.data(), datagram.size());
    QDataStream in(bytes);
    quint32 magic = 0;
    WsjtxMessage m;
    in >> magic >> m.schema >> m.type;
    if (in.status() != QDataStream::Ok || magic != WsjtxMessage::kMagic || (m.schema != 2 && m.schema != 3))
        return std::nullopt;
    in.setVersion(streamVersion(m.schema));
    if (!readUtf8(in, m.id))
        return std::nullopt;
    bool ok = true;
    switch (m.type) {
    case WsjtxMessage::Heartbeat:
        ok = readHeartbeat(in, m);
        break;
    case WsjtxMessage::Status:
        ok = readStatus(in, m);
        break;
    case WsjtxMessage::Decode:
        ok = readDecode(in, m);
        break;
    case WsjtxMessage::HighlightCallsign:
        ok = readHighlight(in, m);
        break;
    default:
        // Clear, Close and the types not read here carry nothing more we use.
        break;
    }
    if (!ok)
        return std::nullopt;
    return m;
}

QByteArray WsjtxHighlightDatagram(quint32 schema, const QString &id, const QString &callsign, const WsjtxColor &background,
                                  const WsjtxColor &foreground, bool lastPeriodOnly)
{
    Writer w(schema, WsjtxMessage::HighlightCallsign, id);
    writeUtf8(w.out, callsign);
    writeColor(w.out, background);
    writeColor(w.out, foreground);
    w.out << lastPeriodOnly;
    return w.bytes;
}

QByteArray WsjtxHeartbeatDatagram(quint32 schema, const QString &id, const QString &version)
{
    Writer w(schema, WsjtxMessage::Heartbeat, id);
    w.out << quint32(3);
    writeUtf8(w.out, version);
    writeUtf8(w.out, QString());
    return w.bytes;
}

QByteArray WsjtxStatusDatagram(quint32 schema, const QString &id, quint64 dialHz, const QString &mode,
                               const QString &deCall)
{
    Writer w(schema, WsjtxMessage::Status, id);
    w.out << dialHz;
    writeUtf8(w.out, mode);
    writeUtf8(w.out, QString()); // DX call
    writeUtf8(w.out, QString()); // report
    writeUtf8(w.out, mode);      // Tx mode
    w.out << false << false << true << quint32(1500) << quint32(1500);
    writeUtf8(w.out, deCall);
    writeUtf8(w.out, QString()); // DE grid
    return w.bytes;
}

QByteArray WsjtxDecodeDatagram(quint32 schema, const QString &id, bool isNew, qint32 timeMs, qint32 snr,
                               quint32 deltaHz, const QString &mode, const QString &message)
{
    Writer w(schema, WsjtxMessage::Decode, id);
    w.out << isNew << quint32(timeMs) << snr << 0.1 << deltaHz;
    writeUtf8(w.out, mode);
    writeUtf8(w.out, message);
    w.out << false << false;
    return w.bytes;
}

QByteArray WsjtxIdOnlyDatagram(quint32 schema, quint32 type, const QString &id)
{
    return Writer(schema, type, id).bytes;
}
