/*
 * Drives a real Mermaid tool view, with its web preview, through Qt Test: typing, templates,
 * syntax and size errors, themes, export and copy, dropped files and screenshots. A Fixture pairs
 * a view model with its view, records every outcome the preview reports, and offers waits that
 * poll the model until a render lands. Several tests share one Fixture through shared(), which
 * resets width, theme and source before handing it out; the others build their own. Waits share
 * one two-minute deadline, and cleanupTestCase drops the shared view.
 */
#include "support/BadgeText.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include "kit/ui/CodeTextView.h"
#include "kit/ui/Metric.h"
#include "kit/ui/PaneHeader.h"
#include "kit/ui/ToolPane.h"
#include "tools/mermaid/MermaidTemplates.h"
#include "tools/mermaid/MermaidToolViewModel.h"
#include "kit/web/FileDropWebView.h"
#include "tools/mermaid/ui/MermaidEditor.h"
#include "tools/mermaid/ui/MermaidPreviewView.h"
#include "tools/mermaid/ui/MermaidTool.h"
#include "tools/mermaid/ui/MermaidToolView.h"
#include "kit/ui/ToolViewMakers.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>
#include <QtTest>

using MermaidExport::Format;
using MermaidPageProtocol::Outcome;

namespace {

// Deadlines are generous: a loaded machine is slow, never wrong.
constexpr int generous = 120000;

// One model and the view built on its address, with helpers that find the view's named parts and
// wait for the preview.
struct Fixture {
    // Declared before view, so members are destroyed in reverse and the model outlives the view
    // that points to it.
    MermaidToolViewModel model;
    std::unique_ptr<MermaidToolView> view;
    // What the preview has reported, in order.
    QList<Outcome> outcomes;

    Fixture()
    {
        view = std::make_unique<MermaidToolView>(&model);
        // Connected before the view is shown, so the outcome of the very first render is recorded
        // too.
        QObject::connect(viewPart<MermaidPreviewView>(view.get(), "preview"), &MermaidPreviewView::outcome,
                         [this](const Outcome& o) { outcomes << o; });
        view->resize(1100, 700);
        view->show();
    }

    MermaidEditor* editor() const { return viewPart<MermaidEditor>(view.get(), "editor"); }
    ToolPane* sourcePane() const { return viewPart<ToolPane>(view.get(), "sourcePane"); }
    ToolPane* diagramPane() const { return viewPart<ToolPane>(view.get(), "diagramPane"); }
    QWidget* banner() const { return viewPart<QWidget>(view.get(), "banner"); }
    QWebEnginePage* page() const { return viewPart<FileDropWebView>(view.get(), "webView")->page(); }

    // Whether a render is reported among the outcomes from `from` on.
    bool renderedSince(qsizetype from) const
    {
        // Scans from index `from`; passing outcomes.size() gives false until a new outcome
        // arrives.
        for (qsizetype i = from; i < outcomes.size(); ++i) {
            if (std::holds_alternative<MermaidPageProtocol::Rendered>(outcomes[i]))
                return true;
        }
        return false;
    }

    // Sets `source` and waits for the preview's answer to its render: once the model publishes
    // it, the preview reports no answer to a render asked for before.
    bool drawSource(const QString& source)
    {
        // -1 means the model has not yet published this text, and while it is -1 the wait cannot
        // succeed.
        qsizetype asked = -1;
        const auto connection = QObject::connect(&model, &MermaidToolViewModel::renderSourceChanged, [&] {
            // Only the publication of this exact text counts; a renderSourceChanged for any other
            // text leaves asked unchanged.
            if (model.renderSource() == source)
                asked = outcomes.size();
        });
        // If no renderSourceChanged ever carries this text, asked stays -1 and the wait returns
        // false at the deadline.
        model.setSource(source);
        const bool drawn = QTest::qWaitFor(
            [&] {
                // A diagnostic or an empty drawing also keeps this false, so a source that fails
                // to draw returns false rather than true.
                return asked >= 0 && renderedSince(asked) && model.engineReady() && !model.diagnostic()
                    && model.renderedBytes() > 0;
            },
            generous);
        // The handler captures asked by reference; disconnecting before return keeps later signals
        // from writing to this finished frame.
        QObject::disconnect(connection);
        return drawn;
    }

    // With the default -1 any drawn diagram passes; given an earlier byte count it needs a
    // different size, so a new render of exactly the same size is not noticed.
    bool waitForRender(qint64 previousBytes = -1)
    {
        return QTest::qWaitFor(
            [&] {
                return model.engineReady() && model.renderedBytes() > 0 && model.renderedBytes() != previousBytes
                    && !model.diagnostic();
            },
            generous);
    }

    // A frame drawn since what the page last answered.
    bool waitForFrame()
    {
        // Stays empty until the page has run the script and called back with its result.
        std::optional<QVariant> framed;
        // The script's last expression, 1, is its result value, which the callback stores.
        page()->runJavaScript(
            QStringLiteral("new Promise(function (done) { requestAnimationFrame(function () { done(1); }); }); 1"),
            [&framed](const QVariant& v) { framed = v; });
        return QTest::qWaitFor([&] { return framed.has_value(); }, generous);
    }
};

// One tool view serves the tests that need only a view that draws, each starting from a good
// diagram in the standard theme: a view costs a page and the library's start-up.
std::unique_ptr<Fixture> sharedFixture;

// Hands out the shared fixture, building it on first use and waiting for its first render; the
// wait results are ignored because each test checks renderedBytes itself.
Fixture& shared()
{
    if (!sharedFixture) {
        sharedFixture = std::make_unique<Fixture>();
        (void)sharedFixture->waitForRender();
    }
    Fixture& f = *sharedFixture;
    // A counter makes every reset source new: the first call draws "Start1 --> Done", the second
    // "Start2 --> Done", so the model always publishes a fresh text and drawSource has a fresh
    // render to wait for.
    static int resets = 0;
    // Undoes any width and theme a previous test left behind.
    f.view->resize(1100, 700);
    f.model.setTheme(MermaidTheme::standard);
    (void)f.drawSource(QStringLiteral("flowchart TD\n  Start%1 --> Done\n").arg(++resets));
    return f;
}

// Joins, with '|', the accessible names of the pane's Metric children that are visible within it,
// for example "flowchart|6 lines"; order is that of findChildren.
QString visibleMetricTexts(ToolPane* pane)
{
    QStringList texts;
    for (Metric* metric : pane->findChildren<Metric*>()) {
        if (metric->isVisibleTo(pane))
            texts << metric->accessibleName();
    }
    return texts.join(QLatin1Char('|'));
}

// The banner's message: the diagnostic's first three lines at most, each whole, none sliced by
// the label's height, the first as the message has it.
void checkBannerMessage(const Fixture& f, const QString& message)
{
    // The banner's word-wrapped label; if there are several, the last one found is used.
    QLabel* label = nullptr;
    for (QLabel* candidate : f.banner()->findChildren<QLabel*>()) {
        if (candidate->wordWrap())
            label = candidate;
    }
    QVERIFY(label);
    const QString shown = label->text();
    const QStringList lines = shown.split(u'\n');
    QVERIFY2(lines.size() <= 3, qPrintable(shown));
    // The shown first line must begin the message; a trailing ellipsis (U+2026) is cut off first,
    // so a shortened first line still matches.
    QVERIFY2(message.startsWith(lines.first().chopped(lines.first().endsWith(QChar(0x2026)) ? 1 : 0)),
             qPrintable(shown));
    // A message of at most three lines whose full width fits the label must be shown exactly as
    // is.
    if (message.count(u'\n') < 3 && label->fontMetrics().horizontalAdvance(message) < label->width())
        QCOMPARE(shown, message);
    // Once the banner is laid out.
    const auto needed = [label, shown] {
        // Height the shown text needs when wrapped at the label's width, 10000 serving as an
        // unbounded height.
        return label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, shown).height();
    };
    // Retried until the label has grown tall enough for every line it shows.
    QTRY_VERIFY2(needed() <= label->height(), qPrintable(QStringLiteral("%1 > %2").arg(needed()).arg(label->height())));
}

} // namespace

class MermaidToolViewTest : public QObject {
    Q_OBJECT
private slots:
    // Rows give the text the model sets after typing: the empty text and a one-line pie source.
    void modelFollowsTheEditor_data()
    {
        QTest::addColumn<QString>("setAfter");
        QTest::newRow("empty") << QString();
        QTest::newRow("other") << QStringLiteral("pie\n");
    }
    void modelFollowsTheEditor()
    {
        QFETCH(QString, setAfter);
        Fixture& f = shared();
        CodeTextView* editor = f.editor()->textView();
        editor->setFocus();
        // Caret to the end so the typed text is appended.
        editor->setSelection(editor->length(), editor->length());
        QTest::keyClicks(editor, "  X --> Y");
        // Backspace removes the typed Y, leaving the source ending in "X --> ".
        QTest::keyClick(editor, Qt::Key_Backspace);
        // Source and its metrics follow the editor at once; renderSource catches up only later,
        // hence the timed comparison.
        QCOMPARE(f.model.source(), editor->text());
        QCOMPARE(f.model.sourceMetrics(), MermaidSourceMetrics(editor->text()));
        QTRY_COMPARE_WITH_TIMEOUT(f.model.renderSource(), editor->text(), generous);
        // A text set after typing is shown and stays, the empty one and the one shown too.
        f.model.setSource(setAfter);
        // The model's text reaches the editor synchronously.
        QCOMPARE(editor->text(), setAfter);
        QCOMPARE(f.model.source(), setAfter);
        QTRY_COMPARE_WITH_TIMEOUT(f.model.renderSource(), setAfter, generous);
        // Checked again after the render, so no later echo from the editor has overwritten the set
        // text.
        QCOMPARE(editor->text(), setAfter);
        QTest::keyClicks(editor, "x");
        QCOMPARE(f.model.source(), editor->text());
        // The editor's snapshot agrees with its text after the next keystroke.
        QCOMPARE(f.editor()->textView()->snapshot().text(), editor->text());
    }

    // Destroys the shared view and model while the application still runs.
    void cleanupTestCase() { sharedFixture.reset(); }

    void tool()
    {
        MermaidTool tool;
        QCOMPARE(tool.id(), QStringLiteral("mermaid"));
        QCOMPARE(tool.name(), QStringLiteral("Mermaid"));
        QCOMPARE(tool.symbol(), QStringLiteral("flowchart"));
        QCOMPARE(tool.category(), ToolCategory::text);
        QCOMPARE(tool.acceptedExtensions(), (QSet<QString>{"mmd", "mermaid"}));
        QSettings settings;
        QObject host;
        // The model is parented to host, which deletes it when the test ends.
        QObject* model = tool.makeViewModel(settings, &host);
        QVERIFY(qobject_cast<MermaidToolViewModel*>(model));
        // The program adds this maker when it loads the web views' library.
        ToolViewMakers::add(tool.id(), [](QObject* viewModel) -> ToolView* {
            return new MermaidToolView(qobject_cast<MermaidToolViewModel*>(viewModel));
        });
        // makeView goes through the maker just registered; the unique_ptr owns the view it
        // returns.
        std::unique_ptr<ToolView> view(tool.makeView(model));
        QVERIFY(qobject_cast<MermaidToolView*>(view.get()));
        // A model with no file open titles itself Untitled.
        QCOMPARE(view->title(), QStringLiteral("Untitled"));
        QCOMPARE(view->subtitle(), QStringLiteral("Mermaid"));
    }

    void firstRenderAndFooters()
    {
        // A fresh fixture, since the state before the first render is what is checked.
        Fixture f;
        // Until the first render the diagram pane's badge reads LOADING.
        QCOMPARE(badgeText(f.diagramPane()), QStringLiteral("LOADING"));
        QVERIFY(f.waitForRender());
        QCOMPARE(badgeText(f.sourcePane()), QStringLiteral("VALID"));
        QVERIFY(!hasBadge(f.diagramPane()));
        // The source footer names the diagram type and line count of the starting source; the
        // diagram footer starts with the zoom, 100%, and ends with the output kind.
        QCOMPARE(visibleMetricTexts(f.sourcePane()), QStringLiteral("flowchart|6 lines"));
        QVERIFY(visibleMetricTexts(f.diagramPane()).startsWith(QStringLiteral("100%|")));
        QVERIFY(visibleMetricTexts(f.diagramPane()).endsWith(QStringLiteral(" svg")));
        QVERIFY(!f.banner()->isVisible());
    }

    void templateIsOneUndoableEdit()
    {
        Fixture f;
        QVERIFY(f.waitForRender());
        const QString before = f.model.source();
        const qint64 bytes = f.model.renderedBytes();
        // Template 1 is a sequence diagram; the editor receives its source plus one newline.
        f.view->applyTemplate(1);
        const QString expected = MermaidTemplates::all()[1].source + QLatin1Char('\n');
        QCOMPARE(f.editor()->textView()->text(), expected);
        QCOMPARE(f.model.source(), expected);
        QCOMPARE(visibleMetricTexts(f.sourcePane()), QStringLiteral("sequenceDiagram|12 lines"));
        // Passing the old byte count makes the wait need a drawing of another size.
        QVERIFY(f.waitForRender(bytes));
        // One undo restores the earlier source, so the template went in as a single edit.
        f.editor()->textView()->undo();
        QCOMPARE(f.model.source(), before);
    }

    void syntaxErrorKeepsTheLastDiagram_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("heading");
        // The unclosed bracket sits on the fourth line, counting the init directive, and the
        // heading names that line.
        QTest::newRow("a line") << QStringLiteral("%%{init: {}}%%\nflowchart TD\n  A --> B\n  B --> C[oops\n")
                                << QStringLiteral("Line 4");
        // A message that names no line gets the generic heading.
        QTest::newRow("no line") << QStringLiteral("error\n") << MermaidToolView::notDrawnHeading;
    }

    void syntaxErrorKeepsTheLastDiagram()
    {
        QFETCH(QString, source);
        QFETCH(QString, heading);
        Fixture& f = shared();
        // shared() has left a drawn diagram that the error must keep.
        QVERIFY(f.model.renderedBytes() > 0);
        const qint64 bytes = f.model.renderedBytes();
        f.model.setSource(source);
        QTRY_VERIFY_WITH_TIMEOUT(f.model.diagnostic().has_value(), generous);
        // An unchanged byte count shows the previous drawing is still on show.
        QCOMPARE(f.model.renderedBytes(), bytes);
        QCOMPARE(badgeText(f.sourcePane()), QStringLiteral("INVALID"));
        QCOMPARE(badgeText(f.diagramPane()), QStringLiteral("STALE"));
        QVERIFY(f.banner()->isVisible());
        QStringList texts;
        for (QLabel* label : f.banner()->findChildren<QLabel*>())
            texts << label->text();
        // The failure message lists every banner label's text.
        QVERIFY2(texts.contains(heading), qPrintable(texts.join(u'|')));
        checkBannerMessage(f, f.model.diagnostic()->message);
        // A good source clears the diagnostic and hides the banner, leaving the shared view ready
        // for the next test.
        f.model.setSource(QStringLiteral("flowchart TD\n  A --> B\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.diagnostic().has_value(), generous);
        QVERIFY(!f.banner()->isVisible());
    }

    void bannerShowsWholeLines_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("width");
        // The same error at two widths; at 760 the banner wraps more.
        QTest::newRow("parse error of four lines") << QStringLiteral("flowchart TD\n  Done --> -->> (((\n") << 1100;
        QTest::newRow("parse error in a narrow window") << QStringLiteral("flowchart TD\n  Done --> -->> (((\n") << 760;
        QTest::newRow("unknown diagram type") << QStringLiteral("notADiagram\n  A --> B\n") << 1100;
        // The message quotes the source: 150 KB on one line.
        QTest::newRow("unknown diagram type, long source")
            << QStringLiteral("notADiagram\n") + QStringLiteral("word ").repeated(30000) << 1100;
    }

    void bannerShowsWholeLines()
    {
        QFETCH(QString, source);
        QFETCH(int, width);
        Fixture& f = shared();
        QVERIFY(f.model.renderedBytes() > 0);
        // Width set before the source, so the banner is laid out at it; shared() restores 1100 for
        // the next test.
        f.view->resize(width, 700);
        f.model.setSource(source);
        QTRY_VERIFY_WITH_TIMEOUT(f.model.diagnostic().has_value(), generous);
        // The banner may appear after the diagnostic, so it is polled separately.
        QTRY_VERIFY(f.banner()->isVisible());
        checkBannerMessage(f, f.model.diagnostic()->message);
    }

    void oversizedSourceIsAnError_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("message");
        // Grows by numbered edges until it holds at least 5 * 1024 * 1024 QChars; each line's
        // number is the length so far, so node names never repeat.
        QString big = QStringLiteral("flowchart TD\n");
        while (big.size() < 5 * 1024 * 1024)
            big += QStringLiteral("  A%1[Some label] --> B%1[Another label]\n").arg(big.size());
        QTest::newRow("5 MB source") << big << QStringLiteral("too long to draw");
        // Ten thousand lone nodes: small as text but slow to draw, so the expected message is the
        // too-slow sentence.
        QString nodes = QStringLiteral("flowchart TD\n");
        for (int i = 0; i < 10000; ++i)
            nodes += QStringLiteral("  N%1\n").arg(i);
        QTest::newRow("10,000 nodes") << nodes << MermaidPreviewView::tooSlowSentence;
    }

    // A source the library will not draw, or cannot draw in time, is an error in the banner and
    // both badges, the last diagram on show, and the next edit draws.
    void oversizedSourceIsAnError()
    {
        QFETCH(QString, source);
        QFETCH(QString, message);
        Fixture& f = shared();
        QVERIFY(f.model.renderedBytes() > 0);
        const qint64 bytes = f.model.renderedBytes();
        f.model.setSource(source);
        QTRY_VERIFY_WITH_TIMEOUT(f.model.diagnostic().has_value(), generous);
        // The diagnostic must contain the row's expected phrase; the failure message prints it.
        QVERIFY2(f.model.diagnostic()->message.contains(message), qPrintable(f.model.diagnostic()->message));
        QTRY_VERIFY_WITH_TIMEOUT(f.banner()->isVisible(), generous);
        QCOMPARE(badgeText(f.sourcePane()), QStringLiteral("INVALID"));
        // The diagram badge can turn STALE later than the diagnostic appears, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(badgeText(f.diagramPane()), QStringLiteral("STALE"), generous);
        QCOMPARE(f.model.renderedBytes(), bytes);
        f.model.setSource(QStringLiteral("flowchart LR\n  Next --> Edit\n"));
        // The next edit draws again, at a different size.
        QVERIFY(f.waitForRender(bytes));
        QVERIFY(!f.banner()->isVisible());
        QCOMPARE(badgeText(f.sourcePane()), QStringLiteral("VALID"));
    }

    void themeChoiceRendersAgain()
    {
        Fixture& f = shared();
        QVERIFY(f.model.renderedBytes() > 0);
        // The standard theme reaches the page as "default"; the page theme changes within setTheme
        // itself.
        QCOMPARE(f.view->pageTheme(), QStringLiteral("default"));
        const qsizetype before = f.outcomes.size();
        f.model.setTheme(MermaidTheme::dark);
        QCOMPARE(f.view->pageTheme(), QStringLiteral("dark"));
        // Only renders reported after `before` count towards the theme change.
        QTRY_VERIFY_WITH_TIMEOUT(f.renderedSince(before), generous);
        QVERIFY(!f.model.diagnostic());
        // Drawn once: an edit drawn after it finds no other render reported in between.
        QVERIFY(f.drawSource(QStringLiteral("flowchart LR\n  Dark --> Theme\n")));
        // Exactly two outcomes since `before`, the theme's render and the edit's, and the first is
        // a Rendered, so the theme change drew once.
        QCOMPARE(f.outcomes.size(), before + 2);
        QVERIFY(std::holds_alternative<MermaidPageProtocol::Rendered>(f.outcomes[before]));
    }

    void sourceToggle()
    {
        Fixture f;
        // Minimum width is 600 with the editor, 400 without it, and 600 again once it returns.
        QCOMPARE(f.view->minimumWidth(), 600);
        f.view->setEditorShown(false);
        QCOMPARE(f.view->minimumWidth(), 400);
        QVERIFY(!f.sourcePane()->isVisible());
        f.view->setEditorShown(true);
        QCOMPARE(f.view->minimumWidth(), 600);
    }

    void exportAndCopyThroughThePage()
    {
        QTemporaryDir dir;
        Fixture& f = shared();
        QVERIFY(f.model.renderedBytes() > 0);
        // Replaces the save dialog: each export goes to the offered name inside the temporary
        // directory.
        f.model.chooseSaveLocation = [&dir](const QString& name, Format) -> std::optional<QString> {
            return dir.filePath(name);
        };
        std::optional<bool> svgWritten, pngWritten;
        f.model.exportDiagram(Format::svg, [&](bool ok) { svgWritten = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(svgWritten.has_value(), generous);
        QVERIFY(*svgWritten);
        // The export is named diagram.svg and must parse as SVG.
        QSvgRenderer svg(dir.filePath(QStringLiteral("diagram.svg")));
        QVERIFY(svg.isValid());
        f.model.exportDiagram(Format::png, [&](bool ok) { pngWritten = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(pngWritten.has_value(), generous);
        QVERIFY(*pngWritten);
        QImage png(dir.filePath(QStringLiteral("diagram.png")));
        QVERIFY(!png.isNull());
        // The PNG is drawn at twice the SVG's default width, within 2 pixels.
        QVERIFY(qAbs(png.width() - svg.defaultSize().width() * 2) <= 2);

        // A write that fails says so.
        f.model.chooseSaveLocation = [](const QString& name, Format) -> std::optional<QString> {
            return QStringLiteral("/nonexistent/quorrix/") + name;
        };
        std::optional<bool> failed;
        f.model.exportDiagram(Format::svg, [&](bool ok) { failed = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(failed.has_value(), generous);
        QVERIFY(!*failed);
        // The notice names the file, and some visible label must show it.
        QVERIFY(f.model.notice().contains(QStringLiteral("diagram.svg")));
        bool shown = false;
        for (QLabel* label : f.view->findChildren<QLabel*>())
            shown = shown || (label->isVisible() && label->text() == f.model.notice());
        QVERIFY(shown);

        f.view->copyDiagram(Format::svg);
        auto* copyButton = viewPart<QToolButton>(f.view.get(), "copyButton");
        // The copy button reads Copied after a copy, then returns to Copy.
        QTRY_COMPARE_WITH_TIMEOUT(copyButton->text(), QStringLiteral("Copied"), generous);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("<svg")));
        QTRY_COMPARE_WITH_TIMEOUT(copyButton->text(), QStringLiteral("Copy"), generous);
        // The hook captures dir, which ends with this test, while the shared model lives on, so it
        // is cleared.
        f.model.chooseSaveLocation = nullptr;
    }

    void droppedFileOpens()
    {
        QTemporaryDir dir;
        // An uppercase extension, so accepted extensions match regardless of case.
        const QString path = dir.filePath(QStringLiteral("flow.MMD"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("flowchart LR\n  X --> Y\n");
        file.close();
        Fixture f;
        QSignalSpy titles(f.view.get(), &ToolView::titleChanged);
        // A drop holding only a PNG is refused.
        QVERIFY(!f.view->openDropped({QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.png")))}));
        // The first URL is neither accepted nor an existing file; the drop succeeds through the
        // second.
        QVERIFY(f.view->openDropped({QUrl::fromLocalFile(dir.filePath(QStringLiteral("Notes.TXT"))), QUrl::fromLocalFile(path)}));
        QTRY_COMPARE_WITH_TIMEOUT(f.view->title(), QStringLiteral("flow.MMD"), generous);
        // Opening the file changes the title exactly once.
        QCOMPARE(titles.count(), 1);
        QCOMPARE(f.editor()->textView()->text(), QStringLiteral("flowchart LR\n  X --> Y\n"));
        // Text loaded from a file leaves nothing to undo.
        QVERIFY(!f.editor()->textView()->canUndo());
    }

    void screenshots()
    {
        // Skipped unless the environment names a directory to write into.
        const QByteArray dir = qgetenv("QUORRIX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set QUORRIX_SCREENSHOT_DIR to write screenshots");
        Fixture f;
        QVERIFY(f.waitForRender());
        const auto& all = MermaidTemplates::all();
        for (int i = 0; i < all.size(); ++i) {
            const qint64 bytes = f.model.renderedBytes();
            // When the template is already shown, applying it draws nothing new and
            // waitForRender(bytes) would only time out, so it is skipped.
            const bool shown = f.model.source() == all[i].source + QLatin1Char('\n');
            f.view->applyTemplate(i);
            if (!shown)
                QVERIFY(f.waitForRender(bytes));
            // Waits for a page frame so the grab shows what was drawn.
            QVERIFY(f.waitForFrame());
            QVERIFY(f.view->grab().save(QString::fromUtf8(dir) + QStringLiteral("/mermaid-%1.png").arg(all[i].id)));
        }
        const qsizetype before = f.outcomes.size();
        f.model.setTheme(MermaidTheme::dark);
        QTRY_VERIFY_WITH_TIMEOUT(f.renderedSince(before), generous);
        QVERIFY(f.waitForFrame());
        QVERIFY(f.view->grab().save(QString::fromUtf8(dir) + QStringLiteral("/mermaid-dark.png")));
        f.model.setTheme(MermaidTheme::standard);
        // Theme set back to standard, then a dangling edge is appended so the error banner shows.
        f.model.setSource(f.model.source() + QStringLiteral("\n  broken -->"));
        QTRY_VERIFY_WITH_TIMEOUT(f.model.diagnostic().has_value(), generous);
        QTRY_VERIFY_WITH_TIMEOUT(f.banner()->isVisible(), generous);
        QVERIFY(f.waitForFrame());
        QVERIFY(f.view->grab().save(QString::fromUtf8(dir) + QStringLiteral("/mermaid-error.png")));
        QString big = QStringLiteral("flowchart TD\n");
        // Each node links eight ahead, and every i divisible by 3 but not 7 modulo 8 also links to
        // the next: i = 9 adds N9 --> N10, i = 15 adds nothing.
        for (int i = 0; i < 200; ++i) {
            big += QStringLiteral("  N%1[Node %1] --> N%2[Node %2]\n").arg(i).arg(i + 8);
            if (i % 3 == 0 && i % 8 != 7)
                big += QStringLiteral("  N%1 --> N%2\n").arg(i).arg(i + 1);
        }
        f.model.setSource(big);
        QVERIFY(f.waitForRender());
        // The scale before fitting; applyFit must change it, which the wait checks.
        const double scale = f.model.viewport()->scale();
        f.model.viewport()->applyFit();
        QTRY_VERIFY_WITH_TIMEOUT(f.model.viewport()->scale() != scale, generous);
        QVERIFY(f.waitForFrame());
        QVERIFY(f.view->grab().save(QString::fromUtf8(dir) + QStringLiteral("/mermaid-large-fitted.png")));
    }
};

QUORRIX_TEST_MAIN(MermaidToolViewTest)
#include "MermaidToolViewTest.moc"
