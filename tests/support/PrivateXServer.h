#pragma once

// Clipboard tests against a real X server: Qt's own clipboard waits seconds on an owner that
// does not answer, which an in-process clipboard never shows. startPrivateXServer() starts a
// private Xvfb when there is one (the test skips otherwise); the owners below are other X
// clients of the same server.

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PrivateX {

inline pid_t& serverPid()
{
    static pid_t pid = 0;
    return pid;
}

inline void stopServer()
{
    if (serverPid() > 0) {
        kill(serverPid(), SIGTERM);
        waitpid(serverPid(), nullptr, 0);
    }
}

// Xvfb on a display of its own, far above those people start by hand; it writes the number
// once it takes connections, and exits (closing the pipe) when the display is taken.
inline bool tryServer(const QByteArray& path, int display)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    const QByteArray name = ":" + QByteArray::number(display);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(ready[1], 3);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(path.constData(), "Xvfb", name.constData(), "-displayfd", "3", "-screen", "0", "1280x1024x24",
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return false;
    }
    QByteArray number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.isEmpty()) {
        waitpid(pid, nullptr, 0);
        return false;
    }
    serverPid() = pid;
    std::atexit(stopServer);
    qputenv("DISPLAY", ":" + number);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace PrivateX

inline void startPrivateXServer()
{
    const QByteArray path = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
    if (path.isEmpty())
        return;
    for (int attempt = 0; attempt < 20; ++attempt)
        if (PrivateX::tryServer(path, 600 + (getpid() + attempt * 37) % 300))
            return;
}

// Another X client that takes the clipboard and the primary selection, and answers a request
// for their text only after `delayMs` the first `lateAnswers` times, then at once; a negative
// delay never answers. It runs on a thread of its own.
class SelectionOwner {
public:
    SelectionOwner(const QString& text, int delayMs, int lateAnswers = 1 << 30)
        : m_text(text.toUtf8()), m_delayMs(delayMs), m_lateLeft(lateAnswers)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_utf8 = atom("UTF8_STRING");
        for (xcb_atom_t selection : {m_clipboard, xcb_atom_t(XCB_ATOM_PRIMARY)})
            xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        m_owns = ownsBoth();
        m_thread = std::thread([this] { serve(); });
    }
    ~SelectionOwner()
    {
        m_stop = true;
        m_thread.join();
        xcb_disconnect(m_connection);
    }
    bool owns() const { return m_owns; }
    // While held, requests wait unanswered, whatever the delay; released, they are answered.
    void hold(bool held) { m_held = held; }
    // Requests received and answers sent so far.
    int requests() const { return m_requests; }
    int answered() const { return m_answered; }

private:
    struct Due {
        xcb_selection_request_event_t request;
        std::chrono::steady_clock::time_point at;
        bool held = false;
    };

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }
    bool ownsBoth()
    {
        bool mine = true;
        for (xcb_atom_t selection : {m_clipboard, xcb_atom_t(XCB_ATOM_PRIMARY)}) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
            mine = mine && owner && owner->owner == m_window;
            std::free(owner);
        }
        return mine;
    }
    void answer(const xcb_selection_request_event_t& r)
    {
        xcb_atom_t property = r.property;
        if (r.target == m_targets) {
            const xcb_atom_t offered[] = {m_targets, m_utf8};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32, 2,
                                offered);
        } else if (r.target == m_utf8) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, r.requestor, property, m_utf8, 8,
                                uint32_t(m_text.size()), m_text.constData());
        } else {
            property = XCB_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = r.time;
        notify.requestor = r.requestor;
        notify.selection = r.selection;
        notify.target = r.target;
        notify.property = property;
        xcb_send_event(m_connection, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(m_connection);
        ++m_answered;
    }
    void serve()
    {
        std::vector<Due> due;
        while (!m_stop) {
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&fd, 1, 10);
            // Errors (a requestor window gone by the time of a late answer) are dropped too.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                m_requests += (event->response_type & ~0x80) == XCB_SELECTION_REQUEST ? 1 : 0;
                if ((event->response_type & ~0x80) == XCB_SELECTION_REQUEST && m_held) {
                    due.push_back({*reinterpret_cast<const xcb_selection_request_event_t*>(event),
                                   std::chrono::steady_clock::now(), true});
                } else if ((event->response_type & ~0x80) == XCB_SELECTION_REQUEST && m_delayMs != 0) {
                    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                    const bool late = m_lateLeft > 0;
                    m_lateLeft -= late ? 1 : 0;
                    if (!late || m_delayMs > 0)
                        due.push_back({*request, std::chrono::steady_clock::now()
                                                     + std::chrono::milliseconds(late ? m_delayMs : 0)});
                } else if ((event->response_type & ~0x80) == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
                }
                std::free(event);
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto it = due.begin(); it != due.end();) {
                if (it->held ? !m_held : it->at <= now) {
                    answer(it->request);
                    it = due.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    QByteArray m_text;
    const int m_delayMs;
    int m_lateLeft;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_targets = 0, m_utf8 = 0;
    bool m_owns = false;
    std::atomic_bool m_stop = false;
    std::atomic_bool m_held = false;
    std::atomic_int m_requests = 0;
    std::atomic_int m_answered = 0;
    std::thread m_thread;
};

// Counts the turns of the GUI thread's event loop, by a short timer: a loop held up by a wait on
// the clipboard's owner does not turn.
class EventLoopTicks {
public:
    EventLoopTicks()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start();
    }
    int count() const { return m_ticks; }

private:
    QTimer m_timer;
    int m_ticks = 0;
};

// Returns once every question put so far to the clipboard readers (the program's shared one, and
// those under `owner`) has been answered and the answer applied: each reader asks its questions
// in order on a thread of its own, so a mark queued there after them comes up only once they
// are done.
inline bool settleClipboardQuestions(QObject* owner = nullptr)
{
    QList<QThread*> readers = qApp->findChildren<QThread*>(QStringLiteral("Clipboard reader"));
    if (owner)
        readers += owner->findChildren<QThread*>(QStringLiteral("Clipboard reader"));
    std::vector<std::shared_ptr<std::atomic_bool>> marks;
    for (QThread* reader : readers) {
        auto reached = std::make_shared<std::atomic_bool>(false);
        auto* mark = new QObject;
        mark->moveToThread(reader);
        QMetaObject::invokeMethod(
            mark,
            [mark, reached] {
                reached->store(true);
                mark->deleteLater();
            },
            Qt::QueuedConnection);
        marks.push_back(reached);
    }
    for (const auto& reached : marks)
        if (!QTest::qWaitFor([&] { return reached->load(); }, 10000))
            return false;
    // The answers came back as posted events, before the marks were reached.
    QCoreApplication::processEvents();
    return true;
}
