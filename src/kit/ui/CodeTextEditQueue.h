#pragma once

#include "kit/CodeTextBuffer.h"

#include <QClipboard>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QObject;
class QuietTask;

// The user's waiting line of a text view. A paste waits for the clipboard's owner, and a large
// edit is prepared off the GUI thread; until either is in, the user's keys, clicks and edits are
// held here and then run in the order they came.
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

    bool isBusy() const { return m_readingClipboard || m_preparing != nullptr; }
    // Keeps `action` for later when busy (true), else leaves it to the caller (false).
    bool hold(std::function<void()> action);
    // Keeps a copy of an input event for `target` while busy (true when kept); a drop is refused.
    bool holdInput(QObject* target, QEvent* event);
    // Runs what was held while nothing keeps the user waiting.
    void release();

    // Makes a user's replacement of `buffer` off the GUI thread, then calls `finish` with it.
    void prepare(const CodeTextBuffer& buffer, qsizetype position, qsizetype removedLength, const QString& text,
        Finish finish);
    // A replacement still being prepared is made now (before an edit by the program); the input
    // held behind it goes on after that edit.
    void settle(const CodeTextBuffer& buffer);
    // A replacement still being prepared is dropped (the whole text is about to be replaced).
    void drop();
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
    void releaseLater();

    QObject* m_owner;
    std::unique_ptr<QuietTask> m_task;
    std::unique_ptr<Preparing> m_preparing;
    bool m_readingClipboard = false;
    std::deque<std::function<void()>> m_held;
};
