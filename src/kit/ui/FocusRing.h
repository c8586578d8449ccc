#pragma once

#include <QPointer>
#include <QList>
#include <QWidget>

#include <functional>

// A frame in the highlight colour laid over a widget while the widget, or the widget it hands
// its focus to, has the keyboard: for views that draw no focus of their own (web views, areas
// that scroll). It lets every click through and follows the palette.
class QPainter;

class FocusRing : public QWidget {
    Q_OBJECT
public:
    // The ring belongs to `target` and lives as long as it. `fill`, when given, answers what
    // the target shows under the ring, so the ring's colour stands out on it.
    static FocusRing* attach(QWidget* target, std::function<QColor()> fill = {});
    // The frame every focused control of the program shows, drawn just inside `rect`.
    static void paintFrame(QPainter& painter, const QRectF& rect, const QPalette& palette);
    // The same frame over a control whose own fills are `fills` (a selected row and the list
    // around it, which a style may leave showing at the row's edge): where the highlight colour
    // would vanish into one of them, the frame takes a colour that stands out on all of them.
    static void paintFrame(QPainter& painter, const QRectF& rect, const QPalette& palette, const QList<QColor>& fills);
    // The frame's colour over `fills`: the highlight, else the colour of text on it, else black
    // or white, the first that keeps 3:1 against every fill (else the one that comes closest).
    static QColor frameColour(const QPalette& palette, const QList<QColor>& fills);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusRing(QWidget* target, std::function<QColor()> fill);
    void focusMoved(QWidget* now);

    QPointer<QWidget> m_target;
    std::function<QColor()> m_fill;
};
