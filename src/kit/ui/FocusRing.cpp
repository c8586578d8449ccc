/*
 * Lays a frame over a target widget while the target, or the widget it passes its focus to, holds
 * the keyboard focus. The ring is a transparent child of the target. The application's
 * focusChanged signal shows or hides it, and an event filter on the target and its children keeps
 * it the target's size and above any sibling that raises itself. The frame's colour is chosen from
 * the palette by contrast against what lies beneath, and the same static painting serves other
 * focused controls.
 */
#include "kit/ui/FocusRing.h"

#include "kit/DynamicColor.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

FocusRing* FocusRing::attach(QWidget* target, std::function<QColor()> fill) { return new FocusRing(target, std::move(fill)); }

FocusRing::FocusRing(QWidget* target, std::function<QColor()> fill) : QWidget(target), m_target(target), m_fill(std::move(fill))
{
    // Clicks pass through to the target below, and no background is filled, so only the frame
    // itself is painted.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Stays hidden until focusMoved sees the target take the focus.
    hide();
    target->installEventFilter(this);
    // A scroll area raises its scroll bars when it lays them out again: the ring is raised
    // back over whatever beside it goes up.
    for (QObject* sibling : target->children()) {
        if (sibling != this)
            sibling->installEventFilter(this);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

void FocusRing::focusMoved(QWidget* now)
{
    // The target pointer may already be null, and so may `now` when focus leaves the application:
    // in either case the ring hides.
    const bool focused = m_target && now && (now == m_target || now == m_target->focusProxy());
    if (focused) {
        setGeometry(m_target->rect());
        raise();
    }
    setVisible(focused);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(m_target->rect());
            break;
        case QEvent::ChildAdded:
            // Each new child is watched as well, so its later z-order changes raise the ring too.
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
            // A child made later (a web view's render widget) would cover the ring.
            if (isVisible())
                QTimer::singleShot(0, this, [this] { raise(); });
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::ZOrderChange && watched != this && isVisible() && watched->parent() == m_target) {
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintFrame(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    // With no fills given, the frame stands out against the palette's active Base colour alone.
    paintFrame(painter, rect, palette, {palette.color(QPalette::Active, QPalette::Base)});
}

QColor FocusRing::frameColour(const QPalette& palette, const QList<QColor>& fills)
{
    constexpr qreal indicatorContrast = 3.0;
    const auto weakest = [&fills](const QColor& candidate) {
        // The contrast ratio starts at 21, its highest possible value, so each fill can only lower
        // it; with no fills at all, the highlight colour is returned at once.
        qreal least = 21.0;
        for (const QColor& fill : fills)
            least = std::min(least, DynamicColor::contrast(candidate, fill));
        return least;
    };
    QColor best;
    qreal bestContrast = 0;
    for (const QColor& candidate : {palette.color(QPalette::Active, QPalette::Highlight),
                                    palette.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::black),
                                    QColor(Qt::white)}) {
        const qreal contrast = weakest(candidate);
        // The candidates are tried in order, and the first to reach 3:1 against every fill wins.
        if (contrast >= indicatorContrast)
            return candidate;
        if (contrast > bestContrast) {
            best = candidate;
            bestContrast = contrast;
        }
    }
    return best;
}

void FocusRing::paintFrame(QPainter& painter, const QRectF& rect, const QPalette& palette, const QList<QColor>& fills)
{
    painter.save();
    QPen pen(frameColour(palette, fills), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The rect is inset by 1, so the 2-pixel line, centred on the inset edge, stays inside `rect`.
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
    painter.restore();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A given fill function reports what the target shows under the ring at paint time; otherwise
    // Base is assumed.
    if (m_fill)
        paintFrame(painter, QRectF(rect()), palette(), {m_fill()});
    else
        paintFrame(painter, QRectF(rect()), palette());
}
