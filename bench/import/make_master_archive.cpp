// import_bench_data DIR COUNT: writes DIR/zelmarmaster.csv (COUNT members,
// 19 fields a line, LF line ends) and DIR/master.zip holding it.
#include "MasterFileBuilder.h"
#include "ZipBuilder.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // toInt gives 0 for text that is not a number, so a bad COUNT prints the usage line and exits
    // with 2.
    if (args.size() != 3 || args.at(2).toInt() <= 0) {
        std::fprintf(stderr, "usage: import_bench_data DIR COUNT\n");
        return 2;
    }
    const QString dir = args.at(1);
    QByteArray roster = syntheticRoster(args.at(2).toInt());
    // The CRLF line ends become LF before both the plain file and the zip are written, so the two
    // hold the same bytes.
    roster.replace("\r\n", "\n");
    QFile plain(dir + QStringLiteral("/zelmarmaster.csv"));
    // A short write counts as a failure, just like a failure to open.
    if (!plain.open(QIODevice::WriteOnly) || plain.write(roster) != roster.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(plain.fileName()));
        return 1;
    }
    plain.close();
    // The zip entry carries a fixed modification time, so repeated runs store the same timestamp.
    writeZip(dir + QStringLiteral("/master.zip"), {{QStringLiteral("zelmarmaster.csv"), roster,
                                                    QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    std::printf("%lld bytes, %d lines\n", static_cast<long long>(roster.size()), args.at(2).toInt());
    return 0;
}
