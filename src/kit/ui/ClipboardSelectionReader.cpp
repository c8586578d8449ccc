/*
 * Runs on the worker thread and reads an X11 selection over its own xcb connection, reconnecting
 * after a failure. Each question makes a Request, a throw-away input-only window. It asks the
 * owner for its TARGETS, picks the preferred text target and converts to it. The answer arrives in
 * a property on that window and is read in chunks. A value of type INCR switches to the
 * incremental transfer, where each new property value is one piece. Every wait polls both the
 * connection and an eventfd that stop() writes, so shutdown breaks out before the owner timeout.
 * Results go back as signals carrying the asker's serial.
 */
#include "kit/ui/ClipboardSelectionReader.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
    // xcb replies are allocated with malloc and are released with free.
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Beyond the largest text an editor takes in (100 million units, three bytes each at most): a
// larger text is not held, and nothing is pasted.
constexpr qsizetype maxTextBytes = qsizetype(512) << 20;
// One property request reads at most this many 32-bit units.
constexpr uint32_t chunkUnits = 256 * 1024;

}  // namespace

// The window one request asks on, and the selection it asks about.
class ClipboardSelectionReader::Request {
public:
    // Creates a 1x1 input-only child of the root that hears property changes. The destructor
    // destroys it and flushes, so the request goes out at once.
    Request(xcb_connection_t* connection, uint32_t root, uint32_t selection)
        : m_connection(connection), m_window(xcb_generate_id(connection)), m_selection(selection)
    {
        // Property changes on the window carry the pieces of a large text.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    }
    ~Request()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    uint32_t window() const { return m_window; }
    uint32_t selection() const { return m_selection; }

private:
    xcb_connection_t* m_connection;
    uint32_t m_window;
    uint32_t m_selection;
};

// The eventfd is non-blocking and close-on-exec. If it fails, m_wake is negative: stop() and the
// destructor skip it, and poll ignores a negative descriptor.
ClipboardSelectionReader::ClipboardSelectionReader(int ownerTimeoutMs)
    : m_timeoutMs(ownerTimeoutMs), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ClipboardSelectionReader::~ClipboardSelectionReader()
{
    disconnect();
    if (m_wake >= 0)
        close(m_wake);
}

void ClipboardSelectionReader::stop()
{
    // The flag is checked by the worker between steps. The write makes the eventfd readable, so a
    // poll in waitFor returns at once.
    m_stopped = true;
    if (m_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    }
}

bool ClipboardSelectionReader::connectOnce()
{
    // A live connection is reused; one that has failed is dropped and a new one opened.
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    disconnect();
    int screenNumber = 0;
    // A null display name means the DISPLAY environment variable; screenNumber receives the
    // default screen.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the default screen so its root can be the parent of request windows.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    m_root = screens.data->root;
    const char* names[] = {"CLIPBOARD",  "TARGETS", "UTF8_STRING", "TEXT", "text/plain;charset=utf-8",
                           "text/plain", "INCR",    "QUORRIX_CLIPBOARD"};
    uint32_t* atoms[] = {&m_clipboard, &m_targets, &m_utf8, &m_text, &m_plainUtf8, &m_plain, &m_incr, &m_property};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    // All intern requests are sent before any reply is read, so they cost one round trip rather
    // than one per name.
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
    bool ok = true;
    for (size_t i = 0; i < std::size(names); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        // Any missing reply fails the whole connection, so no atom is left unset while the
        // connection is kept.
        ok = ok && reply;
        if (reply)
            *atoms[i] = reply->atom;
    }
    if (!ok)
        disconnect();
    return ok;
}

void ClipboardSelectionReader::disconnect()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

std::optional<uint32_t> ClipboardSelectionReader::waitFor(const Request& request, int type, uint32_t atom,
                                                          const QDeadlineTimer& deadline)
{
    // Events are drained first; then the loop blocks on the connection's descriptor and the wake
    // eventfd until the deadline. Events that match nothing are discarded.
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
            const Reply<xcb_generic_event_t> event(raw);
            // The top bit marks an event sent by another client, which is how an owner sends
            // SelectionNotify, so it is masked off.
            const int kind = event->response_type & ~0x80;
            if (kind == type && kind == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(raw);
                // Matches requestor, selection and target, so a late notify for an earlier
                // question is ignored. The property returned is XCB_NONE when the owner refuses.
                if (notify->requestor == request.window() && notify->selection == request.selection()
                    && notify->target == atom)
                    return notify->property;
            } else if (kind == type && kind == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
                // Only a new value of the watched property counts; its deletion, which
                // takeProperty causes, does not.
                if (notify->window == request.window() && notify->atom == atom
                    && notify->state == XCB_PROPERTY_NEW_VALUE)
                    return notify->atom;
            }
        }
        if (m_stopped || xcb_connection_has_error(m_connection))
            return std::nullopt;
        const qint64 left = deadline.remainingTime();
        // Each round polls for at most the time left, so with 2000 ms left poll waits at most 2000
        // ms. A wake-up for an unrelated event loops back with less time left.
        if (left == 0)
            return std::nullopt;
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        poll(fds, 2, int(left));
    }
}

std::optional<ClipboardSelectionReader::Converted> ClipboardSelectionReader::takeProperty(const Request& request)
{
    Converted out;
    // The offset counts 32-bit units, as the protocol's long offset does; each round asks for
    // chunkUnits units (1 MiB) from there.
    uint32_t offset = 0;
    for (;;) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, request.window(), m_property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                             chunkUnits),
            nullptr));
        if (!reply)
            return std::nullopt;
        const int length = xcb_get_property_value_length(reply.get());
        out.type = reply->type;
        out.data.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
        // Gives up once the bytes read pass maxTextBytes (512 MiB), so an oversized property is
        // never held whole.
        if (out.data.size() > maxTextBytes)
            return std::nullopt;
        // bytes_after is what remains past this chunk. The offset then advances by the units read:
        // 1048576 bytes move it 262144 units.
        if (reply->bytes_after == 0 || length == 0)
            break;
        offset += uint32_t(length) / 4;
    }
    // Deleting the property tells the owner it was read.
    xcb_delete_property(m_connection, request.window(), m_property);
    xcb_flush(m_connection);
    return out;
}

std::optional<ClipboardSelectionReader::Converted> ClipboardSelectionReader::convert(const Request& request,
                                                                                      uint32_t target)
{
    // Asks the owner to write the selection, as `target`, into m_property on the request window.
    xcb_convert_selection(m_connection, request.window(), request.selection(), target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    const std::optional<uint32_t> property =
        waitFor(request, XCB_SELECTION_NOTIFY, target, QDeadlineTimer(m_timeoutMs));
    // No answer in time, or a refusal.
    if (!property || *property == XCB_NONE)
        return std::nullopt;
    std::optional<Converted> first = takeProperty(request);
    // A value that is not INCR is the whole answer. An INCR value carries only a size, and its
    // deletion in takeProperty tells the owner to start sending pieces.
    if (!first || first->type != m_incr)
        return first;
    // A large text comes in pieces, each announced by a new value of the property; an empty
    // piece ends it. Each piece gets the full deadline.
    Converted whole;
    for (;;) {
        if (!waitFor(request, XCB_PROPERTY_NOTIFY, m_property, QDeadlineTimer(m_timeoutMs)))
            return std::nullopt;
        std::optional<Converted> piece = takeProperty(request);
        if (!piece)
            return std::nullopt;
        if (piece->data.isEmpty())
            return whole;
        // Each piece carries the real type, which readText uses to choose Latin-1 or UTF-8.
        whole.type = piece->type;
        whole.data += piece->data;
        if (whole.data.size() > maxTextBytes)
            return std::nullopt;
    }
}

bool ClipboardSelectionReader::ownerPresent(uint32_t selection)
{
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    // With no owner there is no text, so the conversion is skipped.
    return reply && reply->owner != XCB_NONE;
}

std::optional<QList<uint32_t>> ClipboardSelectionReader::targets(const Request& request)
{
    const std::optional<Converted> answer = convert(request, m_targets);
    // TARGETS is a list of 32-bit atoms; a byte count that is not a multiple of 4 counts as no
    // answer.
    if (!answer || answer->data.size() % 4 != 0)
        return std::nullopt;
    QList<uint32_t> atoms(answer->data.size() / 4);
    std::memcpy(atoms.data(), answer->data.constData(), size_t(answer->data.size()));
    return atoms;
}

std::optional<uint32_t> ClipboardSelectionReader::textTarget(const QList<uint32_t>& offered) const
{
    // The preference runs UTF8_STRING, text/plain;charset=utf-8, STRING, TEXT, text/plain, and the
    // first one offered wins.
    for (uint32_t wanted : {m_utf8, m_plainUtf8, uint32_t(XCB_ATOM_STRING), m_text, m_plain})
        if (offered.contains(wanted))
            return wanted;
    return std::nullopt;
}

void ClipboardSelectionReader::check(quint64 serial, Selection selection)
{
    bool hasText = false;
    // A stop, a failed connection, no owner or no text target each leave hasText false. checked is
    // emitted in every case, so the asker's entry is freed.
    if (!m_stopped && connectOnce()) {
        const uint32_t atom = selection == primary ? uint32_t(XCB_ATOM_PRIMARY) : m_clipboard;
        if (ownerPresent(atom)) {
            // The Request lives for this question only; its window is destroyed when it leaves
            // scope.
            const Request request(m_connection, m_root, atom);
            if (const auto offered = targets(request))
                hasText = textTarget(*offered).has_value();
        }
    }
    emit checked(serial, hasText);
}

std::optional<QString> ClipboardSelectionReader::readText(Selection selection)
{
    if (m_stopped || !connectOnce())
        return std::nullopt;
    const uint32_t atom = selection == primary ? uint32_t(XCB_ATOM_PRIMARY) : m_clipboard;
    if (!ownerPresent(atom))
        return std::nullopt;
    const Request request(m_connection, m_root, atom);
    const auto offered = targets(request);
    const auto target = offered ? textTarget(*offered) : std::nullopt;
    // Each step runs only if the one before gave a value, so a missing target or a failed
    // conversion ends as no text.
    const auto answer = target ? convert(request, *target) : std::nullopt;
    if (!answer)
        return std::nullopt;
    // STRING is Latin-1; the other text forms are UTF-8.
    return answer->type == XCB_ATOM_STRING ? QString::fromLatin1(answer->data) : QString::fromUtf8(answer->data);
}

void ClipboardSelectionReader::read(quint64 serial, Selection selection)
{
    std::optional<QString> text = readText(selection);
    // Emitted even on failure, with ok false and an empty string, which the asker turns into no
    // text rather than an empty paste.
    emit finishedReading(serial, text.has_value(), text.value_or(QString()));
}
