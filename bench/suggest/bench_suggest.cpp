// Callsign suggestions: the time from a keystroke in the search box to the
// filled list, on rosters of 85,000 and 1,000,000 members, and the callsign
// index's size and build time.
#include "BenchRoster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "lookup/CallsignIndex.h"
#include "lookup/SuggestionPopup.h"
#include "lookup/Suggestions.h"
#include "storage/DataFolder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

QTextStream out(stdout);

QString ms(double value)
{
    // Three decimals below 10 ms, one above: 2.5 prints as "2.500", 12.34 as "12.3".
    return QString::number(value, 'f', value < 10 ? 3 : 1);
}

struct Figures
{
    double median;
    double p99;
    double max;
};

// Sorts its own copy; samples must not be empty.
Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // With 200 samples the median is element 100, p99 element 198 and max 199; with 3 samples p99
    // is element 2, the max itself.
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}

QString describe(const Figures &f)
{
    return QStringLiteral("median %1, p99 %2, max %3 ms").arg(ms(f.median), ms(f.p99), ms(f.max));
}

// The UI thread's own processor time: on a shared machine the elapsed time
// also holds whatever else ran meanwhile.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Sample
{
    double elapsed;
    double cpu;
};

// Types the last character of text into a box that holds the rest, and
// times it until the list shows the new text's entries.
Sample keystroke(TForm1 &form, SuggestionPopup &popup, const QString &text)
{
    // The text but its last character is set and its list settled first, so the timed span holds
    // only the last keystroke's work.
    form.edSearch->setText(text.chopped(1));
    popup.update();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuMs();
    QTest::keyClick(form.edSearch, text.back().toLatin1());
    // Spins until the popup has no update left, so the sample ends when the list is filled.
    while (popup.updatePending())
        QApplication::processEvents();
    const Sample sample{clock.nsecsElapsed() / 1e6, threadCpuMs() - cpu0};
    // A box that does not hold the whole text means the timing covered other input, so the run
    // stops.
    if (form.edSearch->text() != text)
        qFatal("typed %s, the box holds %s", qPrintable(text), qPrintable(form.edSearch->text()));
    return sample;
}

void roster(int count)
{
    TempDataFolder folder;
    QDir().mkpath(DataFolder::path());
    const std::vector<QByteArray> calls = benchCallsigns(count);
    writeBenchRoster(DataFolder::file(QStringLiteral("quib1.db")), calls);

    TForm1 form;
    form.show();
    // Timing starts only once the window has finished activating.
    while (!form.activationCompleted())
        QApplication::processEvents();
    form.edSearch->setFocus();
    // Assumes the window owns a popup; there is no check.
    SuggestionPopup &popup = *form.findChild<SuggestionPopup *>();

    // The index is read off the UI thread: the time until the list can use
    // it, and what the UI thread spends meanwhile (the loop sleeps while it waits).
    const auto waitForIndex = [&popup] {
        while (popup.loading()) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
    };
    // The first wait covers the build started at start-up, so each timed run below starts from an
    // idle index.
    waitForIndex();
    std::vector<double> build, buildUi;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = threadCpuMs();
        // Each refresh rebuilds the index; three runs give the medians printed below.
        popup.refresh();
        waitForIndex();
        build.push_back(clock.nsecsElapsed() / 1e6);
        buildUi.push_back(threadCpuMs() - cpu0);
    }
    out << "== " << QLocale(QLocale::English).toString(count) << " members\n";
    out << "callsign index: " << QString::number(popup.index().memoryBytes() / 1048576.0, 'f', 1)
        << " MB in memory (goal < 64 MB at 1,000,000), built from the database in "
        << ms(figures(build).median) << " ms off the UI thread, UI thread CPU meanwhile "
        << ms(figures(buildUi).median) << " ms (medians of 3)\n";

    // The texts of the goal, and many more of each kind drawn from the roster.
    struct Kind
    {
        const char *name;
        QStringList texts;
    };
    // The four goal texts, each typed alone 200 times.
    std::vector<Kind> kinds = {{"prefix K1", {"K1"}}, {"prefix K1A", {"K1A"}}, {"infix ABC", {"ABC"}},
                               {"wildcard K?A*", {"K?A*"}}};
    Kind prefixes{"prefixes of roster calls", {}}, infixes{"infixes (3 letters)", {}},
        wildcards{"wildcards X?Y*", {}};
    for (int i = 0; i < 100; ++i) {
        // Multiplying by 7919 spreads the picks over the roster: at 85,000 members, text 1 comes
        // from call 7919.
        const QString call = QString::fromLatin1(calls[size_t(i) * 7919 % calls.size()]);
        // Prefixes of 2, 3 and 4 characters in turn.
        prefixes.texts << call.left(2 + i % 3);
        // Text 1 is "BHL": A plus 1, 7 and 11.
        infixes.texts << QString(QChar(u'A' + i % 26)) + QChar(u'A' + i * 7 % 26) + QChar(u'A' + i * 11 % 26);
        // The call's first character, one unknown, a letter and a tail: text 2 of a call beginning
        // with K is "K?C*".
        wildcards.texts << call.left(1) + QLatin1Char('?') + QChar(u'A' + i % 26) + QLatin1Char('*');
    }
    kinds.push_back(prefixes);
    kinds.push_back(infixes);
    kinds.push_back(wildcards);
    // Wildcards without a literal part to narrow the walk: the work bound holds them.
    const std::vector<Kind> wildOnly = {{"wildcards only ??????????", {"??????????"}},
                                        {"scattered A*B*C*D*", {"A*B*C*D*"}},
                                        {"wildcards only ??", {"??"}},
                                        {"wildcards only *?*?*", {"*?*?*"}}};
    kinds.insert(kinds.end(), wildOnly.begin(), wildOnly.end());
    std::vector<double> worstCpu;

    std::vector<double> goal, goalCpu;
    for (const Kind &kind : kinds) {
        std::vector<double> elapsed, cpu, matchOnly;
        // One-text kinds run 200 times; the 100-text kinds 3 times each, 300 samples.
        const int repeat = kind.texts.size() == 1 ? 200 : 3;
        int entries = 0;
        for (const QString &text : kind.texts) {
            for (int run = 0; run < repeat; ++run) {
                const Sample sample = keystroke(form, popup, text);
                elapsed.push_back(sample.elapsed);
                cpu.push_back(sample.cpu);
                QElapsedTimer clock;
                clock.start();
                // The same matching again straight after the keystroke, without the list, to time
                // it apart; entries keeps the last count, printed only for one-text kinds.
                entries = int(popup.index().Match(text, SuggestionModel::kLimit, SuggestionModel::kBudget).size());
                matchOnly.push_back(clock.nsecsElapsed() / 1e6);
            }
        }
        // The four goal kinds fill goal to 800 samples, so the wildcard-only kinds, also single
        // texts, stay out of it.
        if (kind.texts.size() == 1 && goal.size() < 4 * 200) {
            goal.insert(goal.end(), elapsed.begin(), elapsed.end());
            goalCpu.insert(goalCpu.end(), cpu.begin(), cpu.end());
        }
        // Every kind's UI thread time goes into the overall per-keystroke figures.
        worstCpu.insert(worstCpu.end(), cpu.begin(), cpu.end());
        out << "  " << QString::fromLatin1(kind.name)
            << (kind.texts.size() == 1 ? QStringLiteral(" (%1 entries)").arg(entries)
                                       : QStringLiteral(" (%1 texts)").arg(kind.texts.size()))
            << "\n    keystroke to list, elapsed: " << describe(figures(elapsed))
            << "\n    keystroke to list, UI thread CPU: " << describe(figures(cpu))
            << "\n    matching alone, elapsed: " << describe(figures(matchOnly)) << '\n';
    }
    const Figures g = figures(goal);
    const Figures c = figures(goalCpu);
    out << "  the four texts together: elapsed median " << ms(g.median) << " ms (goal < 2), max " << ms(g.max)
        << " ms (goal < 10); UI thread CPU median " << ms(c.median) << " ms, max " << ms(c.max) << " ms\n";
    const Figures w = figures(worstCpu);
    out << "  every text above, UI thread CPU per keystroke: median " << ms(w.median) << " ms, p99 " << ms(w.p99)
        << " ms, max " << ms(w.max) << " ms (goal < 10)\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The two sizes run one after the other, each in its own data folder with its own window.
    roster(85000);
    roster(1000000);
    return 0;
}
