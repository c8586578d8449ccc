/*
 * Drives a MarkdownToolView over a MarkdownToolViewModel in a real shown window and checks
 * editing, opening, scroll sync, find, pane animation and syntax colouring from the outside. Each
 * test builds a Fixture that owns the model, the window, the view and a PageMessages record of
 * what the preview page posts. Tests set or open text, wait until the page's last posted layout
 * matches the model's rendered line count, and then let both panes settle before they measure
 * positions. The helpers write documents into one temporary directory, read colours from a paint
 * of the editor, and find the file dialog the view opens.
 */
#include "support/BackgroundWork.h"
#include "support/BadgeText.h"
#include "support/DrawnText.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "kit/DynamicColor.h"
#include "kit/PaneBadge.h"
#include "kit/ui/FindBar.h"
#include "kit/ui/Metric.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/PaneHeader.h"
#include "kit/ui/ToolPane.h"
#include "kit/FindController.h"
#include "tools/markdown/MarkdownFolderAccess.h"
#include "tools/markdown/MarkdownHTML.h"
#include "tools/markdown/MarkdownLineMap.h"
#include "tools/markdown/MarkdownToolViewModel.h"
#include "tools/markdown/ScrollSyncController.h"
#include "tools/markdown/ui/MarkdownFindBar.h"
#include "tools/markdown/ui/MarkdownPreviewView.h"
#include "tools/markdown/ui/MarkdownSchemeHandler.h"
#include "tools/markdown/ui/MarkdownSyntaxHighlighter.h"
#include "tools/markdown/ui/MarkdownTextEditor.h"
#include "tools/markdown/ui/MarkdownToolView.h"
#include "tools/markdown/ui/PreviewWaits.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtTest/QtTest>

// One QTemporaryDir serves every test in the run, so each test writes under its own file name;
// writing an existing name truncates it.
class MarkdownToolViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Creates the parent folders first, so nested names such as "header/doc/pic.md" work, and
    // returns a file URL that model.open and the drop events take. A file that cannot be opened
    // aborts the whole run through qFatal.
    QUrl write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write test file");
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    // Each section adds five newlines: a heading, a blank line, two paragraph lines and a blank
    // line. 150 sections therefore make a 750-line source, long enough for both panes to scroll by
    // hundreds of lines.
    static QByteArray longDocument(int sections)
    {
        QByteArray text;
        for (int i = 0; i < sections; ++i) {
            text += "## Section " + QByteArray::number(i) + "\n\n";
            text += "Paragraph " + QByteArray::number(i) +
                    " has a few words, **some strong**, and `code` in it.\nIt runs over two source lines.\n\n";
        }
        return text;
    }

    // Members are destroyed in reverse order: page first, then the window, which deletes the view
    // it parents, and the model last. This way the view never outlives the model it was built on.
    struct Fixture {
        MarkdownToolViewModel model;
        QWidget window;
        MarkdownToolView* view;
        // What the page tells the program.
        std::unique_ptr<PageMessages> page;
        // The view is made in the initialiser list because the body needs preview(), which looks
        // the part up inside the view.
        Fixture() : view(new MarkdownToolView(&model, &window))
        {
            // Created in the constructor, before the window is shown, so layouts the page posts
            // from its first load are recorded.
            page = std::make_unique<PageMessages>(*preview());
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(view);
            // 1100 px is well above the 600 px minimum width the view asks for while the source
            // pane is shown.
            window.resize(1100, 720);
            window.show();
            // The focus and find tests wait for an active window, and key clicks route through the
            // focused widget.
            window.activateWindow();
        }
        // The view's parts, by the names it gives them.
        template <class T>
        T* part(const char* name) const
        {
            // Looks up a child of the view by its object name; the tests fail on a null part when
            // a name is wrong.
            return viewPart<T>(view, name);
        }
        MarkdownTextEditor* editor() const { return part<MarkdownTextEditor>("editor"); }
        MarkdownPreviewView* preview() const { return part<MarkdownPreviewView>("preview"); }
        // Until the page has laid out the document the model holds: a layout of its line count
        // (the page takes a line count with its body).
        bool waitForLayout(int timeout = 20000)
        {
            // The line count is compared, not just whether any layout arrived, because an earlier
            // document's layout, such as the welcome text before an open, would otherwise count as
            // done. Returns false once the timeout passes.
            return QTest::qWaitFor(
                [&] {
                    return !page->layouts.isEmpty()
                        && mapLines(page->layouts.last().map) == double(model.renderedLineCount());
                },
                timeout);
        }
        // The line map the program holds: that of the last layout the page posted.
        MarkdownLineMap lineMap() const { return page->layouts.last().map; }
        // The spy is made before open so that an emission during the call is not missed. Returns
        // false if no rendering arrives within 10 s or the page never lays it out.
        bool openAndLayOut(const QUrl& url)
        {
            // The open publishes its rendering last of its changes.
            QSignalSpy opened(&model, &MarkdownToolViewModel::renderedHTMLChanged);
            model.open(url);
            return opened.wait(10000) && waitForLayout();
        }
        // Until neither pane moves any more (glides and follow-up scrolls have ended).
        bool settle()
        {
            // Both pane positions are sampled as a pair: still means neither the editor's scroll
            // bar value nor the page's scroll offset changed, so later measurements are not taken
            // mid-glide.
            return waitUntilStill<std::pair<int, double>>(*preview(), [this] {
                return std::pair{editor()->verticalScrollBar()->value(), pageScrollY(*preview())};
            });
        }
    };

    // The colour a style draws in, in the editor's appearance.
    static QColor styleColour(const MarkdownTextEditor* editor, MarkdownSyntaxHighlighter::Colour colour)
    {
        // A fresh highlighter, set dark or light from the editor's palette, so the expected colour
        // follows the same appearance the editor is drawn in.
        MarkdownSyntaxHighlighter styles;
        styles.setDark(DynamicColor::isDark(editor->palette()));
        return styles.colour(colour);
    }

    // The colour each position in view is drawn in, from a paint of the editor.
    static QHash<qsizetype, QColor> drawnColours(MarkdownTextEditor* editor) { return coloursInView(*editor); }

    // Positions outside the painted view are missing from the hash and come back as an invalid
    // QColor, which never equals a style colour.
    static QColor drawnColourAt(MarkdownTextEditor* editor, qsizetype position)
    {
        return drawnColours(editor).value(position);
    }

    // The dialog may be a top-level window itself or a child of one, so both are checked, and only
    // visible dialogs count. Returns null until it appears, which is why callers poll with
    // QTRY_VERIFY.
    static QFileDialog* openDialog()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible())
                return dialog;
            if (auto* dialog = top->findChild<QFileDialog*>(); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

private slots:
    void showsTheWelcomeDocument()
    {
        Fixture f;
        QVERIFY(f.waitForLayout());
        QCOMPARE(f.editor()->text(), f.model.markdownText());
        // The welcome document is expected to be 21 lines long; its word count is read back from
        // the model rather than fixed.
        QCOMPARE(f.part<Metric>("linesMetric")->accessibleName(), QString("21 lines"));
        QCOMPARE(f.part<Metric>("wordsMetric")->accessibleName(), QString("%1 words").arg(f.model.wordCount()));
        // Only the unit suffix is checked, since the size number depends on the rendered HTML.
        QVERIFY(f.part<Metric>("sizeMetric")->accessibleName().endsWith(" html"));
        QVERIFY(f.view->runsOwnFind());
        QCOMPARE(f.view->title(), QString("Untitled"));
        QCOMPARE(f.view->subtitle(), QString("Markdown"));
        QVERIFY(!f.part<Metric>("noMatchMetric")->isVisible());
        QVERIFY(!f.part<PaneButton>("imagesButton")->isVisible());
        // The first heading is coloured in the editor: its marker in the secondary colour.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(f.model.markdownText().startsWith(QStringLiteral("# ")));
        // Position 0 is the "#" of the first heading, checked above to start the text.
        QCOMPARE(drawnColourAt(f.editor(), 0), styleColour(f.editor(), MarkdownSyntaxHighlighter::Colour::secondary));
    }

    // The rows cover singular and plural forms. "two words\n" counts as 2 lines because the
    // trailing newline opens an empty second line.
    void footerWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("words");
        QTest::newRow("empty") << "" << "0 lines" << "0 words";
        QTest::newRow("one") << "word" << "1 line" << "1 word";
        QTest::newRow("two") << "two words\n" << "2 lines" << "2 words";
    }
    void footerWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QFETCH(QString, words);
        Fixture f;
        f.model.setMarkdownText(text);
        // Polled because the footer metrics follow the model change rather than updating within
        // setMarkdownText.
        QTRY_COMPARE(f.part<Metric>("linesMetric")->accessibleName(), lines);
        QCOMPARE(f.part<Metric>("wordsMetric")->accessibleName(), words);
    }

    void typingReachesTheModelAndThePreview()
    {
        Fixture f;
        QVERIFY(f.waitForLayout());
        QSignalSpy edits(f.editor(), &MarkdownTextEditor::textEdited);
        f.editor()->setFocus();
        // The caret is placed at the very end so the typed text lands after the whole welcome
        // document.
        const qsizetype end = f.editor()->length();
        f.editor()->setSelection(end, end);
        QTest::keyClick(f.editor(), Qt::Key_Return);
        QTest::keyClick(f.editor(), Qt::Key_Return);
        QTest::keyClicks(f.editor(), "Typed words");
        // Each key press is one textEdited: two Returns plus the 11 characters of "Typed words"
        // give 13.
        QCOMPARE(edits.size(), 13);
        QVERIFY(f.model.markdownText().endsWith("Typed words"));
        // The rendering trails the text, so the test waits for it separately from the model text.
        QTRY_VERIFY_WITH_TIMEOUT(f.model.renderedHTML().contains("Typed words"), 3000);
        // The page may answer after this function returned: the answer goes to shared storage.
        auto body = std::make_shared<QString>();
        // Every poll sends a new question and checks whatever answer an earlier one has already
        // written into the shared string.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                f.preview()->evaluate("document.body.innerText",
                                            [body](const QVariant& v) { *body = v.toString(); });
                return body->contains("Typed words");
            }(),
            5000);
    }

    void modelFollowsTheEditor_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("setAfter");
        // The emoji row puts the caret at 2, right before a flag made of two surrogate pairs. The
        // large row repeats a 30-character paragraph 40000 times, giving 1.2 million characters.
        // Two rows then set empty text.
        QTest::newRow("short") << "# Title" << "abc" << "";
        QTest::newRow("emoji") << "a \U0001F1EB\U0001F1F7 b" << "ok" << "new";
        QTest::newRow("large") << QString("A *long* paragraph of words.\n\n").repeated(40000) << "typed" << "";
    }
    void modelFollowsTheEditor()
    {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, setAfter);
        Fixture f;
        MarkdownTextEditor* editor = f.editor();
        f.model.setMarkdownText(start);
        QTRY_COMPARE(editor->text(), start);
        editor->setFocus();
        editor->setSelection(2, 2);
        // The typed text is followed by one Backspace, which removes its last character, for
        // example "abc" leaves "ab".
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(f.model.markdownText(), editor->text());
        // Once the typing's render has landed, the model still holds the editor's text.
        const QString typedHTML = renderMarkdownHTML(editor->text());
        QTRY_VERIFY_WITH_TIMEOUT(f.model.renderedHTML() == typedHTML, 30000);
        // A render landing must not write an older text back over what the editor holds.
        QCOMPARE(f.model.markdownText(), editor->text());
        // The text set after typing is shown and stays, the empty one too.
        f.model.setMarkdownText(setAfter);
        QTRY_COMPARE_WITH_TIMEOUT(editor->text(), setAfter, 10000);
        QCOMPARE(f.model.markdownText(), editor->text());
        const QString setHTML = renderMarkdownHTML(setAfter);
        QTRY_VERIFY_WITH_TIMEOUT(f.model.renderedHTML() == setHTML, 30000);
        QCOMPARE(editor->text(), setAfter);
        // After an outside set the caret is at 0, so "x" goes at the start; with empty text the
        // result is just "x".
        QTest::keyClicks(editor, "x");
        QCOMPARE(editor->text(), "x" + setAfter);
        QCOMPARE(f.model.markdownText(), editor->text());
    }

    void outsideTextReplacesAndForgetsUndo()
    {
        Fixture f;
        MarkdownTextEditor* editor = f.editor();
        QTest::keyClicks(editor, "abc");
        QVERIFY(editor->canUndo());
        QSignalSpy edits(editor, &MarkdownTextEditor::textEdited);
        // The \r\n is stored as \n. Outside text clears the undo history, moves the caret to 0 and
        // emits no textEdited, so it is not fed back to the model as a user edit.
        f.model.setMarkdownText("replaced\r\ntext");
        QCOMPARE(editor->text(), QString("replaced\ntext"));
        QVERIFY(!editor->canUndo());
        QCOMPARE(editor->caretPosition(), 0);
        QCOMPARE(edits.size(), 0);
        // The same text given again is set again: the caret goes back to the start.
        editor->setSelection(4, 4);
        QSignalSpy changes(editor, &CodeTextView::textChanged);
        editor->setText("replaced\r\ntext");
        QCOMPARE(changes.size(), 1);
        QCOMPARE(editor->text(), QString("replaced\ntext"));
        QCOMPARE(editor->caretPosition(), 0);
    }

    void editorGeometry()
    {
        Fixture f;
        f.model.setMarkdownText(QString::fromUtf8(longDocument(80)));
        MarkdownTextEditor* editor = f.editor();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const double top = *editor->editorTop();
        QCOMPARE(editor->lineAtWindowY(top - 50), 0.0);
        QCOMPARE(editor->lineAtWindowY(top + 1), 0.0 + editor->lineAtWindowY(top + 1));
        QVERIFY(editor->lineAtWindowY(top + 1) < 1);
        // Inside a line: its index plus a fraction below 1.
        const QRect rect = editor->positionRect(editor->buffer().lineStart(2));
        const double inside = editor->lineAtWindowY(top + rect.center().y());
        QVERIFY2(inside >= 2 && inside < 3, qPrintable(QString::number(inside)));
        // Below the last line: the line count.
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
        QCOMPARE(editor->lineAtWindowY(top + editor->viewportHeight() + 2000), double(editor->buffer().lineCount()));
    }

    void wrappedLineGeometry()
    {
        Fixture f;
        // 600 repetitions of "a " make one 1200-character source line that wraps over several
        // rows, followed by a short line.
        QString text = QStringLiteral("a ").repeated(600) + QStringLiteral("\nshort\n");
        f.model.setMarkdownText(text);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        MarkdownTextEditor* editor = f.editor();
        editor->positionRect(0); // the rows in view are laid out
        const qint64 rows = editor->rowsOfLine(0);
        QVERIFY(rows > 3);
        const double lh = editor->lineHeight();
        // Every row of the wrapped line reads as a fraction of line 0, growing downwards.
        const double top = *editor->editorTop() + editor->textMargins().top();
        double previous = -1;
        for (qint64 r = 0; r < rows; ++r) {
            const double line = editor->lineAtWindowY(top + r * lh + lh / 2);
            QVERIFY2(line >= 0 && line < 1 && line > previous, qPrintable(QString::number(line)));
            previous = line;
        }
        QCOMPARE(editor->lineAtWindowY(top + rows * lh + 1), 1.0 + 1.0 / lh);
    }

    void caretAtTheEndReportsTheEnd()
    {
        Fixture f;
        f.model.setMarkdownText(QString::fromUtf8(longDocument(80)));
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        MarkdownTextEditor* editor = f.editor();
        // longDocument ends with "\n\n", so a caret at the end sits on the empty line after the
        // last one.
        editor->setSelection(editor->length(), editor->length());
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
        const auto level = editor->caretLevel();
        QVERIFY(level);
        // A caret at the end reports the line count as its line and the viewport's bottom edge as
        // its window y.
        QCOMPARE(level->line, double(editor->buffer().lineCount()));
        QCOMPARE(level->windowY, *editor->editorTop() + editor->viewportHeight());
    }

    void editorScrollMovesThePreview()
    {
        Fixture f;
        QVERIFY(f.openAndLayOut(write("long.md", longDocument(150))));
        MarkdownPreviewView* preview = f.preview();
        MarkdownTextEditor* editor = f.editor();
        QVERIFY(f.settle());
        // The user scrolls the editor by 120 lines.
        editor->verticalScrollBar()->setValue(120);
        const auto level = f.model.sync()->current;
        QVERIFY(level);
        QCOMPARE(f.model.sync()->leader, ScrollSyncController::Pane::editor);
        QVERIFY(level->line > 60);
        QTRY_VERIFY_WITH_TIMEOUT(pageScrollY(*preview) > 100, 10000);
        QVERIFY(f.settle());
        const double previewTop = *preview->previewTopInWindow();
        // The level's window y is turned into a page y by adding the page's scroll offset to its
        // distance below the preview's top. The line map then gives the source line shown there,
        // which must be within one line of the editor's.
        const double previewLine = f.lineMap().lineForY(pageScrollY(*preview) + (level->windowY - previewTop));
        QVERIFY2(std::abs(previewLine - level->line) < 1.0,
                 qPrintable(QString("preview %1, editor %2").arg(previewLine).arg(level->line)));
    }

    void previewScrollMovesTheEditor()
    {
        Fixture f;
        QVERIFY(f.openAndLayOut(write("long2.md", longDocument(150))));
        MarkdownPreviewView* preview = f.preview();
        MarkdownTextEditor* editor = f.editor();
        QVERIFY(f.settle());
        // The user scrolls the page.
        preview->evaluate("window.scrollTo(0, 3000)");
        QTRY_VERIFY_WITH_TIMEOUT(f.model.sync()->leader == ScrollSyncController::Pane::preview &&
                                     editor->verticalScrollBar()->value() > 0,
                                 5000);
        QVERIFY(f.settle());
        const auto level = f.model.sync()->current;
        QVERIFY(level);
        const double editorLine = editor->lineAtWindowY(level->windowY);
        // The editor scrolls by whole rows, so this direction allows one and a half lines of
        // difference.
        QVERIFY2(std::abs(editorLine - level->line) < 1.5,
                 qPrintable(QString("editor %1, preview %2").arg(editorLine).arg(level->line)));
    }

    void openFileNotificationShowsThePanel()
    {
        Fixture f;
        const QUrl url = write("picked.md", "# Picked\n\nfrom the panel");
        // openFile returns before the dialog is shown, so the test polls for the dialog.
        f.view->openFile();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        QVERIFY(!dialog->nameFilters().isEmpty());
        // The first name filter must offer Markdown files.
        QVERIFY(dialog->nameFilters().first().contains("*.md"));
        // The spy is made before accept, because accepting starts the open.
        QSignalSpy opened(&f.model, &MarkdownToolViewModel::renderedHTMLChanged);
        dialog->selectUrl(url);
        static_cast<QDialog*>(dialog)->accept();
        QVERIFY(opened.wait(10000));
        QCOMPARE(f.model.fileUrl(), url);
        QCOMPARE(f.editor()->text(), QString("# Picked\n\nfrom the panel"));
        // The title switches from "Untitled" to the file name once the open completes.
        QTRY_COMPARE(f.view->title(), QString("picked.md"));
    }

    void cancelledPanelChangesNothing()
    {
        Fixture f;
        const QString before = f.model.markdownText();
        f.part<QAction>("openAction")->trigger();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        dialog->reject();
        // Background work is allowed to finish so a late open, if there were one, would show up
        // before the text is compared.
        QVERIFY(settleBackgroundWork());
        QCOMPARE(f.model.markdownText(), before);
        QVERIFY(f.model.fileUrl().isEmpty());
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("opened");
        // An image alone is refused; with a Markdown file among the URLs that file is opened; and
        // the extension check ignores case.
        QTest::newRow("image alone is refused") << QStringList{"pic.png"} << false << "";
        QTest::newRow("image and markdown") << QStringList{"pic.png", "drop.md"} << true << "drop.md";
        QTest::newRow("capital extension") << QStringList{"READ.MARKDOWN"} << true << "READ.MARKDOWN";
    }
    void drops()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, taken);
        QFETCH(QString, opened);
        Fixture f;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << write(name, "# Dropped " + name.toUtf8());
        const QString before = f.model.markdownText();

        // A real drop event on the tool view.
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = f.view->rect().center();
        // Entering shows the drop ring for every row, even for a list that the drop will refuse.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view, &enter);
        QVERIFY(!f.part<QWidget>("dropRing")->isHidden());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view, &drop);
        // The drop hides the ring whether or not it was accepted.
        QVERIFY(f.part<QWidget>("dropRing")->isHidden());
        QCOMPARE(drop.isAccepted(), taken);
        if (taken) {
            QTRY_COMPARE(QFileInfo(f.model.fileUrl().toLocalFile()).fileName(), opened);
            QCOMPARE(f.model.markdownText(), QString("# Dropped " + opened));
        } else {
            QVERIFY(settleBackgroundWork());
            QCOMPARE(f.model.markdownText(), before);
        }
        // The preview's drop actions take the same route.
        QCOMPARE(f.view->openDropped(urls), taken);
    }

    void unreadableFileShowsASentence()
    {
        Fixture f;
        const QString before = f.model.markdownText();
        // The folder does not exist either, so the read fails.
        f.model.open(QUrl::fromLocalFile(m_dir.filePath("nope/missing.md")));
        QTRY_VERIFY(f.part<QWidget>("errorBanner")->isVisible());
        QVERIFY(f.part<QLabel>("errorLabel")->text().contains("missing.md"));
        // Plain text, so the file name in the sentence is never read as markup.
        QCOMPARE(f.part<QLabel>("errorLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(f.editor()->text(), before);
        // Dismissing hides the banner at once, without polling.
        f.model.dismissOpenError();
        QVERIFY(!f.part<QWidget>("errorBanner")->isVisible());
    }

    void findRouting()
    {
        Fixture f;
        QVERIFY(f.waitForLayout());
        f.editor()->setFocus();
        QTRY_VERIFY(f.editor()->hasFocus());
        // Editor focused: its own find bar.
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QVERIFY(f.part<FindController>("editorFind")->isShowingBar());
        QVERIFY(!f.model.find()->isShowingBar());
        QVERIFY(!hasBadge(f.part<ToolPane>("previewPane")));
        f.part<FindController>("editorFind")->setQuery("preview");
        f.part<FindController>("editorFind")->search(true);
        QCOMPARE(f.part<FindController>("editorFind")->lastSearchMatched(), std::optional<bool>(true));
        // The welcome text contains "preview" in some case, and the search selects it in the
        // editor.
        QCOMPARE(f.editor()->selectedText().toLower(), QString("preview"));
        f.part<FindController>("editorFind")->done();

        // Source hidden: the preview's bar and the FIND badge.
        f.part<QAction>("toggleSourceAction")->trigger();
        QVERIFY(!f.model.showEditor());
        QCOMPARE(f.view->minimumWidth(), 360);
        QCOMPARE(f.part<QAction>("toggleSourceAction")->text(), QString("Show Source"));
        // With no editor shown, Find goes to the preview and marks its pane with a FIND badge.
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QVERIFY(f.model.find()->isShowingBar());
        QVERIFY(hasBadge(f.part<ToolPane>("previewPane")));
        QCOMPARE(badgeText(f.part<ToolPane>("previewPane")), QString("FIND"));
        f.part<QAction>("toggleSourceAction")->trigger();
        QCOMPARE(f.view->minimumWidth(), 600);

        // Next and previous always search the preview; "no match" shows only after a miss.
        QVERIFY(!f.part<Metric>("noMatchMetric")->isVisible());
        // The query is chosen to be absent. Next and previous go to the model's find even though
        // the source is shown again, and its answer comes back asynchronously.
        f.model.find()->setQuery("zzqqxx-absent");
        f.view->findInTool(ToolView::FindAction::nextMatch);
        QTRY_COMPARE_WITH_TIMEOUT(f.model.find()->lastSearchMatched(), std::optional<bool>(false), 5000);
        QTRY_VERIFY(f.part<Metric>("noMatchMetric")->isVisible());
        f.model.find()->setQuery("Markdown");
        f.view->findInTool(ToolView::FindAction::previousMatch);
        QTRY_COMPARE_WITH_TIMEOUT(f.model.find()->lastSearchMatched(), std::optional<bool>(true), 5000);
        QVERIFY(!f.part<Metric>("noMatchMetric")->isVisible());
    }

    void closingPreviewFindKeepsBothScrollPositions_data()
    {
        QTest::addColumn<bool>("byEscape");
        // Closes the bar once by Escape in the field and once by its Done button.
        QTest::newRow("Escape") << true;
        QTest::newRow("Done") << false;
    }
    void closingPreviewFindKeepsBothScrollPositions()
    {
        QFETCH(bool, byEscape);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.openAndLayOut(write("find-close.md", "[A link at the top](https://example.com)\n\n" + longDocument(150))));
        MarkdownPreviewView* preview = f.preview();
        MarkdownTextEditor* editor = f.editor();
        // A link at the top of the page is where a focus moved in by Tab would land.
        preview->setFocus();
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QVERIFY(f.model.find()->isShowingBar());
        QTRY_VERIFY(f.part<MarkdownFindBar>("previewFindBar")->field()->hasFocus());
        // The search runs as the query is typed; the match scrolls the page and the sync moves the
        // editor with it.
        QTest::keyClicks(f.part<MarkdownFindBar>("previewFindBar")->field(), "Paragraph 120");
        QTRY_COMPARE_WITH_TIMEOUT(f.model.find()->lastSearchMatched(), std::optional<bool>(true), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(pageScrollY(*preview) > 1000 && editor->verticalScrollBar()->value() > 100, 10000);
        QVERIFY(f.settle());
        const double previewY = pageScrollY(*preview);
        const int editorValue = editor->verticalScrollBar()->value();
        if (byEscape)
            QTest::keyClick(f.part<MarkdownFindBar>("previewFindBar")->field(), Qt::Key_Escape);
        else
            viewPart<QPushButton>(f.part<MarkdownFindBar>("previewFindBar"), "doneButton")->click();
        // Closing clears the last search result to nullopt but keeps the query.
        QVERIFY(!f.model.find()->isShowingBar());
        QCOMPARE(f.model.find()->lastSearchMatched(), std::nullopt);
        QCOMPARE(f.model.find()->query(), QString("Paragraph 120"));
        QVERIFY(f.settle());
        // The scroll offset is asked of the page itself. -1 marks "no answer yet", since
        // window.scrollY is never negative.
        auto pageY = std::make_shared<double>(-1);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                preview->evaluate("window.scrollY", [pageY](const QVariant& v) { *pageY = v.toDouble(); });
                return *pageY >= 0;
            }(),
            5000);
        // The page may move by under 50 px and the editor by at most two scroll steps after the
        // bar closes.
        QVERIFY2(std::abs(*pageY - previewY) < 50, qPrintable(QString("page %1, was %2").arg(*pageY).arg(previewY)));
        QVERIFY2(std::abs(editor->verticalScrollBar()->value() - editorValue) <= 2,
                 qPrintable(QString("editor %1, was %2").arg(editor->verticalScrollBar()->value()).arg(editorValue)));
    }

    void closingEditorFindKeepsBothScrollPositions()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.openAndLayOut(write("editor-find-close.md", "[A link at the top](https://example.com)\n\n" + longDocument(150))));
        MarkdownTextEditor* editor = f.editor();
        MarkdownPreviewView* preview = f.preview();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QVERIFY(f.part<FindController>("editorFind")->isShowingBar());
        QTRY_VERIFY(f.part<FindBar>("editorFindBar")->field()->hasFocus());
        QTest::keyClicks(f.part<FindBar>("editorFindBar")->field(), "Paragraph 120");
        // Checked without waiting: the editor's find answers within the key clicks.
        QCOMPARE(f.part<FindController>("editorFind")->lastSearchMatched(), std::optional<bool>(true));
        QTRY_VERIFY_WITH_TIMEOUT(editor->verticalScrollBar()->value() > 100 && pageScrollY(*preview) > 1000, 10000);
        QVERIFY(f.settle());
        const double previewY = pageScrollY(*preview);
        const int editorValue = editor->verticalScrollBar()->value();
        QTest::keyClick(f.part<FindBar>("editorFindBar")->field(), Qt::Key_Escape);
        QVERIFY(!f.part<FindController>("editorFind")->isShowingBar());
        // Escape hands the focus back to the editor, and its scroll position must stay exactly
        // where the match left it.
        QVERIFY(editor->hasFocus());
        QVERIFY(f.settle());
        QCOMPARE(editor->verticalScrollBar()->value(), editorValue);
        const double pageY = pageScrollY(*preview);
        QVERIFY2(std::abs(pageY - previewY) < 50, qPrintable(QString("preview %1, was %2").arg(pageY).arg(previewY)));
    }

    void reopenedFindSelectsTheOldQuery()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.waitForLayout());
        QLineEdit* field = f.part<MarkdownFindBar>("previewFindBar")->field();
        f.preview()->setFocus();
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "Markdown");
        // Escape closes the bar but keeps "Markdown" as the query.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!f.model.find()->isShowingBar());
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QTRY_VERIFY(field->hasFocus());
        // Reopening selects the whole old query, so the next typing replaces it.
        QCOMPARE(field->selectedText(), QString("Markdown"));
        // Typing replaces the old query.
        QTest::keyClicks(field, "preview");
        QCOMPARE(f.model.find()->query(), QString("preview"));

        // With the bar open and the focus in the page, Find focuses the field again.
        f.preview()->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->selectedText(), QString("preview"));
    }

    void hideSourceSlides()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        ToolPane* source = f.part<ToolPane>("sourcePane");
        const int width = source->width();
        // 280 px is the source pane's minimum width, which is checked again after the pane slides
        // back in.
        QVERIFY(width >= 280);
        QVariantAnimation* animation = f.part<QVariantAnimation>("sourceAnimation");
        QCOMPARE(animation->duration(), 220);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutQuad);

        f.part<QAction>("toggleSourceAction")->trigger();
        QVERIFY(!f.model.showEditor());
        QCOMPARE(f.view->minimumWidth(), 360);
        // Still on screen, sliding out.
        QVERIFY(source->isVisible());
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QTRY_VERIFY(source->width() < width && source->isVisible());
        QTRY_VERIFY(!source->isVisible());

        f.part<QAction>("toggleSourceAction")->trigger();
        QVERIFY(f.model.showEditor());
        // Shown again, the pane is visible at once but narrower, and it grows back to its earlier
        // width when the animation stops.
        QVERIFY(source->isVisible());
        QVERIFY(source->width() < width);
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QTRY_COMPARE(animation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(source->width(), width);
        QCOMPARE(source->minimumWidth(), 280);
    }

    void showImagesIsAPreviewHeaderButton()
    {
        Fixture f;
        PaneButton* button = f.part<PaneButton>("imagesButton");
        // The button lives in the preview pane's header.
        QVERIFY(viewPart<PaneHeader>(f.part<ToolPane>("previewPane"), "header")->isAncestorOf(button));
        QCOMPARE(button->toolTip(), QString("Allow Quorrix to read the folder that holds this document's images"));
        QVERIFY(!button->isVisible());
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QDir().mkpath(m_dir.filePath("header/doc"));
        QDir().mkpath(m_dir.filePath("header/elsewhere"));
        image.save(m_dir.filePath("header/elsewhere/outside.png"));
        // The image sits in a sibling folder reached through "..", outside the document's own
        // folder, which is what makes the button appear.
        QVERIFY(f.openAndLayOut(write("header/doc/pic.md", "# Pic\n\n![outside](../elsewhere/outside.png)\n")));
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 10000);
    }

    void findJumpInWrappedTextLandsBothPanesOnOneLine()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        // Paragraphs of one long source line each: the editor wraps every one over many rows.
        QByteArray text;
        for (int i = 0; i < 160; ++i) {
            text += "Paragraph marker" + QByteArray::number(i) + " ";
            for (int w = 0; w < 70; ++w)
                text += "word" + QByteArray::number(w) + " ";
            text += "\n\n";
        }
        QVERIFY(f.openAndLayOut(write("wrapped.md", text)));
        MarkdownTextEditor* editor = f.editor();
        MarkdownPreviewView* preview = f.preview();
        QVERIFY(editor->rowsOfLine(0) > 3);
        QVERIFY(f.settle());
        preview->setFocus();
        f.view->findInTool(ToolView::FindAction::showFindInterface);
        QTRY_VERIFY(f.part<MarkdownFindBar>("previewFindBar")->field()->hasFocus());
        // The trailing space makes the query end right after the number.
        QTest::keyClicks(f.part<MarkdownFindBar>("previewFindBar")->field(), "marker131 ");
        QTRY_COMPARE_WITH_TIMEOUT(f.model.find()->lastSearchMatched(), std::optional<bool>(true), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(editor->verticalScrollBar()->value() > 0 && pageScrollY(*preview) > 1000, 10000);
        QVERIFY(f.settle());
        const auto level = f.model.sync()->current;
        QVERIFY(level);
        // The level chosen after the jump must lie on the match's line, 262.
        QVERIFY2(std::abs(level->line - 262) < 1, qPrintable(QString::number(level->line)));
        const double editorLine = editor->lineAtWindowY(level->windowY);
        const double previewLine =
            f.lineMap().lineForY(pageScrollY(*preview) + (level->windowY - *preview->previewTopInWindow()));
        QVERIFY2(std::abs(editorLine - previewLine) < 0.5,
                 qPrintable(QString("editor %1, preview %2").arg(editorLine).arg(previewLine)));
        // The editor scrolls by whole rows: the line sits within one row of the level's height.
        const qsizetype levelLine = qsizetype(level->line);
        const double rowOfLevel = double(editor->firstRowOfLine(levelLine))
            + (level->line - double(levelLine)) * double(editor->rowsOfLine(levelLine));
        // The row drawn at the level's window y is its distance below the text's top margin, plus
        // the editor's scroll, divided by the line height.
        const double rowShown =
            (level->windowY - *editor->editorTop() - editor->textMargins().top() + editor->scrollY()) / editor->lineHeight();
        QVERIFY2(std::abs(rowShown - rowOfLevel) <= 1,
                 qPrintable(QString("row shown %1, level's row %2").arg(rowShown).arg(rowOfLevel)));
        // The match itself is on screen in the editor.
        const qsizetype match = editor->text().indexOf("marker131 ");
        // The match's rectangle must fall wholly within the viewport's height.
        const QRect at = editor->positionRect(match);
        QVERIFY(at.top() >= 0 && at.bottom() <= editor->viewport()->height());
    }

    // Typing sends the page only the blocks around the edit, and the page then holds exactly the
    // converter's rendering of the whole text.
    void editsReachThePageAsTheirBlocks()
    {
        Fixture f;
        QVERIFY(f.waitForLayout());
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("Paragraph %1 with *some* words.\n\n").arg(i);
        f.model.setMarkdownText(text);
        // Blocks until the page answers or 20 s pass; with no answer the returned QVariant is
        // empty.
        const auto js = [&](const QString& script) {
            QVariant value;
            bool answered = false;
            f.preview()->evaluate(script, [&](const QVariant& v) {
                value = v;
                answered = true;
            });
            (void)QTest::qWaitFor([&] { return answered; }, 20000);
            return value;
        };
        // Line numbers aside: the page moves those of blocks far below an edit only when it
        // measures them.
        const QRegularExpression lines(QStringLiteral(" data-(line|end)=\"\\d+\""));
        const auto pageBlocks = [&] {
            // Collects the outer HTML of every child of the div inside #content, in order, as one
            // string.
            return js(QStringLiteral("Array.from(document.querySelectorAll('#content > div > *'))"
                                     ".map(function (e) { return e.outerHTML; }).join('')")).toString().remove(lines);
        };
        // Newlines and line attributes are stripped from both sides, so only the block markup is
        // compared.
        const auto whole = [&] { return renderMarkdownHTML(f.model.markdownText()).remove(u'\n').remove(lines); };
        QTRY_COMPARE_WITH_TIMEOUT(pageBlocks().remove(u'\n'), whole(), 20000);
        // A script property on the first block's element. It survives only if that element is kept
        // rather than rebuilt, which shows that the edit far below it was patched in place.
        f.preview()->evaluate(QStringLiteral("document.querySelector('#content > div > *').kept = true"));

        MarkdownTextEditor* editor = f.editor();
        editor->setFocus();
        // The position is the " words." of paragraph 150. Typing there, then Return and a list
        // item, splits that paragraph into new blocks.
        const qsizetype at = text.indexOf(QStringLiteral(" words.\n\nParagraph 151 "));
        editor->setSelection(at, at);
        QTest::keyClicks(editor, QStringLiteral(" and more"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("- a new list"));
        QVERIFY(f.model.markdownText().contains(QStringLiteral("- a new list")));
        // The page matches only once the last edit's render has reached it.
        QTRY_COMPARE_WITH_TIMEOUT(pageBlocks().remove(u'\n'), whole(), 20000);
        QVERIFY(js(QStringLiteral("document.querySelector('#content > div > *').kept === true")).toBool());
    }

    void editInTheMiddleOfALongLineIsHighlighted()
    {
        Fixture f;
        QString line;
        // A single line of over 300000 characters, each phrase holding a "**strong**" span.
        while (line.size() < 300000)
            line += QStringLiteral("plain words and **strong** ones ");
        f.model.setMarkdownText(line);
        MarkdownTextEditor* editor = f.editor();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QColor tertiary = styleColour(editor, MarkdownSyntaxHighlighter::Colour::tertiary);
        const QColor link = styleColour(editor, MarkdownSyntaxHighlighter::Colour::link);
        // The line is styled off the GUI thread, all of it at once: its first markers show it.
        QTRY_COMPARE_WITH_TIMEOUT(drawnColourAt(editor, line.indexOf(QStringLiteral("**"))), tertiary, 10000);
        // The start of a "plain" word past the middle of the line.
        const qsizetype middle = line.indexOf(QStringLiteral(" plain"), line.size() / 2) + 1;
        editor->setFocus();
        editor->setSelection(middle, middle);
        editor->revealRange({middle, 0}, false);
        // The 13 inserted characters are a backtick, the 10-character code, a backtick and a
        // space. This puts backticks at middle and middle+11 and the following "plain" at
        // middle+13.
        QTest::keyClicks(editor, "`typed code` ");
        // Until the line is styled again, what was there keeps its colours beside the edit.
        const qsizetype strongAfter = editor->text().indexOf(QStringLiteral("**strong**"), middle);
        // Read straight after typing: the old span keeps its marker colour at its shifted position
        // before any restyling.
        QCOMPARE(drawnColourAt(editor, strongAfter), tertiary);
        QTRY_COMPARE_WITH_TIMEOUT(drawnColourAt(editor, middle + 1), link, 10000);
        const QHash<qsizetype, QColor> colours = drawnColours(editor);
        // The words after the edit are drawn plain, in the text's own colour.
        const QColor plain = colours.value(middle + 13);
        QVERIFY(plain.isValid() && plain != tertiary && plain != link);
        QCOMPARE(colours.value(middle), tertiary);
        QCOMPARE(colours.value(middle + 11), tertiary);
        // The word between the strong markers is drawn in the plain colour; only the markers take
        // the tertiary colour.
        QCOMPARE(colours.value(strongAfter + 2), plain);
        QCOMPARE(colours.value(strongAfter), tertiary);
        // Three runs over the code span: the code between its backticks in the link colour.
        QList<QColor> runs;
        // Counts colour changes over the 12 positions of the code span: backtick, ten
        // link-coloured characters and a backtick make three runs.
        for (qsizetype at = middle; at < middle + 12; ++at) {
            if (runs.isEmpty() || runs.last() != colours.value(at))
                runs.append(colours.value(at));
        }
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[1], link);
    }

    void pasteDropAndUndoInTheEditor()
    {
        Fixture f;
        f.model.setMarkdownText("start");
        MarkdownTextEditor* editor = f.editor();
        QSignalSpy edits(editor, &MarkdownTextEditor::textEdited);
        editor->setSelection(5, 5);
        // Mixed \r\n and \r line ends come into the editor as \n.
        QApplication::clipboard()->setText("\r\none\r\ntwo\rthree");
        editor->paste();
        QCOMPARE(editor->text(), QString("start\none\ntwo\nthree"));
        QCOMPARE(f.model.markdownText(), editor->text());
        // The whole paste is one textEdited, and undo and redo each carry their change to the
        // model.
        QCOMPARE(edits.size(), 1);
        editor->undo();
        QCOMPARE(f.model.markdownText(), QString("start"));
        editor->redo();
        QCOMPARE(f.model.markdownText(), QString("start\none\ntwo\nthree"));

        // Dropped text goes into the editor.
        QMimeData text;
        text.setText("dropped ");
        // A point just inside the text margins, at the first character, so the dropped text goes
        // in before "start".
        const QPoint at(editor->textMargins().left() + 1, editor->textMargins().top() + 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // Drag events go to the viewport, where the editor receives them.
        QApplication::sendEvent(editor->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(f.model.markdownText().startsWith("dropped start"));

        // Dropped files are left to the tool view around the editor.
        QMimeData files;
        files.setUrls({write("over-editor.md", "# Over the editor")});
        QDragEnterEvent fileEnter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &fileEnter);
        // A file URL over the editor shows the tool view's drop ring rather than inserting text.
        QVERIFY(!f.part<QWidget>("dropRing")->isHidden());
        const QString before = f.model.markdownText();
        QDropEvent fileDrop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &fileDrop);
        QVERIFY(fileDrop.isAccepted());
        // The dropped file replaces the whole text, as an open does.
        QTRY_COMPARE(f.model.markdownText(), QString("# Over the editor"));
        QVERIFY(!before.contains("Over the editor"));
    }

    void largeBodyReachesThePageWhole()
    {
        Fixture f;
        QVERIFY(f.waitForLayout());
        // Several parts of the page's body, with surrogate pairs all through it, so a cut that
        // splits one shows as a replacement character.
        QString text;
        // The loop runs until the text exceeds 1.5 million characters, each paragraph holding one
        // emoji.
        for (int i = 0; text.size() < 1500000; ++i)
            text += QStringLiteral("Paragraph %1 \U0001F600 with *some* words\n\n").arg(i);
        text += QStringLiteral("The last paragraph\n");
        QSignalSpy opened(&f.model, &MarkdownToolViewModel::renderedHTMLChanged);
        f.model.open(write("large-body.md", text.toUtf8()));
        QVERIFY(opened.wait(120000));
        // One question at a time: each reads the whole 1.5 MB body, the groups the page holds as
        // text until they come near the view built first.
        auto answer = std::make_shared<QString>();
        // The flag keeps only one question in flight: a new evaluate is sent only after the
        // previous answer has cleared it.
        auto asking = std::make_shared<bool>(false);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!*asking) {
                    *asking = true;
                    f.preview()->evaluate(
                        "(function () { var c = document.getElementById('content'); if (!c) return '';"
                        " buildPendingGroups();"
                        " var t = c.textContent; return t.slice(-40) + '|' + (t.indexOf('\\uFFFD') < 0); })()",
                        [answer, asking](const QVariant& v) {
                            *answer = v.toString();
                            *asking = false;
                        });
                }
                return answer->contains("The last paragraph");
            }(),
            120000);
        // The part after "|" is true only if the page's text holds no U+FFFD.
        QVERIFY2(answer->endsWith("|true"), qPrintable(*answer));
        // The editor took the large text too (a turn after the model published it).
        QTRY_COMPARE_WITH_TIMEOUT(f.editor()->text(), f.model.markdownText(), 30000);
        QVERIFY(f.editor()->text().endsWith("The last paragraph\n"));
    }

    void editBeforeALargeTextIsShownIsKept()
    {
        Fixture f;
        QString large;
        // Slightly more than 2^20 (1048576) characters, so the editor takes this text later rather
        // than within setMarkdownText.
        while (large.size() < (1 << 20) + 10)
            large += QStringLiteral("Some *words* in a paragraph\n\n");
        f.model.setMarkdownText(large);
        // The editor has not taken it yet; the user types: the keys come after the text, which
        // was asked first, and go into it.
        MarkdownTextEditor* editor = f.editor();
        // Confirms the editor has not taken the text yet at the moment of typing.
        QVERIFY(editor->text() != large);
        editor->setFocus();
        editor->setSelection(0, 0);
        QTest::keyClicks(editor, "typed ");
        QTRY_VERIFY(f.model.markdownText().startsWith("typed "));
        QVERIFY(settleBackgroundWork());
        // The keys at position 0 land in the large text, ahead of it, and neither replaces the
        // other.
        QCOMPARE(f.model.markdownText(), "typed " + large);
        QCOMPARE(editor->text(), f.model.markdownText());
    }

    void folderPanelMessage()
    {
        Fixture f;
        // With no file open the message names "this document" in curly quotes; once a file is open
        // it names the file, spaces included.
        QCOMPARE(f.view->folderPanelMessage(),
                 QString("To show the images in \u201Cthis document\u201D, allow Quorrix to read the folder they are in."));
        QVERIFY(f.openAndLayOut(write("notes/with images.md", "# x")));
        QVERIFY(f.view->folderPanelMessage().contains("\u201Cwith images.md\u201D"));
    }

    void screenshots()
    {
        // The test is skipped unless the environment variable names a folder; the three grabs are
        // then saved there as PNG files.
        const QByteArray dir = qgetenv("QUORRIX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set QUORRIX_SCREENSHOT_DIR to write screenshots");
        Fixture f;
        QVERIFY(f.waitForLayout());
        QVERIFY(f.settle());
        QVERIFY(f.window.grab().save(QString::fromUtf8(dir) + "/markdown-welcome.png"));

        // A document with a local image beside it, and one outside the granted folders.
        QImage image(120, 60, QImage::Format_RGB32);
        image.fill(QColor(0x2a, 0x9d, 0x8f));
        QDir().mkpath(m_dir.filePath("shots/doc"));
        QDir().mkpath(m_dir.filePath("shots/elsewhere"));
        image.save(m_dir.filePath("shots/doc/local.png"));
        image.fill(QColor(0xe7, 0x6f, 0x51));
        image.save(m_dir.filePath("shots/elsewhere/outside.png"));
        const QUrl doc = write("shots/doc/images.md",
                               "# Images\n\nA local image:\n\n![local](local.png)\n\nAnd one outside the folder:\n\n"
                               "![outside](../elsewhere/outside.png)\n");
        QVERIFY(f.openAndLayOut(doc));
        QTRY_VERIFY_WITH_TIMEOUT(f.part<PaneButton>("imagesButton")->isVisible(), 10000);
        QVERIFY(f.settle());
        QVERIFY(f.window.grab().save(QString::fromUtf8(dir) + "/markdown-images.png"));

        // A document of one 1 MB line, being edited in its middle.
        QString line;
        // A single line of at least 2^20 characters, mixing strong, code, emphasis and link
        // syntax.
        while (line.size() < 1 << 20)
            line += QStringLiteral("words and **strong words**, `code`, _emphasis_ and a [link](https://example.com); ");
        QVERIFY(f.openAndLayOut(write("shots/one-line.md", line.toUtf8())));
        MarkdownTextEditor* editor = f.editor();
        const qsizetype middle = line.indexOf(QStringLiteral("words"), line.size() / 2);
        editor->setFocus();
        editor->setSelection(middle, middle);
        editor->revealRange({middle, 0}, false);
        QTest::keyClicks(editor, "Typed **here** in the middle of the line ");
        const qsizetype here = editor->text().indexOf(QStringLiteral("**here**"), middle);
        // Waits until the typed "**here**" is drawn in its marker colour before the grab, so the
        // picture shows the restyled line.
        QTRY_COMPARE_WITH_TIMEOUT(drawnColourAt(editor, here),
                                  styleColour(editor, MarkdownSyntaxHighlighter::Colour::tertiary), 10000);
        QVERIFY(f.settle());
        QVERIFY(f.window.grab().save(QString::fromUtf8(dir) + "/markdown-one-line-edit.png"));
    }
};

// The test main runs the given setup, which registers the scheme handler the preview's pages are
// loaded through.
QUORRIX_TEST_MAIN_WITH_SETUP(MarkdownToolViewTest, MarkdownSchemeHandler::registerScheme())
#include "MarkdownToolViewTest.moc"
