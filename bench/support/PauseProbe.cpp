#include "support/PauseProbe.h"

#include <cstdio>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

namespace bench {
namespace {

// A one-core run takes the last allowed CPU; the probe the first other one.
int probeCpu()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return -1;
    int last = -1, first = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mask)) {
            if (first < 0)
                first = c;
            last = c;
        }
    return first == last ? -1 : first;
}

long switchesOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

} // namespace

PauseProbe::PauseProbe()
{
    m_thread = std::thread([this] { loop(); });
}

PauseProbe::~PauseProbe()
{
    if (m_thread.joinable())
        stop();
}

void PauseProbe::loop()
{
    if (const int cpu = probeCpu(); cpu >= 0) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        CPU_SET(cpu, &mask);
        sched_setaffinity(0, sizeof mask, &mask);
    }
    const long switchesAtStart = switchesOfThisThread();
    const double cpuAtStart = nowMs(CLOCK_THREAD_CPUTIME_ID);
    double last = nowMs(CLOCK_MONOTONIC);
    long before = switchesAtStart, after = switchesAtStart;
    while (!m_stop.load(std::memory_order_relaxed)) {
        // The count read before the last clock reading and after this one covers the whole gap,
        // so a switch racing a reading is never missed.
        const long previousBefore = before;
        before = switchesOfThisThread();
        const double now = nowMs(CLOCK_MONOTONIC);
        after = switchesOfThisThread();
        const double gap = now - last;
        if (gap > m_seen.longestGapMs)
            m_seen.longestGapMs = gap;
        // Switched out: the guest's scheduler ran something else there, its own pause.
        if (after == previousBefore && gap > m_seen.longestHostPauseMs)
            m_seen.longestHostPauseMs = gap;
        last = now;
    }
    m_seen.threadCpuMs = nowMs(CLOCK_THREAD_CPUTIME_ID) - cpuAtStart;
    m_seen.contextSwitches = after - switchesAtStart;
}

PauseProbe::Seen PauseProbe::stop()
{
    m_stop = true;
    m_thread.join();
    return m_seen;
}

Sample probed(const std::function<Sample()>& run, int attempts)
{
    Sample s;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        PauseProbe probe;
        s = run();
        const PauseProbe::Seen seen = probe.stop();
        if (seen.longestHostPauseMs < PauseProbe::kPauseMs)
            return s;
        std::printf("  (run repeated: the pause probe saw a %.1f ms pause the guest did not make; its thread ran %.0f ms "
                    "of CPU with %ld switches)\n",
                    seen.longestHostPauseMs, seen.threadCpuMs, seen.contextSwitches);
        std::fflush(stdout);
    }
    std::printf("  (kept after %d runs with pauses of the host: not a figure)\n", attempts);
    std::fflush(stdout);
    return s;
}

} // namespace bench
