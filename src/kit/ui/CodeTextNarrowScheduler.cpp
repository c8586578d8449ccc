#include "kit/ui/CodeTextNarrowScheduler.h"

#include "kit/CodeTextBuffer.h"
#include "formats/WorkPool.h"

#include <QThreadPool>
#include <QTimerEvent>

namespace {

// How long a text stays unchanged before Latin-1 copies a change overtook are tried again.
constexpr int kQuietMs = 300;

} // namespace

CodeTextNarrowScheduler::CodeTextNarrowScheduler(CodeTextBuffer& buffer, QObject* owner)
    : QObject(owner), m_buffer(buffer), m_owner(owner)
{
}

void CodeTextNarrowScheduler::start() { m_buffer.narrowLater(m_owner); }

void CodeTextNarrowScheduler::textChanged() { m_quiet.start(kQuietMs, this); }

void CodeTextNarrowScheduler::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_quiet.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // The timer goes on until the workers are done; the buffer ignores the call when nothing
    // waits for copies or they are being made.
    if (WorkPool::instance()->activeThreadCount() > 0)
        return;
    m_quiet.stop();
    start();
}
