#include "lookup/CallsignIndex.h"

#include "platform/Ascii.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

constexpr char kWildOne = '?';
constexpr char kWildRun = '*';

// Bytes of the UTF-8 character that starts with lead, within what is left.
size_t charLength(unsigned char lead, size_t left)
{
    const size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(n, left);
}

// Whether the pattern matches s from pos on; whatever follows the match may
// be anything, as if the pattern ended in "*".
bool globAt(std::string_view s, size_t pos, std::string_view pattern)
{
    size_t p = 0;
    size_t i = pos;
    size_t starP = std::string_view::npos;
    size_t starI = 0;
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == kWildRun) {
            starP = p++;
            starI = i;
            continue;
        }
        if (i < s.size() && (c == kWildOne || s[i] == c)) {
            i += c == kWildOne ? charLength(uchar(s[i]), s.size() - i) : 1;
            ++p;
            continue;
        }
        if (starP == std::string_view::npos || starI >= s.size())
            return false;
        starI += charLength(uchar(s[starI]), s.size() - starI);
        i = starI;
        p = starP + 1;
    }
    return true;
}

// Whether the pattern matches s at some character after the first.
bool globInside(std::string_view s, std::string_view pattern, std::string_view head)
{
    for (size_t pos = charLength(uchar(s[0]), s.size()); pos < s.size();
         pos += charLength(uchar(s[pos]), s.size() - pos)) {
        if (!head.empty()) {
            // Only where the literal start of the pattern stands.
            const size_t at = s.find(head, pos);
            if (at == std::string_view::npos)
                return false;
            pos = at;
        }
        if (globAt(s, pos, pattern))
            return true;
    }
    return false;
}

const char *findBytes(const char *from, const char *end, std::string_view needle)
{
#ifdef __GLIBC__
    return static_cast<const char *>(memmem(from, size_t(end - from), needle.data(), needle.size()));
#else
    const std::string_view hay(from, size_t(end - from));
    const size_t at = hay.find(needle);
    return at == std::string_view::npos ? nullptr : from + at;
#endif
}

bool isAscii(QByteArrayView bytes)
{
    return IsAscii(std::string_view(bytes.data(), size_t(bytes.size())));
}

} // namespace

QByteArray FoldCallsign(QByteArrayView utf8)
{
    if (isAscii(utf8)) {
        QByteArray folded(utf8.data(), utf8.size());
        for (char &c : folded)
            c = AsciiUpper(c);
        return folded;
    }
    return QString::fromUtf8(utf8).toUpper().toUtf8();
}

bool CallsignIndex::Suggests(const QString &text)
{
    if (text.size() < 2)
        return false;
    const QChar first = text.at(0);
    return first != QLatin1Char('!') && !(first >= QLatin1Char('0') && first <= QLatin1Char('9'));
}

void CallsignIndex::clear()
{
    m_text = QByteArray();
    m_start = {};
    m_zelmar = {};
}

void CallsignIndex::assign(std::vector<Row> rows)
{
    std::vector<std::pair<QByteArray, qint64>> folded;
    folded.reserve(rows.size());
    for (const Row &row : rows) {
        QByteArray call = FoldCallsign(row.callsign);
        const qsizetype nul = call.indexOf('\0');
        if (nul >= 0)
            call.truncate(nul);
        if (!call.isEmpty())
            folded.emplace_back(std::move(call), row.zelmar);
    }
    std::sort(folded.begin(), folded.end());

    clear();
    qsizetype bytes = 0;
    for (const auto &entry : folded)
        bytes += entry.first.size() + 1;
    m_text.reserve(bytes);
    m_start.reserve(folded.size() + 1);
    m_zelmar.reserve(folded.size());
    for (const auto &entry : folded) {
        m_start.push_back(uint32_t(m_text.size()));
        m_text.append(entry.first);
        m_text.append('\0');
        m_zelmar.push_back(entry.second);
    }
    m_start.push_back(uint32_t(m_text.size()));
}

void CallsignIndex::load(DbConnection &connection)
{
    // Read straight from the engine's buffers: a million callsigns make a
    // million small texts otherwise.
    DbStatement select(connection, QString::fromLatin1(Statements::kIndexCallsigns));
    QByteArray text;
    std::vector<uint32_t> start;
    std::vector<qint64> zelmar;
    while (select.step()) {
        sqlite3_stmt *stmt = select.handle();
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
        if (!bytes)
            continue; // no callsign, nothing to suggest
        QByteArrayView call(bytes, qsizetype(std::strlen(bytes)));
        if (call.isEmpty())
            continue;
        start.push_back(uint32_t(text.size()));
        if (isAscii(call)) {
            for (char c : call)
                text.append(AsciiUpper(c));
        } else {
            text.append(FoldCallsign(call));
        }
        text.append('\0');
        zelmar.push_back(sqlite3_column_int64(stmt, 0));
    }
    start.push_back(uint32_t(text.size()));

    const size_t n = zelmar.size();
    const auto view = [&](size_t i) { return std::string_view(text.constData() + start[i], start[i + 1] - start[i] - 1); };
    const auto less = [&](size_t a, size_t b) {
        const auto va = view(a), vb = view(b);
        return va < vb || (va == vb && zelmar[a] < zelmar[b]);
    };
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // The engine's own order is already right for upper-case callsigns.
    if (!std::is_sorted(order.begin(), order.end(), less))
        std::sort(order.begin(), order.end(), less);

    clear();
    m_text.reserve(text.size());
    m_start.reserve(n + 1);
    m_zelmar.reserve(n);
    for (uint32_t i : order) {
        m_start.push_back(uint32_t(m_text.size()));
        m_text.append(text.constData() + start[i], start[i + 1] - start[i]);
        m_zelmar.push_back(zelmar[i]);
    }
    m_start.push_back(uint32_t(m_text.size()));
}

std::string_view CallsignIndex::callsign(qsizetype entry) const
{
    const size_t e = size_t(entry);
    return std::string_view(m_text.constData() + m_start[e], m_start[e + 1] - m_start[e] - 1);
}

size_t CallsignIndex::memoryBytes() const
{
    return size_t(m_text.capacity()) + m_start.capacity() * sizeof(uint32_t) + m_zelmar.capacity() * sizeof(qint64);
}

qsizetype CallsignIndex::entryAt(size_t offset) const
{
    return qsizetype(std::upper_bound(m_start.begin(), m_start.end(), uint32_t(offset)) - m_start.begin()) - 1;
}

std::vector<qsizetype> CallsignIndex::Match(const QString &text, qsizetype limit, qsizetype budget,
                                            bool *partial) const
{
    if (partial)
        *partial = false;
    std::vector<qsizetype> found;
    const QByteArray folded = FoldCallsign(text.toUtf8());
    if (limit == 0 || folded.isEmpty() || folded.contains('\0') || m_zelmar.empty())
        return found;
    const size_t max = limit < 0 ? std::numeric_limits<size_t>::max() : size_t(limit);
    const std::string_view pattern(folded.constData(), size_t(folded.size()));

    // The literal text before the first wildcard, and the longest literal run:
    // every match holds that run, so only entries holding it are looked at.
    const size_t firstWild = pattern.find_first_of("?*");
    const bool wild = firstWild != std::string_view::npos;
    const std::string_view head = pattern.substr(0, firstWild);
    std::string_view run;
    for (size_t from = 0; from <= pattern.size();) {
        size_t to = pattern.find_first_of("?*", from);
        if (to == std::string_view::npos)
            to = pattern.size();
        if (to - from > run.size())
            run = pattern.substr(from, to - from);
        from = to + 1;
    }

    // A callsign shorter than the pattern's characters other than "*" cannot match.
    const size_t minBytes = size_t(std::count_if(pattern.begin(), pattern.end(), [](char c) { return c != kWildRun; }));
    // Wildcard comparisons left; walking stops when they run out.
    qsizetype left = budget;
    bool cut = false;
    const auto spend = [&] {
        if (!wild || left < 0)
            return true;
        if (left == 0) {
            cut = true;
            return false;
        }
        --left;
        return true;
    };
    const auto finish = [&] {
        if (partial)
            *partial = cut;
        return found;
    };

    // Walks the entries that hold the run, in callsign order, until visit says stop.
    const auto eachCandidate = [&](auto visit) {
        const qsizetype n = size();
        if (run.empty()) {
            // Wildcards only: entries too short to match cost nothing and
            // give nothing, so a tight loop steps over them (at a million
            // entries the walk itself is most of a keystroke's work).
            const uint32_t *start = m_start.data();
            for (qsizetype e = 0; e < n; ++e) {
                if (start[e + 1] - start[e] - 1 < minBytes)
                    continue;
                if (!visit(e))
                    return;
            }
            return;
        }
        const char *base = m_text.constData();
        const char *end = base + m_text.size();
        for (const char *from = base; from < end;) {
            const char *hit = findBytes(from, end, run);
            if (!hit)
                return;
            const qsizetype e = entryAt(size_t(hit - base));
            if (!visit(e))
                return;
            from = base + m_start[size_t(e) + 1];
        }
    };
    const auto atStart = [&](qsizetype e) {
        if (!wild)
            return callsign(e).substr(0, pattern.size()) == pattern;
        return callsign(e).size() >= minBytes && globAt(callsign(e), 0, pattern);
    };
    const auto inside = [&](qsizetype e) {
        const std::string_view s = callsign(e);
        if (!wild)
            return s.find(pattern, 1) != std::string_view::npos;
        return s.size() > minBytes && globInside(s, pattern, head);
    };
    // Whether entry e may be looked at: one too short to match costs nothing,
    // any other spends a comparison of the budget.
    const auto affordable = [&](qsizetype e, size_t bytes) { return callsign(e).size() < bytes || spend(); };

    if (!head.empty()) {
        // Those that begin with the text sit together in the sorted entries.
        const auto first = std::lower_bound(m_start.begin(), m_start.end() - 1, head, [&](uint32_t offset, std::string_view h) {
            const char *s = m_text.constData() + offset;
            return std::string_view(s, std::strlen(s)) < h;
        });
        for (qsizetype e = first - m_start.begin(); e < size() && found.size() < max; ++e) {
            const std::string_view s = callsign(e);
            if (s.substr(0, head.size()) != head)
                break;
            if (!affordable(e, minBytes))
                return finish();
            if (atStart(e))
                found.push_back(e);
        }
        if (found.size() < max) {
            eachCandidate([&](qsizetype e) {
                if (!affordable(e, minBytes + 1))
                    return false;
                if (!atStart(e) && inside(e))
                    found.push_back(e);
                return found.size() < max;
            });
        }
        return finish();
    }

    // A leading wildcard: both groups come out of one walk.
    std::vector<qsizetype> further;
    const bool leadingRun = pattern.front() == kWildRun; // "*X" at the start already finds X anywhere
    eachCandidate([&](qsizetype e) {
        if (!affordable(e, minBytes))
            return false;
        if (atStart(e))
            found.push_back(e);
        else if (!leadingRun && further.size() < max && inside(e))
            further.push_back(e);
        return found.size() < max;
    });
    for (size_t i = 0; i < further.size() && found.size() < max; ++i)
        found.push_back(further[i]);
    return finish();
}
