#pragma once

#include "kit/ui/CodeTextSegment.h"

#include <QList>
#include <QTextLayout>

#include <functional>

class CodeTextBuffer;

// What the layout cache lends a long line for one call: the line, its metrics, and how it shapes
// a slice. Its own header, so that the parts of a long line (segments, slices) need not include
// the long line itself.
struct CodeTextLineContext {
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
    std::function<CodeTextSegment::Preedit(QTextLayout& layout, qsizetype from, qsizetype to,
                                           const QList<QTextLayout::FormatRange>& formats, bool wrap,
                                           Qt::LayoutDirection direction)>
        shape;
};
