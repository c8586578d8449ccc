#pragma once

#include <QList>
#include <QTextLayout>

#include <functional>

class CodeTextBuffer;

// What the layout cache lends a long line for one call: the line, its metrics, and how it shapes
// a slice. Its own header, which includes none of the long line's, so that the long line and
// its parts (segments, slices) all take it without including one another in a circle.
struct CodeTextLineContext {
    // Where an input method's composition sits in a shaped text (none when `at` is -1).
    struct Preedit {
        qsizetype at = -1; // within the shaped text
        qsizetype length = 0;
    };

    const CodeTextBuffer& buffer;
    qsizetype line;
    bool wrap;
    int wrapColumns;
    qreal charWidth;
    int lineHeight;
    quint64 formatGeneration; // the colours may have changed when this has
    qsizetype preeditAt;      // in the buffer, -1 when none
    qsizetype preeditLength;
    // The highlighters' formats of [from, to) of the buffer.
    std::function<QList<QTextLayout::FormatRange>(qsizetype from, qsizetype to)> formats;
    // Lays [from, to) of the buffer out with the view's font, `formats` and the composition
    // when it falls within; wrapped at the row width when `wrap`, else as one row.
    std::function<Preedit(QTextLayout& layout, qsizetype from, qsizetype to,
                          const QList<QTextLayout::FormatRange>& formats, bool wrap, Qt::LayoutDirection direction)>
        shape;
};
