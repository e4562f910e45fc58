// Export speed: query, records and write for an 85,000-member and a
// 200,000-member roster (against the sqlite3 tool reading the same table), and
// the viewer showing records 1 to 85000.
#include "Roster.h"
#include "TestSupport.h"

#include "export/ExportReader.h"
#include "export/ExportRecords.h"
#include "export/Unit2.h"
#include "export/ViewerGridModel.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

// Sorts a copy and returns the element at size / 2. For the seven export runs that is index 3, and
// for the five viewer runs index 2.
double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

// A roster with the cases the rules care about: blanks, silent keys, long
// and non-ASCII callsigns.
void createMixedRoster(int count)
{
    std::vector<RosterRow> rows;
    rows.reserve(size_t(count));
    for (int i = 1; i <= count; ++i) {
        // The number wraps every 10,000 members, so i = 1 and i = 10001 both get "W1AB".
        QVariant callsign = QStringLiteral("W%1AB").arg(i % 10000);
        // The tests run in order, so blanks win over the other cases. For example, i = 666 is not
        // a multiple of 50 but is a multiple of 333, giving "ÉA66". Every 77th member that is
        // neither gets the same "QQ1ABCDE".
        if (i % 50 == 0)
            callsign = QVariant();
        else if (i % 333 == 0)
            callsign = QStringLiteral("ÉA%1").arg(i % 100);
        else if (i % 77 == 0)
            callsign = QStringLiteral("QQ1ABCDE");
        // The first value is i * 3, so the numbers run 3, 6, 9 and so on, with gaps.
        rows.push_back({i * 3, callsign, QStringLiteral("MEMBER %1").arg(i), QStringLiteral("2030-12-31"),
                        i % 20 == 0 ? 2 : 1});
    }
    createRoster(rows);
}

// Sends the tool's output to the null device, so only reading and printing the table is timed.
// Returns -1 when sqlite3 is not on the path.
double sqlite3Tool(const QString &database)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty())
        return -1;
    std::vector<double> samples;
    for (int run = 0; run < 5; ++run) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(tool, {database, QStringLiteral("select * from members")});
        process.waitForFinished(-1);
        samples.push_back(clock.nsecsElapsed() / 1e6);
    }
    return medianMs(samples);
}

// Each of seven runs times a full export into zelmar.txt, then a bare walk of the same query over
// the callsign field. The printed figures are the medians.
void exportRoster(int members)
{
    TempDataFolder folder;
    createMixedRoster(members);
    const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
    const QString target = folder.root() + QStringLiteral("/zelmar.txt");
    std::vector<double> whole;
    std::vector<double> walk;
    qint64 records = 0;
    {
        DbConnection connection;
        DbQuery query(connection);
        connection.Open(database);
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer clock;
            clock.start();
            // ExportMembers returns the record count that is printed; the value from the last run
            // is kept.
            records = ExportMembers(query, target);
            whole.push_back(clock.nsecsElapsed() / 1e6);

            // The query's share: the same rows walked, nothing built.
            clock.restart();
            query.Open(QStringLiteral("select * from members"));
            qint64 length = 0;
            while (!query.Eof()) {
                // Summing the callsign lengths makes each row's field actually read during the
                // walk.
                length += query.FieldByName(QStringLiteral("callsign")).AsString().size();
                query.Next();
            }
            walk.push_back(clock.nsecsElapsed() / 1e6);
            // A sum of sizes is never negative, so this never fires; it gives the summed length a
            // use.
            if (length < 0)
                qFatal("impossible");
        }
    }
    out << "export of " << members << " members (" << records << " records, " << QFileInfo(target).size()
        << " bytes): query + records + write median " << ms(medianMs(whole)) << "; the query's row walk alone "
        << ms(medianMs(walk));
    const double tool = sqlite3Tool(database);
    if (tool >= 0)
        out << "; sqlite3 tool, select * to /dev/null " << ms(tool);
    out << '\n';
}

// Writes the bytes of a finished default ExportRecords to a file, then over five runs times
// opening that file and an Execute over records 1 to 85000 with the grid painted.
void viewerRange()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zelmar.txt"));
    {
        ExportRecords records;
        records.finish();
        writeFile(file, records.bytes());
    }
    std::vector<double> read;
    std::vector<double> fill;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto records = ExportReader::open(file);
        read.push_back(clock.nsecsElapsed() / 1e6);

        TForm2 viewer;
        viewer.ShowData(std::move(records));
        // Showing the data is settled before the range is set and the clock restarts, so only
        // Execute and its paint are measured.
        QApplication::processEvents();
        viewer.edstart->setText(QStringLiteral("1"));
        viewer.edstop->setText(QStringLiteral("85000"));
        clock.restart();
        viewer.Button1Click();
        QApplication::processEvents(); // the grid painted
        fill.push_back(clock.nsecsElapsed() / 1e6);
        // The grid must end with exactly 85000 rows, or the bench aborts with the row count it
        // found.
        if (viewer.Cells()->rowCount() != 85000)
            qFatal("the grid has %d rows", viewer.Cells()->rowCount());
    }
    out << "viewer: opening 85000 records " << ms(medianMs(read)) << ", Execute 1 to 85000 with the grid painted "
        << ms(medianMs(fill)) << " (medians)\n";
}

// An export file of the given number of records (bench/viewer.sh).
int makeExport(const QString &file, qint64 records)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(file));
    QByteArray block;
    for (qint64 n = 1; n <= records; ++n) {
        block += ExportRecords::numberRecord(n).isEmpty() ? QByteArray("W1AW  ") : ExportRecords::numberRecord(n);
        if (block.size() >= (1 << 20) || n == records) {
            f.write(block);
            block.clear();
        }
    }
    return 0;
}

// What Export does after writing: open the file in the viewer, shown and
// painted, then Execute on its last ten records.
int openViewer(const QString &file)
{
    QElapsedTimer clock;
    clock.start();
    TForm2 viewer;
    viewer.ShowData(ExportReader::open(file));
    QApplication::processEvents();
    const double opened = clock.nsecsElapsed() / 1e6;
    const qint64 count = viewer.Data()->count();
    viewer.edstart->setText(QString::number(count - 9));
    viewer.edstop->setText(QString::number(count));
    clock.restart();
    viewer.Button1Click();
    QApplication::processEvents();
    const double executed = clock.nsecsElapsed() / 1e6;
    // The printed record is the grid cell at (1, 9), the tenth row of the ten-record range.
    out << "viewer on " << count << " records: open and show " << ms(opened) << ", Execute " << count - 9
        << " to " << count << " " << ms(executed) << "; last record \"" << viewer.Cells()->cell(1, 9) << "\"\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Takes "make-export FILE COUNT" or "open-viewer FILE" for bench/viewer.sh. Any other
    // arguments run the full benchmark. A COUNT that is not a number parses as 0.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("make-export"))
        return makeExport(args.at(2), args.at(3).toLongLong());
    if (args.size() == 3 && args.at(1) == QLatin1String("open-viewer")) {
        const int result = openViewer(args.at(2));
        out.flush();
        return result;
    }
    exportRoster(85000);
    exportRoster(200000);
    viewerRange();
    out.flush();
    return 0;
}
