/*
 * Maps positions of a line segment to indices of its QTextLayout, which also holds an input
 * method's preedit text, moves the segment along after edits, and paints its rows, clipping away
 * the tail of a last row whose layout runs past the segment's end.
 */
#include "kit/ui/CodeTextSegment.h"
#include "kit/ui/CodeTextLineSlice.h"

#include <QPainter>
#include <QRegion>

#include <cmath>

qsizetype CodeTextSegment::toLayout(qsizetype local) const
{
    const qsizetype i = local - start;
    // Example: start 100, preedit at 5 with length 3: local 107 gives i 7 and index 10.
    return preedit.at >= 0 && i >= preedit.at ? i + preedit.length : i;
}

qsizetype CodeTextSegment::fromLayout(qsizetype index) const
{
    if (preedit.at < 0 || index < preedit.at)
        return start + index;
    // Indices inside the preedit map to the position it is shown at: index 6 gives start + 5,
    // index 10 gives start + 7.
    return start + (index < preedit.at + preedit.length ? preedit.at : index - preedit.length);
}

void CodeTextSegment::shift(qsizetype delta)
{
    start += delta;
    end += delta;
    shapedTo += delta;
    for (qsizetype& r : rows)
        r += delta;
}

void CodeTextSegment::draw(QPainter& painter, qint64 firstRow, qint64 from, qint64 to, const QPointF& origin, qreal lineHeight,
    qsizetype lineStart, const QList<QTextLayout::FormatRange>& selections, const QRectF& clip,
    const std::function<bool()>& mayEndEarly) const
{
    const QPointF at0(origin.x(), origin.y() + qreal(firstRow) * lineHeight);
    // The band of rows from..to, inset by half a pixel at top and bottom so a neighbouring row
    // that only touches it is not counted within it.
    const QRectF shown(clip.left(), origin.y() + qreal(from) * lineHeight + 0.5, clip.width(), qreal(to - from + 1) * lineHeight - 1);
    QRegion cut;
    const qint64 lastRow = firstRow + qint64(rows.size()) - 1;
    if (lastRow <= to && lastRow < firstRow + layout->lineCount()) {
        const QTextLine line = layout->lineAt(int(lastRow - firstRow));
        // cut is the clip minus a box from end's x to the right edge over that last row, rounded
        // outward so no pixel of the tail stays.
        if (fromLayout(line.textStart() + line.textLength()) > end && mayEndEarly()) {
            const qreal x = at0.x() + line.cursorToX(int(toLayout(end)));
            const qreal top = origin.y() + qreal(lastRow) * lineHeight;
            cut = QRegion(clip.toAlignedRect()).subtracted(QRect(QPoint(int(std::ceil(x)), int(std::floor(top))),
                QPoint(clip.toAlignedRect().right(), int(std::ceil(top + lineHeight)))));
        }
    }
    if (!cut.isEmpty()) {
        painter.save();
        painter.setClipRegion(cut, Qt::IntersectClip);
    }
    layout->draw(&painter, at0,
        CodeTextLineSlice::localSelections(selections, lineStart + start, lineStart + shapedTo,
            [this, lineStart](qsizetype p) { return toLayout(p - lineStart); }),
        shown.intersected(clip.adjusted(0, -lineHeight, 0, lineHeight)));
    if (!cut.isEmpty())
        painter.restore();
}
