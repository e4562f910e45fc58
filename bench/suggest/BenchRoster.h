/*
 * Makes the benchmark rosters: benchCallsigns draws a fixed pseudo-random sequence of unique
 * callsigns, and writeBenchRoster stores them as numbered members in a new database with the
 * program's schema. Both benchmarks and the data tool call them in that order, so the same count
 * always gives the same roster.
 */
#pragma once

#include "storage/Database.h"
#include "storage/Statements.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

// count callsigns shaped like real ones (prefix, digit, one to three
// letters), each once, in no order; the same every run.
inline std::vector<QByteArray> benchCallsigns(int count)
{
    static const char *const prefixes[] = {"K", "W", "N", "A", "KA", "KB", "KC", "KD", "KE", "KF", "KG", "KI",
                                           "KJ", "KK", "WA", "WB", "WD", "N", "AA", "AB", "AC", "AD", "AE",
                                           "AF", "AG", "AI", "VE", "VA", "G", "M", "2E", "DL", "DK", "DJ", "F",
                                           "I", "IK", "JA", "JH", "JR", "VK", "ZL", "PY", "LU", "EA", "ON",
                                           "PA", "OH", "SM", "LA", "OZ", "SP", "OK", "HA", "YO", "UA", "RA"};
    constexpr int prefixCount = int(sizeof(prefixes) / sizeof(prefixes[0]));
    // A fixed seed, so every run draws the same callsigns in the same order.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // An xorshift step on the shared state; the result is reduced to 0..bound-1.
    const auto next = [&state](uint32_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state % bound);
    };
    QSet<QByteArray> seen;
    seen.reserve(count);
    std::vector<QByteArray> calls;
    calls.reserve(size_t(count));
    // Draws repeat until count distinct calls exist, so count must stay below what these shapes
    // can form or the loop never ends.
    while (int(calls.size()) < count) {
        QByteArray call = prefixes[next(prefixCount)];
        call += char('0' + next(10));
        const uint32_t shape = next(10);
        // Shapes 0-1 give one letter, 2-4 two and 5-9 three, about 20%, 30% and 50% of the calls.
        const int letters = shape < 2 ? 1 : shape < 5 ? 2 : 3;
        for (int i = 0; i < letters; ++i)
            call += char('A' + next(26));
        if (!seen.contains(call)) {
            seen.insert(call);
            calls.push_back(call);
        }
    }
    return calls;
}

// Writes quib1.db with the program's schema and these callsigns as members
// 1..n, named "MEMBER n".
inline void writeBenchRoster(const QString &path, const std::vector<QByteArray> &calls)
{
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(path);
    query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    // One transaction around every insert, committed once at the end.
    query.ExecSQL(QStringLiteral("begin"));
    DbStatement insert(connection, QString::fromLatin1(Statements::kInsertMember));
    for (size_t i = 0; i < calls.size(); ++i) {
        const QByteArray name = "MEMBER " + QByteArray::number(qulonglong(i + 1));
        // Member numbers run from 1, so the call at index 0 is member 1.
        insert.bindInt(1, qint64(i + 1));
        insert.bindUtf8(2, calls[i]);
        insert.bindUtf8(3, name);
        insert.bindUtf8(4, "2030-12-31");
        insert.bindInt(5, 1);
        insert.exec();
        // Cleared after each run so the same prepared statement takes the next member's values.
        insert.reset();
    }
    query.ExecSQL(QStringLiteral("commit"));
}
