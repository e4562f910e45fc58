// zelmar update --from killed with SIGKILL at moments spread over the run
// (time-based; the program has no hook for it): after each kill the database
// is sound and holds the whole old or the whole new roster, data.t names the
// date of that roster, and the next update succeeds.
#include "MasterFileBuilder.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"

#include <QtTest>

#include <sqlite3.h>

namespace {

constexpr int kKills = 30;
constexpr int kOldMembers = 50000;
constexpr int kNewMembers = 100000;

struct Roster
{
    qint64 count = -1;
    qint64 sum = -1;
    QString integrity;
    bool operator==(const Roster &o) const { return count == o.count && sum == o.sum; }
};

} // namespace

class TestUpdateCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAtThirtyMoments();

private:
    QProcess *start(const QString &archive);
    void updateTo(const QString &archive);
    Roster roster() const;
    QString dataDir() const { return m_root.path() + QStringLiteral("/data"); }
    QString settledDate();

    QTemporaryDir m_root;
    QString m_old;
    QString m_new;
};

void TestUpdateCrash::initTestCase()
{
    QVERIFY(m_root.isValid());
    DataFolder::setOverride(dataDir()); // this process reads what the killed ones left
    m_old = m_root.path() + QStringLiteral("/old.zip");
    m_new = m_root.path() + QStringLiteral("/new.zip");
    writeZip(m_old, {{"zelmarmaster.csv", syntheticRoster(kOldMembers, 1), QDateTime(QDate(2023, 1, 10), QTime(9, 0))}});
    writeZip(m_new, {{"zelmarmaster.csv", syntheticRoster(kNewMembers, 200001),
                      QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
}

QProcess *TestUpdateCrash::start(const QString &archive)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral(ZELMAR_CLI), {"--data-dir", dataDir(), "update", "--from", archive});
    if (!process->waitForStarted())
        qFatal("cannot start %s", ZELMAR_CLI);
    return process;
}

void TestUpdateCrash::updateTo(const QString &archive)
{
    QScopedPointer<QProcess> process(start(archive));
    QVERIFY(process->waitForFinished(120000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 0);
}

Roster TestUpdateCrash::roster() const
{
    // A connection of its own, as the next program start would open it: a
    // journal left by the kill is rolled back here.
    Roster result;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dataDir() + "/quib1.db").constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return result;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        result.integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    if (sqlite3_prepare_v2(db, "select count(*), sum(zelmar) from members", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        result.count = sqlite3_column_int64(statement, 0);
        result.sum = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

QString TestUpdateCrash::settledDate()
{
    // the date as zelmar status shows it, the first program to look after
    // the kill: it settles a pending date before it shows one
    QProcess status;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    status.setProcessEnvironment(environment);
    status.start(QStringLiteral(ZELMAR_CLI), {"--data-dir", dataDir(), "status"});
    if (!status.waitForFinished(30000) || status.exitCode() != 0)
        return QStringLiteral("<status failed>");
    const QString out = platformText(status.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("Last update: "));
    QString date = at < 0 ? QString() : out.mid(at + 13).section(QLatin1Char('\n'), 0, 0);
    if (DataUpdateFile::hasPending() || QFileInfo::exists(DataUpdateFile::nextPath()))
        date = QStringLiteral("<still pending>");
    return date;
}

void TestUpdateCrash::killedAtThirtyMoments()
{
    const auto sumOf = [](qint64 first, qint64 count) { return count * first + count * (count - 1) / 2; };
    const Roster oldRoster{kOldMembers, sumOf(1, kOldMembers), {}};
    const Roster newRoster{kNewMembers, sumOf(200001, kNewMembers), {}};
    const QString oldDate = QStringLiteral("January 10 2023");
    const QString newDate = QStringLiteral("March 05 2024");

    // how long a whole update from the old roster to the new one takes
    updateTo(m_old);
    QElapsedTimer clock;
    clock.start();
    updateTo(m_new);
    const qint64 whole = clock.elapsed();
    QCOMPARE(roster(), newRoster);

    int keptOld = 0, wholeNew = 0, pendingSeen = 0;
    for (int i = 0; i < kKills; ++i) {
        // the next update after a kill succeeds, and brings back the old roster
        updateTo(m_old);
        QCOMPARE(roster(), oldRoster);
        QCOMPARE(DataUpdateFile::read(), oldDate);
        const QStringList transient = QDir(dataDir()).entryList({"zelmarmaster*", "data.t.*", "quib1.db.new*"}, QDir::Files | QDir::Dirs);
        QVERIFY2(transient.isEmpty(), qPrintable(transient.join(", ")));

        const qint64 moment = whole * (2 * i + 1) / (2 * kKills); // spread over the whole run
        QScopedPointer<QProcess> process(start(m_new));
        QThread::msleep(quint64(moment));
        process->kill();
        QVERIFY(process->waitForFinished(30000));

        const Roster after = roster();
        QCOMPARE(after.integrity, QStringLiteral("ok"));
        QVERIFY2(after == oldRoster || after == newRoster,
                 qPrintable(QStringLiteral("kill %1 at %2 ms: %3 members").arg(i).arg(moment).arg(after.count)));
        const bool isNew = after == newRoster;
        isNew ? ++wholeNew : ++keptOld;
        // data.t already names this roster, or a date waits to be settled by the next open
        const bool pending = DataUpdateFile::hasPending();
        const QString raw = DataUpdateFile::exists() ? DataUpdateFile::read() : QString();
        pendingSeen += pending ? 1 : 0;
        QVERIFY2(pending || raw == (isNew ? newDate : oldDate), qPrintable(raw));
        QCOMPARE(settledDate(), isNew ? newDate : oldDate);
    }
    updateTo(m_new);
    QCOMPARE(roster(), newRoster);
    qInfo("%d kills over a %lld ms update: %d kept the old roster, %d left the whole new one, %d with a pending date",
          kKills, whole, keptOld, wholeNew, pendingSeen);
}

QTEST_GUILESS_MAIN(TestUpdateCrash)
#include "tst_update_crash.moc"
