#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// After an edit of a long line, rows are found again from before the edit, while the old rows
// after it wait, moved to their new places, in pieces that each begin a row. Once a row found again
// starts where an old piece does, the rows from there on would come out as they were: that piece
// and the ones after it are taken back and shaping stops. A row found again past where the old
// rows ended meets nothing, and the rows after it are found anew. Only positions are kept here;
// the pieces themselves stay with their owner, in the same order.
class CodeTextRowReconciler {
public:
    // The pieces shaped after an edit before the old rows are shown as they are.
    static constexpr int kBudget = 1;

    // Where a row found again meets the old rows.
    struct Meeting {
        size_t row = 0;      // the index of that row among those found again
        qsizetype kept = -1; // the old piece taken back from there; -1 when the old rows are passed
    };

    // Begins after an edit of stretch `stretch` that replaced `removed` units at `position` by
    // `added`; rows are found again from `from`. `oldStarts` are the starts, before the edit, of
    // the old pieces after the one holding `position`; `oldFrontier` is where the old rows ended
    // and `complete` whether they reached the stretch's end. Answers the index in `oldStarts`
    // of the first piece kept: those that start after the removed text.
    size_t begin(size_t stretch, qsizetype from, qsizetype position, qsizetype removed, qsizetype added,
        qsizetype oldFrontier, bool complete, const std::vector<qsizetype>& oldStarts);
    void end() { *this = {}; }

    bool active() const { return m_active; }
    // Whether rows of stretch `s` are being found again.
    bool covers(size_t s) const { return m_active && m_stretch == s; }
    size_t stretch() const { return m_stretch; }
    qsizetype from() const { return m_from; }
    // The old frontier in its new place, and whether the old rows reached the stretch's end.
    qsizetype limit() const { return m_limit; }
    bool complete() const { return m_complete; }
    // Started by typing or a composition, not by settling old rows between events.
    bool byEdit() const { return m_byEdit; }
    void setByEdit(bool byEdit) { m_byEdit = byEdit; }
    // The old pieces still waiting, by their starts in their new places.
    const std::vector<qsizetype>& keptStarts() const { return m_kept; }

    // Whether a row found again that starts at `rowStart` meets the old rows: the old piece that
    // starts there, or -1 when it is past them; nothing when it meets neither.
    std::optional<qsizetype> meetAt(qsizetype rowStart) const;
    // The first of `rows`, after the first (which starts a new piece), that meets the old rows.
    std::optional<Meeting> meet(const std::vector<qsizetype>& rows) const;
    // The first old piece that starts after `position`, or -1.
    qsizetype keptAfter(qsizetype position) const;
    // Where the first shaping after an edit, from `from` for about `first` units, ends early at
    // the next old piece (before `end`) so that a keystroke shapes one piece, not two; -1 when
    // it does not.
    qsizetype earlyEnd(qsizetype from, qsizetype first, qsizetype end) const;
    // Spends a piece of the budget; true once it is used up.
    bool spend() { return --m_budget <= 0; }

private:
    bool m_active = false;
    size_t m_stretch = 0;
    std::vector<qsizetype> m_kept;
    qsizetype m_after = 0; // rows starting past here may meet the old ones
    qsizetype m_limit = 0;
    bool m_complete = false;
    int m_budget = 0;
    bool m_byEdit = false;
    qsizetype m_from = 0;
};
