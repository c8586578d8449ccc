#pragma once

#include "kit/ui/CodeTextLineContext.h"

#include <QList>
#include <QTextLayout>

#include <functional>
#include <memory>

class QPainter;

// A long line drawn without wrapping is one row, of which only the slice in view is shaped; the
// slice is kept until the view moves along the line, its colours change or the line is edited.
class CodeTextLineSlice {
public:
    using FormatRange = QTextLayout::FormatRange;

    void draw(const CodeTextLineContext& c, Qt::LayoutDirection direction, QPainter& painter,
        const QPointF& origin, const QList<FormatRange>& selections, const QRectF& clip, qint64 horizontalColumns);
    void forget() { m_layout.reset(); }

    // The parts of `selections` (in buffer positions) within [from, to), in the units of a layout
    // of that span, which `toLayout` maps to.
    static QList<FormatRange> localSelections(const QList<FormatRange>& selections, qsizetype from, qsizetype to,
        const std::function<qsizetype(qsizetype)>& toLayout);

private:
    QTextLayout* layout(const CodeTextLineContext& c, Qt::LayoutDirection direction, qsizetype from, qsizetype to);

    std::unique_ptr<QTextLayout> m_layout;
    qsizetype m_from = -1, m_to = -1;
    quint64 m_generation = 0;
};
