/*
 * Toggles the caret between shown and hidden every half of the platform's cursor flash time,
 * calling the repaint callback at each change. restart shows the caret at once and starts or stops
 * the timer.
 */
#include "kit/ui/CodeTextCaretBlink.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTimerEvent>

CodeTextCaretBlink::CodeTextCaretBlink(std::function<void()> repaint, QObject* parent)
    : QObject(parent), m_repaint(std::move(repaint))
{
}

void CodeTextCaretBlink::restart(bool blinks)
{
    m_shown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // A flash time of zero or less means no blinking; half of it is used because each period holds
    // one show and one hide.
    if (blinks && flash > 0)
        m_timer.start(flash / 2, this);
    else
        m_timer.stop();
    m_repaint();
}

void CodeTextCaretBlink::timerEvent(QTimerEvent* event)
{
    // Timers other than the blink timer are passed on to QObject.
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_shown = !m_shown;
    m_repaint();
}
