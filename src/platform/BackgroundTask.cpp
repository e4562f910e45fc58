/*
 * Runs each piece of work on its own QThread and tags it with a rising generation number. The
 * thread's finished signal comes back queued to the owner, and ended() then deletes the thread,
 * delivering only if that generation is still the newest. finish() waits for every thread itself
 * and delivers the newest directly.
 */
#include "platform/BackgroundTask.h"

#include <QThread>

#include <algorithm>

// Only waits and deletes, delivering nothing to an owner being destroyed.
BackgroundTask::~BackgroundTask()
{
    for (const Running &running : m_running) {
        running.thread->wait();
        delete running.thread;
    }
}

void BackgroundTask::startThread(std::function<void()> work, std::function<void()> deliver)
{
    QThread *thread = QThread::create([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // Nothing to deliver.
        }
    });
    thread->setObjectName(QStringLiteral("BackgroundTask"));
    // Two quick starts get generations 1 and 2; if thread 1 ends first, ended(1) delivers nothing
    // and m_busy stays true until ended(2).
    const quint64 generation = ++m_generation;
    m_running.push_back({thread, generation, std::move(deliver)});
    m_busy = true;
    // Queued to this object's thread; dropped if this object is gone by then.
    connect(thread, &QThread::finished, this, [this, generation] { ended(generation); });
    thread->start();
}

void BackgroundTask::ended(quint64 generation)
{
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [generation](const Running &r) { return r.generation == generation; });
    if (it == m_running.end())
        return; // already taken by finish()
    // Copied so deliver outlives the erase.
    const Running running = *it;
    m_running.erase(it);
    // finished fires from the thread before it has fully returned, so it is waited for before
    // delete.
    running.thread->wait();
    delete running.thread;
    if (running.generation != m_generation)
        return;
    m_busy = false;
    running.deliver();
}

void BackgroundTask::finish()
{
    std::function<void()> newest;
    for (const Running &running : m_running) {
        running.thread->wait();
        delete running.thread;
        // Older generations' results are dropped here too.
        if (running.generation == m_generation)
            newest = running.deliver;
    }
    // Their finished() handlers, still queued, find nothing left to do.
    m_running.clear();
    m_busy = false;
    if (newest)
        newest();
}
