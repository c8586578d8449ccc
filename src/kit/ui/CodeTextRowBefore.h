#pragma once

#include <QString>
#include <QStringView>

// Whether an edit in a row of a long line leaves the row before it as it was, so that the rows are
// found again from the edited row and a keystroke shapes one row the less. A row ends where the
// first piece of the next one (its text up to the first break chance) no longer fits: an edit
// after that piece, or typed letters that only lengthen it, leave the row before as it was; any
// other edit within the piece does when the piece comes out no narrower, which the shaping after
// the edit checks. Left-to-right text only, without Korean, whose words Qt keeps whole where the
// break finder would not.
class CodeTextRowBefore {
public:
    // Always find rows again from the row before (the plain way, which tests compare with).
    static void setPlain(bool plain) { s_plain = plain; }
    static bool plain() { return s_plain; }

    // `text` runs from the edited row's start past the edit, which at `at` removed `removed` units
    // and added `added`. With `checkOnly`, whether the text lets the piece's width decide instead.
    static bool stays(const QString& text, qsizetype at, qsizetype removed, qsizetype added, bool checkOnly);
    // Where the first piece of `text` ends, less its spaces (which may stand past a row's end);
    // -1 when not within `text`, or where a tab or Korean would set the widths.
    static qsizetype pieceEnd(const QString& text);

private:
    static qsizetype firstBreak(const QString& text);
    static bool s_plain;
};
