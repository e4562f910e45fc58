// suggest_bench_data DIR COUNT LOOKUPS: writes DIR/quib/quib1.db with COUNT
// members and DIR/calls.txt with LOOKUPS callsigns, nine in ten of them on
// the roster.
#include "BenchRoster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || args.at(2).toInt() <= 0 || args.at(3).toInt() <= 0) {
        std::fprintf(stderr, "usage: suggest_bench_data DIR COUNT LOOKUPS\n");
        return 2;
    }
    const int count = args.at(2).toInt();
    const int lookups = args.at(3).toInt();
    // Callsigns past the roster's end are surely not on it.
    const std::vector<QByteArray> calls = benchCallsigns(count + lookups);
    QDir().mkpath(args.at(1) + QStringLiteral("/quib"));
    writeBenchRoster(args.at(1) + QStringLiteral("/quib/quib1.db"),
                     std::vector<QByteArray>(calls.begin(), calls.begin() + count));
    QByteArray list;
    for (int i = 0; i < lookups; ++i)
        list += (i % 10 == 9 ? calls[size_t(count + i)] : calls[size_t(i) * 7919 % size_t(count)]) + '\n';
    QFile file(args.at(1) + QStringLiteral("/calls.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    return 0;
}
