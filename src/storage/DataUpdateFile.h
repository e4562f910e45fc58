#pragma once

#include <QDate>
#include <QString>

// data.t: the last-update date text, UTF-8 without byte-order mark or line end.
namespace DataUpdateFile {

bool exists();
// The whole file as text; a byte-order mark selects the encoding.
QString read();
// Creates or truncates the file and writes the text.
void write(const QString &text);

} // namespace DataUpdateFile

// "mmm dd yyyy": the locale's abbreviated month name, two-digit day, year.
QString FormatShortDate(const QDate &date);
// "mmmm dd yyyy": the locale's full month name, two-digit day, year.
QString FormatLongDate(const QDate &date);
