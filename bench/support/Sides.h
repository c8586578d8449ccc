#pragma once
// The sides of a comparison, declared once: each declaration answers the handle its results are
// read back by, so a side is never looked up by the name it is printed with. A name given twice,
// or none, stops the benchmark as it is declared; a handle of other sides, or of a side left out,
// stops it where it is read.
#include "support/Measure.h"
#include "support/SelfRun.h"
#include "support/Series.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace bench {

class Sides {
public:
    struct Id {
        int index = -1;
        int owner = -1;
    };

    // The runs of every side, in the order declared.
    class Results {
    public:
        const Series& operator[](Id side) const;
        // Whether `side` is one of these sides and ran.
        bool has(Id side) const;
        const std::vector<Series>& all() const { return m_series; }
        bool empty() const { return m_series.empty(); }
        // What the runs of a side started with self() reported, one map a run.
        const std::vector<Figures>& figures(Id side) const;
        // One of those figures over the runs that reported it.
        Spread spread(Id side, const QString& figure) const { return spreadOf(figures(side), figure); }
        // Prints `figure` as the children of each of `ours` reported it, each beside the peer's
        // (reported as `peerFigure` when named otherwise) through printRatio; without a peer that
        // ran, ours alone with the range of their runs. Runs that never reported it print n/a.
        void printFigure(const QString& figure, std::initializer_list<Id> ours, Id peer, const QString& peerFigure = {},
                         int decimals = 2) const;
        void printFigure(const QString& figure, std::initializer_list<Id> ours, int decimals = 2) const;

    private:
        friend class Sides;
        int m_owner = -1;
        std::vector<Series> m_series;
        std::vector<std::vector<Figures>> m_figures;
    };

    Sides();

    Id add(const QString& name, std::function<Sample()> run);
    // Runs `side` only in the cases where `when` answers true; elsewhere it is left out of the
    // rounds and the print, and its results are not there to read.
    void onlyWhen(Id side, std::function<bool()> when);
    // A side run as a first call in a fresh child on `cores`, and one warm (a second call in a
    // child after an untimed first).
    Id first(const QString& name, Cores cores, std::function<qint64()> work);
    Id warm(const QString& name, Cores cores, std::function<qint64()> work);
    // A side run as a fresh copy of this program on `cores` (runSelf), with the arguments `args`
    // answers for the case in hand; what it reports is read back with Results::figures.
    Id self(const QString& name, Cores cores, std::function<QStringList()> args, Probe probe = Probe::pauses);

    // Ours on one core and on all, and the peer on one, each first and warm, declared in the order
    // they are printed: ours 1 core, ours all cores, peer, then the three warm.
    struct FirstAndWarm {
        Id one, all, peer, warmOne, warmAll, warmPeer;
    };
    FirstAndWarm firstAndWarm(const std::function<qint64()>& ours, const QString& peerName, const std::function<qint64()>& peer);

    // Every side once per round, in turn (see interleave).
    Results run(int rounds, Order order = Order::same) const;

    bool has(Id side) const { return side.owner == m_owner && side.index >= 0 && size_t(side.index) < m_sides.size(); }
    size_t size() const { return m_sides.size(); }

private:
    int m_owner;
    std::vector<Side> m_sides;
    std::vector<std::function<bool()>> m_when;
    // Filled by the runs of self() sides, emptied as a case begins.
    std::vector<std::shared_ptr<std::vector<Figures>>> m_figures;
};

} // namespace bench
