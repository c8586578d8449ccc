/*
 * Keeps the old row starts that follow an edit, moved by the edit's size, and tells whether a row
 * start found again lands on one of them or lies past the old rows.
 */
#include "kit/ui/CodeTextRowReconciler.h"

#include <algorithm>

size_t CodeTextRowReconciler::begin(size_t stretch, qsizetype from, qsizetype position, qsizetype removed,
    qsizetype added, qsizetype oldFrontier, bool complete, const std::vector<qsizetype>& oldStarts)
{
    const qsizetype delta = added - removed;
    // Only old starts after the removed text are kept, each moved by delta: with position 100,
    // removed 2 and added 5, an old start at 110 is kept as 113 and one at 102 is dropped.
    const auto first = std::upper_bound(oldStarts.begin(), oldStarts.end(), position + removed);
    m_kept.clear();
    for (auto it = first; it != oldStarts.end(); ++it)
        m_kept.push_back(*it + delta);
    m_active = true;
    m_stretch = stretch;
    m_after = position + added;
    // A frontier before the end of the removed text did not outlive the edit, so the limit falls
    // back to the end of the added text.
    m_limit = oldFrontier >= position + removed ? oldFrontier + delta : position + added;
    m_complete = complete;
    m_budget = kBudget;
    m_byEdit = false;
    m_from = from;
    return size_t(first - oldStarts.begin());
}

std::optional<qsizetype> CodeTextRowReconciler::meetAt(qsizetype rowStart) const
{
    // A row starting at or before the end of the added text can still be changed by that text, so
    // it meets nothing.
    if (rowStart <= m_after)
        return std::nullopt;
    const auto old = std::lower_bound(m_kept.begin(), m_kept.end(), rowStart);
    if (old != m_kept.end() && *old == rowStart)
        return qsizetype(old - m_kept.begin());
    // No old start matches here, but past the old frontier there are no old rows left to compare
    // with.
    if (rowStart >= m_limit)
        return qsizetype(-1);
    return std::nullopt;
}

std::optional<CodeTextRowReconciler::Meeting> CodeTextRowReconciler::meet(const std::vector<qsizetype>& rows) const
{
    for (size_t i = 1; i < rows.size(); ++i)
        if (const auto kept = meetAt(rows[i]))
            return Meeting{i, *kept};
    return std::nullopt;
}

qsizetype CodeTextRowReconciler::keptAfter(qsizetype position) const
{
    const auto old = std::upper_bound(m_kept.begin(), m_kept.end(), position);
    return old == m_kept.end() ? -1 : qsizetype(old - m_kept.begin());
}

qsizetype CodeTextRowReconciler::earlyEnd(qsizetype from, qsizetype first, qsizetype end) const
{
    // Applies only to the first shaping of an edit made by typing or a composition, before any of
    // the budget is spent.
    if (!m_byEdit || m_budget != kBudget || m_kept.empty())
        return -1;
    const qsizetype next = m_kept.front();
    // The next old piece qualifies only if it starts after the added text, more than `first` but
    // at most twice `first` units past `from`, and before `end`.
    return next > m_after && next - from > first && next - from <= 2 * first && next < end ? next : -1;
}
