#pragma once

#include <QStringView>
#include <QTextOption>

// Where the view's rows end, in one place for the layout, its long lines, the check of the row
// before an edit and the tests' reference layouts. Rows are wrapped as Qt's text layout wraps
// them: words whole where the row has a place to end, else cut anywhere; a word ends at a line
// break chance or where a run of breakable spaces does (Qt ends one there even where the break
// chances say not, as in "[1,2 3]"), and those spaces hang past the row's end.
class CodeTextBreakRule {
public:
    // The text option a line is laid out with, its tab stops every `CodeTextBuffer::tabWidth`
    // columns of `charWidth`.
    static QTextOption option(bool wrap, qreal charWidth, Qt::LayoutDirection direction = Qt::LayoutDirectionAuto);
    // The rows estimated for `columns` display columns before they are shaped, `wrapColumns` to a
    // row (fewer than the rows found where words move whole to the next row).
    static qint64 estimatedRows(qint64 columns, int wrapColumns);
    // Where the first word of `text` ends, less the spaces after it: where a row starting at the
    // text's start may first end, those spaces hanging past it. -1 when that is not within `text`
    // or is not known from the text alone (Korean, whose words Qt keeps whole where the break
    // chances would not).
    static qsizetype firstWordEnd(QStringView text);
};
