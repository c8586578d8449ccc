#include "support/StallProbe.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

GPollFunc realPoll = nullptr;
qint64 asleepNs = 0;
int schedstat = -1; // the GUI thread's own: on-CPU time, time waiting for a CPU, slices

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The GUI thread's time runnable but waiting for a CPU, or -1.
qint64 runDelayNs()
{
    char text[128];
    const ssize_t n = pread(schedstat, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    char* end = nullptr;
    std::strtoll(text, &end, 10);
    if (end == text)
        return -1;
    char* after = nullptr;
    const long long delay = std::strtoll(end, &after, 10);
    return after == end ? -1 : qint64(delay);
}

// The event loop's wait: what of it the thread slept, as against waited for a CPU once woken
// (our own threads holding the one CPU), is counted.
gint timedPoll(GPollFD* fds, guint count, gint timeout)
{
    const qint64 delayBefore = runDelayNs();
    const qint64 before = monotonicNs();
    const gint result = realPoll(fds, count, timeout);
    const qint64 after = monotonicNs();
    const qint64 delayAfter = runDelayNs();
    if (delayBefore >= 0 && delayAfter >= 0)
        asleepNs += std::max<qint64>(0, (after - before) - (delayAfter - delayBefore));
    return result;
}

} // namespace

qint64 StallProbe::asleepInLoopNs()
{
    // Qt's event loop on the main thread waits in glib's default context.
    static const bool hooked = [] {
        schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        GMainContext* context = g_main_context_default();
        if (schedstat < 0 || runDelayNs() < 0 || !context || !(realPoll = g_main_context_get_poll_func(context)))
            return false;
        g_main_context_set_poll_func(context, timedPoll);
        return true;
    }();
    return hooked ? asleepNs : 0;
}
