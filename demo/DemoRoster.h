#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A fictitious club roster for the demo, the same for the same count on every
// machine: callsigns in real amateur formats from many prefixes, names from
// small built-in lists (some with apostrophes and accented letters, some
// surnames shared by a handful of members), about one silent key in forty.
// The text is the club's master file: UTF-8 with a byte-order mark, CR LF,
// a first line with the roster keeper's address (which the import skips),
// then one line of 19 "|"-separated fields per member.
QByteArray DemoMasterFile(int members = 85000);

// A few members every demo roster holds, for the guide's examples.
struct DemoShowcase
{
    int number;
    const char *callsign;
    const char *name;
    int status;
};
extern const DemoShowcase kDemoShowcase[];
extern const int kDemoShowcaseCount;

// Writes zelmarmaster.csv holding master into a new zip archive at path,
// recorded with the modification time archived (local wall-clock time).
// Throws std::runtime_error when it cannot.
void WriteDemoArchive(const QString &path, const QByteArray &master, const QDateTime &archived);
