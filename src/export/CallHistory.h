#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;

// The roster as contest loggers read it: a call history file (callsign, name
// as sent in an exchange, member number, a note) and a callsign list for
// partial-call checks. One line per callsign; of members sharing one the
// lowest number is kept. Values never hold a comma or a line break, lines end
// with CR LF, the text is UTF-8 without a byte-order mark.
class CallHistory
{
public:
    enum class Kind { CallHistory, Calls };

    // Adds one member as stored: UTF-8 texts, the name with its backslash
    // before each apostrophe, the status as text. Any order of numbers.
    void add(qint64 zelmar, std::string_view callsign, std::string_view name, std::string_view status);
    // Every member of an open database; raises the engine's error. Loaded
    // for Kind::Calls it holds the callsigns alone and writes only that kind.
    static CallHistory load(DbConnection &connection, Kind kind = Kind::CallHistory);

    // The lines the files will hold: distinct callsigns.
    qint64 count();
    // The whole file as bytes.
    QByteArray bytes(Kind kind, const QString &rosterDate);
    // Writes the file whole or not at all (FileWriteError with the path and
    // the system's reason; an old file stays as it was). Returns count().
    qint64 write(Kind kind, const QString &path, const QString &rosterDate);

    // The first line of both kinds: the club, the roster's date, the count.
    static QByteArray heading(const QString &rosterDate, qint64 members);

private:
    // 24 bytes: a million of them sort within the caches' reach.
    struct Member
    {
        std::uint64_t key; // the callsign's first 8 bytes, big-endian, zero-padded: most orders need no more
        qint64 zelmar;
        std::uint32_t call; // offset into m_text; the name follows the callsign there
        std::uint16_t callLength;
        std::uint16_t nameLength : 15;
        std::uint16_t silentKey : 1;
    };
    static constexpr std::size_t kMaxNameLength = 0x7FFF;
    void addCleaned(qint64 zelmar, std::string_view callsign, std::string_view name, bool silentKey);
    void finish();
    template<typename Sink>
    void produce(Kind kind, const QString &rosterDate, Sink &&sink);

    std::vector<Member> m_members;
    std::string m_text;
    bool m_finished = false;
    bool m_callsOnly = false;
};
