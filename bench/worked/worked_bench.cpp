// worked_bench DATA LOG: the user's log as Members on the Air keeps it. Reads
// LOG at start on the worker thread against the roster of the data folder
// DATA, while the event loop (the window's thread) is timed for stalls; then
// appends one contact and times it to the change signal, with the processor
// time the process spent on it. Prints "key value" lines for bench/worked.sh.
#include "onair/WorkedLog.h"
#include "roster/MemberRoster.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: worked_bench DATA LOG\n");
        return 2;
    }
    DataFolder::setOverride(QString::fromLocal8Bit(argv[1]));
    const QString log = QString::fromLocal8Bit(argv[2]);
    std::shared_ptr<const MemberRoster> roster;
    {
        DbConnection db;
        db.Open(DataFolder::file(QString::fromLatin1(DataFolder::kDatabase)));
        roster = MemberRoster::load(db);
    }
    const long peakBefore = peakKb();

    // The event loop ticks every 5 ms; the longest gap says how long the
    // window's thread was held up.
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    WorkedLog worked;
    worked.setRoster(roster);
    clock.start();
    tick.start();
    const double cpuStart = cpuSeconds();
    worked.setPath(log);
    while (!worked.ready() && worked.error().isEmpty())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double startSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double startCpu = cpuSeconds() - cpuStart;
    if (!worked.error().isEmpty()) {
        std::fprintf(stderr, "worked_bench: %s\n", qPrintable(worked.error()));
        return 1;
    }
    std::printf("start_seconds %.4f\nstart_cpu %.4f\nui_longest_stall_ms %.2f\n", startSeconds, startCpu,
                double(longestGap) / 1e6);
    std::printf("table_bytes %zu\npeak_growth_kb %ld\ncontacts %lld\nmembers_worked %d\n", worked.table()->memoryBytes(),
                peakKb() - peakBefore, worked.table()->contacts(), worked.table()->membersWorked());

    // One contact appended, as a logger writes it; settled first, so the
    // watcher's notice of the first read is not counted.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        app.processEvents(QEventLoop::AllEvents, 50);
    const qint64 bytesBefore = worked.bytesRead();
    bool changed = false;
    QObject::connect(&worked, &WorkedLog::changed, [&] { changed = true; });
    const QByteArray record = "<CALL:5>ZZ9ZZ <QSO_DATE:8>20260601 <TIME_ON:6>120000 <BAND:3>20m <MODE:2>CW <EOR>\n";
    const double cpuBefore = cpuSeconds();
    QElapsedTimer sinceWrite;
    {
        QFile file(log);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(record) != record.size())
            return 1;
        sinceWrite.start();
    }
    QElapsedTimer limit;
    limit.start();
    // An unknown call changes no member: wait for the read instead, asleep
    // between events (processEvents with a time limit would spin, and its
    // processor time would be counted as the read's).
    tick.stop();
    QTimer wake;
    wake.start(100);
    while (worked.bytesRead() == bytesBefore && limit.elapsed() < 15000)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double appendMs = double(sinceWrite.nsecsElapsed()) / 1e6;
    const double appendCpuMs = (cpuSeconds() - cpuBefore) * 1000;
    std::printf("append_ms %.2f\nappend_cpu_ms %.3f\nappend_bytes_read %lld\nappend_record_bytes %lld\n"
                "whole_reads %d\n",
                appendMs, appendCpuMs, worked.bytesRead() - bytesBefore, qint64(record.size()), worked.wholeReads());
    Q_UNUSED(changed)
    return worked.bytesRead() > bytesBefore ? 0 : 1;
}
