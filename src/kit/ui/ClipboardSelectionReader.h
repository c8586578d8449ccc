#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

// Reads the X11 clipboard or primary selection over an X connection of its own, meant to live on
// a thread of its own: every wait for the owner ends after a deadline, or at once on stop().
// Each request asks on a window of its own, destroyed when it ends: an owner that answers after
// its request gave up answers a window nobody listens on, so its late answer is never taken for
// the answer to a later request.
class ClipboardSelectionReader : public QObject {
    Q_OBJECT
public:
    // Which selection: the clipboard, or the text last selected (pasted by the middle button).
    enum Selection { clipboard, primary };

    explicit ClipboardSelectionReader(int ownerTimeoutMs);
    ~ClipboardSelectionReader() override;

    // From any thread: ends the current wait and every later one.
    void stop();

    // Each answers with the request's serial: checked(), whether the owner offers text;
    // finishedReading(), the text, when the owner gives some.
    void check(quint64 serial, Selection selection);
    void read(quint64 serial, Selection selection);

signals:
    void checked(quint64 serial, bool hasText);
    void finishedReading(quint64 serial, bool ok, const QString& text);

private:
    struct Converted {
        uint32_t type = 0;
        QByteArray data;
    };
    class Request;

    bool connectOnce();
    void disconnect();
    std::optional<QList<uint32_t>> targets(const Request& request);
    std::optional<Converted> convert(const Request& request, uint32_t target);
    std::optional<Converted> takeProperty(const Request& request);
    bool ownerPresent(uint32_t selection);
    // The next SelectionNotify for the request's window and `atom` (its property) or new value
    // of the window's property `atom`; events for other windows (earlier requests) are dropped.
    std::optional<uint32_t> waitFor(const Request& request, int type, uint32_t atom, const QDeadlineTimer& deadline);
    std::optional<uint32_t> textTarget(const QList<uint32_t>& offered) const;
    std::optional<QString> readText(Selection selection);

    const int m_timeoutMs;
    std::atomic<bool> m_stopped = false;
    int m_wake = -1;
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_clipboard = 0, m_targets = 0, m_utf8 = 0, m_text = 0, m_plainUtf8 = 0, m_plain = 0, m_incr = 0,
             m_property = 0;
};
