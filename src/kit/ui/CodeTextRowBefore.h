#pragma once

#include <QtGlobal>

// Whether an edit in a row of a long line leaves the row before it as it was, so that rows are
// found again from the edited row and a keystroke shapes one row the less. The row before ends
// where it does because the first word of the next row did not fit after it; the text before the
// edited row is as it was, so it still ends there while the edited row's first word, as the edit
// left it, still does not fit in the room that row left. Checked before the edited row is shaped
// again, by shaping that word alone: where it fits, or the check cannot tell, rows are found again
// from the row before.
class CodeTextRowBefore {
public:
    // Always find rows again from the row before (the plain way, which tests compare with).
    static void setPlain(bool plain) { s_plain = plain; }
    static bool plain() { return s_plain; }

    // Whether a first word `wordWidth` wide stays off a row whose own text, with the spaces
    // after it, took `rowWidth` of `lineWidth`: by a margin of a quarter of `charWidth`, for a
    // last glyph's overhang and rounding.
    static bool wordStaysOff(qreal rowWidth, qreal wordWidth, qreal lineWidth, qreal charWidth)
    {
        return rowWidth + wordWidth > lineWidth + charWidth / 4;
    }

private:
    static bool s_plain;
};
