#pragma once
// What every benchmark program starts from: the machine printed, the options every one takes
// (--quick, --rounds N), the rounds, the cases measured and printed, the targets, and the closing
// report. A benchmark declares its sides (Sides) and its cases, and reads results by handle.
//
// --quick: one round on small inputs (sized() and the corpus's cut and repeated files stay under
// kQuickBytes), to prove a benchmark runs end to end; what it prints is no figure. Children
// started by the benchmark inherit it.
#include "support/Series.h"
#include "support/Sides.h"
#include "support/Targets.h"

#include <QString>
#include <QStringList>

namespace bench {

constexpr qint64 kQuickBytes = 256 * 1000;

// Whether this run, or the benchmark that started this process, was asked to be quick.
bool quick();
// `bytes`, or at most kQuickBytes in a quick run.
qint64 sized(qint64 bytes);
// `count` (rows, paragraphs, columns), or at most 1,000 in a quick run.
int counted(int count);

class Suite {
public:
    // Reads the options from the command line and prints the machine. `fallbackRounds`: rounds when none are asked for (at least five).
    explicit Suite(const char* benchName, int fallbackRounds = 5);

    bool quick() const { return bench::quick(); }
    int rounds() const { return m_rounds; }
    // The value after `name` on the command line, or empty.
    QString option(const char* name) const;
    bool flag(const char* name) const;

    // Runs the sides for rounds() interleaved rounds and prints the case under `label`, with
    // throughput on `inputBytes` (none when 0).
    Sides::Results measure(const QString& label, qint64 inputBytes, const Sides& sides, Order order = Order::same);

    Targets targets;
    bool check(const QString& name, bool met, const QString& detail) { return targets.check(name, met, detail); }

    // Prints the load at the end and the targets; the program's exit status (0: every target met).
    int finish();

private:
    QStringList m_args;
    int m_rounds = 5;
};

} // namespace bench
