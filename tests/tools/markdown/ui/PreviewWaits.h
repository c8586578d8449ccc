#pragma once

#include "tools/markdown/MarkdownLineMap.h"
#include "tools/markdown/MarkdownPreviewMessage.h"
#include "tools/markdown/ui/MarkdownPreviewView.h"
#include "tools/markdown/ui/MarkdownWebBridge.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QtTest/QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

// Waits on the preview page instead of sleeping for a guessed time, and reads what the page
// tells the program.

// What the page posts to the program, decoded as the program decodes it, in order: the layouts
// (the program's line map is the last one's) and the scrolls. The program takes a message as it
// arrives (a very large layout is decoded off the GUI thread first), before this sees it.
class PageMessages : public QObject {
public:
    explicit PageMessages(MarkdownPreviewView& preview)
    {
        MarkdownWebBridge* bridge = preview.findChild<MarkdownWebBridge*>();
        if (!bridge)
            qFatal("the preview has no bridge to its page");
        connect(bridge, &MarkdownWebBridge::messagePosted, this, [this](const QVariant& body) {
            const std::optional<MarkdownPreviewMessage> message = MarkdownPreviewMessage::decode(body);
            if (!message)
                return;
            if (const auto* layout = std::get_if<MarkdownPreviewMessage::Layout>(&message->value))
                layouts.append(*layout);
            else
                scrolls.append(std::get<MarkdownPreviewMessage::Scroll>(message->value));
        });
    }

    QList<MarkdownPreviewMessage::Layout> layouts;
    QList<MarkdownPreviewMessage::Scroll> scrolls;
};

// The line count a map spans: the line of its last anchor, where the document ends.
inline double mapLines(const MarkdownLineMap& map)
{
    return map.lineForY(std::numeric_limits<double>::max());
}

// The page's own scroll offset, as it answers; NaN when it does not answer in time.
inline double pageScrollY(MarkdownPreviewView& preview, int timeoutMs = 20000)
{
    // A late answer writes into state that outlives this call.
    auto y = std::make_shared<double>(std::numeric_limits<double>::quiet_NaN());
    preview.evaluate(QStringLiteral("window.scrollY"), [y](const QVariant& value) { *y = value.toDouble(); });
    if (!QTest::qWaitFor([y] { return !std::isnan(*y); }, timeoutMs))
        return std::numeric_limits<double>::quiet_NaN();
    return *y;
}

// Until the page has drawn `frames` more frames: what a page does in the frames after a change
// (a scroll's event, the release of its own scroll, a click's navigation) is done by then.
inline bool waitForPageFrames(MarkdownPreviewView& preview, int frames = 2, int timeoutMs = 20000)
{
    static int rounds = 0;
    const int token = ++rounds;
    preview.evaluate(QStringLiteral("(function () {"
                                    "  var t = %1, n = %2; window.quorrixTestFrames = [t, 0];"
                                    "  function frame() {"
                                    "    if (window.quorrixTestFrames[0] !== t) return;"
                                    "    if (++window.quorrixTestFrames[1] < n) requestAnimationFrame(frame);"
                                    "  }"
                                    "  requestAnimationFrame(frame); return 0;"
                                    "})()")
                         .arg(token)
                         .arg(frames));
    // The answer may come after a timeout; it then writes into state that outlives this call.
    struct State {
        bool asking = false;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    const QString ask = QStringLiteral("window.quorrixTestFrames[0] === %1 && window.quorrixTestFrames[1] >= %2")
                            .arg(token)
                            .arg(frames);
    return QTest::qWaitFor(
        [&] {
            if (!state->asking && !state->done) {
                state->asking = true;
                preview.evaluate(ask, [state](const QVariant& value) {
                    state->asking = false;
                    state->done = value.toBool();
                });
            }
            return state->done;
        },
        timeoutMs);
}

// Until `position` reads the same before and after two rounds of page frames in a row: a glide
// or a follow-up scroll has ended.
template <class Position>
bool waitUntilStill(MarkdownPreviewView& preview, const std::function<Position()>& position, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    std::optional<Position> last;
    int stillRounds = 0;
    while (!deadline.hasExpired()) {
        if (!waitForPageFrames(preview, 2, int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
        const Position now = position();
        stillRounds = last == now ? stillRounds + 1 : 0;
        if (stillRounds >= 2)
            return true;
        last = now;
    }
    return false;
}
