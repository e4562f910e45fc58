#pragma once

#include "logcheck/LogReader.h"
#include "roster/MemberRoster.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Which contacts of a log were with members: the contacts' own texts in one
// buffer and a small record per contact with a member, so a log of a million
// contacts keeps well under a hundred bytes for each.
class LogCheckResult
{
public:
    enum Column { Date, Time, Callsign, Band, Mode, Member, Name, Status, ColumnCount };

    struct Row
    {
        std::uint32_t callOffset;
        std::uint32_t band;
        std::uint32_t mode;
        std::uint32_t date; // YYYYMMDD, 0 when none
        std::int32_t member; // index into the roster
        std::uint16_t callLength;
        std::int16_t time; // HHMM, -1 when none
    };

    explicit LogCheckResult(std::shared_ptr<const MemberRoster> roster);

    qint64 contacts() const { return m_contacts; }
    qint64 skipped() const { return m_skipped; }
    int rowCount() const { return int(m_rows.size()); }
    int differentMembers() const { return int(m_uniqueRows.size()); }
    // The first contact with each member, in the log's order.
    const std::vector<int> &uniqueRows() const { return m_uniqueRows; }
    LogFormat format() const { return m_format; }

    // "ADIF: N contacts, M with members, K different members, S skipped"
    // (or "Cabrillo: ...")
    QString summary() const;

    const Row &row(int index) const { return m_rows[std::size_t(index)]; }
    MemberRoster::Member member(int index) const { return m_roster->member(row(index).member); }
    bool silentKey(int index) const { return member(index).status == "2"; }
    // A cell as shown and written: UTF-8 text.
    std::string text(int index, Column column) const;
    // The same without a copy, for the text columns (callsign, band, mode,
    // name, status); empty for the others.
    std::string_view textView(int index, Column column) const;

    // Tab-separated lines, or RFC 4180 CSV (with its header row first when
    // header is set), for the given rows in that order. In the CSV a value
    // that starts with = + - or @ gets an apostrophe before it, so that a
    // spreadsheet shows it instead of running it as a formula. With
    // statusWords the status is written as the window shows it: "Silent Key"
    // or nothing.
    void appendTsv(std::string &out, int index) const;
    void appendCsv(std::string &out, int index, bool statusWords = false) const;
    // The status as the window shows it.
    std::string_view statusWords(int index) const { return silentKey(index) ? "Silent Key" : ""; }
    static void appendCsvHeader(std::string &out);
    static const char *columnTitle(Column column);

    // Filled by CheckLog.
    void addContact(const LogContact &contact);
    void addSkipped() { ++m_skipped; }
    void finish(LogFormat format);

private:
    void appendRow(std::string &out, int index, bool csv, bool statusWords) const;
    std::uint32_t intern(std::vector<std::string> &names, std::map<std::string, std::uint32_t, std::less<>> &index,
                         std::string_view text);

    std::shared_ptr<const MemberRoster> m_roster;
    std::vector<Row> m_rows;
    std::string m_calls; // the callsigns as logged, UTF-8
    std::vector<std::string> m_bands, m_modes;
    std::map<std::string, std::uint32_t, std::less<>> m_bandIndex, m_modeIndex;
    std::vector<int> m_uniqueRows;
    std::vector<bool> m_memberSeen;
    qint64 m_contacts = 0;
    qint64 m_skipped = 0;
    std::string m_upper; // scratch for the lookup
    std::string m_utf8;  // scratch for a Windows-1252 text
    LogFormat m_format = LogFormat::Adif;
};

// Reads the log and matches every contact's base call against the roster.
// Raises what ReadLog raises; nothing is returned for a malformed log.
std::shared_ptr<LogCheckResult> CheckLog(const QString &path, std::shared_ptr<const MemberRoster> roster,
                                         const LogReadControl &control = {});

// A log's text as UTF-8: kept when it is valid UTF-8, else read as Windows-1252.
void AppendLogText(std::string &out, std::string_view text);
