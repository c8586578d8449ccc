#pragma once

#include <QBasicTimer>
#include <QObject>

#include <functional>

// The caret's blink: shown at once after every move and edit, then blinking at the platform's rate
// while the view has the keys and can be edited.
class CodeTextCaretBlink : public QObject {
public:
    // `repaint` redraws the caret whenever it shows or hides.
    CodeTextCaretBlink(std::function<void()> repaint, QObject* parent);

    bool isShown() const { return m_shown; }
    // Shows the caret, blinking from now on when `blinks`.
    void restart(bool blinks);
    void stop() { m_timer.stop(); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::function<void()> m_repaint;
    QBasicTimer m_timer;
    bool m_shown = true;
};
