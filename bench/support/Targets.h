#pragma once
// The targets a benchmark checks, each named as met or missed where it is measured and again
// in a closing list. A target judged over many cases is declared once, given the cases that
// missed it as they are measured, and judged at the end.
#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

class Targets {
public:
    // A declared target; only Targets makes them.
    struct Id {
        int index = -1;
    };

    // Prints "target: <name>: <detail>: met" (or MISSED) now and keeps it for the end.
    bool check(const QString& name, bool met, const QString& detail);

    // A target met unless a case misses it; `whenMet` is its detail then ("no table slower"),
    // else `missedOn` followed by the cases that missed it.
    Id declare(const QString& name, const QString& whenMet, const QString& missedOn = QStringLiteral("missed on "));
    void miss(Id target, const QString& what);
    // Whether nothing has missed it yet.
    bool met(Id target) const;

    // Judges the declared targets not yet judged, in the order declared, and prints them.
    void judge();
    // Judges what is left, prints the list; 0 when every target was met.
    int finish();

    // Nothing printed from now on: a run that lists its cases measures nothing to judge.
    void silence() { m_silent = true; }

private:
    struct Declared {
        QString name, whenMet, missedOn;
        QStringList misses;
        bool judged = false;
    };
    const Declared& at(Id target) const;

    std::vector<Declared> m_declared;
    QStringList m_lines;
    bool m_allMet = true;
    bool m_silent = false;
};

} // namespace bench
