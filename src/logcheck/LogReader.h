#pragma once

#include "platform/Error.h"

#include <QString>

class QIODevice;

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// One contact as a log gives it. The texts are the log's own bytes and stay
// valid only during the call that hands the contact over.
struct LogContact
{
    std::string_view call;
    std::string_view band;
    std::string_view mode;
    std::uint32_t date = 0; // YYYYMMDD as a number, 0 when the log gives none
    int time = -1;          // HHMM as a number, -1 when the log gives none
};

// Receives what a reader finds, in the log's order.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void contact(const LogContact &contact) = 0;
    // A record without a callsign (ADIF) or a QSO line without a worked call
    // (Cabrillo).
    virtual void skipped() = 0;
    // The device has been read up to this offset to the end of a whole
    // record (ADIF) or line (Cabrillo): a later read of what was appended
    // may start there.
    virtual void recordEnd(qint64 offset) { Q_UNUSED(offset) }
};

// A malformed log: where it went wrong, counted in bytes from the start of
// the file and in records from the first.
class LogError : public ZelmarError
{
public:
    LogError(const QString &what, qint64 offset, qint64 record);
    qint64 offset() const { return m_offset; }
    qint64 record() const { return m_record; }

private:
    qint64 m_offset;
    qint64 m_record;
};

// Thrown when the reader was asked to stop.
class LogReadCancelled : public ZelmarError
{
public:
    LogReadCancelled() : ZelmarError(QStringLiteral("The log check was cancelled")) {}
};

enum class LogFormat { Adif, Cabrillo };

// How far a read has come, and a way to stop it (checked between chunks).
struct LogReadControl
{
    std::function<void(qint64 bytesRead, qint64 fileSize)> progress;
    const std::atomic<bool> *cancel = nullptr;
    // The kind of log when it is known already, as for the rest of a log
    // read before: the text is read as that kind without looking at it.
    std::optional<LogFormat> format;
};

// A file that is neither kind of log: refused before any contact is read, so
// that a picture or a letter is not taken for a log without members.
class NotALogError : public ZelmarError
{
public:
    explicit NotALogError(const QString &name);
};

// Tells the kind of log from the start of its text (UTF-8, after any
// byte-order mark): Cabrillo when the first line that is neither blank nor a
// "#" comment starts with START-OF-LOG: or QSO:, ADIF when an ADIF tag
// (<EOH>, <EOR> or a field with its length) appears; nothing otherwise.
std::optional<LogFormat> DetectLogFormat(std::string_view start);

// Reads the log file in chunks, never whole, handing every contact to the
// sink. UTF-16 files (with a byte-order mark) are converted as they are read.
// Raises ZelmarError when the file cannot be read, NotALogError when it is
// no log and LogError when an ADIF log is malformed; offsets count bytes of
// the file as stored.
LogFormat ReadLog(const QString &path, LogSink &sink, const LogReadControl &control = {});

// The same over an open device, read as it delivers (a short read is fine);
// name is the file name used in messages and size its length (or -1).
LogFormat ReadLog(QIODevice &device, const QString &name, qint64 size, LogSink &sink,
                  const LogReadControl &control = {});

// The same over a log held whole in memory (such as a logged contact a
// program sends); gives what the streaming read gives for the same bytes.
LogFormat ReadLogData(std::string_view bytes, const QString &name, LogSink &sink);

// The amateur band of a Cabrillo frequency field (kHz, decimals allowed, or
// a VHF band such as 50, 144, 1.2G or LIGHT), in ADIF's names ("20m", "2m",
// "23cm"); empty when unknown.
std::string_view CabrilloBand(std::string_view frequency);
