#pragma once

// Tests of what the program does when memory runs out run the test function again in a child
// process whose address space is then capped a little above what it has mapped, so allocations
// fail there and touch nothing of the test run itself. The sanitizer's shadow memory needs more
// address space than any cap leaves, so they skip in that build.

#include "formats/WorkPool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QScopeGuard>
#include <QProcess>
#include <QtTest/QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

namespace CappedAddressSpace {

// Whether the child's test function failed; read as the child ends.
inline bool& childFailed()
{
    static bool failed = false;
    return failed;
}

// Before the cap: every thread of the program's pool is started and kept, with its allocator's
// arena, so no work under the cap maps a thread's stack or arena out of the room the cap leaves
// (which the memory budget also reads). Each task waits until all have begun, which only a thread
// of its own allows, however loaded the machine is.
inline void startEveryPoolThread()
{
    QThreadPool* pool = WorkPool::instance();
    pool->setExpiryTimeout(-1);
    const int threads = pool->maxThreadCount();
    std::atomic_int begun{0};
    QSemaphore ended;
    for (int i = 0; i < threads; ++i)
        pool->start([&begun, &ended, threads] {
            std::free(std::malloc(64));
            ++begun;
            const QDeadlineTimer deadline(30000);
            while (begun.load() < threads && !deadline.hasExpired())
                QThread::yieldCurrentThread();
            ended.release();
        });
    ended.acquire(threads);
}

// In the child: leaves `headroom` bytes of address space above what is mapped now. The child
// then ends as soon as the application does: a pool thread that could not be created under the
// cap is never joined, and waiting for the pool at exit would wait for ever.
inline bool cap(qint64 headroom)
{
    qAddPostRoutine([] {
        fflush(stdout);
        fflush(stderr);
        _exit(childFailed() ? 1 : 0);
    });
    QFile statm(QStringLiteral("/proc/self/statm"));
    rlimit limit{};
    if (!statm.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE) + headroom);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace CappedAddressSpace

#if defined(__SANITIZE_ADDRESS__)
#define QUORRIX_SKIP_CAPPED() QSKIP("the sanitizer reserves more address space than any cap leaves")
#else
#define QUORRIX_SKIP_CAPPED() (void)0
#endif

// In a test function: the parent's run starts the child, checks that it passed (an abort shows
// in its output) and returns; what follows runs in the child.
#define QUORRIX_RUN_CAPPED()                                                                       \
    do {                                                                                           \
        QUORRIX_SKIP_CAPPED();                                                                     \
        if (!qEnvironmentVariableIsSet("QUORRIX_CAPPED_CHILD")) {                                  \
            QProcess child;                                                                        \
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();            \
            environment.insert(QStringLiteral("QUORRIX_CAPPED_CHILD"), QStringLiteral("1"));       \
            child.setProcessEnvironment(environment);                                              \
            child.setProcessChannelMode(QProcess::MergedChannels);                                 \
            child.start(QCoreApplication::applicationFilePath(),                                   \
                        {QString::fromLatin1(QTest::currentTestFunction())});                      \
            const bool finished = child.waitForFinished(300000);                                   \
            QVERIFY2(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, \
                     child.readAll().constData());                                                 \
            return;                                                                                \
        }                                                                                          \
    } while (false);                                                                               \
    const auto recordChildOutcome = qScopeGuard([] { CappedAddressSpace::childFailed() = QTest::currentTestFailed(); })
