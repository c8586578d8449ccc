#pragma once

#include <QtGlobal>

class CodeTextBuffer;
class CodeTextLayout;

// Walks the rows of a text view: a place is a line and a row within it. Walking lays out the
// lines it passes, so counts near the view are exact, and a place by line never moves when the
// row estimates of lines far away are corrected.
class CodeTextRowWalk {
public:
    struct RowPos {
        qsizetype line = 0;
        qint64 row = 0;
        bool operator<(const RowPos& b) const { return line < b.line || (line == b.line && row < b.row); }
    };

    CodeTextRowWalk(const CodeTextBuffer& buffer, CodeTextLayout& layout) : m_buffer(buffer), m_layout(layout) {}

    // Moves by whole rows through laid-out lines; false when the walk left the text (the answer
    // is then the first or last row).
    bool advance(RowPos& at, qint64 rows) const;
    RowPos rowPosOf(qsizetype position, bool upstream = false) const;
    // Rows from `from` down to `to` (negative when `to` is above): counted through laid-out
    // lines within `nearLines` lines, from the row estimates beyond.
    qint64 rowsBetween(RowPos from, RowPos to, qsizetype nearLines) const;
    // Lays out the lines from `top` down until `rows` rows are shown.
    void layOut(RowPos top, qint64 rows) const;

    // The top row of a view of `rows` rows that shows `target`, moved the least from `top`; false
    // when `top` already shows it.
    bool topShowing(RowPos& top, RowPos target, int rows) const;
    // As `topShowing` for the rows from `first` to `last`, showing `first` when they do not fit.
    bool topRevealing(RowPos& top, RowPos first, RowPos last, int rows) const;
    // The top row that shows the first row of `line` `rowsAbove` rows below it, never leaving
    // space below the end of the text in a view of `rows` rows.
    RowPos topForLine(qsizetype line, qint64 rowsAbove, int rows) const;

private:
    const CodeTextBuffer& m_buffer;
    CodeTextLayout& m_layout;
};
