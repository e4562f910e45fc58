#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A colour as the protocol carries it: 16 bits a channel, or invalid (which
// cancels a highlight).
struct WsjtxColor
{
    bool valid = false;
    quint16 alpha = 0xFFFF, red = 0, green = 0, blue = 0;

    static WsjtxColor rgb(int red, int green, int blue)
    {
        // 8 bits to 16: 0xAB becomes 0xABAB.
        return {true, 0xFFFF, quint16(red * 257), quint16(green * 257), quint16(blue * 257)};
    }
    bool operator==(const WsjtxColor &) const = default;
};

// The UDP messages of WSJT-X and the programs that speak its protocol
// (JTDX, MSHV): big-endian QDataStream fields after a magic number, a schema
// and a message type.
struct WsjtxMessage
{
    static constexpr quint32 kMagic = 0xADBCCBDA;
    // The longest texts taken, in bytes: a decoded message, and every other
    // text (id, mode, calls, version, ...). A datagram with a longer one is
    // refused.
    static constexpr quint32 kMaxMessage = 256;
    static constexpr quint32 kMaxText = 48;
    enum Type : quint32 {
        Heartbeat = 0,
        Status = 1,
        Decode = 2,
        Clear = 3,
        Close = 6,
        HighlightCallsign = 13,
    };

    quint32 schema = 0;
    quint32 type = 0;
    QString id; // the sending instance, "WSJT-X" or "WSJT-X - IC7300"

    // Heartbeat
    quint32 maxSchema = 0;
    QString version;
    QString revision;

    // Status
    quint64 dialHz = 0;
    QString mode;
    QString dxCall;
    QString deCall;

    // Decode
    bool isNew = false;
    qint32 timeMs = -1; // since midnight UTC, -1 when not valid
    qint32 snr = 0;
    double deltaTime = 0;
    quint32 deltaHz = 0;
    QString decodeMode; // "~" FT8, "+" FT4, ...
    QString message;
    bool lowConfidence = false;
    bool offAir = false;

    // Highlight Callsign
    QString callsign;
    WsjtxColor background;
    WsjtxColor foreground;
    bool lastPeriodOnly = false;
};

// The message of one datagram, or nothing when it is short, malformed, of
// another magic or of a schema other than 2 and 3, or holds a text longer
// than its bound (kMaxMessage, kMaxText). A type this reader does
// not know comes back with its schema, type and id only; bytes after the
// fields of a known type are ignored.
std::optional<WsjtxMessage> ReadWsjtxDatagram(QByteArrayView datagram);

// Datagrams in the same encoding, for the messages this program sends (the
// highlight) and the ones its demo and tests play.
QByteArray WsjtxHighlightDatagram(quint32 schema, const QString &id, const QString &callsign,
                                  const WsjtxColor &background, const WsjtxColor &foreground, bool lastPeriodOnly = false);
QByteArray WsjtxHeartbeatDatagram(quint32 schema, const QString &id, const QString &version);
QByteArray WsjtxStatusDatagram(quint32 schema, const QString &id, quint64 dialHz, const QString &mode,
                               const QString &deCall);
QByteArray WsjtxDecodeDatagram(quint32 schema, const QString &id, bool isNew, qint32 timeMs, qint32 snr,
                               quint32 deltaHz, const QString &mode, const QString &message);
QByteArray WsjtxIdOnlyDatagram(quint32 schema, quint32 type, const QString &id);
