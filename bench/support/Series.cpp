/*
 * Turns the Samples of each benchmark side into Series and reduces them to medians, ranges, peaks
 * and ratios for printing. interleave runs the sides round by round and records the one-minute
 * load just before each run. The Series accessors read one Sample field at a time through
 * values(), which drops failed runs. Most accessors answer -1 or an empty Spread when nothing
 * usable ran, and the printing and ratio functions test ok() or runs before they divide or format.
 */
#include "support/Series.h"

#include "support/Machine.h"
#include "support/Suite.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

// Takes its argument by value so the sort leaves the caller's order alone, and answers -1 on
// empty. Example: {3, 1, 2} sorts to 1 2 3 and n is odd, so it answers v[1] = 2; {4, 1, 3, 2}
// sorts to 1 2 3 4 and answers (2 + 3) / 2 = 2.5.
double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

QString Spread::text(int decimals) const
{
    // runs is 0 for a default Spread, whose -1 fields would otherwise print as figures.
    if (runs == 0)
        return QStringLiteral("n/a");
    return QStringLiteral("%1 (%2-%3)")
        .arg(median, 0, 'f', decimals)
        .arg(min, 0, 'f', decimals)
        .arg(max, 0, 'f', decimals);
}

Spread Spread::scaled(double factor) const
{
    Spread s = *this;
    // A Spread with no runs keeps its -1 fields, so scaling by 0.5 cannot turn the sentinel into
    // -0.5.
    if (runs > 0) {
        s.median *= factor;
        s.min *= factor;
        s.max *= factor;
    }
    return s;
}

Spread spreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = medianOf(v);
    s.min = v.front();
    s.max = v.back();
    s.runs = int(v.size());
    return s;
}

// field picks which Sample member to read, e.g. &Sample::cpuMs. Failed samples are skipped, so the
// result can be shorter than samples, or empty.
std::vector<double> Series::values(double Sample::*field) const
{
    std::vector<double> v;
    for (const Sample& s : samples)
        if (s.ok)
            v.push_back(s.*field);
    return v;
}

bool Series::ok() const
{
    // An empty series counts as failed, so a side that never ran has no figure.
    return !samples.empty() && std::all_of(samples.begin(), samples.end(), [](const Sample& s) { return s.ok; });
}

double Series::medianMs() const { return medianOf(values(&Sample::wallMs)); }

double Series::minMs() const
{
    const std::vector<double> v = values(&Sample::wallMs);
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

double Series::maxMs() const
{
    const std::vector<double> v = values(&Sample::wallMs);
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

double Series::medianCpuMs() const { return medianOf(values(&Sample::cpuMs)); }

double Series::figureMs() const { return allCores() ? medianMs() : medianCpuMs(); }

Spread Series::figure() const
{
    // Any failed run voids the whole figure, whereas medianMs only ignores the failed runs.
    if (!ok())
        return {};
    return spreadOf(values(allCores() ? &Sample::wallMs : &Sample::cpuMs));
}

Spread Series::wall() const
{
    return ok() ? spreadOf(values(&Sample::wallMs)) : Spread{};
}

Spread Series::peak() const
{
    return ok() ? spreadOf(values(&Sample::peakMB)) : Spread{};
}

Spread Series::privatePeak() const
{
    return ok() ? spreadOf(values(&Sample::privatePeakMB)) : Spread{};
}

bool Series::allCores() const
{
    return std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return s.allCores; });
}

double Series::highestLoad() const
{
    // Failed runs count too, since the load is read before each run. With no samples the answer is
    // -1, which keeps busy() false.
    double highest = -1;
    for (const Sample& s : samples)
        highest = std::max(highest, s.load);
    return highest;
}

double Series::peakMB() const
{
    const std::vector<double> v = values(&Sample::peakMB);
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

double Series::privatePeakMB() const
{
    const std::vector<double> v = values(&Sample::privatePeakMB);
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

qint64 Series::outBytes() const
{
    // The output size of the first successful run stands for all of them; -1 when none succeeded.
    for (const Sample& s : samples)
        if (s.ok)
            return s.outBytes;
    return -1;
}

double Series::rate(qint64 inputBytes) const
{
    const double ms = figureMs();
    // Example: 50,000,000 input bytes at 250 ms gives 50 / 0.25 = 200 MB/s; a figure of -1 or 0
    // gives 0.
    return ms > 0 ? inputBytes / 1e6 / (ms / 1e3) : 0;
}

QString Series::summary() const
{
    if (!ok())
        return QStringLiteral("failed");
    // Precision follows magnitude: 7.456 prints 7.46, 42.34 prints 42.3, and 123.6 prints 124.
    auto f = [](double v) { return QString::number(v, 'f', v < 10 ? 2 : v < 100 ? 1 : 0); };
    return QStringLiteral("%1 ms (%2-%3) cpu %4, peak %5 MB")
        .arg(f(medianMs()), f(minMs()), f(maxMs()), f(medianCpuMs()), QString::number(peakMB(), 'f', 0));
}

std::vector<Series> interleave(const std::vector<Side>& sides, int rounds, Order order)
{
    std::vector<Series> series(sides.size());
    for (size_t i = 0; i < sides.size(); ++i)
        series[i].name = sides[i].name;
    for (int r = 0; r < rounds; ++r) {
        // With three sides, round 0 runs 0, 1, 2 and round 1 runs 2, 1, 0; series[i] always
        // belongs to sides[i] whatever the order.
        const bool reversed = order == Order::reversedEveryOtherRound && r % 2 == 1;
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t i = reversed ? sides.size() - 1 - k : k;
            // Read before the run, so it is the load the run began with rather than one the run
            // itself caused.
            const double load = oneMinuteLoad();
            Sample sample = sides[i].run();
            sample.load = load;
            series[i].samples.push_back(sample);
        }
    }
    return series;
}

void printCase(const QString& label, qint64 inputBytes, const std::vector<Series>& series)
{
    double load = -1;
    for (const Series& s : series)
        load = std::max(load, s.highestLoad());
    std::printf("%s  [load up to %.2f]\n", qPrintable(label), load);
    for (const Series& s : series) {
        if (s.samples.empty())
            continue; // a side left out of this case
        const QString busy = s.busy() ? QStringLiteral("  (load %1: not a figure)").arg(s.highestLoad(), 0, 'f', 2) : QString();
        // A failed side prints 0.0 MB/s rather than a rate drawn from its partial runs.
        if (inputBytes > 0)
            std::printf("  %-22s %-52s %8.1f MB/s%s\n", qPrintable(s.name), qPrintable(s.summary()), s.ok() ? s.rate(inputBytes) : 0.0,
                        qPrintable(busy));
        else
            std::printf("  %-24s %s%s\n", qPrintable(s.name), qPrintable(s.summary()), qPrintable(busy));
    }
    std::fflush(stdout);
}

void printRatio(const QString& oursName, const Spread& ours, const QString& peerName, const Spread& peer, const QString& unit,
                int decimals)
{
    auto figure = [&](const Spread& s) {
        return s.runs > 0 ? QStringLiteral("%1%2 (%3-%4)")
                                .arg(s.median, 0, 'f', decimals)
                                .arg(unit.isEmpty() ? QString() : QLatin1Char(' ') + unit)
                                .arg(s.min, 0, 'f', decimals)
                                .arg(s.max, 0, 'f', decimals)
                          : QStringLiteral("n/a");
    };
    // Ours must have a positive median for the division. Example: peer 30 ms and ours 12 ms print
    // 2.50x.
    const bool both = ours.runs > 0 && peer.runs > 0 && ours.median > 0;
    const QString ratio = both ? QStringLiteral("%1x").arg(peer.median / ours.median, 0, 'f', 2) : QStringLiteral("n/a");
    std::printf("  %-22s %-26s %-22s %-26s peer/ours %s\n", qPrintable(oursName), qPrintable(figure(ours)), qPrintable(peerName),
                qPrintable(figure(peer)), qPrintable(ratio));
    std::fflush(stdout);
}

void printRatio(const Series& ours, const Series& peer)
{
    printRatio(ours.name, ours.figure(), peer.name, peer.figure(), QStringLiteral("ms"));
}

double speedup(const Series& ours, const Series& peer)
{
    return ours.ok() && peer.ok() && ours.figureMs() > 0 ? peer.figureMs() / ours.figureMs() : -1;
}

double growth(const Series& small, qint64 smallBytes, const Series& large, qint64 largeBytes)
{
    // Example: 1,000,000 bytes in 10 ms and 10,000,000 bytes in 150 ms give (150 / 10^7) / (10 /
    // 10^6) = 1.5, so time per byte grew by half.
    if (!small.ok() || !large.ok() || smallBytes <= 0 || largeBytes <= 0 || small.figureMs() <= 0)
        return -1;
    return (large.figureMs() / double(largeBytes)) / (small.figureMs() / double(smallBytes));
}

int roundsWanted(int fallback)
{
    if (quick())
        return 1;
    // qEnvironmentVariableIntValue answers 0 when the variable is unset or not a number, so the
    // fallback applies. Either way, anything below 5 becomes 5; asking for 3 gives 5.
    const int asked = qEnvironmentVariableIntValue("QUORRIX_BENCH_ROUNDS");
    return std::max(5, asked > 0 ? asked : fallback);
}

} // namespace bench
