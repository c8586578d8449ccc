/*
 * Answers clipboard questions on the GUI thread. The answer comes at once from Qt's clipboard, or,
 * under X11 for a clipboard another program owns, through a worker on a thread started on first
 * need. Each deferred question gets a new serial and a waiting entry. The worker's signals come
 * back to answer(), which removes the entry and calls the handler only while its context lives.
 * The destructor stops the worker before joining its thread.
 */
#include "kit/ui/ClipboardReader.h"

#include "kit/ui/ClipboardSelectionReader.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

ClipboardReader::ClipboardReader(int ownerTimeoutMs, QObject* parent) : QObject(parent), m_timeoutMs(ownerTimeoutMs) {}

// Stopping first wakes the worker out of any wait, so quitting and joining need not sit out the
// owner timeout. The worker has no parent once moved to the thread, so it is deleted here after
// the thread ends.
ClipboardReader::~ClipboardReader()
{
    if (!m_thread)
        return;
    m_worker->stop();
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

ClipboardReader* ClipboardReader::shared()
{
    // QPointer goes null if the application deletes the reader, so a later call makes a new one.
    static QPointer<ClipboardReader> reader;
    if (!reader)
        reader = new ClipboardReader(defaultOwnerTimeoutMs, qApp);
    return reader;
}

bool ClipboardReader::readsThroughX11() { return QGuiApplication::platformName() == u"xcb"; }

ClipboardSelectionReader* ClipboardReader::worker()
{
    // The thread and the worker are made on the first deferred question and kept until
    // destruction.
    if (m_thread)
        return m_worker;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("Clipboard reader"));
    m_worker = new ClipboardSelectionReader(m_timeoutMs);
    m_worker->moveToThread(m_thread);
    // The receiver is this object on the GUI thread, so the worker's signals arrive queued and
    // answer() runs there.
    connect(m_worker, &ClipboardSelectionReader::checked, this,
            [this](quint64 serial, bool hasText) { answer(serial, std::nullopt, hasText); });
    connect(m_worker, &ClipboardSelectionReader::finishedReading, this,
            [this](quint64 serial, bool ok, const QString& text) {
                answer(serial, ok ? std::optional<QString>(text) : std::nullopt, ok);
            });
    m_thread->start();
    return m_worker;
}

void ClipboardReader::readText(QClipboard::Mode mode, QObject* context, TextHandler done, bool throughOwner)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool owned = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    // Off X11, or when this program owns the mode and the owner need not be asked, Qt's clipboard
    // answers without waiting.
    if (!readsThroughX11() || (!throughOwner && owned)) {
        const QMimeData* data = clipboard->mimeData(mode);
        done(data && data->hasText() ? std::optional<QString>(data->text()) : std::nullopt);
        return;
    }
    // Serials start at 1 and only grow, so each waiting entry has its own key.
    const quint64 serial = ++m_serial;
    m_waiting[serial] = Waiting{context, std::move(done), nullptr};
    const auto selection =
        mode == QClipboard::Selection ? ClipboardSelectionReader::primary : ClipboardSelectionReader::clipboard;
    ClipboardSelectionReader* w = worker();
    QMetaObject::invokeMethod(w, [w, serial, selection] { w->read(serial, selection); }, Qt::QueuedConnection);
}

void ClipboardReader::checkText(QObject* context, std::function<void(bool)> done)
{
    if (!readsThroughX11()) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        done(data && data->hasText());
        return;
    }
    const quint64 serial = ++m_serial;
    m_waiting[serial] = Waiting{context, nullptr, std::move(done)};
    ClipboardSelectionReader* w = worker();
    QMetaObject::invokeMethod(
        w, [w, serial] { w->check(serial, ClipboardSelectionReader::clipboard); }, Qt::QueuedConnection);
}

void ClipboardReader::answer(quint64 serial, const std::optional<QString>& text, bool hasText)
{
    const auto it = m_waiting.find(serial);
    if (it == m_waiting.end())
        return;
    Waiting waiting = std::move(it->second);
    m_waiting.erase(it);
    // The entry is removed before this check, so an answer for a destroyed context still frees it.
    if (!waiting.context)
        return;
    // readText fills only `read` and checkText only `checked`, so the handler called matches the
    // question asked.
    if (waiting.read)
        waiting.read(text);
    else if (waiting.checked)
        waiting.checked(hasText);
}
