#pragma once

#include <QBasicTimer>
#include <QObject>

class CodeTextBuffer;

// A large text is kept as Latin-1 where it can be: copies made off the GUI thread take the place
// of its UTF-16 blocks unless the text changed meanwhile. A set text starts them at once; when a
// change overtook them, they are tried again once the text has been quiet a while and none of the
// program's workers runs (a parse of the text then holds no snapshot of it, whose blocks would
// otherwise be held twice).
class CodeTextNarrowScheduler : public QObject {
public:
    // `owner` (the view) receives the copies.
    CodeTextNarrowScheduler(CodeTextBuffer& buffer, QObject* owner);

    void start();
    // Restarts the wait for a quiet text.
    void textChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    CodeTextBuffer& m_buffer;
    QObject* m_owner;
    QBasicTimer m_quiet;
};
