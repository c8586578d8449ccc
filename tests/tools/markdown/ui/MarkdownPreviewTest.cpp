/*
 * Tests the web preview end to end. Harness puts a MarkdownPreviewView under a 40-high strip in an
 * 800 by 600 window, wires it to a scroll-sync controller, a find controller and folder access,
 * and records the levels sent to the editor, the page's messages and its loads. ready() waits
 * until the layout the program holds belongs to the current body, and js() runs script in the page
 * and waits for the answer. Data-driven tests reuse kept pages, since a load is most of a row's
 * time. The tests cover the page's script policy, the line map built from layout messages, patched
 * against whole bodies, held groups, links, find, scroll sync in both directions, and local images
 * behind folder access.
 */
#include "kit/FindController.h"
#include "tools/markdown/MarkdownFolderAccess.h"
#include "tools/markdown/MarkdownHTML.h"
#include "tools/markdown/MarkdownIncrementalRender.h"
#include "tools/markdown/HtmlShape.h"
#include "tools/markdown/MarkdownLineMap.h"
#include "tools/markdown/MarkdownLocalImages.h"
#include "tools/markdown/ScrollSyncController.h"
#include "tools/markdown/ui/MarkdownFindBar.h"
#include "tools/markdown/ui/MarkdownPageDocument.h"
#include "tools/markdown/ui/MarkdownPreviewView.h"
#include "tools/markdown/ui/MarkdownPreviewWebView.h"
#include "tools/markdown/ui/MarkdownSchemeHandler.h"

#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "tools/markdown/ui/PreviewWaits.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Receives what the preview hands to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed over, in order; a test removes the sentinel and counts what is left.
    QList<QUrl> urls;
public slots:
    // Reached by name through QDesktopServices::setUrlHandler, which needs it to be a slot.
    void open(const QUrl& url) { urls.append(url); }
};

// Image bytes that the tests expect to load with a natural width of 1, used both as files and as a
// data URL.
QByteArray pngBytes()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Makes the parent folders first, since QFile does not create them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Paragraph blocks, one per source line pair, tall enough to scroll.
QString longDocument(int blocks, const QString& word = QStringLiteral("filler"))
{
    QString html;
    for (int i = 0; i < blocks; ++i) {
        html += QStringLiteral("<p data-line=\"%1\" data-end=\"%2\">Block %3 %4 text.</p>\n")
                    .arg(2 * i).arg(2 * i + 1).arg(i).arg(i == blocks - 3 ? QStringLiteral("needle") : word);
    }
    return html;
}

// Where a map puts every whole line of `lines`: anchors stand on whole lines, so these are all
// that the map answers in between.
QList<double> lineHeights(const MarkdownLineMap& map, qint64 lines)
{
    QList<double> heights;
    // Runs to lines inclusive, giving lines + 1 heights, the last one for the document's end.
    for (qint64 line = 0; line <= lines; ++line)
        heights.append(map.yForLine(double(line)));
    return heights;
}

// The preview's page: its loads are the ones the preview acts on, the preview's own handler
// running first.
QWebEnginePage* pageOf(MarkdownPreviewView& preview)
{
    auto* view = preview.findChild<QWebEngineView*>();
    // qFatal ends the whole run, since no test can go on without the page.
    if (!view || !view->page())
        qFatal("the preview has no page");
    return view->page();
}

// One preview in a window, with the controllers it is given and a strip above it, so the web
// view's top is not the window's.
struct Harness {
    // Height of the strip above the preview: in the 600-high window the web view gets 560, and its
    // top sits 40 down the window.
    static constexpr int stripHeight = 40;
    ScrollSyncController sync;
    FindController find;
    MarkdownFolderAccess access;
    QWidget window;
    MarkdownPreviewView* preview = nullptr;
    // Each level the controller handed to the editor; tests read its size to count editor moves.
    QList<ScrollSyncController::Level> editorLevels;
    // What the page tells the program, and the loads of the page.
    std::unique_ptr<PageMessages> page;
    std::unique_ptr<QSignalSpy> loads;

    // The line count ready() waits for; tests set it each time they give the preview a new count.
    qint64 lineCount = 1;

    explicit Harness(const MarkdownPreviewView::Body& body, qint64 lines, const QUrl& folder = {}) : lineCount(lines)
    {
        if (!folder.isEmpty())
            access.setDocumentFolder(folder);
        // Only the editor hook is set here; the tests move the page through sync.applyToPreview.
        sync.applyToEditor = [this](const ScrollSyncController::Level& level) { editorLevels.append(level); };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* strip = new QLabel(QStringLiteral("toolbar"), &window);
        strip->setFixedHeight(stripHeight);
        layout->addWidget(strip);
        // The preview shares the harness's sync, find and access objects, so tests drive scroll
        // sync, search and image access through them.
        preview = new MarkdownPreviewView(body, lines, folder, access.opens(), &sync, &find, &access, FileDrop{}, &window);
        // Made right after the view, before the window shows, so the first loadFinished, which
        // ready() waits on, is caught.
        loads = std::make_unique<QSignalSpy>(pageOf(*preview), &QWebEnginePage::loadFinished);
        page = std::make_unique<PageMessages>(*preview);
        layout->addWidget(preview);
        // The window size that the viewport and strip numbers in the layout tests rely on.
        window.resize(800, 600);
        window.show();
    }

    // Until the page has posted the program another layout.
    bool waitForLayout(int timeout = 20000)
    {
        const qsizetype before = page->layouts.size();
        // Counts layouts rather than comparing them, so any new layout ends the wait, even one
        // equal to the last.
        return QTest::qWaitFor([&] { return page->layouts.size() > before; }, timeout);
    }

    // The layout the program holds: the last the page posted.
    MarkdownPreviewMessage::Layout layout() const { return page->layouts.last(); }

    // Waits for the page to be loaded and for a layout of its current body. Messages arrive in
    // order, so once the page reports a line count set after the body, the map is the body's.
    bool ready()
    {
        // Once the spy holds a load the page stays loaded, so only the first call waits here.
        if (loads->isEmpty() && !loads->wait(60000))
            return false;
        const qint64 lines = lineCount;
        auto lastLine = [this] { return page->layouts.isEmpty() ? -1.0 : mapLines(page->layouts.last().map); };
        // A detour through a count no layout can already have: the map may already end at lines
        // from an earlier body, so waiting only for that could pass on a stale layout. Waiting for
        // lines + 1000 first, then for lines, proves that the layout seen came after this call.
        js(QStringLiteral("setLineCount(%1)").arg(lines + 1000));
        if (!QTest::qWaitFor([&] { return lastLine() == double(lines + 1000); }, 60000))
            return false;
        js(QStringLiteral("setLineCount(%1)").arg(lines));
        return QTest::qWaitFor([&] { return lastLine() == double(lines); }, 60000);
    }

    QVariant js(const QString& script)
    {
        // A late answer (after the deadline) writes into state that outlives this call.
        struct Answer {
            QVariant value;
            bool done = false;
        };
        // Shared with the callback so it owns the answer: with a plain local, an answer after the
        // 60-second timeout would write into a finished frame.
        auto answer = std::make_shared<Answer>();
        preview->evaluate(script, [answer](const QVariant& value) {
            answer->value = value;
            answer->done = true;
        });
        // On a timeout only a warning is printed and an invalid QVariant is returned, which the
        // caller's checks then fail on.
        if (!QTest::qWaitFor([answer] { return answer->done; }, 60000))
            qWarning("page did not answer: %s", qPrintable(script));
        return answer->value;
    }
};

} // namespace

class MarkdownPreviewTest : public QObject {
    Q_OBJECT
    // Pages kept from one row to the next: a page load is most of a row's time.
    std::unique_ptr<Harness> m_wholePage, m_patchedPage, m_middlePage, m_policyPage, m_linksPage, m_codePage;

    // A kept page showing `html` as a whole body, laid out: a body goes whole after an open.
    static bool showWhole(std::unique_ptr<Harness>& page, const QString& html, qint64 lines)
    {
        // Created empty with one line; the body it must show is set below.
        if (!page)
            page = std::make_unique<Harness>(QString(), 1);
        // Setting the folder again counts as an open for access.opens(), so this body goes whole
        // instead of patching the previous row's page, as openedBodiesGoWhole checks.
        page->access.setDocumentFolder(QUrl());
        page->preview->setContent(html, lines, {}, page->access.opens());
        page->lineCount = lines;
        return page->ready();
    }

private slots:
    void pageDocumentAdmitsItsOwnScript()
    {
        const QString page = MarkdownPageDocument::markdownPreviewPage();
        // The page must begin with this exact head and close with the body and html tags.
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n")));
        QVERIFY(page.endsWith(QStringLiteral("</body>\n</html>")));
        // 8 is the length of "<script>", so embedded is exactly the text between the two tags.
        const qsizetype open = page.indexOf(QStringLiteral("<script>")) + 8;
        const qsizetype close = page.indexOf(QStringLiteral("</script>"));
        const QString embedded = page.mid(open, close - open);
        QCOMPARE(embedded, MarkdownPageDocument::markdownPreviewScript());
        // The policy admits scripts by hash: "sha256-" and the Base64 of the SHA-256 of the
        // script's UTF-8. Any change to the embedded script therefore changes the digest the
        // policy names.
        const QString digest = QStringLiteral("sha256-")
            + QString::fromLatin1(QCryptographicHash::hash(embedded.toUtf8(), QCryptographicHash::Sha256).toBase64());
        QCOMPARE(MarkdownPageDocument::markdownPreviewScriptDigest(), digest);
        QCOMPARE(MarkdownPageDocument::markdownPreviewPolicy(),
                 QStringLiteral("default-src 'none'; script-src '%1'; style-src 'unsafe-inline'; "
                                "img-src 'self' https: http: data: quorrix-doc:; base-uri 'none'; form-action 'none'; "
                                "frame-src 'none'; object-src 'none'; connect-src 'none'").arg(digest));
        // The page carries the policy itself, as the content attribute of a meta tag.
        QVERIFY(page.contains(QStringLiteral("content=\"%1\">").arg(MarkdownPageDocument::markdownPreviewPolicy())));
    }

    void layoutMessagesBecomeTheLineMap()
    {
        Harness h(QStringLiteral("<h1 data-line=\"0\" data-end=\"1\">Title</h1>\n"
                                 "<p data-line=\"2\" data-end=\"4\">Two<br>lines</p>\n"
                                 "<pre data-line=\"5\" data-end=\"9\"><code>a\nb\nc</code></pre>\n"
                                 "<p data-line=\"10\">no end</p>"),
                  12);
        QVERIFY(h.ready());
        // Each block's top and bottom in document coordinates: scrollY added to the
        // viewport-relative rectangle.
        const QVariantList rects = h.js(QStringLiteral(
            "Array.from(document.querySelectorAll('[data-line]')).map(function (e) {"
            " var r = e.getBoundingClientRect(); return [r.top + scrollY, r.bottom + scrollY]; })")).toList();
        QCOMPARE(rects.size(), 4);
        const double height = h.js(QStringLiteral("document.documentElement.scrollHeight")).toDouble();
        // Taken after the last turn of the event loop: a later layout message replaces the map.
        const MarkdownPreviewMessage::Layout layout = h.layout();
        const MarkdownLineMap& map = layout.map;
        // Starts at the blocks' tops, ends at the bottoms, the document's end at its height.
        QCOMPARE(map.yForLine(0), 0.0);
        // A block's end line maps to its bottom, and the next block's start line to its top.
        QCOMPARE(map.yForLine(1), rects[0].toList()[1].toDouble());
        QCOMPARE(map.yForLine(2), rects[1].toList()[0].toDouble());
        QCOMPARE(map.yForLine(4), rects[1].toList()[1].toDouble());
        QCOMPARE(map.yForLine(5), rects[2].toList()[0].toDouble());
        QCOMPARE(map.yForLine(9), rects[2].toList()[1].toDouble());
        // The block without an end still anchors its start line.
        QCOMPARE(map.yForLine(10), rects[3].toList()[0].toDouble());
        QCOMPARE(mapLines(map), 12.0);
        // The last line, 12, maps to the document's full height.
        QCOMPARE(map.yForLine(12), height);
        QCOMPARE(layout.documentHeight, height);
        // The page's viewport is the window's 600 less the 40-high strip.
        QCOMPARE(layout.viewportHeight, 600.0 - Harness::stripHeight);
        QCOMPARE(h.preview->previewTopInWindow(), std::optional<double>(Harness::stripHeight));
    }

    void newBodiesAndLineCounts()
    {
        Harness h(QStringLiteral("<p data-line=\"0\" data-end=\"1\">first</p>"), 1);
        // Before the load finishes only the newest body waits.
        h.preview->setContent(QStringLiteral("<p data-line=\"0\" data-end=\"1\">second</p>"), 2, {}, h.access.opens());
        h.preview->setContent(QStringLiteral("<p data-line=\"0\" data-end=\"1\">third</p>"), 3, {}, h.access.opens());
        // Only the third body is shown, so ready() must wait for its count, 3.
        h.lineCount = 3;
        QVERIFY(h.ready());
        QCOMPARE(mapLines(h.layout().map), 3.0);
        QCOMPARE(h.js(QStringLiteral("document.getElementById('content').textContent")).toString(), QStringLiteral("third"));
        // Same markup, new line count: the map ends at the new count.
        h.preview->setContent(QStringLiteral("<p data-line=\"0\" data-end=\"1\">third</p>"), 5, {}, h.access.opens());
        QVERIFY(h.waitForLayout());
        QCOMPARE(mapLines(h.layout().map), 5.0);
        // A new body.
        h.preview->setContent(QStringLiteral("<p data-line=\"0\" data-end=\"1\">fourth</p>"), 5, {}, h.access.opens());
        QVERIFY(h.waitForLayout());
        QCOMPARE(h.js(QStringLiteral("document.getElementById('content').textContent")).toString(), QStringLiteral("fourth"));
    }

    // A body sent as the blocks that changed leaves the page exactly as the whole body would.
    void patchedPageEqualsWholePage_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("firstBlockKept");
        QTest::addColumn<QString>("middle"); // a step in between, when not empty
        // Thirty sections mixing headings, paragraphs, nested lists, quotes, fenced code and
        // tables, so each row's edit sits among all these block kinds.
        QString doc;
        for (int i = 0; i < 30; ++i)
            doc += QStringLiteral("## Section %1\n\nText of section %1\nover two lines.\n\n- item\n  - nested\n\n> quoted\n\n"
                                  "```\ncode %1\n```\n\n| a | b |\n|---|---|\n| %1 | x |\n\n").arg(i);
        QTest::newRow("typing") << doc << QString(doc).replace(QStringLiteral("Text of section 12"), QStringLiteral("Text of section 12x")) << true << QString();
        QTest::newRow("new line") << doc << QString(doc).replace(QStringLiteral("Text of section 3\n"), QStringLiteral("Text of section 3\nmore\n")) << true << QString();
        QTest::newRow("new blocks") << doc << QString(doc).replace(QStringLiteral("> quoted\n\n"), QStringLiteral("> quoted\n\nNew.\n\n# Head\n\n")) << true << QString();
        QTest::newRow("blocks removed") << doc << QString(doc).replace(QStringLiteral("## Section 20\n\n"), QString()) << true << QString();
        // Text before the first block replaces that block, so the kept marker must not survive
        // this row.
        QTest::newRow("edit at the start") << doc << QStringLiteral("Intro\n\n") + doc << false << QString();
        QTest::newRow("edit at the end") << doc << doc + QStringLiteral("Tail **bold**\n") << true << QString();
        QString many;
        for (int i = 0; i < 150; ++i)
            many += QStringLiteral("Pasted %1.\n\n").arg(i);
        QTest::newRow("many blocks pasted") << doc << QString(doc).replace(QStringLiteral("## Section 9\n"), many + QStringLiteral("## Section 9\n")) << true << QString();
        const qsizetype from = doc.indexOf(QStringLiteral("## Section 4\n"));
        const qsizetype to = doc.indexOf(QStringLiteral("## Section 22\n"));
        QTest::newRow("many blocks removed") << doc << QString(doc).remove(from, to - from) << true << QString();
        const QString longer = QString(doc).replace(QStringLiteral("Text of section 2\n"), QStringLiteral("Text of section 2\nmore\n"));
        // Two edits in a row: an inserted line shifts the line numbers, then an edit further down
        // must land on the shifted numbers.
        QTest::newRow("new line, then typing further down")
            << doc << QString(longer).replace(QStringLiteral("Text of section 25"), QStringLiteral("Text of section 25!")) << true
            << longer;
        QTest::newRow("new line, then lines removed further down")
            << doc << QString(longer).replace(QStringLiteral("Text of section 27\nover two lines.\n"), QStringLiteral("T\n"))
            << true << longer;
    }
    void patchedPageEqualsWholePage()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, firstBlockKept);
        QFETCH(QString, middle);
        const auto lines = [](const QString& text) { return sourceLineCount(text); };
        const QString afterHTML = renderMarkdownHTML(after);

        // The reference: the after body shown whole on its own kept page.
        QVERIFY(showWhole(m_wholePage, afterHTML, lines(after)));
        Harness& whole = *m_wholePage;
        // The blocks as markup, whatever groups hold them; line numbers are compared through the
        // line map, which is where they matter.
        const QString blocksScript = QStringLiteral(
            "Array.from(document.querySelectorAll('#content > div > *')).map(function (e) {"
            " return e.outerHTML.replace(/ data-(line|end)=\"\\d+\"/g, ''); }).join('|')");
        // Markup without line attributes: an inserted line moves every later number, and the line
        // map comparison checks those numbers instead.
        const QString expected = whole.js(blocksScript).toString();
        QVERIFY(!expected.isEmpty());
        const QString rowsScript = QStringLiteral(
            "JSON.stringify(Array.from(document.querySelectorAll('[data-line]')).map(function (e) {"
            " var r = e.getBoundingClientRect(); return [r.top + scrollY, r.bottom + scrollY]; }))");
        const QString expectedRows = whole.js(rowsScript).toString();
        const QList<double> expectedHeights = lineHeights(whole.layout().map, lines(after));

        // The page to be patched starts from the before body, sent whole.
        QVERIFY(showWhole(m_patchedPage, renderMarkdownHTML(before), lines(before)));
        Harness& patched = *m_patchedPage;
        const QString firstBlock = QStringLiteral("document.querySelector('#content > div > *')");
        // An expando property on the element object: it survives only if a patch keeps that very
        // element rather than rebuilding it.
        patched.js(firstBlock + QStringLiteral(".kept = true"));
        // A middle body makes the final patch start from a page that is itself the result of a
        // patch.
        if (!middle.isEmpty()) {
            const QString middleHTML = renderMarkdownHTML(middle);
            QVERIFY(showWhole(m_middlePage, middleHTML, lines(middle)));
            Harness& middlePage = *m_middlePage;
            patched.preview->setContent(middleHTML, lines(middle), {}, patched.access.opens());
            patched.lineCount = lines(middle);
            // Waits until the patched page's markup matches the middle body shown whole, then for
            // its layout, before the final patch is sent.
            QTRY_COMPARE_WITH_TIMEOUT(patched.js(blocksScript).toString(), middlePage.js(blocksScript).toString(), 20000);
            QVERIFY(patched.ready());
        }
        patched.preview->setContent(afterHTML, lines(after), {}, patched.access.opens());
        patched.lineCount = lines(after);
        QTRY_COMPARE_WITH_TIMEOUT(patched.js(blocksScript).toString(), expected, 20000);
        QVERIFY(patched.ready());
        // The kept marker tells whether the patch reused the first block: true for every row but
        // the edit at the start.
        QCOMPARE(patched.js(firstBlock + QStringLiteral(".kept === true")).toBool(), firstBlockKept);
        // Block geometry and the line map must match the whole page's exactly, not only the
        // markup.
        QCOMPARE(patched.js(rowsScript).toString(), expectedRows);
        QCOMPARE(lineHeights(patched.layout().map, lines(after)), expectedHeights);
    }

    // A page that does not hold what a patch was made against takes the whole body instead.
    void refusedPatchSendsTheWholeBody()
    {
        const QString first = renderMarkdownHTML(QStringLiteral("# A\n\none\n\ntwo\n"));
        Harness h(first, 6);
        QVERIFY(h.ready());
        // Something changed the page behind the preview's back.
        h.js(QStringLiteral("document.getElementById('content').appendChild(document.createElement('p'))"));
        const QString second = renderMarkdownHTML(QStringLiteral("# A\n\none!\n\ntwo\n"));
        // The new body differs from the page's only in one paragraph, which would be patched if
        // the page still held what was sent.
        h.preview->setContent(second, 6, {}, h.access.opens());
        QTRY_VERIFY_WITH_TIMEOUT(h.js(QStringLiteral("document.getElementById('content').textContent")).toString()
                                     == QStringLiteral("A\none!\ntwo\n"), 20000);
        // Three blocks, the heading and two paragraphs: the appended paragraph is gone, so the
        // page took the whole body.
        QCOMPARE(h.js(QStringLiteral("document.querySelectorAll('#content > div > *').length")).toInt(), 3);
    }

    // After an open the body goes whole, and gives the same page.
    void openedBodiesGoWhole()
    {
        Harness h(renderMarkdownHTML(QStringLiteral("a\n\nb\n")), 4);
        QVERIFY(h.ready());
        // Marks the first block, which an in-place patch of the second paragraph would leave
        // alone.
        h.js(QStringLiteral("document.querySelector('#content > div > *').kept = true"));
        h.access.setDocumentFolder(QUrl());
        h.preview->setContent(renderMarkdownHTML(QStringLiteral("a\n\nbc\n")), 4, {}, h.access.opens());
        QTRY_VERIFY_WITH_TIMEOUT(h.js(QStringLiteral("document.getElementById('content').textContent")).toString()
                                     == QStringLiteral("a\nbc\n"), 20000);
        // The marker is gone: the first block was rebuilt although its markup did not change.
        QVERIFY(!h.js(QStringLiteral("document.querySelector('#content > div > *').kept === true")).toBool());
    }

    // A long document's line map spans it; the blocks near the view have their own anchors, and
    // far ones get theirs once they come into view.
    void longDocumentsMapTheBlocksInView()
    {
        QString text;
        for (int i = 0; i < 6000; ++i)
            text += QStringLiteral("Paragraph %1.\n\n").arg(i);
        const qint64 lines = sourceLineCount(text);
        Harness h(renderMarkdownHTML(text), lines);
        QVERIFY(h.ready());
        const auto topOf = [&](int paragraph) {
            return h.js(QStringLiteral("document.querySelector('[data-line=\"%1\"]').getBoundingClientRect().top + scrollY")
                            .arg(2 * paragraph)).toDouble();
        };
        const MarkdownLineMap map = h.layout().map;
        QCOMPARE(map.yForLine(20), topOf(10));
        QCOMPARE(mapLines(map), double(lines));
        // Never back up the page, line by line.
        const QList<double> heights = lineHeights(map, lines);
        // Checked over every whole line, since anchors stand only on whole lines.
        QVERIFY(std::is_sorted(heights.begin(), heights.end()));
        h.js(QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight)"));
        QTRY_COMPARE_WITH_TIMEOUT(h.layout().map.yForLine(2 * 5995), topOf(5995), 20000);
    }

    // A long body's groups far from the view are held as text until needed: a search finds text
    // in them (across markup and entities too), and an edit inside one lands where it belongs;
    // alike whether the blocks come with the HTML, as the renderer hands them on, or are cut here.
    void heldGroupsAreSearchedAndPatched_data()
    {
        QTest::addColumn<bool>("handedOn");
        QTest::newRow("cut from the HTML") << false;
        QTest::newRow("handed on by the renderer") << true;
    }
    void heldGroupsAreSearchedAndPatched()
    {
        QFETCH(bool, handedOn);
        // 4000 paragraphs: paragraph 3990 holds the needle split by emphasis, with an ampersand
        // and quotes, and paragraph 3995 is the one the edit changes.
        const auto document = [](const QString& changed) {
            QString text;
            for (int i = 0; i < 4000; ++i)
                text += i == 3990 ? QStringLiteral("Paragraph with the *nee*dle & \"thread\".\n\n")
                                  : i == 3995 ? changed : QStringLiteral("Paragraph %1.\n\n").arg(i);
            return text;
        };
        const QString before = document(QStringLiteral("Paragraph 3995.\n\n"));
        // The edit turns paragraph 3995 into two lines, pushing each later paragraph down by one
        // line.
        const QString after = document(QStringLiteral("Paragraph 3995,\nnow *two* lines.\n\n"));
        const auto lines = [](const QString& text) { return sourceLineCount(text); };
        const MarkdownIncrementalRender first(before);
        const MarkdownIncrementalRender second = first.next(after);
        // The next render must report a change, since the handed-on body is patched with it.
        QVERIFY(second.change());
        Harness h(handedOn ? MarkdownPreviewView::Body(first.html(), first.blocks()) : MarkdownPreviewView::Body(first.html()),
                  lines(before));
        QVERIFY(h.ready());
        // Groups not yet built sit as .pending children of the content.
        const QString held = QStringLiteral("document.querySelectorAll('#content > .pending').length");
        QVERIFY(h.js(held).toInt() > 0);

        if (handedOn)
            h.preview->setContent({second.html(), second.blocks()}, lines(after), {}, h.access.opens(), second.change());
        else
            h.preview->setContent(second.html(), lines(after), {}, h.access.opens());
        h.lineCount = lines(after);
        QTRY_COMPARE_WITH_TIMEOUT(h.js(QStringLiteral("(document.querySelector('[data-line=\"7990\"]') || {}).textContent")).toString(),
                                  QStringLiteral("Paragraph 3995,\nnow two lines."), 20000);
        QVERIFY(h.ready());
        QVERIFY(h.js(held).toInt() > 0);
        // The next paragraph, 3996, would start at 7992, but the extra line moves it to 7993.
        QCOMPARE(h.js(QStringLiteral("document.querySelector('[data-line=\"7993\"]').textContent")).toString(),
                 QStringLiteral("Paragraph 3996."));

        // Upper case, an ampersand and a quote: the search must ignore case and see the text past
        // emphasis markup and entities.
        h.find.setQuery(QStringLiteral("NEEDLE & \"thread"));
        h.find.search(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.find.lastSearchMatched(), std::optional<bool>(true), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(h.editorLevels.size(), 1, 10000);
        QVERIFY2(h.sync.current->line >= 7980 && h.sync.current->line < 7981, qPrintable(QString::number(h.sync.current->line)));
        // Only the groups that may hold the text were built for the search.
        QVERIFY(h.js(held).toInt() > 0);

        // Built whole, the page holds exactly the converter's blocks.
        const QString blocks = h.js(QStringLiteral(
            "buildPendingGroups(); Array.from(document.querySelectorAll('#content > div > *')).map(function (e) {"
            " return e.outerHTML; }).join('')")).toString();
        // Newlines between blocks are dropped on both sides, so only the blocks' markup is
        // compared.
        QString expected = renderMarkdownHTML(after);
        expected.remove(u'\n');
        QCOMPARE(QString(blocks).remove(u'\n'), expected);
    }

    void loneSurrogatesStillPreview()
    {
        QString html = QStringLiteral("<p data-line=\"0\" data-end=\"1\">a");
        // 0xD800 before b and 0xDC00 before c: neither surrogate has its partner next to it.
        html += QChar(0xD800);
        html += QStringLiteral("b");
        html += QChar(0xDC00);
        html += QStringLiteral("c</p>");
        Harness h(html, 1);
        QVERIFY(h.ready());
        const QString text = h.js(QStringLiteral("document.getElementById('content').textContent")).toString();
        // Each lone surrogate shows as U+FFFD, the replacement character, and the text around it
        // survives.
        QCOMPARE(text, QStringLiteral("a\uFFFDb\uFFFDc"));
    }

    // Code spans with nothing between them that could break a line still wrap inside the page
    // (one unbreakable run of them took the page minutes to lay out); the page never scrolls
    // sideways for them, wherever they stand.
    void runsOfCodeSpansWrap_data()
    {
        QTest::addColumn<QString>("markdown");
        const auto times = [](const QString& piece, int count) { return piece.repeated(count); };
        // 3000 spans with nothing between them.
        QTest::newRow("adjacent spans") << times(QStringLiteral("`a`"), 3000);
        QTest::newRow("spans between letters") << times(QStringLiteral("`a`a"), 3000);
        QTest::newRow("in a list item") << QStringLiteral("- ") + times(QStringLiteral("`a`"), 3000);
        QTest::newRow("in a heading") << QStringLiteral("## ") + times(QStringLiteral("`a`"), 1000);
        QTest::newRow("in a quote") << QStringLiteral("> ") + times(QStringLiteral("`ab`"), 2000);
    }
    void runsOfCodeSpansWrap()
    {
        QFETCH(QString, markdown);
        QVERIFY(showWhole(m_codePage, renderMarkdownHTML(markdown), sourceLineCount(markdown)));
        const QVariantList widths = m_codePage->js(QStringLiteral(
            "[document.documentElement.scrollWidth, document.documentElement.clientWidth,"
            " document.querySelector('[data-line=\"0\"]').getBoundingClientRect().height]")).toList();
        QCOMPARE(widths.size(), 3);
        // The page's scroll width never exceeds its client width, so nothing scrolls sideways.
        QVERIFY2(widths[0].toDouble() <= widths[1].toDouble(), qPrintable(widths[0].toString() + " > " + widths[1].toString()));
        // The block is over 200 high, so the run broke over many lines.
        QVERIFY(widths[2].toDouble() > 200);
    }

    void policyStopsDocumentScripts_data()
    {
        QTest::addColumn<QString>("html");
        // Each row tries to set window.pwned in its own way, and the policy must stop every one.
        QTest::newRow("script element") << "<script>window.pwned = 'script';</script>";
        QTest::newRow("image error handler") << "<img src=\"data:,broken\" onerror=\"window.pwned = 'onerror'\">";
        QTest::newRow("svg load handler") << "<svg onload=\"window.pwned = 'svg'\"></svg>";
        QTest::newRow("frame") << "<iframe srcdoc=\"<script>parent.pwned = 'frame'</script>\"></iframe>";
        QTest::newRow("object") << "<object data=\"data:text/html,<script>parent.pwned = 'object'</script>\"></object>";
        QTest::newRow("javascript link") << "<a id=\"go\" href=\"javascript:window.pwned = 'link'\">go</a>";
        QTest::newRow("refresh") << "<meta http-equiv=\"refresh\" content=\"0; url=javascript:window.pwned = 'refresh'\">";
    }
    void policyStopsDocumentScripts()
    {
        QFETCH(QString, html);
        // The page is kept from the row before: nothing of that row's may count for this one.
        if (m_policyPage)
            m_policyPage->js(QStringLiteral("delete window.pwned; 0"));
        QVERIFY(showWhole(m_policyPage, QStringLiteral("<p data-line=\"0\" data-end=\"1\">shown</p>") + html, 1));
        Harness& h = *m_policyPage;
        // Clicks the javascript link if the row has one; the trailing 0 gives the evaluation a
        // plain answer.
        h.js(QStringLiteral("var a = document.getElementById('go'); if (a) a.click(); 0"));
        // A handler or a navigation the click started would have run by then.
        QVERIFY(waitForPageFrames(*h.preview, 4));
        QCOMPARE(h.js(QStringLiteral("typeof window.pwned")).toString(), QStringLiteral("undefined"));
        // The page's own script did run and the page is still ours.
        QCOMPARE(h.js(QStringLiteral("document.querySelector('p').textContent")).toString(), QStringLiteral("shown"));
        // No navigation happened: the page is still at the preview's address.
        QCOMPARE(h.preview->webView()->page()->url(), h.preview->pageAddress());
    }

    void policyAdmitsWhatThePageNeeds()
    {
        // Without the policy this would be set; with it, the same handler is blocked (above).
        Harness h(QStringLiteral("<p data-line=\"0\" data-end=\"1\">x</p><img id=\"d\" src=\"%1\">")
                      .arg(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes().toBase64())),
                  1);
        QVERIFY(h.ready());
        // The policy allows data: images, so the image loads with width 1.
        QTRY_COMPARE_WITH_TIMEOUT(h.js(QStringLiteral("document.getElementById('d').naturalWidth")).toInt(), 1, 10000);
        // updateBody exists only if the page's own script ran, admitted by its hash.
        QVERIFY(h.js(QStringLiteral("typeof updateBody")).toString() == QStringLiteral("function"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opened"); // what reaches the browser; empty: nothing
        // Only http and https links reach the browser, in a new window or not.
        QTest::newRow("https") << "https://example.com/page" << "" << "https://example.com/page";
        // QUrl lower-cases the scheme, so the browser gets http.
        QTest::newRow("http in capitals") << "HTTP://example.com/x" << "" << "http://example.com/x";
        QTest::newRow("new window") << "https://example.com/new" << "_blank" << "https://example.com/new";
        QTest::newRow("mailto") << "mailto:someone@example.com" << "" << "";
        QTest::newRow("fragment") << "#part" << "" << "";
        QTest::newRow("relative") << "other.md" << "" << "";
        QTest::newRow("file") << "file:///etc/hostname" << "" << "";
    }
    void links()
    {
        QFETCH(QString, href);
        QFETCH(QString, target);
        QFETCH(QString, opened);
        UrlCatcher catcher;
        // The catcher takes every scheme a row might open, so a link opened by mistake is seen
        // instead of reaching the real browser.
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        // A second link that always opens: once it has reached the browser, so has anything the
        // first one would have opened.
        const QString sentinel = QStringLiteral("https://example.com/sentinel");
        // Both links are 200 by 40 blocks, so a point 10 in from a top-left corner falls inside.
        QVERIFY(showWhole(m_linksPage,
                          QStringLiteral("<p data-line=\"0\" data-end=\"1\"><a id=\"l\" href=\"%1\"%2 style=\"display:inline-block;width:200px;height:40px\">link</a></p>"
                                         "<p><a id=\"s\" href=\"%3\" style=\"display:inline-block;width:200px;height:40px\">sentinel</a></p>")
                              .arg(href, target.isEmpty() ? QString() : QStringLiteral(" target=\"%1\"").arg(target), sentinel),
                          1));
        Harness& h = *m_linksPage;
        const QVariantList rect = h.js(QStringLiteral(
            "(function () { var r = document.getElementById('l').getBoundingClientRect(); return [r.left + 10, r.top + 10]; })()")).toList();
        QCOMPARE(rect.size(), 2);
        // The view's focus proxy is the widget that takes mouse input for the page.
        QWidget* render = h.preview->webView()->focusProxy();
        QVERIFY(render);
        // The page's viewport coordinates are used as the widget's own.
        const QPoint at(int(rect[0].toDouble()), int(rect[1].toDouble()));
        QTest::mouseClick(render, Qt::LeftButton, {}, at);
        // Where a link should open, the test waits for it before clicking the sentinel, so the
        // order of the two arrivals is fixed.
        if (!opened.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 10000);
        const QVariantList sentinelRect = h.js(QStringLiteral(
            "(function () { var r = document.getElementById('s').getBoundingClientRect(); return [r.left + 10, r.top + 10]; })()")).toList();
        QCOMPARE(sentinelRect.size(), 2);
        QTest::mouseClick(render, Qt::LeftButton, {},
                          QPoint(int(sentinelRect[0].toDouble()), int(sentinelRect[1].toDouble())));
        QTRY_VERIFY_WITH_TIMEOUT(catcher.urls.contains(QUrl(sentinel)), 20000);
        // With the sentinel removed, what is left is the first link's doing: one URL or none.
        catcher.urls.removeAll(QUrl(sentinel));
        QCOMPARE(catcher.urls.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(catcher.urls.first().toString(), opened);
        // The preview stays where it is.
        QCOMPARE(h.preview->webView()->page()->url(), h.preview->pageAddress());
        QCOMPARE(h.js(QStringLiteral("document.getElementById('l') !== null")).toBool(), true);
        // Gives the schemes back to the desktop's own handlers.
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // The page's own scripts find no channel to the program, and nothing they do opens the
    // browser: only a click the user makes does.
    void scriptsOpenNoLinks_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("move of the page") << "window.location.href = 'https://example.com/moved'";
        QTest::newRow("assigned address") << "window.location.assign('https://example.com/assigned')";
        QTest::newRow("click in script") << "document.getElementById('l').click()";
        QTest::newRow("dispatched click")
            << "document.getElementById('l').dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, view: window}))";
        QTest::newRow("link message to the bridge")
            << "document.dispatchEvent(new CustomEvent('quorrix-sync', {detail: {kind: 'link', url: 'https://example.com/posted'}}))";
    }
    void scriptsOpenNoLinks()
    {
        QFETCH(QString, script);
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        const QString sentinel = QStringLiteral("https://example.com/sentinel");
        QVERIFY(showWhole(m_linksPage,
                          QStringLiteral("<p data-line=\"0\" data-end=\"1\"><a id=\"l\" href=\"https://example.com/clicked\">link</a></p>"
                                         "<p><a id=\"s\" href=\"%1\" style=\"display:inline-block;width:200px;height:40px\">sentinel</a></p>")
                              .arg(sentinel),
                          1));
        Harness& h = *m_linksPage;
        // Neither the Qt web channel object nor its script is visible to the page.
        QCOMPARE(h.js(QStringLiteral("typeof qt + ' ' + typeof QWebChannel")).toString(), QStringLiteral("undefined undefined"));
        // The trailing 0 gives the evaluation a value to return, whatever the script yields.
        h.js(script + QStringLiteral("; 0"));
        // Once the user's click has reached the browser, so has anything the script set off.
        const QVariantList rect = h.js(QStringLiteral(
            "(function () { var r = document.getElementById('s').getBoundingClientRect(); return [r.left + 10, r.top + 10]; })()")).toList();
        QCOMPARE(rect.size(), 2);
        QTest::mouseClick(h.preview->webView()->focusProxy(), Qt::LeftButton, {},
                          QPoint(int(rect[0].toDouble()), int(rect[1].toDouble())));
        QTRY_VERIFY_WITH_TIMEOUT(catcher.urls.contains(QUrl(sentinel)), 20000);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Only the sentinel arrived, so none of the scripts opened anything.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(sentinel)});
        QCOMPARE(h.preview->webView()->page()->url(), h.preview->pageAddress());
    }

    void contextMenuCannotReload()
    {
        Harness h(QStringLiteral("<p data-line=\"0\" data-end=\"1\">menu</p>"), 1);
        QVERIFY(h.ready());
        QMenu menu;
        QWebEnginePage* page = h.preview->webView()->page();
        menu.addSeparator();
        menu.addAction(page->action(QWebEnginePage::Back));
        menu.addAction(page->action(QWebEnginePage::Reload));
        menu.addSeparator();
        menu.addAction(page->action(QWebEnginePage::ViewSource));
        menu.addAction(page->action(QWebEnginePage::Copy));
        menu.addSeparator();
        // Filtering removes Reload and View Source, then the separators left at the ends or beside
        // each other: seven entries become Back, one separator and Copy.
        h.preview->webView()->filterContextMenu(&menu);
        const QList<QAction*> kept = menu.actions();
        QCOMPARE(kept.size(), 3);
        QCOMPARE(kept[0], page->action(QWebEnginePage::Back));
        QVERIFY(kept[1]->isSeparator());
        QCOMPARE(kept[2], page->action(QWebEnginePage::Copy));
    }

    void findInThePage()
    {
        QString html = QStringLiteral("<p data-line=\"0\" data-end=\"1\">alpha at the top</p>\n");
        html += longDocument(60);
        html += QStringLiteral("<p data-line=\"200\" data-end=\"201\">alpha at the end</p>");
        Harness h(html, 202);
        MarkdownFindBar bar(&h.find);
        QVERIFY(h.ready());
        QSignalSpy status(&h.find, &FindController::lastSearchMatchedChanged);

        // An upper-case query against lower-case text.
        h.find.setQuery(QStringLiteral("ALPHA"));
        h.find.search(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.find.lastSearchMatched(), std::optional<bool>(true), 10000);
        // A match makes the preview lead in find mode, with the editor moved once.
        QCOMPARE(h.sync.mode, ScrollSyncController::Mode::previewFind);
        QCOMPARE(h.sync.leader, ScrollSyncController::Pane::preview);
        QVERIFY(h.sync.current);
        QVERIFY2(h.sync.current->line < 1, qPrintable(QString::number(h.sync.current->line)));
        QCOMPARE(h.editorLevels.size(), 1);

        // Next wraps on to the match at the end of the page, which scrolls there.
        h.find.search(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.editorLevels.size(), 2, 10000);
        QVERIFY2(h.sync.current->line >= 200 && h.sync.current->line < 201, qPrintable(QString::number(h.sync.current->line)));
        QTRY_VERIFY_WITH_TIMEOUT(h.js(QStringLiteral("window.scrollY")).toDouble() > 100, 5000);
        const double windowY = h.sync.current->windowY;
        // The match's height is in window coordinates and lies within the preview, from 40 down to
        // 600.
        QVERIFY(windowY >= Harness::stripHeight && windowY <= 600);

        // Previous comes back to the first.
        h.find.search(false);
        QTRY_COMPARE_WITH_TIMEOUT(h.editorLevels.size(), 3, 10000);
        QVERIFY(h.sync.current->line < 1);

        // Nothing matches: "Not found", and the page's hold is let go.
        h.find.setQuery(QStringLiteral("zzzz"));
        // Keeps the bar's field in step with the query set on the controller.
        bar.field()->setText(h.find.query());
        h.find.search(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.find.lastSearchMatched(), std::optional<bool>(false), 10000);
        QCOMPARE(viewPart<QLabel>(&bar, "status")->text(), QStringLiteral("Not found"));
        // A search with no match moves nothing: there are still three editor levels.
        QCOMPARE(h.editorLevels.size(), 3);

        h.find.done();
        // Done releases the page's selection, and the status goes blank.
        QTRY_COMPARE_WITH_TIMEOUT(h.js(QStringLiteral("window.getSelection().rangeCount")).toInt(), 0, 5000);
        QCOMPARE(viewPart<QLabel>(&bar, "status")->text(), QString());
    }

    void findTypingExtendsTheMatch()
    {
        // abc in the first paragraph; ab and abd after it.
        Harness h(QStringLiteral("<p data-line=\"0\" data-end=\"1\">abc</p><p data-line=\"2\" data-end=\"3\">ab abd</p>"), 4);
        QVERIFY(h.ready());
        h.find.setQuery(QStringLiteral("a"));
        h.find.search(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.find.lastSearchMatched(), std::optional<bool>(true), 10000);
        h.find.setQuery(QStringLiteral("abc"));
        h.find.search(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.editorLevels.size(), 2, 10000);
        // Still the first paragraph, not a later match.
        QVERIFY(h.sync.current->line < 1);
        // The selection grew from a to abc in place.
        QCOMPARE(h.js(QStringLiteral("window.getSelection().toString()")).toString(), QStringLiteral("abc"));
    }

    void editorLeadsThePage()
    {
        Harness h(longDocument(80), 160);
        QVERIFY(h.ready());
        // The scroll messages so far, so the next one can be told apart.
        const qsizetype scrolls = h.page->scrolls.size();
        const double lineTop = h.layout().map.yForLine(40);
        // Line 40 wanted 100 points below the window's top, that is 60 below the web view's.
        h.sync.current = ScrollSyncController::Level{40, 100};
        h.sync.applyToPreview(*h.sync.current, false);
        QTRY_VERIFY_WITH_TIMEOUT(h.page->scrolls.size() > scrolls, 10000);
        QCOMPARE(h.page->scrolls.last().user, false); // the page's own scroll
        // The page snaps its offset to whole pixels.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(h.js(QStringLiteral("window.scrollY")).toDouble() - (lineTop - 60)) <= 1, 5000);
        // The page's own scroll is not sent back to the editor.
        QVERIFY(h.editorLevels.isEmpty());

        // The user scrolls the page: the editor follows.
        h.sync.mode = ScrollSyncController::Mode::scrolling;
        // The page takes the scroll after its own as the user's only once it has released its own.
        QVERIFY(waitForPageFrames(*h.preview));
        // 900 differs from where the editor put the page, so this move counts as the user's.
        h.js(QStringLiteral("window.scrollTo(0, 900); 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.editorLevels.isEmpty(), 10000);
        QCOMPARE(h.sync.leader, ScrollSyncController::Pane::preview);
    }

    // Blocks that move (a new body, an image loading, a resize) leave the shared line where the
    // editor put it: each layout applies the level again.
    void layoutsKeepTheSharedLineInPlace()
    {
        Harness h(longDocument(80), 160);
        QVERIFY(h.ready());
        const auto lineTop = [&h] {
            return h.js(QStringLiteral("document.querySelector('[data-line=\"40\"]').getBoundingClientRect().top + scrollY")).toDouble();
        };
        const auto pageY = [&h] { return h.js(QStringLiteral("window.scrollY")).toDouble(); };
        // Line 40, 60 points below the web view's top.
        h.sync.current = ScrollSyncController::Level{40, Harness::stripHeight + 60};
        h.sync.applyToPreview(*h.sync.current, false);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(pageY() - (lineTop() - 60)) <= 1, 10000);
        const double topBefore = lineTop();
        // The first block, far above the view, grows by many lines.
        QString html = longDocument(80);
        html.replace(QStringLiteral("Block 0 filler text."), QStringLiteral("Block 0 ") + QStringLiteral("filler text. ").repeated(600));
        h.preview->setContent(html, 160, {}, h.access.opens());
        QTRY_VERIFY_WITH_TIMEOUT(lineTop() > topBefore + 100, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(pageY() - (lineTop() - 60)) <= 1, 10000);
        // Applying the level again moves the page only; the editor is told nothing.
        QVERIFY(h.editorLevels.isEmpty());
    }

    void scrollBeforeLayoutMovesNothing()
    {
        Harness h(QString(), 1);
        QVERIFY(h.ready());
        // No rows: a map from the count and height only, one straight line down the page.
        const MarkdownPreviewMessage::Layout empty = h.layout();
        QCOMPARE(mapLines(empty.map), 1.0);
        // With no anchors the map is linear: half a line of the one-line map is half the
        // document's height.
        QCOMPARE(empty.map.yForLine(0.5), empty.documentHeight / 2);
        h.preview->setContent(longDocument(80), 160, {}, h.access.opens());
        QVERIFY(h.waitForLayout());
        h.js(QStringLiteral("window.scrollTo(0, 500); 0"));
        // The program takes the page's offset and, the user's scroll, leads the editor with it.
        QTRY_VERIFY_WITH_TIMEOUT(!h.page->scrolls.isEmpty() && h.page->scrolls.last().y == 500.0, 10000);
        QVERIFY(h.page->scrolls.last().user);
        QTRY_VERIFY_WITH_TIMEOUT(!h.editorLevels.isEmpty(), 10000);
        // The editor's line is the map's answer for the page's offset 500.
        QCOMPARE(h.editorLevels.last().line, h.layout().map.lineForY(500));
    }

    void localImages()
    {
        QTemporaryDir tree;
        // Canonical, so the paths compared below match the access's answers even when the
        // temporary folder lies behind a symbolic link.
        const QString root = QFileInfo(tree.path()).canonicalFilePath();
        writeFile(root + "/docs/a.png", pngBytes());
        writeFile(root + "/outside/b.png", pngBytes());
        // A symbolic link inside the document's folder that points out of it.
        QVERIFY(QFile::link(root + "/outside/b.png", root + "/docs/link.png"));
        const QUrl docs = QUrl::fromLocalFile(root + "/docs");
        Harness h(QStringLiteral("<p data-line=\"0\" data-end=\"1\">"
                                 "<img id=\"a\" src=\"a.png\"><img id=\"b\" src=\"../outside/b.png\">"
                                 "<img id=\"c\" src=\"link.png\"><img id=\"m\" src=\"missing.png\"></p>"),
                  1, docs);
        QVERIFY(h.ready());
        auto width = [&h](const char* id) {
            return h.js(QStringLiteral("document.getElementById('%1').naturalWidth").arg(QLatin1String(id))).toInt();
        };
        auto settled = [&h] {
            return h.js(QStringLiteral("Array.from(document.images).every(function (i) { return i.complete; })")).toBool();
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        QCOMPARE(width("a"), 1);
        QCOMPARE(width("b"), 0); // `..` out of the document's folder
        QCOMPARE(width("c"), 0); // a link out of it
        QCOMPARE(width("m"), 0);
        // The refused images make the access ask, and the folder it suggests is the shared root of
        // docs and outside.
        QTRY_VERIFY_WITH_TIMEOUT(h.access.needsAccess(), 5000);
        QCOMPARE(QDir::cleanPath(h.access.suggestedFolder().toLocalFile()), root);

        if (!qEnvironmentVariableIsEmpty("QUORRIX_SCREENSHOT_DIR"))
            h.window.grab().save(qEnvironmentVariable("QUORRIX_SCREENSHOT_DIR") + "/preview-refused.png");

        // Granting the outer folder loads both refused images; the missing one stays empty, and no
        // access is needed any more.
        h.access.grant(QUrl::fromLocalFile(root + "/outside"));
        QTRY_COMPARE_WITH_TIMEOUT(width("b"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(width("c"), 1, 10000);
        QCOMPARE(width("m"), 0);
        QVERIFY(!h.access.needsAccess());
    }

    void otherFolderReloadsThePage()
    {
        QTemporaryDir tree;
        const QString root = QFileInfo(tree.path()).canonicalFilePath();
        writeFile(root + "/one/pic.png", pngBytes());
        writeFile(root + "/two/pic.png", pngBytes());
        const QString html = QStringLiteral("<p data-line=\"0\" data-end=\"1\"><img id=\"p\" src=\"pic.png\"></p>");
        Harness h(QString(), 1);
        QVERIFY(h.ready());
        // With no folder the page lives at the scheme's document address.
        QCOMPARE(h.preview->pageAddress(), QUrl(QStringLiteral("quorrix-doc://document/")));
        // A fresh spy, since the harness's own already holds the first load.
        QSignalSpy loads(pageOf(*h.preview), &QWebEnginePage::loadFinished);
        h.access.setDocumentFolder(QUrl::fromLocalFile(root + "/two"));
        h.preview->setContent(html, 1, QUrl::fromLocalFile(root + "/two"), h.access.opens());
        // A new folder means a new page address, so the page loads again.
        QVERIFY(loads.wait(20000));
        QCOMPARE(h.preview->pageAddress().path(), root + "/two/");
        QTRY_COMPARE_WITH_TIMEOUT(h.js(QStringLiteral("document.getElementById('p').naturalWidth")).toInt(), 1, 10000);
        // The image resolves against the folder's base URL.
        QCOMPARE(h.js(QStringLiteral("document.getElementById('p').src")).toString(),
                 MarkdownLocalImages::baseURL(QUrl::fromLocalFile(root + "/two")).resolved(QUrl("pic.png")).toString());
    }

    void screenshot()
    {
        if (qEnvironmentVariableIsEmpty("QUORRIX_SCREENSHOT_DIR"))
            QSKIP("set QUORRIX_SCREENSHOT_DIR to write screenshots");
        QTemporaryDir tree;
        const QString root = QFileInfo(tree.path()).canonicalFilePath();
        QImage image(240, 120, QImage::Format_RGB32);
        image.fill(QColor(0x4a, 0xa3, 0xff));
        // The first save fails while docs does not exist; the folder is then made and the save
        // tried again.
        QVERIFY(image.save(root + "/docs/chart.png") || (QDir().mkpath(root + "/docs") && image.save(root + "/docs/chart.png")));
        Harness h(QStringLiteral("<h1 data-line=\"0\" data-end=\"1\">Preview</h1>"
                                 "<p data-line=\"2\" data-end=\"3\">A local image, a <a href=\"https://example.com\">link</a> and <code>code</code>:</p>"
                                 "<p data-line=\"4\" data-end=\"5\"><img src=\"chart.png\" alt=\"chart\"></p>"
                                 "<blockquote data-line=\"6\" data-end=\"7\"><p data-line=\"6\" data-end=\"7\">A quote.</p></blockquote>"
                                 "<pre data-line=\"8\" data-end=\"11\"><code>let x = 1;\nlet y = 2;</code></pre>"
                                 "<table><thead><tr data-line=\"12\" data-end=\"13\"><th>A</th><th>B</th></tr></thead>"
                                 "<tbody><tr data-line=\"14\" data-end=\"15\"><td>1</td><td>2</td></tr>"
                                 "<tr data-line=\"15\" data-end=\"16\"><td>3</td><td>4</td></tr></tbody></table>"),
                  16, QUrl::fromLocalFile(root + "/docs"));
        QVERIFY(h.ready());
        QTRY_VERIFY_WITH_TIMEOUT(h.js(QStringLiteral("document.images[0].naturalWidth")).toInt() == 240, 10000);
        // A few frames pass so that the grab shows the painted page.
        QVERIFY(waitForPageFrames(*h.preview, 4));
        QVERIFY(h.window.grab().save(qEnvironmentVariable("QUORRIX_SCREENSHOT_DIR") + "/preview-local-image.png"));
    }
};

// The document scheme is registered in the main's setup, since Qt needs custom URL schemes
// registered before the web engine starts.
QUORRIX_TEST_MAIN_WITH_SETUP(MarkdownPreviewTest, MarkdownSchemeHandler::registerScheme())
#include "MarkdownPreviewTest.moc"
