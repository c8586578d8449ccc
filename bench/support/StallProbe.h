#pragma once
// What the benchmarks of the running tools watch the GUI thread with.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

// The longest the GUI thread was kept from its event loop between ticks of a 1 ms timer while it
// runs: busy, blocked, or woken and waiting for a CPU. The time it spent asleep in the loop's own
// wait for events is left out: a tick that comes late because the machine woke the thread late
// (here, a virtual machine whose idle CPUs halt) is no stall of the program's.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 asleep = asleepInLoopNs();
            if (m_last >= 0)
                m_max = std::max(m_max, now - m_last - (asleep - m_asleepAtLast));
            m_last = now;
            m_asleepAtLast = asleep;
        });
    }
    void start()
    {
        m_max = 0;
        m_last = 0;
        m_asleepAtLast = asleepInLoopNs();
        m_clock.start();
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return m_max / 1e6;
    }

    // Nanoseconds the calling (GUI) thread has spent asleep in its event loop's wait, less the
    // time it then waited for a CPU; 0 where that cannot be told (no glib event loop, no
    // per-thread scheduler statistics), and the probe then counts whole gaps.
    static qint64 asleepInLoopNs();

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_max = 0;
    qint64 m_asleepAtLast = 0;
};

// Runs the event loop until `done` answers true or `timeoutMs` pass, and answers done(). The
// thread sleeps between events as the program's own loop does, and a 1 ms timer wakes it to ask:
// polling processEvents would keep a core busy and, on one core, take it from the work timed.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 600000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}
