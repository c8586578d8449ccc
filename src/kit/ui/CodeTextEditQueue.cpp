#include "kit/ui/CodeTextEditQueue.h"

#include "kit/QuietTask.h"
#include "kit/ui/ClipboardReader.h"
#include "formats/FreedMemory.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

CodeTextEditQueue::CodeTextEditQueue(QObject* owner) : m_owner(owner), m_task(std::make_unique<QuietTask>(0))
{
    m_task->setFailureHandler([this](QuietTask::Failure) {
        // Nothing was changed; the user hears that the edit did not happen.
        m_preparing.reset();
        QApplication::beep();
        release();
    });
}

// Not a child of the owner: it is gone with the queue its answers call into.
CodeTextEditQueue::~CodeTextEditQueue() { *m_alive = false; }

bool CodeTextEditQueue::hold(std::function<void()> action)
{
    if (!mustWait())
        return false;
    m_held.push_back(std::move(action));
    return true;
}

bool CodeTextEditQueue::holdInput(QObject* target, QEvent* event)
{
    if (!mustWait())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        // Only a drag moves the caret; the pointer merely passing by is not kept.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            return false;
        [[fallthrough]];
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        std::shared_ptr<QEvent> copy(event->clone());
        m_held.push_back([target = QPointer<QObject>(target), copy] {
            if (target)
                QCoreApplication::sendEvent(target, copy.get());
        });
        event->accept();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // A drop's data is gone once it ends: it is refused, and the drag shows it.
        event->ignore();
        return true;
    default:
        return false;
    }
}

void CodeTextEditQueue::release()
{
    // Asked from inside a change that is running, the next one waits until that one is over.
    if (m_releasing)
        return;
    m_releasing = true;
    while (!isBusy() && !m_held.empty()) {
        const std::function<void()> next = std::move(m_held.front());
        m_held.pop_front();
        next();
    }
    m_releasing = false;
}

void CodeTextEditQueue::endTurn(const std::function<void()>& end)
{
    // The end of a change is part of it: what it asks of the view runs at once, before anything
    // held behind it.
    const bool outer = !m_releasing;
    m_releasing = true;
    end();
    if (!outer)
        return;
    m_releasing = false;
    release();
}

void CodeTextEditQueue::waitInTurn(TextTurns::Change change)
{
    auto start = [this, change = std::move(change)] {
        ++m_waiting;
        auto over = std::make_shared<bool>(false);
        change([this, over, alive = m_alive](const std::function<void()>& end) {
            if (std::exchange(*over, true))
                return;
            if (!*alive) {
                end();
                return;
            }
            --m_waiting;
            endTurn(end);
        });
    };
    if (!hold(start))
        start();
}

void CodeTextEditQueue::prepare(const CodeTextBuffer& buffer, qsizetype position, qsizetype removedLength,
    const QString& text, Finish finish)
{
    auto job = std::make_shared<CodeTextBuffer::Replacement>(buffer.prepareReplace(position, removedLength, text));
    m_preparing = std::make_unique<Preparing>(Preparing{job->position(), job->removedLength(), text, std::move(finish)});
    m_task->runNow<std::shared_ptr<CodeTextBuffer::Replacement>>(
        [job](const std::atomic_bool&) {
            job->run();
            return job;
        },
        [this](std::shared_ptr<CodeTextBuffer::Replacement> done) {
            endTurn([&] { this->finish(*done); });
            // It holds what it replaced.
            FreedMemory::release(std::move(done));
        });
}

void CodeTextEditQueue::finish(CodeTextBuffer::Replacement& done)
{
    const std::unique_ptr<Preparing> preparing = std::move(m_preparing);
    preparing->finish(done);
}

void CodeTextEditQueue::readClipboard(QClipboard::Mode mode, TextHandler done)
{
    m_readingClipboard = true;
    ClipboardReader::shared()->readText(mode, m_owner, [this, done = std::move(done)](const std::optional<QString>& text) {
        m_readingClipboard = false;
        endTurn([&] { done(text); });
    });
}
