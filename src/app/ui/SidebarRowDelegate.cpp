#include "app/ui/SidebarRowDelegate.h"

#include "kit/ui/FocusRing.h"

#include <QPainter>

QRect SidebarRowDelegate::framed(const QRect& row)
{
    return row.adjusted(2, 2, -2, -2);
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor fill = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    // A style may inset its selection fill; the whole row is filled first, so that the frame
    // lies on one known colour (no one colour stands out on every highlight and dark list).
    if (selected)
        painter->fillRect(option.rect, fill);
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    // Inside the row, so that the row's own colour shows around the frame too: a frame at the
    // edge would melt into the list beside it.
    if (option.state & QStyle::State_HasFocus)
        FocusRing::paintFrame(*painter, QRectF(framed(option.rect)), option.palette, {fill});
}
