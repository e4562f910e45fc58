// Work on a thread of its own: only the newest result reaches the owner's
// thread, finish() waits and delivers, and the owner never sees a result
// after it is gone.
#include "platform/BackgroundTask.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

class TestBackgroundTask : public QObject
{
    Q_OBJECT

private slots:
    void deliversOnTheOwnersThread();
    void onlyTheNewestIsDelivered();
    void finishWaitsAndDelivers();
    void destroyedWhileWorking();
};

void TestBackgroundTask::deliversOnTheOwnersThread()
{
    BackgroundTask task;
    QThread *worker = nullptr;
    QThread *deliveredOn = nullptr;
    int delivered = -1;
    task.start<int>(
        [&worker] {
            worker = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            deliveredOn = QThread::currentThread();
            delivered = value;
        });
    QVERIFY(task.isBusy());
    QTRY_COMPARE(delivered, 42);
    QVERIFY(!task.isBusy());
    QCOMPARE(deliveredOn, QThread::currentThread());
    QVERIFY(worker && worker != QThread::currentThread());

    // Work that throws delivers nothing and leaves the task usable.
    task.start<int>([]() -> int { throw std::runtime_error("no"); }, [&](int value) { delivered = value; });
    task.finish();
    QCoreApplication::processEvents();
    QCOMPARE(delivered, 42);
}

void TestBackgroundTask::onlyTheNewestIsDelivered()
{
    BackgroundTask task;
    QSemaphore release;
    QList<int> delivered;
    // The first work is held until the second has been delivered.
    task.start<int>(
        [&release] {
            release.acquire();
            return 1;
        },
        [&](int value) { delivered << value; });
    task.start<int>([] { return 2; }, [&](int value) { delivered << value; });
    QTRY_COMPARE(delivered, QList<int>{2});
    QVERIFY(!task.isBusy());
    release.release();
    QTest::qWait(50);
    QCOMPARE(delivered, QList<int>{2});
}

void TestBackgroundTask::finishWaitsAndDelivers()
{
    BackgroundTask task;
    int delivered = 0;
    task.start<int>(
        [] {
            QThread::msleep(30);
            return 7;
        },
        [&](int value) { delivered = value; });
    task.finish();
    QCOMPARE(delivered, 7);
    QVERIFY(!task.isBusy());
    QCoreApplication::processEvents(); // the queued end finds nothing more to do
    QCOMPARE(delivered, 7);
}

void TestBackgroundTask::destroyedWhileWorking()
{
    auto ended = std::make_shared<std::atomic<bool>>(false);
    bool delivered = false;
    {
        BackgroundTask task;
        task.start<int>(
            [ended] {
                QThread::msleep(50);
                ended->store(true);
                return 1;
            },
            [&delivered](int) { delivered = true; });
    }
    QVERIFY(ended->load()); // the destructor waited for the thread
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "tst_background_task.moc"
