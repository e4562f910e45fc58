#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QThread;

// Work that runs on a thread of its own and hands its result to the owner's
// thread. Each start makes the results of earlier starts moot: only the
// newest is delivered. Work must not touch the owner's objects; it gets what
// it needs by value and opens what it reads itself. The task waits for every
// running thread when it is destroyed.
class BackgroundTask : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~BackgroundTask() override;

    // work runs on the new thread; done(result) on this object's thread, if
    // no later start came first. work should not throw: what escapes it is
    // dropped and done is not called.
    template <typename Result>
    void start(std::function<Result()> work, std::function<void(Result)> done)
    {
        auto result = std::make_shared<std::unique_ptr<Result>>();
        startThread([work = std::move(work), result] { *result = std::make_unique<Result>(work()); },
                    [done = std::move(done), result] {
                        if (*result)
                            done(std::move(**result));
                    });
    }

    // Whether the newest start has not delivered yet.
    bool isBusy() const { return m_busy; }
    // Blocks until every thread has ended, then delivers the newest result
    // (for callers that cannot go on without it, such as a command-line run).
    void finish();

private:
    struct Running
    {
        QThread *thread;
        quint64 generation;
        std::function<void()> deliver;
    };
    void startThread(std::function<void()> work, std::function<void()> deliver);
    void ended(quint64 generation);

    std::vector<Running> m_running;
    quint64 m_generation = 0;
    bool m_busy = false;
};
