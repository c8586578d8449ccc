#pragma once

#include "kit/CodeTextBlock.h"

#include <QString>
#include <QStringView>

#include <vector>

// Cuts UTF-16 text into the blocks of a `CodeTextBuffer` at line feeds: blocks of short lines
// near `CodeTextBlock::target` units, and a block of its own for each long line. Any thread.
class CodeTextBlockCutter {
public:
    // Appends the blocks of `text`, whole lines ending with a line feed or, with `tail`, the end
    // of the document, whose last line (maybe empty) is kept too. With `owner` holding `text`, a
    // block that is all of it takes its storage instead of a copy; with `borrow`, blocks read
    // `text` in place (its storage outlives them); with `narrow`, blocks that are all Latin-1 are
    // kept so. `sawCarriageReturn`, when given, is told whether `text` holds a CR (it is then cut
    // wrongly). `oneLine`: `text` holds no line feed, so none is looked for, and its kinds are
    // read side by side.
    static void append(std::vector<CodeTextBlock>& out, QStringView text, bool tail, QString* owner = nullptr,
                       bool borrow = false, bool narrow = true, bool* sawCarriageReturn = nullptr,
                       bool oneLine = false);
    // The blocks of a whole text, a large one cut at line feeds into parts built side by side;
    // false, with blocks to drop, when it holds a CR. `narrowLater` keeps every block UTF-16.
    static bool cutSideBySide(std::vector<CodeTextBlock>& out, QStringView all, bool borrow, bool narrowLater);
};
