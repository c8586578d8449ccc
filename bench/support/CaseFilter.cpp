/*
 * Decides case by case whether a benchmark case runs, from --only and --list read once at
 * construction. wants() counts the cases it lets run, and endsHere() later reads that count.
 */
#include "support/CaseFilter.h"

#include <cstdio>

namespace bench {

CaseFilter::CaseFilter(const QStringList& arguments)
    : m_listing(arguments.contains(QStringLiteral("--list")))
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--only"));
    // A trailing --only with no text after it is ignored, so every case stays wanted.
    if (at >= 0 && at + 1 < arguments.size())
        m_only = arguments[at + 1];
}

bool CaseFilter::matches(const QString& caseName) const { return caseName.contains(m_only, Qt::CaseInsensitive); }

bool CaseFilter::wants(const QString& caseName)
{
    if (!matches(caseName))
        return false;
    if (m_listing) {
        // The heading prints only before the first listed name, since m_listed counts the names
        // already printed.
        if (m_listed++ == 0)
            std::printf(m_only.isEmpty() ? "\nCases:\n" : "\nCases whose name contains \"%s\":\n", qPrintable(m_only));
        std::printf("  %s\n", qPrintable(caseName));
        std::fflush(stdout);
        return false;
    }
    // endsHere() uses this count to tell an --only that matched nothing.
    ++m_wanted;
    return true;
}

void CaseFilter::run(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        if (wants(c.name))
            c.run();
}

bool CaseFilter::endsHere(int& status) const
{
    if (m_listing) {
        status = 0;
        return true;
    }
    if (!m_only.isEmpty() && m_wanted == 0) {
        std::printf("\nNo case's name contains \"%s\"; nothing was measured (--list prints the names).\n", qPrintable(m_only));
        std::fflush(stdout);
        status = 2;
        return true;
    }
    return false;
}

} // namespace bench
