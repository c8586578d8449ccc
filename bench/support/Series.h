#pragma once
// The runs of one side of a comparison and what is printed of them: median and spread of the
// wall time, median CPU time, highest peak memory, and the load the runs met.
#include "support/Measure.h"

#include <QString>

#include <functional>
#include <vector>

namespace bench {

// A figure over the runs that gave it.
struct Spread {
    double median = -1;
    double min = -1;
    double max = -1;
    int runs = 0;
    // "12.3 (11.0-14.1)", or "n/a" when no run gave it.
    QString text(int decimals = 1) const;
    // The same figure times `factor` (per item of a batch, per input).
    Spread scaled(double factor) const;
};
Spread spreadOf(std::vector<double> values);

class Series {
public:
    QString name;
    std::vector<Sample> samples;

    bool ok() const;      // every run succeeded
    double medianMs() const;
    double minMs() const;
    double maxMs() const;
    double medianCpuMs() const;
    // What ratios compare: the median CPU time of the measured call on one core, the median wall
    // time on all (where CPU time sums the workers).
    double figureMs() const;
    // That figure over the successful runs: its median and range.
    Spread figure() const;
    // The wall time over the successful runs, where a figure is a time the user waits.
    Spread wall() const;
    // Peak memory over the successful runs (MB), whole and less the mapped file pages.
    Spread peak() const;
    Spread privatePeak() const;
    bool allCores() const;
    // The highest 1-minute load any run began with; a machine busy beyond one process (kBusyLoad)
    // makes no figure.
    double highestLoad() const;
    bool busy() const { return highestLoad() >= kBusyLoad; }
    static constexpr double kBusyLoad = 2;
    double peakMB() const;
    double privatePeakMB() const;
    qint64 outBytes() const;
    // Throughput in MB/s (10^6 bytes) of `inputBytes` at figureMs.
    double rate(qint64 inputBytes) const;
    // "12.3 ms (11.9-13.0) cpu 12.1 ms, peak 35 MB"
    QString summary() const;

private:
    // The field of every successful run.
    std::vector<double> values(double Sample::*field) const;
};

struct Side {
    QString name;
    std::function<Sample()> run;
};

// Every side once per round, in turn, for `rounds` rounds, so that the machine's moods meet
// every side alike. `Order::reversedEveryOtherRound`: what a run leaves the machine to do after
// it then falls on each side alike, where in one order it falls on the same next side each round.
enum class Order { same, reversedEveryOtherRound };
std::vector<Series> interleave(const std::vector<Side>& sides, int rounds, Order order = Order::same);

// Prints the case's name, then one line per side: its summary and throughput on `inputBytes`
// (none when 0), with the highest load its runs began at, and that load again beside each side
// whose runs met a busy machine.
void printCase(const QString& label, qint64 inputBytes, const std::vector<Series>& series);

// The one line every comparison prints: ours and the peer, each its median and the range of its
// rounds, then "peer/ours" (above 1: ours faster, or smaller). `unit` follows each median.
void printRatio(const QString& oursName, const Spread& ours, const QString& peerName, const Spread& peer,
                const QString& unit = QStringLiteral("ms"), int decimals = 2);
// The same of two sides' figures (figureMs).
void printRatio(const Series& ours, const Series& peer);

// How many times faster `ours` is than `peer` by figureMs (above 1: ours is faster); -1 when
// either failed.
double speedup(const Series& ours, const Series& peer);

// Time per byte on the large input over that on the small one (1 = linear), -1 when either failed.
double growth(const Series& small, qint64 smallBytes, const Series& large, qint64 largeBytes);

// Rounds asked for with QUORRIX_BENCH_ROUNDS, at least five; one in a quick run.
int roundsWanted(int fallback = 5);

} // namespace bench
