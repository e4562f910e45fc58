#pragma once

#include <QDate>
#include <QString>

// data.t: the last-update date text, UTF-8 without byte-order mark or line end.
namespace DataUpdateFile {

bool exists();
// The whole file as text; a byte-order mark selects the encoding.
QString read();
// Writes the text through a temporary file renamed into place, so the file
// always holds either its old or its new text; a file that already holds the
// text is left alone. True when it wrote.
bool write(const QString &text);

// A date an import is about to commit, kept beside data.t with the roster
// stamp that the commit gives the database. settlePending makes it data.t once
// the database carries that stamp and drops it otherwise, so a kill between
// the commit and the new data.t never leaves a date that belongs to another
// roster.
//
// writePending runs before the commit and fails (FileWriteError with the
// reason) when the date could not be written afterwards: data.t read-only or
// not a file, or no room for the new one. It writes the new data.t whole
// beside it (data.t.next), so that settling after the commit is a rename
// that needs no room of its own: a disk that fills up in between cannot
// keep the date from following the roster.
void writePending(const QString &text, int rosterStamp);
bool hasPending();
void settlePending(int currentRosterStamp);
QString pendingPath();
QString nextPath();

} // namespace DataUpdateFile

// "mmm dd yyyy": the locale's abbreviated month name, two-digit day, year.
QString FormatShortDate(const QDate &date);
// "mmmm dd yyyy": the locale's full month name, two-digit day, year.
QString FormatLongDate(const QDate &date);
