// Search speed: the pick list for a name search that matches a 100,000-member
// roster, and callsign and number searches on a 1,000,000-member roster.
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "lookup/Search.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Fills a 100,000-member roster and spins the event loop until the form finishes activating, so
// start-up work stays out of the timed searches.
void pickListOfEveryone()
{
    TempDataFolder folder;
    createNumberedRoster(100000);
    TForm1 form;
    form.show();
    while (!form.activationCompleted())
        QApplication::processEvents();
    std::vector<double> samples;
    for (int run = 0; run < 5; ++run) {
        // The box gets the same text the search is run with, and the timing covers the search plus
        // the paint that follows.
        form.edSearch->setText(QStringLiteral("!"));
        QElapsedTimer clock;
        clock.start();
        form.DoSearch(QStringLiteral("!"));
        QApplication::processEvents(); // the shown list painted
        samples.push_back(clock.nsecsElapsed() / 1e6);
    }
    out << "name search \"!\" on 100,000 members, pick list filled and shown: " << form.cboSearch->count()
        << " items, median " << QString::number(medianMs(samples), 'f', 1) << " ms\n";
}

// Opens quib1.db in the temporary data folder and times 2000 runs each of a callsign and a number
// search. Every run must return exactly one row, or the bench aborts.
void keyedSearches()
{
    TempDataFolder folder;
    createNumberedRoster(1000000);
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(DataFolder::file(QStringLiteral("quib1.db")));
    const int runs = 2000;
    for (const QString &text : {QStringLiteral("W777777"), QStringLiteral("777777")}) {
        // The request is built once, outside the clock, so only running the query is timed.
        const SearchRequest request = BuildSearch(text);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < runs; ++i) {
            query.Open(request.sql, request.params);
            if (query.RowsAffected() != 1)
                qFatal("search for %s found %d rows", qPrintable(text), query.RowsAffected());
        }
        // Converts to microseconds per query. For example, 40,000,000 ns over 2000 runs is 40,000
        // / 2000 = 20 us.
        const double us = clock.nsecsElapsed() / 1e3 / runs;
        out << (request.kind == SearchRequest::Number ? "number" : "callsign")
            << " search on 1,000,000 members: " << QString::number(us, 'f', 1) << " us per query\n";
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    pickListOfEveryone();
    keyedSearches();
    out.flush();
    return 0;
}
