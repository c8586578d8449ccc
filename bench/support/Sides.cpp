/*
 * Keeps the sides of a comparison in three parallel vectors: the Side itself, an optional
 * condition, and a shared vector that the reports of self() sides land in. run() evaluates each
 * condition once, interleaves the chosen sides and puts their Series back at the declared
 * positions, so the Id from add() indexes the Results too. Every Id also carries its Sides' owner
 * number. Misuse of names or handles prints to stderr and aborts.
 */
#include "support/Sides.h"

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

[[noreturn]] void wrongSide(const char* what, const QString& name = {})
{
    // Because this aborts rather than returns, callers can carry on as if the check had passed.
    std::fprintf(stderr, "bench: %s%s\n", what, qPrintable(name));
    std::abort();
}

} // namespace

Sides::Sides()
{
    // Counts across every Sides in the process, starting at 1. A default Id's owner of -1
    // therefore matches none, and the handles of two instances differ.
    static int owners = 0;
    m_owner = ++owners;
}

Sides::Id Sides::add(const QString& name, std::function<Sample()> run)
{
    // trimmed() also rejects names made of spaces alone.
    if (name.trimmed().isEmpty())
        wrongSide("a side without a name");
    for (const Side& s : m_sides)
        if (s.name == name)
            wrongSide("a side declared twice: ", name);
    m_sides.push_back({name, std::move(run)});
    // All three vectors grow together, so one index serves each of them.
    m_when.emplace_back();
    m_figures.push_back(std::make_shared<std::vector<Figures>>());
    return Id{int(m_sides.size()) - 1, m_owner};
}

void Sides::onlyWhen(Id side, std::function<bool()> when)
{
    if (!has(side))
        wrongSide("a condition on a side of other sides");
    m_when[size_t(side.index)] = std::move(when);
}

Sides::Id Sides::first(const QString& name, Cores cores, std::function<qint64()> work)
{
    return add(name, [cores, work = std::move(work)] { return runForked(cores, work); });
}

Sides::Id Sides::warm(const QString& name, Cores cores, std::function<qint64()> work)
{
    return add(name, [cores, work = std::move(work)] { return runWarm(cores, work); });
}

Sides::Id Sides::self(const QString& name, Cores cores, std::function<QStringList()> args, Probe probe)
{
    // The side is added first to get its index. The run then captures the shared vector at that
    // index, which run() empties and copies.
    const Id id = add(name, {});
    std::shared_ptr<std::vector<Figures>> into = m_figures[size_t(id.index)];
    m_sides[size_t(id.index)].run = [cores, args = std::move(args), probe, into] { return runSelf(cores, args(), *into, probe); };
    return id;
}

Sides::FirstAndWarm Sides::firstAndWarm(const std::function<qint64()>& ours, const QString& peerName,
                                        const std::function<qint64()>& peer)
{
    FirstAndWarm f;
    f.one = first(QStringLiteral("ours, 1 core"), Cores::one, ours);
    f.all = first(QStringLiteral("ours, all cores"), Cores::all, ours);
    f.peer = first(peerName, Cores::one, peer);
    f.warmOne = warm(QStringLiteral("ours warm, 1 core"), Cores::one, ours);
    f.warmAll = warm(QStringLiteral("ours warm, all cores"), Cores::all, ours);
    f.warmPeer = warm(peerName + QStringLiteral(" warm"), Cores::one, peer);
    return f;
}

Sides::Results Sides::run(int rounds, Order order) const
{
    Results r;
    r.m_owner = m_owner;
    // Reports from a previous case are dropped before any round runs.
    for (const auto& figures : m_figures)
        figures->clear();
    std::vector<Side> running;
    std::vector<size_t> at;
    // at maps each position among the running sides back to its declared index.
    for (size_t i = 0; i < m_sides.size(); ++i)
        if (!m_when[i] || m_when[i]()) {
            running.push_back(m_sides[i]);
            at.push_back(i);
        }
    // Every declared side gets a named Series. A side that was left out keeps no samples, and
    // has() reads that as not run.
    r.m_series.resize(m_sides.size());
    for (size_t i = 0; i < m_sides.size(); ++i)
        r.m_series[i].name = m_sides[i].name;
    std::vector<Series> ran = interleave(running, rounds, order);
    for (size_t k = 0; k < ran.size(); ++k)
        r.m_series[at[k]] = std::move(ran[k]);
    for (const auto& figures : m_figures)
        r.m_figures.push_back(*figures);
    return r;
}

bool Sides::Results::has(Id side) const
{
    return side.owner == m_owner && side.index >= 0 && size_t(side.index) < m_series.size()
           && !m_series[size_t(side.index)].samples.empty();
}

const std::vector<Figures>& Sides::Results::figures(Id side) const
{
    (void)(*this)[side];
    return m_figures[size_t(side.index)];
}

void Sides::Results::printFigure(const QString& figure, std::initializer_list<Id> ours, Id peer, const QString& peerFigure,
                                 int decimals) const
{
    // The heading shows the peer's own figure name only when it differs from ours.
    const bool peerNamedOtherwise = has(peer) && !peerFigure.isEmpty() && peerFigure != figure;
    std::printf("  %s%s\n", qPrintable(figure),
                peerNamedOtherwise ? qPrintable(QStringLiteral(" (%1: %2)").arg((*this)[peer].name, peerFigure)) : "");
    for (const Id side : ours) {
        const Spread mine = spread(side, figure);
        if (has(peer))
            printRatio(QStringLiteral("  ") + (*this)[side].name, mine, (*this)[peer].name,
                       spread(peer, peerFigure.isEmpty() ? figure : peerFigure), QString(), decimals);
        else
            std::printf("    %-22s %s\n", qPrintable((*this)[side].name), qPrintable(mine.text(decimals)));
    }
}

void Sides::Results::printFigure(const QString& figure, std::initializer_list<Id> ours, int decimals) const
{
    // A default Id has index -1, so has(peer) fails and ours print alone.
    printFigure(figure, ours, Id{}, QString(), decimals);
}

const Series& Sides::Results::operator[](Id side) const
{
    if (!has(side))
        wrongSide(side.index < 0           ? "a side read back that was never declared"
                  : side.owner != m_owner ? "a side read back from other sides' results"
                                          : "a side read back that did not run");
    return m_series[size_t(side.index)];
}

} // namespace bench
