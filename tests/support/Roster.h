#pragma once

#include <QString>
#include <QVariant>

#include <vector>

// A member row for building test rosters.
struct RosterRow
{
    QVariant zelmar;
    QVariant callsign;
    QVariant name;
    QVariant expire;
    QVariant status;
};

// Creates the data folder with quib1.db holding the schema and these rows.
void createRoster(const std::vector<RosterRow> &rows);

// Creates a roster of count members numbered 1..count, callsign "W<n>",
// name "MEMBER <n>", status 1.
void createNumberedRoster(int count);
