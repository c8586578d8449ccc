/*
 * Draws an unwrapped line by shaping only the columns the clip covers. The layout is cached, and
 * buffer selections are mapped into its units.
 */
#include "kit/ui/CodeTextLineSlice.h"

#include "kit/CodeTextBuffer.h"
#include "kit/GraphemeClusters.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QTextLayout* CodeTextLineSlice::layout(const CodeTextLineContext& c, Qt::LayoutDirection direction,
    qsizetype from, qsizetype to)
{
    // The cached slice is reused only while its span and the formats' generation match.
    if (m_layout && m_from == from && m_to == to && m_generation == c.formatGeneration)
        return m_layout.get();
    m_layout = std::make_unique<QTextLayout>();
    // Shaped unwrapped, so the span always lays out as one row.
    c.shape(*m_layout, from, to, c.formats(from, to), false, direction);
    m_from = from;
    m_to = to;
    m_generation = c.formatGeneration;
    return m_layout.get();
}

QList<CodeTextLineSlice::FormatRange> CodeTextLineSlice::localSelections(const QList<FormatRange>& selections,
    qsizetype from, qsizetype to, const std::function<qsizetype(qsizetype)>& toLayout)
{
    QList<FormatRange> out;
    for (const FormatRange& s : selections) {
        // A selection is cut to [from, to). For example, 5..15 against span 10..20 gives a 10 and
        // b 15, which is {0, 5} after toLayout.
        const qsizetype a = std::max<qsizetype>(s.start, from), b = std::min<qsizetype>(s.start + s.length, to);
        if (b > a)
            out.append({int(toLayout(a)), int(toLayout(b) - toLayout(a)), s.format});
    }
    return out;
}

void CodeTextLineSlice::draw(const CodeTextLineContext& c, Qt::LayoutDirection direction, QPainter& painter,
    const QPointF& origin, const QList<FormatRange>& selections, const QRectF& clip, qint64 horizontalColumns)
{
    const qsizetype start = c.buffer.lineStart(c.line);
    // Two columns beyond the clip are included. For example, width 100 at charWidth 8 gives
    // ceil(12.5) + 2 = 15.
    const qint64 columns = qint64(std::ceil(clip.width() / c.charWidth)) + 2;
    qsizetype from = c.buffer.positionAtColumn(c.line, horizontalColumns);
    // Steps back to the cluster's start so a cluster cut by the scroll column is shaped whole.
    if (from > start)
        from = std::max(start, GraphemeClusters::previous(c.buffer, from));
    const qsizetype to = std::max(from, c.buffer.positionAtColumn(c.line, horizontalColumns + columns));
    QTextLayout* slice = layout(c, direction, from, to);
    // Negative offset when `from` stepped back before the scroll column.
    const qreal x = origin.x() + qreal(c.buffer.columnOf(from) - horizontalColumns) * c.charWidth;
    slice->draw(&painter, QPointF(x, origin.y()),
        localSelections(selections, from, to, [from](qsizetype p) { return p - from; }), clip);
}
