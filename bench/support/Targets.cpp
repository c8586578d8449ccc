/*
 * Keeps each target's verdict as it is checked and lists them all again at the end. check()
 * formats one line, prints it unless silenced, keeps it and folds the verdict into m_allMet, which
 * a single miss leaves false. Declared targets gather misses through miss() and become ordinary
 * check() lines when judge() runs, each once thanks to its judged flag. finish() judges the rest,
 * reprints every kept line and returns 0 or 1.
 */
#include "support/Targets.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

bool Targets::check(const QString& name, bool met, const QString& detail)
{
    const QString line = QStringLiteral("%1: %2: %3").arg(met ? QStringLiteral("met   ") : QStringLiteral("MISSED"), name, detail);
    if (!m_silent)
        std::printf("  target %s\n", qPrintable(line));
    std::fflush(stdout);
    m_lines << line;
    m_allMet = m_allMet && met;
    return met;
}

Targets::Id Targets::declare(const QString& name, const QString& whenMet, const QString& missedOn)
{
    m_declared.push_back({name, whenMet, missedOn, {}, false});
    return Id{int(m_declared.size()) - 1};
}

const Targets::Declared& Targets::at(Id target) const
{
    // An id from another list or none at all is the benchmark's own fault: stop at once.
    if (target.index < 0 || size_t(target.index) >= m_declared.size()) {
        std::fprintf(stderr, "bench: a target that was never declared\n");
        std::abort();
    }
    return m_declared[size_t(target.index)];
}

void Targets::miss(Id target, const QString& what)
{
    // Called for its bounds check alone: an unknown id aborts before the vector is indexed.
    at(target);
    m_declared[size_t(target.index)].misses << what;
}

bool Targets::met(Id target) const { return at(target).misses.isEmpty(); }

void Targets::judge()
{
    for (Declared& d : m_declared) {
        if (d.judged)
            continue;
        d.judged = true;
        check(d.name, d.misses.isEmpty(), d.misses.isEmpty() ? d.whenMet : d.missedOn + d.misses.join(u", "));
    }
}

int Targets::finish()
{
    judge();
    std::printf(m_lines.isEmpty() ? "\nTargets: none checked by this program.\n" : "\nTargets:\n");
    for (const QString& l : m_lines)
        std::printf("  %s\n", qPrintable(l));
    std::fflush(stdout);
    return m_allMet ? 0 : 1;
}

} // namespace bench
