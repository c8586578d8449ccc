/*
 * Paints a fixed-size header button as a rounded bezel holding an optional 12 px symbol and a
 * left-aligned title. The button runs its stored action from its own clicked connection. Hover and
 * keyboard-focus flags, set by the event handlers, choose the fill opacity and whether the focus
 * ring shows. sizeHint adds up the same padding, icon and spacing constants that paintEvent uses.
 */
#include "kit/ui/PaneButton.h"

#include "kit/ui/AppearanceFollower.h"
#include "kit/ui/PaneStyle.h"
#include "kit/ui/FontScale.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace {
constexpr int kIconSize = 12;
constexpr int kSpacing = 4;
constexpr int kPadding = 7;
// Fixed height that ignores the font, so only the width follows font changes.
constexpr int kHeight = 22;
} // namespace

PaneButton::PaneButton(const QString& title, const QString& systemImage, const DynamicColor& tint,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(systemImage), m_tint(tint), m_action(std::move(action))
{
    setText(title);
    FontScale::apply(this, PaneStyle::caption(font(), QFont::Medium));
    AppearanceFollower::follow(this, AppearanceFollower::Font, [this] { updateGeometry(); });
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    // The action may be empty; a click then only emits clicked().
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void PaneButton::setTitle(const QString& title)
{
    // The title is stored as QAbstractButton's text, so the comparison is made against text().
    if (title == text())
        return;
    setText(title);
    updateGeometry();
}

void PaneButton::setSystemImage(const QString& systemImage)
{
    if (systemImage == m_systemImage)
        return;
    m_systemImage = systemImage;
    updateGeometry();
    update();
}

void PaneButton::setTint(const DynamicColor& tint)
{
    m_tint = tint;
    update();
}

QSize PaneButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const bool hasIcon = !PaneStyle::symbol(m_systemImage).isNull();
    int width = kPadding * 2 + textWidth;
    if (hasIcon)
        width += kIconSize + (text().isEmpty() ? 0 : kSpacing);
    return QSize(width, kHeight);
}

void PaneButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // The bordered bezel: a soft fill, darker while pressed, and a hairline edge.
    const QRectF bezel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = pal.color(QPalette::WindowText);
    // Alpha is 0.16 while pressed, 0.10 while hovered and enabled, and 0.06 otherwise, applied to
    // the text colour so the fill follows the palette.
    fill.setAlphaF(isDown() ? 0.16 : (m_hovered && isEnabled() ? 0.10 : 0.06));
    // The tint is resolved against the fill it sits on. A disabled button replaces it with the
    // tertiary colour for both symbol and text.
    QColor tint = m_tint.resolvedOn(pal, fill);
    if (!isEnabled())
        tint = DynamicColor::tertiary().resolved(pal);

    QColor edge = pal.color(QPalette::WindowText);
    edge.setAlphaF(0.14);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(bezel, 5, 5);
    // The ring shows only while focus came by Tab or Backtab, as recorded in focusInEvent.
    if (hasFocus() && m_keyboardFocus) {
        QColor ring = pal.color(QPalette::Highlight);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(bezel.adjusted(1, 1, -1, -1), 4, 4);
    }

    int x = kPadding;
    const QPixmap icon = PaneStyle::tintedSymbol(m_systemImage, kIconSize, devicePixelRatioF(), tint);
    if (!icon.isNull()) {
        p.drawPixmap(QPoint(x, (height() - kIconSize) / 2), icon);
        x += kIconSize + kSpacing;
    }
    p.setPen(tint);
    p.setFont(font());
    // The text rectangle ends kPadding - 1 pixels short of the right edge.
    p.drawText(QRect(x, 0, width() - x - kPadding + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void PaneButton::focusInEvent(QFocusEvent* event)
{
    // Recomputed on every focus-in, so focus that arrives any other way clears the ring flag.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PaneButton::enterEvent(QEnterEvent* event)
{
    // Hover changes only the fill, so a repaint is enough and no relayout is needed.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaneButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
