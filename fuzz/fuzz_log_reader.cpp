// The ADIF and Cabrillo readers over any bytes: from memory, from a file and
// from a device that gives a few bytes a read, they must tell the same
// contacts, skips and errors, and an error's offset must lie in the input.
#include "FuzzSupport.h"

#include "logcheck/LogReader.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Every event of a read as text, so that two reads compare whole.
struct Trace : LogSink
{
    // One line per contact and one "skipped" line per skipped record, in order, so two reads match
    // only with the same events in the same order.
    std::string events;
    void contact(const LogContact &c) override
    {
        // Each of call, band and mode must be empty or begin and end with a byte above space. The
        // cast makes bytes from 0x80 up count as non-blank rather than as negative chars.
        for (const std::string_view text : {c.call, c.band, c.mode}) {
            fuzz::check(text.empty() || (std::uint8_t(text.front()) > ' ' && std::uint8_t(text.back()) > ' '),
                        "values come trimmed");
        }
        fuzz::check(!c.call.empty(), "a contact has a callsign");
        // Only an upper bound is checked: no more than eight digits.
        fuzz::check(c.date <= 99999999, "a date has eight digits");
        // -1 is let through next to 0 to 9999.
        fuzz::check(c.time >= -1 && c.time <= 9999, "a time has four digits");
        // Fields are joined with '|' and the line ends in a newline, so a value moved between
        // fields changes the text.
        events.append(c.call).append("|").append(c.band).append("|").append(c.mode);
        events.append("|").append(std::to_string(c.date)).append("|").append(std::to_string(c.time)).append("\n");
    }
    void skipped() override { events.append("skipped\n"); }
};

struct Outcome
{
    std::string events;
    // format keeps -1 whenever either exception is caught, because the assignment from the read
    // never happens.
    int format = -1; // -1: an error
    QString error;
    qint64 offset = -1;
    qint64 record = -1;
    bool operator==(const Outcome &) const = default;
};

// Hands out at most m_step bytes per read and claims to be sequential, so the reader must handle
// short reads and cannot seek.
class TrickleDevice : public QIODevice
{
public:
    // Opened Unbuffered so that QIODevice passes each read straight to readData instead of
    // gathering bytes in its own buffer.
    TrickleDevice(const QByteArray &bytes, qint64 step) : m_bytes(bytes), m_step(step) { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // The smallest of the caller's room, the step and what is left. For 20 bytes with step 8
        // the reads give 8, 8, 4 and then 0, which marks the end.
        const qint64 n = std::min({max, m_step, qint64(m_bytes.size()) - m_at});
        std::memcpy(data, m_bytes.constData() + m_at, std::size_t(n));
        m_at += n;
        return n;
    }
    // Read-only: any write fails.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_step;
    qint64 m_at = 0;
};

// Runs one way of reading with a fresh Trace. Only a LogError carries an offset and a record
// number, so after a NotALogError both stay -1.
template<typename Read>
Outcome read(qint64 size, Read &&readLog)
{
    Outcome outcome;
    Trace trace;
    try {
        outcome.format = int(readLog(trace));
    } catch (const LogError &e) {
        outcome.error = e.message();
        outcome.offset = e.offset();
        outcome.record = e.record();
        // The offset must fall in [0, size), so an empty input can never end in a LogError without
        // failing this check.
        fuzz::check(e.offset() >= 0 && e.offset() < size, "an error's offset lies in the input");
        fuzz::check(e.record() >= 1, "records count from 1");
    } catch (const NotALogError &e) {
        outcome.error = e.message();
    }
    // The events are kept even after a failure, so the contacts found before an error are compared
    // as well.
    outcome.events = trace.events;
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::string_view view(bytes.constData(), size);
    const QString name = QStringLiteral("log");

    // All three ways read the same bytes under the name "log", so their outcomes can be compared
    // field by field.
    const Outcome fromMemory = read(qint64(size), [&](LogSink &sink) { return ReadLogData(view, name, sink); });
    const Outcome fromFile = read(qint64(size), [&](LogSink &sink) {
        return ReadLog(fuzz::scratchFile(bytes, "log"), sink);
    });
    // The pieces vary with the input, so chunk edges fall everywhere.
    TrickleDevice device(bytes, qint64(1 + size % 13));
    // The device is given the total size alongside the trickled bytes.
    const Outcome trickled =
        read(qint64(size), [&](LogSink &sink) { return ReadLog(device, name, qint64(size), sink); });

    fuzz::check(fromMemory.events == fromFile.events && fromMemory.events == trickled.events,
                "every way of reading finds the same contacts");
    fuzz::check(fromMemory.format == fromFile.format && fromMemory.format == trickled.format,
                "every way of reading finds the same kind of log");
    fuzz::check(fromMemory.offset == fromFile.offset && fromMemory.offset == trickled.offset
                    && fromMemory.record == trickled.record && fromMemory.record == fromFile.record,
                "every way of reading fails at the same place");
    // The error texts are compared only when a LogError was thrown (offset at least 0);
    // NotALogError messages are not compared.
    fuzz::check(fromMemory.offset < 0 || (fromMemory.error == fromFile.error && fromMemory.error == trickled.error),
                "every way of reading gives the same error");
    // If no format was found, the read must have been refused with a message.
    fuzz::check(fromMemory.format >= 0 || !fromMemory.error.isEmpty(), "a log that is refused says why");

    // The band of a Cabrillo frequency field, from the first word.
    const std::string_view word = view.substr(0, std::min<std::size_t>(view.find(' '), 16));
    const std::string_view band = CabrilloBand(word);
    // A band is either empty or ends in 'm'.
    fuzz::check(band.empty() || band.back() == 'm', "a band is an ADIF band name");
    return 0;
}
