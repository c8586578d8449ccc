#pragma once

#include "kit/ui/CodeTextLineContext.h"

#include <QList>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

// A segment of a long line: the part of it shaped at once, from `start`, whose rows end at `end`
// (its layout perhaps shaped further, to `shapedTo`). Positions are within the line; the layout's
// own indices also count an input method's text shown inline.
struct CodeTextSegment {
    using Preedit = CodeTextLineContext::Preedit;

    qsizetype start = 0;         // within the line
    qsizetype end = 0;           // where its last row ends, the next segment's start
    std::vector<qsizetype> rows; // their starts within the line; the first is `start`
    qint64 firstRow = 0;         // within its stretch
    std::unique_ptr<QTextLayout> layout; // shaped from `start`, perhaps past `end`
    qsizetype shapedTo = 0;
    QList<QTextLayout::FormatRange> formats;
    Preedit preedit;
    quint64 generation = 0;
    quint64 used = 0;
    // Its last row ends at `end` only because the old rows after an edit go on from there: the
    // row is found again between events. Kept with the segment, wherever edits move it.
    bool endsEarly = false;

    // A position within the line as an index of the layout, and back.
    qsizetype toLayout(qsizetype local) const;
    qsizetype fromLayout(qsizetype index) const;
    // Moves it `delta` units along the line, as an edit before it does.
    void shift(qsizetype delta);
    // Draws its rows from the line's row `from` to `to` (its own first being `firstRow`) with the
    // line's first row at `origin`. One that an edit cut short for now ends its last row where the
    // next segment begins, where rows may end early (`mayEndEarly`, asked only then): the rest of
    // that row of its layout is the next segment's to draw.
    void draw(QPainter& painter, qint64 firstRow, qint64 from, qint64 to, const QPointF& origin, qreal lineHeight,
        qsizetype lineStart, const QList<QTextLayout::FormatRange>& selections, const QRectF& clip,
        const std::function<bool()>& mayEndEarly) const;
};
