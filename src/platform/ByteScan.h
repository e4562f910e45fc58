#pragma once

// Scans of large byte buffers eight bytes at a time, for the few bytes that
// matter in a master file (line breaks, NUL): a byte-by-byte loop over
// megabytes of text costs more than the rest of its reading.

#include <QtGlobal>

#include <bit>
#include <cstring>

namespace ByteScan {

inline constexpr bool kWordWise = std::endian::native == std::endian::little;

inline quint64 load(const char *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The high bit of every byte of word that equals c, and nothing else.
inline quint64 bytesEqual(quint64 word, char c)
{
    constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7Full;
    const quint64 x = word ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
    return ~(((x & low7) + low7) | x | low7);
}

// How many bytes of a bytesEqual result are set: a multiply adds the eight
// bits up, where std::popcount without the POPCNT instruction (not in the
// x86-64 baseline) is a call per word.
inline int countMarked(quint64 marks)
{
    return int(((marks >> 7) * 0x0101010101010101ull) >> 56);
}

// The first byte in [p, end) that is a line break or NUL, or end.
inline const char *findBreakOrNul(const char *p, const char *end)
{
    if constexpr (kWordWise) {
        while (end - p >= 8) {
            const quint64 word = load(p);
            const quint64 hits = bytesEqual(word, '\n') | bytesEqual(word, '\r') | bytesEqual(word, '\0');
            if (hits)
                return p + (std::countr_zero(hits) >> 3);
            p += 8;
        }
    }
    while (p < end && *p != '\n' && *p != '\r' && *p != '\0')
        ++p;
    return p;
}

// Counts the lines of text fed to it piece by piece, by the rules of the
// club's files: CR LF, LF and CR each end a line, and text after the last
// break is a line of its own.
class LineCounter
{
public:
    void feed(const char *p, const char *end)
    {
        if (p == end)
            return;
        if constexpr (kWordWise) {
            while (end - p >= 8) {
                const quint64 word = load(p);
                const quint64 cr = bytesEqual(word, '\r');
                const quint64 lf = bytesEqual(word, '\n');
                // a CR LF counts once: the LF right after a CR is not counted
                const quint64 lfAfterCr = ((cr << 8) | (m_lastCr ? 0x80u : 0u)) & lf;
                m_breaks += countMarked(cr | (lf & ~lfAfterCr));
                m_lastCr = (cr >> 63) != 0;
                p += 8;
                m_textAfterBreak = !(m_lastCr || (lf >> 63) != 0);
            }
        }
        for (; p < end; ++p) {
            const char c = *p;
            if (c == '\r' || (c == '\n' && !m_lastCr))
                ++m_breaks;
            m_lastCr = c == '\r';
            m_textAfterBreak = c != '\r' && c != '\n';
        }
    }

    qint64 lines() const { return m_breaks + (m_textAfterBreak ? 1 : 0); }

private:
    qint64 m_breaks = 0;
    bool m_lastCr = false;
    bool m_textAfterBreak = false;
};

} // namespace ByteScan
