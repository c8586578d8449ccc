#pragma once

#include "kit/ui/FocusRing.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

// Whether `widget`, grabbed as it shows now, wears all of the program's focus frame, in the
// colours of `palette`, just inside `area` (in the widget's coordinates): compared pixel for
// pixel with the frame painted on nothing. `fills` are what the control paints under the frame.
inline bool showsFocusFrame(QWidget* widget, const QRect& area, const QPalette& palette, const QList<QColor>& fills)
{
    const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage frame(area.size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    FocusRing::paintFrame(painter, QRectF(frame.rect()), palette, fills);
    painter.end();
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (qAlpha(frame.pixel(x, y)) != 0 && shown.pixel(area.topLeft() + QPoint(x, y)) != frame.pixel(x, y))
                return false;
        }
    }
    return true;
}

inline bool showsFocusFrame(QWidget* widget, const QRect& area, const QPalette& palette)
{
    return showsFocusFrame(widget, area, palette, {palette.color(QPalette::Active, QPalette::Base)});
}
