#include "support/Machine.h"

#include "support/Measure.h"
#include "support/Series.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

QString cpuModel()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown CPU");
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    return QStringLiteral("unknown CPU");
}

QString loadNow()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("load unknown");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return QStringLiteral("load %1 %2 %3 (1, 5, 15 min)")
        .arg(QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1)), QString::fromLatin1(parts.value(2)));
}

double oneMinuteLoad()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    bool ok = false;
    const double load = f.open(QIODevice::ReadOnly) ? f.readLine().split(' ').value(0).toDouble(&ok) : -1;
    return ok ? load : -1;
}

namespace {

// The longest a loop that never waits was kept off its CPU, in microseconds, over `ms`: the floor
// under every GUI-thread stall measured here (a virtual machine's host may pause a CPU for tens of
// milliseconds). `longGaps` counts the pauses over 16 ms.
qint64 longestPauseUs(double ms, qint64* longGaps)
{
    const double start = nowMs(CLOCK_MONOTONIC);
    double last = start, longest = 0;
    qint64 gaps = 0;
    while (last - start < ms) {
        const double now = nowMs(CLOCK_MONOTONIC);
        longest = std::max(longest, now - last);
        gaps += now - last > 16 ? 1 : 0;
        last = now;
    }
    *longGaps = gaps;
    return qint64(longest * 1000);
}

// How late a thread asleep for 2 ms wakes, in microseconds: the 99th percentile times 1,000,000
// plus the longest (at most 999,999). A GUI thread waiting on a timer, or on a helper it handed
// work to (Qt's painter hands large fills to its pool and waits), waits this long too.
qint64 lateWakes()
{
    std::vector<double> late;
    for (int i = 0; i < 500; ++i) {
        const double before = nowMs(CLOCK_MONOTONIC);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        late.push_back((nowMs(CLOCK_MONOTONIC) - before - 2) * 1000);
    }
    std::sort(late.begin(), late.end());
    return qint64(late[late.size() * 99 / 100]) * 1000000 + std::min<qint64>(qint64(late.back()), 999999);
}

// The machine's own pauses, in a child on one CPU, and its late wakes, in a child on all.
void printPauses()
{
    // The child answers with one number: the longest pause in microseconds times 1,000, plus the
    // count of long ones (at most 999).
    const qint64 pauses = runForked(Cores::one, [] {
        qint64 gaps = 0;
        const qint64 longest = longestPauseUs(2000, &gaps);
        return longest * 1000 + std::min<qint64>(gaps, 999);
    }).outBytes;
    std::printf("The machine's own pauses: a loop that never waits, on one CPU for 2 s, was held up for %.1f ms at\n"
                "the longest and %lld times over 16 ms; a GUI-thread stall near that says little of the program.\n",
                double(pauses / 1000) / 1000, (long long)(pauses % 1000));
    const qint64 late = runForked(Cores::all, [] { return lateWakes(); }).outBytes;
    std::printf("A thread asleep for 2 ms, 500 times, woke %.1f ms late at the 99th percentile and %.1f ms at the\n"
                "latest: a GUI thread that waits on a timer or on a helper waits as long.\n",
                double(late / 1000000) / 1000, double(late % 1000000) / 1000);
}

} // namespace

void printMachine(const char* benchName)
{
    // Asked in children: a fork keeps no threads, and the thread pool sizes itself on first use.
    const qint64 idealOne = runForked(Cores::one, [] { return qint64(QThread::idealThreadCount()); }).outBytes;
    const qint64 idealAll = runForked(Cores::all, [] { return qint64(QThread::idealThreadCount()); }).outBytes;
    const qint64 hwOne = runForked(Cores::one, [] { return qint64(std::thread::hardware_concurrency()); }).outBytes;
    std::printf("%s on %s, %d CPUs allowed, %d online; %s at start\n", benchName, qPrintable(cpuModel()), allowedCpus(),
                int(sysconf(_SC_NPROCESSORS_ONLN)), qPrintable(loadNow()));
    std::printf("\"1 core\" = the child pinned to one CPU (sched_setaffinity); \"all cores\" = every allowed CPU.\n"
                "Worker counts the code derives when pinned to one CPU / on all: QThread::idealThreadCount %lld / %lld,\n"
                "std::thread::hardware_concurrency %lld (it ignores the affinity: code sized by it still starts its\n"
                "threads on one core, which then share that CPU).\n",
                (long long)idealOne, (long long)idealAll, (long long)hwOne);
    printPauses();
    std::printf("Each figure: median wall time of the runs (min-max), median CPU time (user + system, all threads),\n"
                "highest peak memory; runs of the sides interleaved, each in a child process of its own. Ratios on one\n"
                "core compare the CPU time of the measured call, on all cores the wall time; a series whose runs\n"
                "began at a load of %.0f or more is marked: it is not a figure.\n\n", Series::kBusyLoad);
    std::fflush(stdout);
}

void prepareHeadless()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Left behind on purpose: children of every run share it, and it is empty.
        const QString dir = QDir::temp().filePath(QStringLiteral("quorrix-bench-runtime-%1").arg(getuid()));
        if (QDir().mkpath(dir) && QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    }
}

void printLoadAtEnd()
{
    std::printf("\n%s at end\n", qPrintable(loadNow()));
    printPauses();
    std::fflush(stdout);
}

} // namespace bench
