// The Markdown tool running offscreen with its real web preview, each run a fresh copy of this
// program on one CPU or on all of them. Typing: the GUI thread's work per keystroke, and how soon
// after the quiet time the page shows the new text (the changed blocks sent, and as a baseline
// the whole body sent every time), on rust-book.md from the corpus, its first 100 KB and 1 MB.
// Opening: the editor shown, the preview's first layout, the longest GUI-thread stall, keystrokes
// and edits reaching the page, on 100,000 short paragraphs (generated), and with --open on four
// more documents. Peer, in a child of its own: the old editor (a QPlainTextEdit restyled by a
// QSyntaxHighlighter) beside a bare QWebEngineView given the same HTML (rendered on the GUI
// thread, loaded from a file, then put whole into the page's body after every edit); also a bare
// QPlainTextEdit's keystroke.
//
// Usage: bench-markdown-tool          typing in the book's start, opening 100,000 paragraphs, the targets
//        bench-markdown-tool --open   the opens only: 1 MB of short lines, a 1 MB line, a 200 KB
//                                     line of code spans, 100,000 paragraphs, rust-book.md

#include "tools/markdown/MarkdownFolderAccess.h"
#include "tools/markdown/MarkdownHTML.h"
#include "tools/markdown/MarkdownToolViewModel.h"
#include "tools/markdown/ui/MarkdownPreviewView.h"
#include "tools/markdown/ui/MarkdownSchemeHandler.h"
#include "tools/markdown/ui/MarkdownTextEditor.h"
#include "tools/markdown/ui/MarkdownToolView.h"
#include "tools/markdown/ui/MarkdownWebBridge.h"

#include "PlainTextBaseline.h"
#include "support/Corpus.h"
#include "support/Machine.h"
#include "support/SelfRun.h"
#include "support/Series.h"
#include "support/StallProbe.h"
#include "support/Suite.h"
#include "support/Targets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

using bench::report;

QString document(qsizetype bytes)
{
    const QString section = QStringLiteral(
        "## Section %1\n\n"
        "A paragraph with **strong words**, _emphasis_, `inline code` and a [link](https://example.com).\n"
        "It continues on a second line so that paragraphs span lines.\n\n"
        "- first item with *stars*\n- second item\n  - nested item\n\n"
        "> A quotation that runs for a while.\n\n"
        "```cpp\nint main() { return %1; }\n```\n\n"
        "| Name | Value |\n| --- | --- |\n| a | %1 |\n\n");
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += section.arg(i);
    return text;
}

struct Stats {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Stats stats(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    Stats s;
    if (samples.isEmpty())
        return s;
    s.median = samples[samples.size() / 2];
    s.p95 = samples[std::min<qsizetype>(samples.size() - 1, qsizetype(samples.size() * 0.95))];
    s.max = samples.last();
    return s;
}

// Puts the caret at the end of a line in the middle of the document: a paragraph's line of the
// generated documents, the middle line of others.
void caretToMiddle(QPlainTextEdit* edit)
{
    QTextBlock block = edit->document()->findBlockByNumber(edit->document()->blockCount() / 2);
    QTextBlock found = block;
    while (found.isValid() && !found.text().startsWith(QLatin1String("A paragraph")))
        found = found.next();
    QTextCursor cursor(found.isValid() ? found : block);
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

void caretToMiddle(MarkdownTextEditor* editor)
{
    const CodeTextBuffer& buffer = editor->buffer();
    qsizetype line = buffer.lineCount() / 2;
    while (line < buffer.lineCount() && !buffer.lineText(line).startsWith(QLatin1String("A paragraph")))
        ++line;
    if (line >= buffer.lineCount())
        line = buffer.lineCount() / 2;
    const qsizetype at = buffer.lineEnd(line);
    editor->setSelection(at, at);
    editor->revealRange({at, 0}, false);
}

// Time of one key press handled to the end, events the press posts included.
template <class Edit>
QList<double> typeKeys(Edit* edit, int keys, const std::function<void()>& afterKey = {})
{
    QList<double> samples;
    QElapsedTimer clock;
    for (int i = 0; i < keys; ++i) {
        const char c = "markdown "[i % 9];
        clock.start();
        QTest::keyClick(edit, c);
        if (afterKey)
            afterKey();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        samples << clock.nsecsElapsed() / 1e6;
    }
    return samples;
}

// A script for the page: once run, window.benchDrawn holds the wall time (ms since the epoch) of
// the start of the frame after the one that showed the last change to the content.
QString drawnProbe()
{
    return QStringLiteral(
        "(function () { if (window.benchProbe) return; window.benchProbe = true; window.benchDrawn = 0;"
        " new MutationObserver(function () { requestAnimationFrame(function () {"
        " requestAnimationFrame(function (next) { window.benchDrawn = performance.timeOrigin + next; }); }); })"
        ".observe(document.getElementById('content'), { childList: true, subtree: true, characterData: true });"
        " })()");
}

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Asks the page for window.benchDrawn until it is set (0 when it never is). An answer may come
// after its wait gave up, from a busy page: it writes to shared state, never to a dead frame.
double waitForDrawn(const std::function<void(const std::function<void(const QVariant&)>&)>& ask, int timeoutMs = 30000)
{
    auto drawnAt = std::make_shared<double>(0);
    (void)waitUntil(
        [&] {
            auto answered = std::make_shared<bool>(false);
            ask([drawnAt, answered](const QVariant& v) {
                *drawnAt = std::max(*drawnAt, v.toDouble());
                *answered = true;
            });
            (void)waitUntil([&] { return *answered; }, 5000);
            return *drawnAt > 0;
        },
        timeoutMs);
    return *drawnAt;
}

void reportStats(const QString& name, const Stats& s)
{
    report(name + QStringLiteral(" median ms"), s.median);
    report(name + QStringLiteral(" p95 ms"), s.p95);
    report(name + QStringLiteral(" max ms"), s.max);
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Until the model has published the rendering of the text it holds now: no render is left.
bool waitForRendered(MarkdownToolViewModel& model, int timeoutMs = 60000)
{
    const QString expected = renderMarkdownHTML(model.markdownText());
    return waitUntil([&] { return model.renderedHTML() == expected; }, timeoutMs);
}

// The line count of a layout the page posts to the program (its line map ends there); none for
// another message. Read from the message as it comes, without decoding its rows a second time
// on the GUI thread.
std::optional<double> layoutLines(const QVariant& message)
{
    const QVariantMap fields = message.toMap();
    if (fields.value(QStringLiteral("kind")).toString() != QLatin1String("layout"))
        return std::nullopt;
    return fields.value(QStringLiteral("lineCount")).toDouble();
}

// The tool in a window as the program shows it, its page loaded.
struct Tool {
    MarkdownToolViewModel model;
    QWidget window;
    MarkdownToolView* view = nullptr;
    // The view's editor and preview, by the names it gives them.
    MarkdownTextEditor* editor = nullptr;
    MarkdownPreviewView* preview = nullptr;
    // The line count of the last layout the program received from the page; -1 before one.
    double layoutLineCount = -1;
    // Called with the line count of each layout the program receives, after the program took it.
    std::function<void(double)> onLayout;
    // The typing baseline: every edit's body sent whole.
    bool wholeBodies = false;
    Tool()
    {
        // Ahead of the view's own handling of a rendering: a new count of folder opens makes the
        // preview send the body whole, as it does after an open.
        QObject::connect(&model, &MarkdownToolViewModel::renderedHTMLChanged, &window, [this] {
            if (wholeBodies)
                model.folderAccess()->setDocumentFolder(model.documentFolder());
        });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new MarkdownToolView(&model, &window);
        layout->addWidget(view);
        editor = view->findChild<MarkdownTextEditor*>(QStringLiteral("editor"));
        preview = view->findChild<MarkdownPreviewView*>(QStringLiteral("preview"));
        QObject::connect(preview->findChild<MarkdownWebBridge*>(), &MarkdownWebBridge::messagePosted, &window,
                         [this](const QVariant& message) {
                             if (const std::optional<double> lines = layoutLines(message)) {
                                 layoutLineCount = *lines;
                                 if (onLayout)
                                     onLayout(*lines);
                             }
                         });
        window.resize(1200, 800);
        window.show();
        // Loaded once the page has laid out the welcome document.
        (void)waitForLayoutOfDocument(30000);
    }
    // Until the program holds a layout of the document the model holds.
    bool waitForLayoutOfDocument(int timeoutMs)
    {
        return waitUntil([&] { return layoutLineCount == double(model.renderedLineCount()); }, timeoutMs);
    }
};

constexpr int kKeys = 60;
constexpr int kEditRounds = 3;

// Ours, typing: keystrokes in the middle, then edits after the quiet time until the page has
// drawn them and the program holds the new line map, changed blocks sent, then the whole body.
int childTypingOurs(const QString& text)
{
    Tool tool;
    MarkdownToolViewModel& model = tool.model;
    MarkdownPreviewView* preview = tool.preview;
    model.setMarkdownText(text);
    (void)waitForRendered(model);
    (void)tool.waitForLayoutOfDocument(30000);
    settle(500);
    MarkdownTextEditor* editor = tool.editor;
    editor->setFocus();
    caretToMiddle(editor);
    settle(200);
    reportStats(QStringLiteral("keystroke"), stats(typeKeys(editor, kKeys)));

    // The frame that shows a change starts at the first animation frame after it; it has been
    // drawn by the start of the frame after that (that frame's own time stamp, which work the
    // page does in between does not move). So this errs late by up to one frame.
    QList<double> stalls;
    auto previewLatency = [&](QList<double>& drawn, QList<double>& mapped, QList<double>& published) {
        preview->evaluate(drawnProbe());
        for (int round = 0; round < kEditRounds; ++round) {
            (void)waitForRendered(model);
            settle(400);
            preview->evaluate(QStringLiteral("window.benchDrawn = 0"));
            settle(50);
            QElapsedTimer clock;
            double publishedAt = -1;
            double mappedAt = -1;
            QMetaObject::Connection c = QObject::connect(&model, &MarkdownToolViewModel::renderedHTMLChanged,
                                                         [&] { publishedAt = clock.nsecsElapsed() / 1e6; });
            // The first layout after the edit's rendering is published: that of the new body.
            tool.onLayout = [&](double) {
                if (publishedAt >= 0 && mappedAt < 0)
                    mappedAt = clock.nsecsElapsed() / 1e6;
            };
            const double keyAt = wallMs();
            clock.start();
            StallProbe probe;
            QTest::keyClick(editor, 'x');
            probe.start();
            (void)waitUntil([&] { return mappedAt >= 0; }, 30000);
            stalls << probe.stopMs();
            mapped << mappedAt - MarkdownToolViewModel::quietTimeMs;
            published << publishedAt - MarkdownToolViewModel::quietTimeMs;
            QObject::disconnect(c);
            tool.onLayout = nullptr;
            const double drawnAt = waitForDrawn(
                [&](const std::function<void(const QVariant&)>& done) { preview->evaluate(QStringLiteral("window.benchDrawn"), done); });
            // A page that never said it drew leaves the figure out (the run then reports fewer).
            if (drawnAt > 0)
                drawn << drawnAt - keyAt - MarkdownToolViewModel::quietTimeMs;
        }
    };
    QList<double> drawn, mapped, published;
    previewLatency(drawn, mapped, published);
    report(QStringLiteral("published after quiet ms"), stats(published).median);
    if (!drawn.isEmpty())
        report(QStringLiteral("drawn after quiet ms"), stats(drawn).median);
    report(QStringLiteral("line map after quiet ms"), stats(mapped).median);
    report(QStringLiteral("update stall ms"), stats(stalls).max);
    tool.wholeBodies = true;
    QList<double> wholeDrawn, wholeMapped, wholePublished;
    previewLatency(wholeDrawn, wholeMapped, wholePublished);
    if (!wholeDrawn.isEmpty())
        report(QStringLiteral("whole body drawn after quiet ms"), stats(wholeDrawn).median);
    report(QStringLiteral("whole body line map after quiet ms"), stats(wholeMapped).median);
    bench::reportDescendants(QStringLiteral("page processes"));
    return 0;
}

// The peer's preview: a bare web view showing the document's HTML from a file (setHtml takes at
// most 2 MB), reloaded whole for every change.
struct BarePreview {
    QWebEngineView view;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("page.html"));
    double renderMs = 0;
    BarePreview()
    {
        view.resize(600, 800);
        view.show();
    }
    // Renders `text` on this thread, loads it and waits until the page has drawn it: the epoch
    // time of the frame after the one that showed it (0 when it did not).
    double show(const QString& text)
    {
        QElapsedTimer clock;
        clock.start();
        const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>")
            + renderMarkdownHTML(text) + QStringLiteral("</body></html>");
        renderMs = clock.nsecsElapsed() / 1e6;
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return 0;
            f.write(html.toUtf8());
        }
        bool loaded = false;
        QMetaObject::Connection c = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        view.load(QUrl::fromLocalFile(path));
        (void)waitUntil([&] { return loaded; }, 60000);
        QObject::disconnect(c);
        // The loaded page is drawn by the start of the second frame after its load.
        view.page()->runJavaScript(QStringLiteral(
            "window.benchDrawn = 0; requestAnimationFrame(function () { requestAnimationFrame(function (next) {"
            " window.benchDrawn = performance.timeOrigin + next; }); });"));
        return waitDrawn();
    }
    // The epoch time the page noted in window.benchDrawn, once it has (0 when it did not).
    double waitDrawn()
    {
        return waitForDrawn(
            [&](const std::function<void(const QVariant&)>& done) { view.page()->runJavaScript(QStringLiteral("window.benchDrawn"), done); },
            60000);
    }
};

// Edits typed into the old editor, each rendered whole on the GUI thread and put into the bare
// preview's body (a reload would add a navigation): from the key to the page drawn, and the
// longest stall.
void peerEdits(PlainTextBaselineEditor& edit, BarePreview& preview, int rounds = kEditRounds)
{
    QList<double> drawn, stalls, renders;
    for (int round = 0; round < rounds; ++round) {
        settle(200);
        StallProbe probe;
        probe.start();
        const double keyAt = wallMs();
        QTest::keyClick(&edit, 'x');
        QElapsedTimer clock;
        clock.start();
        const QString html = renderMarkdownHTML(edit.toPlainText());
        renders << clock.nsecsElapsed() / 1e6;
        const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact));
        preview.view.page()->runJavaScript(QStringLiteral(
            "document.body.innerHTML = %1[0]; window.benchDrawn = 0; requestAnimationFrame(function () {"
            " requestAnimationFrame(function (next) { window.benchDrawn = performance.timeOrigin + next; }); });").arg(literal));
        const double at = preview.waitDrawn();
        stalls << probe.stopMs();
        drawn << (at > 0 ? at - keyAt : -1);
    }
    report(QStringLiteral("edit drawn ms"), stats(drawn).median);
    report(QStringLiteral("render on GUI ms"), stats(renders).median);
    report(QStringLiteral("update stall ms"), stats(stalls).max);
}

int childTypingPeer(const QString& text)
{
    {
        // A bare QPlainTextEdit, no highlighter, no model.
        QPlainTextEdit edit;
        edit.resize(600, 800);
        edit.show();
        edit.setPlainText(text);
        settle(200);
        edit.setFocus();
        caretToMiddle(&edit);
        reportStats(QStringLiteral("bare QPlainTextEdit keystroke"), stats(typeKeys(&edit, kKeys)));
    }
    PlainTextBaselineEditor edit;
    edit.resize(600, 800);
    edit.show();
    edit.setPlainText(text);
    BarePreview preview;
    preview.show(text);
    settle(200);
    edit.setFocus();
    caretToMiddle(&edit);
    reportStats(QStringLiteral("keystroke"), stats(typeKeys(&edit, kKeys)));
    // The old editor's highlighter rehighlighting the whole text on every key.
    reportStats(QStringLiteral("full rehighlight keystroke"),
                stats(typeKeys(&edit, std::max(3, kKeys / 10), [&] { edit.highlighter->rehighlight(); })));
    peerEdits(edit, preview);
    bench::reportDescendants(QStringLiteral("page processes"));
    return 0;
}

QString oneLongLine(qsizetype bytes)
{
    const QString piece = QStringLiteral("words and **strong words**, `code`, _emphasis_ and a [link](https://example.com); ");
    QString text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    text.truncate(bytes);
    return text;
}

QString codeSpanLine(qsizetype bytes)
{
    QString text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += QStringLiteral("`a");
    return text;
}

QString shortParagraphs(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Paragraph %1 has *some* words, `code`\n\n").arg(i, 6, 10, QLatin1Char('0'));
    return text;
}

// The longest the GUI thread goes without serving a 1 ms timer, while it runs.
struct StallWatch {
    QElapsedTimer tick;
    double longest = 0;
    QTimer ticker;
    StallWatch()
    {
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            longest = std::max(longest, tick.nsecsElapsed() / 1e6);
            tick.start();
        });
        tick.start();
        ticker.start(1);
    }
};

// From the end of the quiet time after one keystroke until the page has drawn the change (a probe
// in the page notes the frame after the one that shows it), over `rounds` edits, with the longest
// GUI-thread stall meanwhile.
Stats editReachesPage(MarkdownPreviewView* preview, MarkdownToolViewModel& model, MarkdownTextEditor* editor, int rounds,
                      double* longestStall)
{
    preview->evaluate(drawnProbe());
    QList<double> drawn;
    for (int round = 0; round < rounds; ++round) {
        (void)waitForRendered(model);
        settle(400);
        preview->evaluate(QStringLiteral("window.benchDrawn = 0"));
        settle(50);
        const double keyAt = wallMs();
        double drawnAt = 0;
        {
            StallWatch watch;
            QTest::keyClick(editor, 'x');
            drawnAt = waitForDrawn(
                [&](const std::function<void(const QVariant&)>& done) { preview->evaluate(QStringLiteral("window.benchDrawn"), done); });
            *longestStall = std::max(*longestStall, watch.longest);
        }
        drawn << (drawnAt > 0 ? drawnAt - keyAt - MarkdownToolViewModel::quietTimeMs : -1);
    }
    return stats(drawn);
}

// Ours, opening: from the open to the editor shown and to the preview's first layout of the
// document, the longest stall meanwhile, keystrokes in the middle and edits reaching the page.
int childOpenOurs(const QString& path)
{
    const QString text = readText(path);
    Tool tool;
    MarkdownToolViewModel& model = tool.model;
    settle(500);
    MarkdownTextEditor* editor = tool.editor;
    QElapsedTimer clock;
    double shown = -1, drawn = -1;
    // The editor may take a large text a turn after the model publishes it.
    QMetaObject::Connection c1 = QObject::connect(editor, &CodeTextView::textChanged, [&] {
        if (shown < 0 && editor->text().size() == text.size()) {
            editor->viewport()->repaint();
            shown = clock.nsecsElapsed() / 1e6;
        }
    });
    // Only a layout of this document counts: the freshly loaded empty page sends one too.
    const double lines = double(text.count(u'\n'));
    tool.onLayout = [&](double layoutLines) {
        if (shown >= 0 && drawn < 0 && layoutLines >= lines / 2)
            drawn = clock.nsecsElapsed() / 1e6;
    };
    {
        StallWatch watch;
        clock.start();
        model.open(QUrl::fromLocalFile(path));
        (void)waitUntil([&] { return shown >= 0 && drawn >= 0; }, 120000);
        report(QStringLiteral("open stall ms"), watch.longest);
    }
    QObject::disconnect(c1);
    tool.onLayout = nullptr;
    report(QStringLiteral("shown ms"), shown);
    report(QStringLiteral("first layout ms"), drawn);
    editor->setFocus();
    const qsizetype middle = text.size() / 2;
    editor->setSelection(middle, middle);
    editor->revealRange({middle, 0}, false);
    settle(300);
    reportStats(QStringLiteral("keystroke"), stats(typeKeys(editor, 40)));
    double editStall = 0;
    const Stats edits = editReachesPage(tool.preview, model, editor, kEditRounds, &editStall);
    report(QStringLiteral("edit drawn after quiet median ms"), edits.median);
    report(QStringLiteral("edit drawn after quiet max ms"), edits.max);
    report(QStringLiteral("update stall ms"), editStall);
    bench::reportDescendants(QStringLiteral("page processes"));
    return 0;
}

// The peer, opening: the file read and set into the old editor (capped where a line is too
// long for it), rendered and loaded into the bare preview.
int childOpenPeer(const QString& path, qsizetype cap)
{
    PlainTextBaselineEditor edit;
    edit.resize(600, 800);
    edit.show();
    BarePreview preview;
    settle(500);
    StallProbe probe;
    probe.start();
    const double startAt = wallMs();
    QElapsedTimer clock;
    clock.start();
    const QString text = readText(path).left(cap);
    edit.setPlainText(text);
    edit.viewport()->repaint();
    report(QStringLiteral("shown ms"), clock.nsecsElapsed() / 1e6);
    const double at = preview.show(text);
    report(QStringLiteral("first layout ms"), at > 0 ? at - startAt : -1);
    report(QStringLiteral("open stall ms"), probe.stopMs());
    report(QStringLiteral("units"), double(text.size()));
    edit.setFocus();
    QTextCursor cursor(edit.document());
    cursor.setPosition(int(text.size() / 2));
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    settle(100);
    reportStats(QStringLiteral("keystroke"), stats(typeKeys(&edit, 5)));
    // One edit: on a large document each takes the peer seconds.
    peerEdits(edit, preview, 1);
    bench::reportDescendants(QStringLiteral("page processes"));
    return 0;
}

int childMain(int argc, char* argv[])
{
    MarkdownSchemeHandler::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("--child-typing-ours"))
        return childTypingOurs(readText(args.value(2)));
    if (mode == QLatin1String("--child-typing-peer"))
        return childTypingPeer(readText(args.value(2)));
    if (mode == QLatin1String("--child-open-ours"))
        return childOpenOurs(args.value(2));
    if (mode == QLatin1String("--child-open-peer"))
        return childOpenPeer(args.value(2), args.value(3).toLongLong());
    return 2;
}

using namespace bench;

// A document typed in or opened: `what` the child does ("typing", "open") and `name` the case's
// name (what --only matches), its text made only when the case runs.
struct DocCase {
    QString what;
    QString name;
    std::function<Input()> make;
    Input input = {};
    qsizetype peerCap = 0; // units the peer's editor is given (0: all)
    QString path = {};
    Sides::Results results = {};
};

// The sides every case runs, declared once: ours on one core and on all, and the peer on all (its
// page is several processes), each in the child mode of the work asked for.
struct CaseSides {
    CaseSides()
    {
        auto ours = [this] { return QStringList{QStringLiteral("--child-%1-ours").arg(what), running->path}; };
        one = sides.self(QStringLiteral("ours, 1 core"), Cores::one, ours);
        all = sides.self(QStringLiteral("ours, all cores"), Cores::all, ours);
        peer = sides.self(QStringLiteral("old editor + bare view"), Cores::all, [this] {
            return QStringList{QStringLiteral("--child-%1-peer").arg(what), running->path, QString::number(running->peerCap)};
        });
    }
    CaseSides(const CaseSides&) = delete;
    CaseSides& operator=(const CaseSides&) = delete;

    const DocCase* running = nullptr;
    QString what;
    Sides sides;
    Sides::Id one, all, peer;
};

void runCase(Suite& suite, CaseSides& s, DocCase& c)
{
    s.running = &c;
    s.what = c.what;
    c.results = suite.measure(QStringLiteral("%1 (%2): whole child (start-up, page load, the work; peak = the GUI process)").arg(c.name, megabytes(c.input.bytes.size())),
                              0, s.sides);
}

// A figure of ours beside the peer's (named `peerKey` there), or ours alone.
void printFigure(const CaseSides& s, const DocCase& c, const QString& key, const QString& peerKey = QString())
{
    if (peerKey.isEmpty())
        c.results.printFigure(key, {s.one, s.all}, 1);
    else
        c.results.printFigure(key, {s.one, s.all}, s.peer, peerKey, 1);
}

void printPages(const CaseSides& s, const DocCase& c)
{
    std::printf("  page processes (peaks summed):\n");
    for (const char* key : {"page processes peak MB", "page processes cpu ms"})
        c.results.printFigure(QLatin1String(key), {s.one, s.all}, s.peer, {}, 0);
    std::printf("\n");
    std::fflush(stdout);
}

void printTyping(const CaseSides& s, const DocCase& c)
{
    printFigure(s, c, QStringLiteral("keystroke median ms"), QStringLiteral("keystroke median ms"));
    printFigure(s, c, QStringLiteral("keystroke p95 ms"), QStringLiteral("keystroke p95 ms"));
    std::printf("  peer alone: keystroke median, bare QPlainTextEdit %s ms; full rehighlight per key %s ms\n",
                qPrintable(c.results.spread(s.peer, QStringLiteral("bare QPlainTextEdit keystroke median ms")).text(2)),
                qPrintable(c.results.spread(s.peer, QStringLiteral("full rehighlight keystroke median ms")).text()));
    printFigure(s, c, QStringLiteral("published after quiet ms"));
    // The peer has no quiet time: its edit is drawn counted from the key.
    printFigure(s, c, QStringLiteral("drawn after quiet ms"), QStringLiteral("edit drawn ms"));
    printFigure(s, c, QStringLiteral("line map after quiet ms"));
    printFigure(s, c, QStringLiteral("whole body drawn after quiet ms"));
    printFigure(s, c, QStringLiteral("update stall ms"), QStringLiteral("update stall ms"));
    std::printf("  peer alone: render on the GUI thread per edit %s ms\n", qPrintable(c.results.spread(s.peer, QStringLiteral("render on GUI ms")).text()));
    printPages(s, c);
}

void printOpen(const CaseSides& s, const DocCase& c)
{
    // The cap counts UTF-16 units, as the editor does.
    if (c.peerCap < QString::fromUtf8(c.input.bytes).size())
        std::printf("  (the peer's editor and page are given the first %lld units: a longer line takes it minutes)\n",
                    (long long)c.peerCap);
    printFigure(s, c, QStringLiteral("shown ms"), QStringLiteral("shown ms"));
    printFigure(s, c, QStringLiteral("first layout ms"), QStringLiteral("first layout ms"));
    printFigure(s, c, QStringLiteral("open stall ms"), QStringLiteral("open stall ms"));
    printFigure(s, c, QStringLiteral("keystroke median ms"), QStringLiteral("keystroke median ms"));
    printFigure(s, c, QStringLiteral("edit drawn after quiet median ms"), QStringLiteral("edit drawn ms"));
    printFigure(s, c, QStringLiteral("update stall ms"), QStringLiteral("update stall ms"));
    printPages(s, c);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (argc > 1 && QByteArray(argv[1]).startsWith("--child-"))
        return childMain(argc, argv);

    // The parent writes the inputs and starts children; it starts no threads of its own.
    QCoreApplication app(argc, argv);
    Suite suite("bench-markdown-tool");
    std::printf("Offscreen, real web view. Ours: the tool (editor, highlighter, model, preview page). Peer: the old\n"
                "editor (QPlainTextEdit + QSyntaxHighlighter) beside a bare QWebEngineView given the same HTML; what\n"
                "differs: it has no quiet time (an edit is rendered on the GUI thread and the whole body replaced at\n"
                "once: its \"drawn\" is from the key), no line map, no scroll sync. Page processes: the web engine's\n"
                "processes each side started, their peaks summed.\n\n");
    Targets& targets = suite.targets;
    CaseSides sides;
    QTemporaryDir dir;
    // Makes and writes the case's document; false (and said) when its corpus file is missing.
    auto prepare = [&](DocCase& c) {
        c.input = c.make();
        if (skippedWithoutCorpus(c.input.bytes, c.name))
            return false;
        c.path = dir.filePath(QStringLiteral("doc%1.md").arg(qHash(c.input.name)));
        QFile f(c.path);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.input.bytes) != c.input.bytes.size())
            qFatal("cannot write %s", qPrintable(c.path));
        if (c.peerCap == 0)
            c.peerCap = QString::fromUtf8(c.input.bytes).size();
        return true;
    };
    const QString book = QStringLiteral("markdown/rust-book.md");
    // --open: the larger documents, in place of typing (a set of cases of its own, not a filter).
    const bool opensOnly = app.arguments().contains(QStringLiteral("--open"));

    if (!opensOnly) {
        DocCase small{QStringLiteral("typing"), QStringLiteral("typing in rust-book.md's first 100 KB"), [&] { return prefix(book, 100 * 1024); }};
        DocCase large{QStringLiteral("typing"), QStringLiteral("typing in rust-book.md's first 1 MB"), [&] { return prefix(book, 1024 * 1024); }};
        bool said = false;
        for (DocCase* c : {&small, &large}) {
            if (!suite.wants(c->name) || !prepare(*c))
                continue;
            if (!std::exchange(said, true))
                std::printf("Typing: %d keystrokes in the middle, then %d edits after the quiet time, each run.\n\n", kKeys, kEditRounds);
            runCase(suite, sides, *c);
            printTyping(sides, *c);
        }
        auto growthOf = [&](const QString& key, Sides::Id side) {
            const double a = small.results.spread(side, key).median, b = large.results.spread(side, key).median;
            return a > 0 ? b / a : 0.0;
        };
        if (!small.results.empty() && !large.results.empty())
            std::printf("growth %s -> %s (x%.0f input), all cores: keystroke median x%.2f, page drawn after quiet x%.2f "
                        "(whole body sent x%.2f); peer: keystroke x%.2f, edit drawn x%.2f\n\n",
                        qPrintable(megabytes(small.input.bytes.size())), qPrintable(megabytes(large.input.bytes.size())),
                        double(large.input.bytes.size()) / small.input.bytes.size(),
                        growthOf(QStringLiteral("keystroke median ms"), sides.all), growthOf(QStringLiteral("drawn after quiet ms"), sides.all),
                        growthOf(QStringLiteral("whole body drawn after quiet ms"), sides.all),
                        growthOf(QStringLiteral("keystroke median ms"), sides.peer), growthOf(QStringLiteral("edit drawn ms"), sides.peer));
    }

    std::vector<DocCase> opens;
    auto addOpen = [&](const QString& what, const std::function<QString()>& text, qsizetype cap) {
        opens.push_back({QStringLiteral("open"), QStringLiteral("open %1").arg(what), [what, text] { return generated(what, text().toUtf8()); }, {}, cap});
    };
    if (opensOnly) {
        addOpen(QStringLiteral("1 MB of short lines"), [] { return document(1024 * 1024); }, 0);
        addOpen(QStringLiteral("1 MB document of one line"), [] { return oneLongLine(1024 * 1024); }, 256 * 1024);
        addOpen(QStringLiteral("200 KB line of code spans"), [] { return codeSpanLine(200 * 1024); }, 20 * 1024);
    }
    addOpen(QStringLiteral("100,000 short paragraphs"), [] { return shortParagraphs(counted(100000)); }, 0);
    const size_t paragraphs = opens.size() - 1;
    if (opensOnly) {
        opens.push_back({QStringLiteral("open"), QStringLiteral("open rust-book.md"), [&] { return corpusFile(book); }});
        opens.push_back({QStringLiteral("open"), QStringLiteral("open rust-book.md repeated to 10 MB"), [&] { return repeatedTo(book, 10000000); }});
    }
    const size_t tenMegabytes = opensOnly ? opens.size() - 1 : 0;
    for (DocCase& c : opens) {
        if (!suite.wants(c.name) || !prepare(c))
            continue;
        runCase(suite, sides, c);
        printOpen(sides, c);
    }

    // The targets read the short paragraphs (and, with --open, the 10 MB book): none when a filter
    // left them out.
    const DocCase& many = opens[paragraphs];
    if (many.results.empty())
        return suite.finish();
    auto detail = [&](const QString& key) {
        const Spread all = many.results.spread(sides.all, key), one = many.results.spread(sides.one, key);
        return QStringLiteral("median all cores %1 ms (1 core %2 ms), worst run %3 ms")
            .arg(all.median, 0, 'f', 0).arg(one.median, 0, 'f', 0).arg(all.max, 0, 'f', 0);
    };
    auto within = [&](const QString& key, double limit) {
        const Spread all = many.results.spread(sides.all, key);
        return all.runs > 0 && all.median >= 0 && all.median <= limit;
    };
    targets.check(QStringLiteral("100,000 short paragraphs reach the preview's first layout within 2 s"),
                  within(QStringLiteral("first layout ms"), 2000), detail(QStringLiteral("first layout ms")));
    targets.check(QStringLiteral("no GUI-thread stall over 100 ms while they open"), within(QStringLiteral("open stall ms"), 100),
                  detail(QStringLiteral("open stall ms")));
    targets.check(QStringLiteral("an edit of them reaches the page within 200 ms of the quiet time's end"),
                  within(QStringLiteral("edit drawn after quiet median ms"), 200) && many.results.spread(sides.all, QStringLiteral("edit drawn after quiet median ms")).median > 0,
                  detail(QStringLiteral("edit drawn after quiet median ms")));
    targets.check(QStringLiteral("no GUI-thread stall over 100 ms while an edit of them reaches the page"),
                  within(QStringLiteral("update stall ms"), 100), detail(QStringLiteral("update stall ms")));
    if (tenMegabytes && !opens[tenMegabytes].results.empty()) {
        const DocCase& large = opens[tenMegabytes];
        const Spread one = large.results.spread(sides.one, QStringLiteral("open stall ms"));
        const Spread all = large.results.spread(sides.all, QStringLiteral("open stall ms"));
        targets.check(QStringLiteral("%1: no GUI-thread stall over 100 ms on one core, 50 ms on all, while it opens").arg(large.input.name),
                      one.runs > 0 && all.runs > 0 && one.median <= 100 && all.median <= 50,
                      QStringLiteral("median 1 core %1 ms, all cores %2 ms").arg(one.median, 0, 'f', 0).arg(all.median, 0, 'f', 0));
    }
    return suite.finish();
}
