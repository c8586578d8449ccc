#pragma once

#include <QStyledItemDelegate>

// Draws the sidebar's rows as the style does, but shows which row has the keys with the program's
// focus frame: the style's own mark is a faint line in a shade of the selection colour, which
// cannot be told apart from the selected row it sits on.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the frame goes in a row.
    static QRect framed(const QRect& row);
};
