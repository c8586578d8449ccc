/*
 * Draws a footer entry as an optional symbol followed by text, both in the secondary colour
 * resolved against the current palette. sizeHint measures the same pieces paintEvent draws, so the
 * two must stay in step. The setters relayout and repaint only on a real change, and a font change
 * from the follower also asks for a new size.
 */
#include "kit/ui/Metric.h"

#include "kit/ui/AppearanceFollower.h"
#include "kit/DynamicColor.h"
#include "kit/ui/PaneStyle.h"

#include <QPainter>

namespace {
// Gap between symbol and text, used by both sizeHint and paintEvent so the measured and drawn
// widths match.
constexpr int kSpacing = 4;
}

Metric::Metric(const QString& text, const QString& systemImage, QWidget* parent)
    : QWidget(parent), m_text(text), m_systemImage(systemImage)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    // A font change alters both the text advance and the icon size, so the layout must query the
    // size hint again.
    AppearanceFollower::follow(this, AppearanceFollower::Font, [this] { updateGeometry(); });
}

void Metric::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void Metric::setSystemImage(const QString& systemImage)
{
    if (systemImage == m_systemImage)
        return;
    m_systemImage = systemImage;
    updateGeometry();
    update();
}

static int iconSize(const QFontMetrics& metrics)
{
    // The symbol is two pixels shorter than a text line: a 16 px line gives a 14 px symbol, which
    // paintEvent centres vertically.
    return metrics.height() - 2;
}

QSize Metric::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    int width = metrics.horizontalAdvance(m_text);
    // The symbol counts only when the name resolves to one: text 40 px wide on a 16 px line gives
    // 40 + 14 + 4 = 58.
    if (!PaneStyle::symbol(m_systemImage).isNull())
        width += iconSize(metrics) + kSpacing;
    return QSize(width, metrics.height());
}

void Metric::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor colour = DynamicColor::secondary().resolved(palette());
    const QFontMetrics metrics = fontMetrics();
    int x = 0;
    const int size = iconSize(metrics);
    const QPixmap icon = PaneStyle::tintedSymbol(m_systemImage, size, devicePixelRatioF(), colour);
    if (!icon.isNull()) {
        p.drawPixmap(QPoint(0, (height() - size) / 2), icon);
        x = size + kSpacing;
    }
    p.setPen(colour);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}
