#pragma once
// What every benchmark program starts from: the machine printed, the options every one takes
// (--quick, --rounds N, --only TEXT, --list), the rounds, the cases measured and printed, the
// targets, and the closing report. A benchmark declares its sides (Sides) and its cases, and reads
// results by handle.
//
// --only TEXT, --list: which cases run, or their names listed (CaseFilter).
//
// --quick: one round on small inputs (sized() and the corpus's cut and repeated files stay under
// kQuickBytes), to prove a benchmark runs end to end; what it prints is no figure. Children
// started by the benchmark inherit it.
#include "support/CaseFilter.h"
#include "support/Series.h"
#include "support/Sides.h"
#include "support/Targets.h"

#include <QString>
#include <QStringList>

#include <vector>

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

    // The cases that run (see CaseFilter): ask wants() where each case begins, or run() a table.
    bool wants(const QString& caseName) { return m_cases.wants(caseName); }
    bool matches(const QString& caseName) const { return m_cases.matches(caseName); }
    void run(const std::vector<Case>& cases) { m_cases.run(cases); }
    bool listing() const { return m_cases.listing(); }

    // Runs the sides for rounds() interleaved rounds and prints the case under `label`, with
    // throughput on `inputBytes` (none when 0).
    Sides::Results measure(const QString& label, qint64 inputBytes, const Sides& sides, Order order = Order::same);

    Targets targets;
    bool check(const QString& name, bool met, const QString& detail) { return targets.check(name, met, detail); }

    // Prints the load at the end and the targets; the program's exit status (0: every target met,
    // 1: a target missed). Under --list, 0 and nothing more. When --only matched no case, says so
    // and answers 2: a run that measured nothing met nothing.
    int finish();

private:
    QStringList m_args;
    int m_rounds = 5;
    CaseFilter m_cases;
};

} // namespace bench
