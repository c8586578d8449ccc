/*
 * Fixes how the view's rows are laid out and broken: the text option each line is shaped with, a
 * quick row count before shaping, and where a row that starts at a text's start may first end.
 * firstWordEnd combines Qt's line break chances with runs of breakable spaces, and gives -1 where
 * the text alone cannot tell.
 */
#include "kit/ui/CodeTextBreakRule.h"

#include "kit/CodeTextBuffer.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool isHangul(char16_t u)
{
    // The ranges are checked one UTF-16 unit at a time and all lie below the surrogates, so
    // neither half of a pair ever matches.
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xA960 && u <= 0xA97F)
        || (u >= 0xAC00 && u <= 0xD7FF);
}

// A space the layout may end a word at: no-break spaces keep their words joined.
bool isBreakableSpace(QChar c)
{
    return c.isSpace() && c.decompositionTag() != QChar::NoBreak;
}

} // namespace

QTextOption CodeTextBreakRule::option(bool wrap, qreal charWidth, Qt::LayoutDirection direction)
{
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(direction);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Tab stops are a fixed number of character widths apart, as set by CodeTextBuffer::tabWidth.
    option.setTabStopDistance(charWidth * CodeTextBuffer::tabWidth);
    return option;
}

qint64 CodeTextBreakRule::estimatedRows(qint64 columns, int wrapColumns)
{
    const qint64 w = std::max(1, wrapColumns);
    // This is a ceiling division with at least one row, and a wrap width below 1 is treated as 1.
    // For example, 81 columns at 80 give 2 rows, and 0 columns give 1.
    return std::max<qint64>(1, (columns + w - 1) / w);
}

// For example, in "ab cd" the first break chance is 3, and the space run from 2 also ends at 3, so
// end is 3. It is inside the text, there is no Hangul, and the trailing space is dropped, giving
// 2. A text that has no break before its end gives -1.
qsizetype CodeTextBreakRule::firstWordEnd(QStringView text)
{
    // The first break chance, and the end of the first run of breakable spaces after a word.
    QTextBoundaryFinder chances(QTextBoundaryFinder::Line, text.toString());
    qsizetype end = chances.toNextBoundary();
    if (end <= 0 || end >= text.size())
        end = text.size();
    qsizetype space = 1;
    while (space < end && !isBreakableSpace(text[space]))
        ++space;
    if (space < end) {
        while (space < text.size() && isBreakableSpace(text[space]))
            ++space;
        if (space < text.size())
            end = std::min(end, space);
    }
    if (end >= text.size())
        return -1;
    for (qsizetype i = 0; i <= end; ++i)
        if (isHangul(text[i].unicode()))
            return -1;
    while (end > 0 && isBreakableSpace(text[end - 1]))
        --end;
    return end;
}
