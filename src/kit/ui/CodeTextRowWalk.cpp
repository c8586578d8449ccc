/*
 * Moves a place, given as a line and a row within it, up and down the rows of a CodeTextLayout
 * over a CodeTextBuffer, asking the layout for the exact row count of each line it passes. advance
 * is the step the other methods build on: topShowing, topRevealing and topForLine walk from a
 * candidate top by the view's height to test it or to place it.
 */
#include "kit/ui/CodeTextRowWalk.h"

#include "kit/CodeTextBuffer.h"
#include "kit/ui/CodeTextLayout.h"

#include <algorithm>
#include <cstdlib>

bool CodeTextRowWalk::advance(RowPos& at, qint64 rows) const
{
    const qsizetype lines = m_buffer.lineCount();
    while (rows > 0) {
        const qint64 count = m_layout.exactRowsOfLine(at.line);
        // Forward, each line costs the rows left in it: at row 1 of a 3-row line, walking 4 rows
        // takes 2 to reach the next line's row 0, leaving 2 to walk from there.
        if (at.row + rows < count) {
            at.row += rows;
            return true;
        }
        if (at.line + 1 >= lines) {
            at.row = count - 1;
            return false;
        }
        rows -= count - at.row;
        ++at.line;
        at.row = 0;
    }
    while (rows < 0) {
        if (at.row + rows >= 0) {
            at.row += rows;
            return true;
        }
        if (at.line == 0) {
            at.row = 0;
            return false;
        }
        // Back, reaching the previous line's last row costs at.row + 1: from row 1, going back 3
        // lands on that last row with 1 row still to go.
        rows += at.row + 1;
        --at.line;
        at.row = m_layout.exactRowsOfLine(at.line) - 1;
    }
    return true;
}

CodeTextRowWalk::RowPos CodeTextRowWalk::rowPosOf(qsizetype position, bool upstream) const
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    return {m_buffer.lineAt(position), m_layout.rowOfPosition(position, upstream)};
}

qint64 CodeTextRowWalk::rowsBetween(RowPos from, RowPos to, qsizetype nearLines) const
{
    if (to.line == from.line)
        return to.row - from.row;
    if (std::abs(to.line - from.line) > nearLines)
        return m_layout.firstRowOfLine(to.line) + to.row - (m_layout.firstRowOfLine(from.line) + from.row);
    const bool below = from < to;
    const RowPos upper = below ? from : to, lower = below ? to : from;
    // Example: from row 1 of a 3-row line, over a 2-row line, to row 1 of the next line: 2 + 2 + 1
    // = 5 rows.
    qint64 rows = m_layout.exactRowsOfLine(upper.line) - upper.row;
    for (qsizetype line = upper.line + 1; line < lower.line; ++line)
        rows += m_layout.exactRowsOfLine(line);
    rows += lower.row;
    return below ? rows : -rows;
}

void CodeTextRowWalk::layOut(RowPos top, qint64 rows) const
{
    qint64 shown = -top.row;
    for (qsizetype line = top.line; line < m_buffer.lineCount() && shown < rows; ++line)
        shown += m_layout.exactRowsOfLine(line);
}

bool CodeTextRowWalk::topShowing(RowPos& top, RowPos target, int rows) const
{
    if (target < top) {
        top = target;
        return true;
    }
    // The walk to the current bottom row is made only when target is no more lines below than the
    // view has rows; farther down, the view is moved without it.
    if (target.line - top.line <= rows) {
        RowPos last = top;
        advance(last, rows - 1);
        if (!(last < target))
            return false;
    }
    top = target;
    advance(top, -(rows - 1));
    return true;
}

bool CodeTextRowWalk::topRevealing(RowPos& top, RowPos first, RowPos last, int rows) const
{
    RowPos bottom = top;
    advance(bottom, rows - 1);
    RowPos span = first;
    const bool fits = !advance(span, rows - 1) || !(span < last);
    if (first < top || !fits) {
        top = first;
        return true;
    }
    if (!(bottom < last))
        return false;
    top = last;
    advance(top, -(rows - 1));
    return true;
}

CodeTextRowWalk::RowPos CodeTextRowWalk::topForLine(qsizetype line, qint64 rowsAbove, int rows) const
{
    RowPos top{std::clamp<qsizetype>(line, 0, m_buffer.lineCount() - 1), 0};
    advance(top, -rowsAbove);
    // Not past the end: the last row stays at the bottom of the view at most.
    RowPos last = top;
    const qint64 below = rows - 1;
    // If the walk from top runs off the text, top moves up to where the last row sits at the
    // view's bottom, or to {0, 0} for a text shorter than the view.
    if (!advance(last, below)) {
        RowPos end{m_buffer.lineCount() - 1, 0};
        end.row = m_layout.exactRowsOfLine(end.line) - 1;
        advance(end, -below);
        if (end < top)
            top = end;
    }
    return top;
}
