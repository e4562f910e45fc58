/*
 * Turns a raw telnet byte stream into text lines with a small state machine that lives across feed
 * calls, so a command or line split between reads is joined up correctly. Option requests are
 * answered with refusals that collect in m_replies until the caller takes them. IsLoginPrompt
 * checks the unfinished line for a cluster's call prompt.
 */
#include "onair/TelnetLines.h"

namespace {

constexpr unsigned char kIac = 0xFF;
constexpr unsigned char kSb = 0xFA;
constexpr unsigned char kSe = 0xF0;
constexpr unsigned char kWill = 0xFB;
constexpr unsigned char kWont = 0xFC;
constexpr unsigned char kDo = 0xFD;
constexpr unsigned char kDont = 0xFE;

} // namespace

TelnetLineReader::TelnetLineReader(std::size_t maxLine) : m_maxLine(maxLine)
{
}

void TelnetLineReader::reset()
{
    m_line.clear();
    // m_dropped is not cleared, so droppedLines keeps counting across resets.
    m_state = State::Text;
    m_dropping = false;
    m_lastWasCr = false;
    m_replies.clear();
    m_refusedDo.reset();
    m_refusedWill.reset();
}

void TelnetLineReader::endLine(const std::function<void(std::string_view)> &sink)
{
    if (m_dropping)
        ++m_dropped;
    else
        sink(m_line);
    m_line.clear();
    m_dropping = false;
}

void TelnetLineReader::feed(std::string_view bytes, const std::function<void(std::string_view)> &sink)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (m_state) {
        case State::Command:
            // WILL, WONT, DO and DONT name an option in the next byte.
            if (c >= kWill && c <= kDont) {
                m_verb = c;
                m_state = State::Option;
            }
            else if (c == kSb)
                m_state = State::Sub;
            else
                m_state = State::Text; // a two-byte command, or an escaped 0xFF
            continue;
        case State::Option:
            // Nothing is offered or taken: every request is refused once.
            if (m_verb == kDo && !m_refusedDo[c]) {
                m_refusedDo[c] = true;
                m_replies += {char(kIac), char(kWont), char(c)};
            } else if (m_verb == kWill && !m_refusedWill[c]) {
                m_refusedWill[c] = true;
                m_replies += {char(kIac), char(kDont), char(c)};
            }
            m_state = State::Text;
            continue;
        case State::Sub:
            // Subnegotiation data is skipped until IAC SE. An IAC followed by any other byte
            // returns here and keeps skipping.
            if (c == kIac)
                m_state = State::SubCommand;
            continue;
        case State::SubCommand:
            m_state = c == kSe ? State::Text : State::Sub;
            continue;
        case State::Text:
            break;
        }
        if (c == kIac) {
            m_state = State::Command;
            continue;
        }
        if (c == '\n') {
            // The second half of CR LF ends nothing more.
            if (!m_lastWasCr)
                endLine(sink);
            m_lastWasCr = false;
            continue;
        }
        if (c == '\r') {
            endLine(sink);
            m_lastWasCr = true;
            continue;
        }
        m_lastWasCr = false;
        if (c == 0)
            continue; // telnet's CR NUL
        if (m_dropping)
            continue;
        // A line of exactly m_maxLine bytes is kept. The next byte starts dropping, and the whole
        // line is counted once when its end arrives.
        if (m_line.size() >= m_maxLine) {
            m_dropping = true;
            m_line.clear();
            continue;
        }
        m_line.push_back(ch);
    }
}

bool IsLoginPrompt(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    // Trailing blanks are removed first, so "login: " counts. Text over 200 characters is not
    // treated as a prompt.
    if (line.empty() || line.size() > 200)
        return false;
    const char last = line.back();
    if (last != ':' && last != '>' && last != '?')
        return false;
    std::string lower(line);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    // The match is a substring in any case, so "Your callsign?" matches through "call".
    return lower.find("login") != std::string::npos || lower.find("call") != std::string::npos;
}
