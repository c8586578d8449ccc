#pragma once
// A clock loop on a CPU of its own beside a run, to tell the guest's pauses from the host's: a
// long gap between two readings of the clock in which the loop's thread was never switched out
// is a pause the guest did not make (its host held the virtual CPU), and a GUI-thread stall
// measured meanwhile may be that pause rather than the program's.
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

#include "support/Measure.h"

namespace bench {

class PauseProbe {
public:
    // Gaps shorter than this are the clock loop's own noise (interrupts) and not counted.
    static constexpr double kPauseMs = 5;

    // Starts the loop on an allowed CPU other than the one a one-core run takes.
    PauseProbe();
    ~PauseProbe();
    PauseProbe(const PauseProbe&) = delete;
    PauseProbe& operator=(const PauseProbe&) = delete;

    struct Seen {
        double longestGapMs = 0;       // longest gap between two readings, any cause
        double longestHostPauseMs = 0; // longest gap without a context switch of the loop's thread
        double threadCpuMs = 0;        // the loop's own CPU time
        long contextSwitches = 0;      // the loop thread's, voluntary and not
    };
    // Stops the loop and answers what it saw.
    Seen stop();

private:
    void loop();

    std::atomic_bool m_stop{false};
    Seen m_seen;
    std::thread m_thread;
};

// Runs `run` with a probe beside it; a run in which the probe saw a pause the guest did not make
// is run again (at most `attempts` times in all), and each repeat is printed. The last run's
// sample is answered.
Sample probed(const std::function<Sample()>& run, int attempts = 4);

} // namespace bench
