/*
 * Runs this program again with arguments, collecting the figures the child prints into one Figures
 * map per run. The child's stdout goes to a temporary file, which the parent parses for lines of
 * the form written by report. On the child's side, reportDescendants walks /proc to sum the CPU
 * time and peaks of processes this one started. spreadOf then gathers one named figure across the
 * kept runs.
 */
#include "support/SelfRun.h"

#include "support/PauseProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace bench {

Sample runSelf(Cores cores, const QStringList& args, std::vector<Figures>& into, Probe probe)
{
    // One folder per process, reused by every run; runProcess removes the previous output file
    // first.
    static QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("child-figures.txt"));
    // The running executable's path, so the child is this same binary.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    Figures figures;
    const std::function<Sample()> run = [&] {
        // Cleared on each attempt, so a run that probed repeats keeps only the last attempt's
        // figures.
        figures.clear();
        const Sample whole = runProcess(cores, QStringList{self} + args, out);
        QFile f(out);
        if (whole.ok && f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (!line.startsWith("figure "))
                    continue;
                // "figure <name with spaces> <value>"
                const qsizetype lastSpace = line.lastIndexOf(' ');
                // mid(7) skips "figure "; "figure first paint ms 12.5000" gives the name "first
                // paint ms" and 12.5. A non-numeric value reads as 0.
                figures.insert(QString::fromUtf8(line.mid(7, lastSpace - 7)), line.mid(lastSpace + 1).toDouble());
            }
        }
        return whole;
    };
    const Sample s = probe == Probe::pauses ? probed(run) : run();
    // Appended even when the child failed, then as an empty map.
    into.push_back(figures);
    return s;
}

void report(const QString& name, double value)
{
    // The name comes before the last space, which is how runSelf's parser splits it.
    std::printf("figure %s %.4f\n", qPrintable(name), value);
    std::fflush(stdout);
}

void reportDescendants(const QString& prefix)
{
    // Milliseconds per clock tick: 100 ticks a second give 10 ms.
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    QHash<qint64, qint64> parentOf;
    QHash<qint64, double> cpuOf, peakOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The fields after the command name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parentOf.insert(pid, fields[1].toLongLong());
        cpuOf.insert(pid, (fields[11].toDouble() + fields[12].toDouble()) * tick);
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peakOf.insert(pid, bench::megabytesOfKiB(line.mid(6).trimmed().split(' ').value(0).toDouble()));
    }
    const qint64 self = getpid();
    double cpu = 0, peak = 0;
    for (auto it = cpuOf.cbegin(); it != cpuOf.cend(); ++it) {
        // Climbs each process's parent chain until it reaches this process or pid 1; an unknown
        // parent reads as 0 and ends the climb, and this process itself is never counted.
        for (qint64 p = parentOf.value(it.key()); p > 1; p = parentOf.value(p)) {
            if (p == self) {
                cpu += it.value();
                peak += peakOf.value(it.key());
                break;
            }
        }
    }
    report(prefix + QStringLiteral(" peak MB"), peak);
    report(prefix + QStringLiteral(" cpu ms"), cpu);
}

Spread spreadOf(const std::vector<Figures>& runs, const QString& name)
{
    std::vector<double> v;
    for (const Figures& f : runs)
        if (f.contains(name))
            v.push_back(f.value(name));
    return spreadOf(std::move(v));
}

} // namespace bench
