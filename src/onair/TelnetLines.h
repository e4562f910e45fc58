#pragma once

#include <bitset>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// Cuts the bytes of a telnet session into lines: telnet commands and option
// negotiations (0xFF sequences) are skipped, CR LF, LF and CR end a line,
// and a line longer than maxLine is dropped whole instead of kept. An
// option the server asks for is refused (WONT to DO, DONT to WILL), once
// per option; a refusal is never answered, so no loop can start.
class TelnetLineReader
{
public:
    explicit TelnetLineReader(std::size_t maxLine);

    // Hands each complete line (without its end) to sink.
    void feed(std::string_view bytes, const std::function<void(std::string_view)> &sink);
    // The start of a line not yet ended, such as a prompt; empty while a
    // long line is being dropped.
    std::string_view pending() const { return m_dropping ? std::string_view() : std::string_view(m_line); }
    // Forgets the line begun, such as a prompt that has been answered: what
    // the server sends next starts a line of its own.
    void discardPending() { m_line.clear(); }
    long long droppedLines() const { return m_dropped; }
    // The answers to the server's option requests since the last call, to
    // be sent as they are.
    std::string takeReplies() { return std::exchange(m_replies, {}); }
    void reset();

private:
    enum class State { Text, Command, Option, Sub, SubCommand };
    void endLine(const std::function<void(std::string_view)> &sink);

    std::size_t m_maxLine;
    std::string m_line;
    State m_state = State::Text;
    bool m_dropping = false;
    bool m_lastWasCr = false;
    long long m_dropped = 0;
    unsigned char m_verb = 0;
    std::string m_replies;
    std::bitset<256> m_refusedDo, m_refusedWill;
};

// A cluster's request for the user's call: "login:", "Please enter your
// call:", "Your callsign?" and the like, not yet ended by a line end.
bool IsLoginPrompt(std::string_view partialLine);
