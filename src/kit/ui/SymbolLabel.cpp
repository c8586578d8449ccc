/*
 * Paints a QIcon centred in a square of fixed size on every paint, and repaints on palette
 * changes. It uses the disabled icon mode while the widget is disabled.
 */
#include "kit/ui/SymbolLabel.h"

#include "kit/ui/AppearanceFollower.h"

#include <QPainter>

SymbolLabel::SymbolLabel(QIcon icon, int size, QWidget* parent) : QWidget(parent), m_icon(std::move(icon)), m_size(size)
{
    setMinimumSize(size, size);
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] { update(); });
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect square(QPoint((width() - m_size) / 2, (height() - m_size) / 2), QSize(m_size, m_size));
    m_icon.paint(&painter, square, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
