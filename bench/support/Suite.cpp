/*
 * Sets up a benchmark run from its command line and closes it with the report. The constructor
 * reads the arguments, either from the application object or, when the process has none, from
 * /proc/self/cmdline. It puts --quick and --rounds into the environment, where quick() and child
 * processes read them. It then either silences the targets for a listing, or picks the rounds and
 * prints the machine. measure() runs the sides for those rounds and prints each case; finish()
 * lets the case filter end the run first, then prints the load and the targets.
 */
#include "support/Suite.h"

#include "support/Machine.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace bench {

bool quick() { return qEnvironmentVariableIntValue("QUORRIX_BENCH_QUICK") > 0; }

// In a quick run 10,000,000 becomes 256,000 (kQuickBytes), while 1,000 stays 1,000.
qint64 sized(qint64 bytes) { return quick() ? std::min(bytes, kQuickBytes) : bytes; }

int counted(int count) { return quick() ? std::min(count, 1000) : count; }

namespace {

// The command line, also where the benchmark makes no application object (each child makes its own).
QStringList commandLine()
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    QFile f(QStringLiteral("/proc/self/cmdline"));
    QStringList args;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& a : f.readAll().split('\0'))
            args << QString::fromLocal8Bit(a);
    // The kernel ends the list with a NUL, so split() leaves an empty last piece; dropping it
    // keeps that piece from being read as an argument.
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

} // namespace

Suite::Suite(const char* benchName, int fallbackRounds)
    : m_args(commandLine())
    , m_cases(m_args)
{
    // Names hold the sizes of the inputs, which --quick cuts: a listing with it lists that run's.
    if (m_args.contains(QStringLiteral("--quick")))
        qputenv("QUORRIX_BENCH_QUICK", "1");
    if (listing()) {
        targets.silence();
        return;
    }
    // An absent or trailing --rounds gives an empty option, toInt() gives 0, and the fallback
    // rounds hold.
    const int asked = option("--rounds").toInt();
    if (asked > 0)
        qputenv("QUORRIX_BENCH_ROUNDS", QByteArray::number(asked));
    m_rounds = roundsWanted(fallbackRounds);
    printMachine(benchName);
    if (quick())
        std::printf("QUICK RUN: one round on small inputs, to see the benchmark run; nothing here is a figure.\n\n");
    std::fflush(stdout);
}

QString Suite::option(const char* name) const
{
    const qsizetype at = m_args.indexOf(QLatin1String(name));
    return at >= 0 && at + 1 < m_args.size() ? m_args[at + 1] : QString();
}

bool Suite::flag(const char* name) const { return m_args.contains(QLatin1String(name)); }

Sides::Results Suite::measure(const QString& label, qint64 inputBytes, const Sides& sides, Order order)
{
    Sides::Results r = sides.run(m_rounds, order);
    printCase(label, inputBytes, r.all());
    return r;
}

int Suite::finish()
{
    if (int status = 0; m_cases.endsHere(status))
        return status;
    if (!m_cases.only().isEmpty())
        std::printf("\nOnly the cases whose name contains \"%s\" ran: a target met here is met on them alone.\n",
                    qPrintable(m_cases.only()));
    printLoadAtEnd();
    return targets.finish();
}

} // namespace bench
