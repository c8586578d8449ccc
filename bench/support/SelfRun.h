#pragma once
// Benchmarks of whole tools run each side in a fresh copy of themselves: the child, started with
// a side and a case on its command line, does the work in its own QApplication and prints named
// figures (times it measured inside, stalls, memory) for the parent, which times the whole child
// with runProcess and keeps the figures of every run.
#include "support/Measure.h"
#include "support/Series.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

// The figures one run of a child printed, by name.
using Figures = QMap<QString, double>;

// Whether a pause probe runs beside a child: children that measure GUI-thread stalls want one;
// children timing a call alone do without the CPU it spins on.
enum class Probe { pauses, none };

// Runs this program again with `args` on `cores` and appends what the child reported to `into`
// (an empty map when it failed). The sample is the whole child's, start-up included. With
// Probe::pauses a run the host paused is run again (see probed).
Sample runSelf(Cores cores, const QStringList& args, std::vector<Figures>& into, Probe probe = Probe::pauses);

// In the child: prints one figure for the parent.
void report(const QString& name, double value);

// In the child: reports the peak resident size and CPU time of the processes this one started
// (a web view's page and helper processes), summed, as "<prefix> peak MB" and "<prefix> cpu ms".
// The peaks are each process's own highest, so their sum is an upper bound.
void reportDescendants(const QString& prefix);

Spread spreadOf(const std::vector<Figures>& runs, const QString& name);

} // namespace bench
