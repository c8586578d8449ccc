#include "formats/RunParts.h"
#include "formats/Utf8Encoder.h"

#include "support/OneCore.h"
#include "support/QuorrixTestMain.h"

#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

// The worker count follows the process's CPU affinity: pinned to one core, parts run on the
// calling thread alone and no helper thread is started.
class RunPartsTest : public QObject {
    Q_OBJECT

    cpu_set_t m_before{};
    qsizetype m_threads = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(OneCore::coreCount() >= 1);
        QCOMPARE(WorkPool::workers(), std::min(OneCore::coreCount(), WorkPool::kMostWorkers));
        m_before = OneCore::pin();
        m_threads = OneCore::threadCount();
    }

    void workersFollowTheAffinity() { QCOMPARE(WorkPool::workers(), 1); }

    void pinnedJobsStartNoThread_data()
    {
        QTest::addColumn<std::function<bool()>>("job");
        QTest::newRow("sixty-four parts run on the calling thread") << std::function<bool()>([] {
            QMutex lock;
            QSet<QThread*> threads;
            std::atomic<int> done{0};
            runParts(64, [&](qsizetype) {
                QMutexLocker locked(&lock);
                threads.insert(QThread::currentThread());
                ++done;
            });
            return done == 64 && threads == QSet<QThread*>{QThread::currentThread()};
        });
        QTest::newRow("UTF-8 of twelve million units") << std::function<bool()>([] {
            const QString text(12 << 20, u'\u00E9');
            return Utf8Encoder::toUtf8(text).size() == 24 << 20;
        });
    }
    void pinnedJobsStartNoThread()
    {
        QFETCH(std::function<bool()>, job);
        QVERIFY(job());
        QCOMPARE(OneCore::threadCount(), m_threads);
    }

    // The count above would see helpers: unpinned, a job of many parts starts some.
    void unpinnedJobsUseMoreCores()
    {
        OneCore::restore(m_before);
        if (OneCore::coreCount() < 2)
            QSKIP("this machine lets the process run on one core only");
        QCOMPARE(WorkPool::workers(), std::min(OneCore::coreCount(), WorkPool::kMostWorkers));
        // A pool of its own, sized now: the global one took its size while the process was pinned.
        // It starts a thread for each helper it is given while it has room.
        QThreadPool pool;
        pool.setMaxThreadCount(OneCore::coreCount());
        std::atomic<int> done{0};
        runParts(256, [&](qsizetype) { ++done; }, 0, &pool);
        QCOMPARE(done.load(), 256);
        QVERIFY(OneCore::threadCount() > m_threads);
    }

    // A part that throws: the parts under way end before the failure leaves runParts, no part is
    // taken after it, and nothing reaches the job once it is gone. Parts after the thrower (every
    // other part, when the caller's own part or a helper's throws once the other side is inside
    // one) are held until it has thrown: a runParts that let the failure out early would leave
    // them running.
    void aThrowingPartStopsTheJob_data()
    {
        QTest::addColumn<qsizetype>("parts");
        QTest::addColumn<int>("workers");
        QTest::addColumn<qsizetype>("thrower"); // -1, -2: the first part the caller's own thread, a helper, takes
        QTest::addColumn<bool>("outOfMemory");
        QTest::newRow("first part, allocation") << qsizetype(64) << 4 << qsizetype(0) << true;
        QTest::newRow("middle part, other") << qsizetype(64) << 4 << qsizetype(31) << false;
        QTest::newRow("last part, allocation") << qsizetype(64) << 4 << qsizetype(63) << true;
        QTest::newRow("two parts, the second") << qsizetype(2) << 2 << qsizetype(1) << false;
        QTest::newRow("caller's part, allocation") << qsizetype(64) << 4 << qsizetype(-1) << true;
        QTest::newRow("caller's part, other") << qsizetype(64) << 4 << qsizetype(-1) << false;
        QTest::newRow("a helper's part, allocation") << qsizetype(64) << 4 << qsizetype(-2) << true;
        QTest::newRow("one worker, middle part") << qsizetype(64) << 1 << qsizetype(31) << true;
    }
    void aThrowingPartStopsTheJob()
    {
        QFETCH(qsizetype, parts);
        QFETCH(int, workers);
        QFETCH(qsizetype, thrower);
        QFETCH(bool, outOfMemory);
        QThreadPool pool;
        pool.setMaxThreadCount(workers);
        QThread* const caller = QThread::currentThread();
        // On this stack frame: the sanitizer build sees any late touch.
        std::atomic<qsizetype> started{0}, running{0};
        std::atomic<bool> threw{false}, armed{thrower < 0}, otherInPart{false};
        int caught = 0; // 1: allocation, 2: other
        qsizetype runningAtThrow = -1;
        try {
            runParts(parts, [&](qsizetype i) {
                ++started;
                ++running;
                const bool throwerSide = (QThread::currentThread() == caller) == (thrower == -1);
                if (thrower < 0 ? throwerSide && armed.exchange(false) : i == thrower) {
                    // A thread's part throws while the other side is inside a part.
                    while (thrower < 0 && !otherInPart.load())
                        QThread::yieldCurrentThread();
                    --running;
                    threw = true;
                    threw.notify_all();
                    if (outOfMemory)
                        throw std::bad_alloc();
                    throw std::runtime_error("broken");
                }
                if (thrower < 0 || i > thrower) {
                    otherInPart = otherInPart.load() || !throwerSide;
                    threw.wait(false);
                }
                --running;
            }, workers, &pool);
        } catch (const std::bad_alloc&) {
            caught = 1;
            runningAtThrow = running.load();
        } catch (const std::runtime_error&) {
            caught = 2;
            runningAtThrow = running.load();
        }
        const qsizetype startedAtThrow = started.load();
        pool.waitForDone();
        QCOMPARE(caught, outOfMemory ? 1 : 2);
        QCOMPARE(runningAtThrow, 0);
        QCOMPARE(started.load(), startedAtThrow);
        if (workers == 1)
            QCOMPARE(startedAtThrow, thrower + 1);
    }
};

QUORRIX_TEST_MAIN(RunPartsTest)
#include "RunPartsTest.moc"
