// One UDP datagram of a decoding program: the reader either refuses it or
// gives a message that, written again, reads back the same; the sender of a
// decoded text is always a callsign-shaped station.
#include "FuzzSupport.h"

#include "roster/BaseCall.h"
#include "onair/DecodeSender.h"
#include "onair/WsjtxMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // A refused datagram gives no message, and there is nothing more to check.
    const std::optional<WsjtxMessage> m = ReadWsjtxDatagram(bytes);
    if (!m)
        return 0;
    fuzz::check(m->schema == 2 || m->schema == 3, "only schemas 2 and 3 are read");
    if (m->type == WsjtxMessage::Decode) {
        // -1 is allowed; otherwise the time must be under 86400000 ms, which is one day.
        fuzz::check(m->timeMs >= -1 && m->timeMs < 86400000, "a decode's time is within a day");
        // The message is written again from its own fields. Afterwards, the message, id, snr,
        // deltaHz and isNew are compared.
        const std::optional<WsjtxMessage> again = ReadWsjtxDatagram(WsjtxDecodeDatagram(
            m->schema, m->id, m->isNew, m->timeMs, m->snr, m->deltaHz, m->decodeMode, m->message));
        fuzz::check(again && again->message == m->message && again->id == m->id && again->snr == m->snr
                        && again->deltaHz == m->deltaHz && again->isNew == m->isNew,
                    "a decode written again reads back the same");
        // An empty sender means the text named none, and nothing more is checked.
        const QString sender = DecodeSender(m->message);
        if (!sender.isEmpty()) {
            fuzz::check(IsCallsignShaped(BaseCall(sender)), "a sender's base call is callsign-shaped");
            fuzz::check(!sender.contains(u'<') && !sender.contains(u' '), "a sender is one word without brackets");
        }
    }
    if (m->type == WsjtxMessage::HighlightCallsign) {
        const std::optional<WsjtxMessage> again = ReadWsjtxDatagram(
            WsjtxHighlightDatagram(m->schema, m->id, m->callsign, m->background, m->foreground, m->lastPeriodOnly));
        // The valid flag of the background must survive the round trip. The colours themselves are
        // compared only when the original background was valid.
        fuzz::check(again && again->callsign == m->callsign && again->background.valid == m->background.valid
                        && (!m->background.valid || again->background == m->background),
                    "a highlight written again reads back the same");
    }
    return 0;
}
