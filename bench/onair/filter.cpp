// onair_bench_filter KEYS ROUNDS: the processor time of the repeat filter when
// KEYS different members are heard within one repeat time, ROUNDS times over
// (each round a minute later), per hit.
#include "onair/HitFilter.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: onair_bench_filter KEYS ROUNDS\n");
        return 2;
    }
    const int keys = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[2]);
    HitFilter filter(10 * 60 * 1000);
    const QString band = QStringLiteral("20m"), mode = QStringLiteral("CW");
    long long repeats = 0;
    const std::clock_t start = std::clock();
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < keys; ++k)
            repeats += filter.isRepeat(1000 + k, band, mode, qint64(r) * 60000 + qint64(k) * 60000 / keys);
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("%d members x %d minutes: %.3f s CPU, %.2f us a hit (%lld repeats, %lld kept)\n", keys, rounds, cpu,
                cpu * 1e6 / (double(keys) * rounds), repeats, (long long)filter.size());
    return 0;
}
