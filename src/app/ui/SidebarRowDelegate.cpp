#include "app/ui/SidebarRowDelegate.h"

#include "kit/ui/FocusRing.h"

#include <QPainter>

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    if (!(option.state & QStyle::State_HasFocus))
        return;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QColor fill = (option.state & QStyle::State_Selected) ? option.palette.color(group, QPalette::Highlight)
                                                                : option.palette.color(group, QPalette::Base);
    FocusRing::paintFrame(*painter, QRectF(option.rect), option.palette, fill);
}
