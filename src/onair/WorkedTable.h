#pragma once

#include "logcheck/LogReader.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LogCheckResult;
class MemberRoster;

// How much a member heard on a band is still needed, rarest first.
enum class WorkedState { NewMember, NewBand, NewYear, Worked };

// "new member", "new on this band", "new this year", "worked": as the window shows it.
QString WorkedStateText(WorkedState state);
// "new-member", "new-band", "new-year", "worked": as the command line prints it.
const char *WorkedStateWord(WorkedState state);

// Which states a user asks to see: member, band or year (each takes the
// rarer ones with it), or a set ticked one by one.
struct NeededStates
{
    bool member = true, band = true, year = true;

    // "member", "band" or "year"; false for any other word.
    static bool fromWord(const QString &word, NeededStates &out);
    // A silent key is never needed, whatever its state.
    bool needed(WorkedState state, bool silentKey) const;
};

// The amateur bands in wavelength order, in ADIF's names ("160m", "20m",
// "70cm"); index of a band name in any case, or -1.
int WorkedBandIndex(std::string_view band);
std::string_view WorkedBandName(int index);
int WorkedBandCount();

// What a log says about each member of the roster: the bands worked and the
// latest year. It keeps members, not contacts, so its size is the roster's
// whatever the log's length; a contact counted twice changes nothing.
class WorkedTable
{
public:
    explicit WorkedTable(std::shared_ptr<const MemberRoster> roster);

    const std::shared_ptr<const MemberRoster> &roster() const { return m_roster; }

    // A contact with the base call of call (any case, portable forms
    // included); date YYYYMMDD or 0. True when it was with a member.
    bool add(std::string_view call, std::string_view band, std::uint32_t date);
    // Every contact of a checked log (its roster must be this table's).
    void addCheck(const LogCheckResult &result);
    // The same for a contact not in the log (one the decoding program just
    // logged): the member counts as worked, the log's counts stay.
    bool mark(std::string_view call, std::string_view band, std::uint32_t date);
    // The same by roster index and band index (-1 unknown); true when the
    // member's state changed.
    bool addMember(int member, int band, int year);
    // Contacts applied through addMember, for the counts.
    void countContacts(qint64 all, qint64 withMembers)
    {
        m_contacts += all;
        m_memberContacts += withMembers;
    }

    WorkedState state(int member, std::string_view band, int year) const;
    // The member with this Zelmar number, or -1.
    int memberOf(qint64 zelmar) const;
    WorkedState stateOf(qint64 zelmar, std::string_view band, int year) const;

    void countSkipped() { ++m_skipped; }
    qint64 skipped() const { return m_skipped; }
    qint64 contacts() const { return m_contacts; }
    qint64 memberContacts() const { return m_memberContacts; }
    int membersWorked() const { return m_membersWorked; }
    std::size_t memoryBytes() const { return m_worked.capacity() * sizeof(Worked); }

    // The progress of the log: each band worked in wavelength order with
    // the members worked on it; "all", members worked, members on the
    // roster; "this year", members worked in year.
    std::vector<std::vector<std::string>> progressRows(int year) const;
    // The same as tab-separated lines, or as CSV with a header row.
    std::string progressText(int year) const;
    std::string progressCsv(int year) const;
    struct BandCount
    {
        std::string_view band;
        int members;
    };
    std::vector<BandCount> bandCounts() const;
    int membersWorkedIn(int year) const;

private:
    struct Worked
    {
        std::uint64_t bands = 0;
        std::uint16_t year = 0; // latest, 0 when no contact had a date
        bool worked = false;
    };
    std::shared_ptr<const MemberRoster> m_roster;
    std::vector<Worked> m_worked; // by roster index
    qint64 m_contacts = 0;
    qint64 m_memberContacts = 0;
    qint64 m_skipped = 0;
    int m_membersWorked = 0;
    // Logs run in long stretches on one band.
    std::string m_lastBand;
    int m_lastBandIndex = -1;
};

// Contacts with members as a short list, for what was appended to a log:
// applied to the table later, on the thread that owns it.
struct WorkedContacts
{
    struct Contact
    {
        int member;
        std::int16_t band; // -1 when unknown
        std::uint16_t year; // 0 when unknown
    };
    std::vector<Contact> members;
    qint64 contacts = 0;

    void applyTo(WorkedTable &table) const;
};

// Hands a log's contacts to a table (a whole read) or a list (the rest of
// a log), and remembers where the last whole record ended.
class WorkedSink : public LogSink
{
public:
    explicit WorkedSink(WorkedTable &table) : m_table(&table) {}
    WorkedSink(const MemberRoster &roster, WorkedContacts &list) : m_roster(&roster), m_list(&list) {}
    void contact(const LogContact &contact) override;
    void skipped() override
    {
        if (m_table)
            m_table->countSkipped();
    }
    void recordEnd(qint64 offset) override { m_end = offset; }
    qint64 end() const { return m_end; }

private:
    WorkedTable *m_table = nullptr;
    const MemberRoster *m_roster = nullptr;
    WorkedContacts *m_list = nullptr;
    qint64 m_end = 0;
};

// Reads a whole log into a table; raises what ReadLog raises.
std::shared_ptr<WorkedTable> ReadWorkedTable(const QString &path, std::shared_ptr<const MemberRoster> roster,
                                             LogFormat *format = nullptr);

// The year now, in UTC.
int CurrentUtcYear();
