#pragma once

#include "kit/CodeTextBuffer.h"
#include "kit/CodeTextReplacement.h"
#include "kit/TextTurns.h"

#include <QClipboard>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QObject;
class QuietTask;

// The one waiting line of every change of a text view. A paste waits for the clipboard's owner,
// a large edit is prepared off the GUI thread, and a program's change may wait for its own work
// (a file being read); until each is in, the user's keys, clicks and edits and the program's
// replacements asked after it are held here, and then run in the order they came.
class CodeTextEditQueue {
public:
    // Puts a prepared replacement in place (or makes it, when it no longer fits the text).
    using Finish = std::function<void(CodeTextBuffer::Replacement& done)>;
    using TextHandler = std::function<void(const std::optional<QString>& text)>;

    // `owner` runs the background work and the held input; a failed preparation beeps, as nothing
    // was changed.
    explicit CodeTextEditQueue(QObject* owner);
    ~CodeTextEditQueue();
    CodeTextEditQueue(const CodeTextEditQueue&) = delete;
    CodeTextEditQueue& operator=(const CodeTextEditQueue&) = delete;

    bool isBusy() const { return m_readingClipboard || m_preparing != nullptr || m_waiting > 0; }
    // Whether what comes now waits: something is on its way, or held before it and not yet run.
    bool mustWait() const { return isBusy() || (!m_held.empty() && !m_releasing); }
    // Keeps `action` for later when it must wait (true), else leaves it to the caller (false).
    bool hold(std::function<void()> action);
    // Keeps a copy of an input event for `target` while it must wait (true when kept); a drop is
    // refused.
    bool holdInput(QObject* target, QEvent* event);
    // Runs what was held while nothing keeps the user waiting.
    void release();
    // Runs `change` in its turn; what comes after it waits until it calls its Finish.
    void waitInTurn(TextTurns::Change change);

    // Makes a user's replacement of `buffer` off the GUI thread, then calls `finish` with it.
    void prepare(const CodeTextBuffer& buffer, qsizetype position, qsizetype removedLength, const QString& text,
        Finish finish);
    // Reads the clipboard without waiting for its owner; the answer may come at once or later,
    // and the held input goes on after `done`.
    void readClipboard(QClipboard::Mode mode, TextHandler done);

private:
    struct Preparing {
        qsizetype position = 0;
        qsizetype removedLength = 0;
        QString text;
        Finish finish;
    };

    void finish(CodeTextBuffer::Replacement& done);
    // Runs the end of the change whose turn it is, then what was held behind it.
    void endTurn(const std::function<void()>& end);

    QObject* m_owner;
    std::unique_ptr<QuietTask> m_task;
    std::unique_ptr<Preparing> m_preparing;
    bool m_readingClipboard = false;
    // Changes of the program that took their turn and are not over.
    int m_waiting = 0;
    // While the held actions run, what they ask runs at once.
    bool m_releasing = false;
    // Told to the Finish of a change that outlives the queue.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::deque<std::function<void()>> m_held;
};
