#include "support/BadgeText.h"
#include "support/DrawnText.h"
#include "support/PeakMemory.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"
#include "support/WrittenFile.h"
#include "kit/DynamicColor.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/Metric.h"
#include "kit/ui/NoticeCard.h"
#include "kit/ui/PaneButton.h"
#include "kit/ui/ToolPane.h"
#include "kit/ui/ToolbarSearchField.h"
#include "kit/ui/ToolbarSearchItem.h"
#include "kit/ui/ToolbarSegmentedPicker.h"
#include "formats/JSONFormatter.h"
#include "formats/JSONShape.h"
#include "formats/JSONSyntaxTokens.h"
#include "tools/json/JSONToolViewModel.h"
#include "kit/ui/CodeEditor.h"
#include "kit/ui/CodeTextMatchHighlighter.h"
#include "kit/ui/JSONColouring.h"
#include "kit/ui/JSONSyntaxHighlighter.h"
#include "tools/json/ui/JSONToolView.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using Pane = JSONToolViewModel::Pane;

class JSONToolViewTest : public QObject {
    Q_OBJECT

    static void waitForFormat(JSONToolViewModel& m)
    {
        QSignalSpy spy(&m, &JSONToolViewModel::formatFinished);
        QVERIFY(spy.wait(3000));
    }

    static QString shotPath(const QString& name)
    {
        const QString dir = QDir::current().filePath(QStringLiteral("screenshots"));
        QDir().mkpath(dir);
        return QDir(dir).filePath(name);
    }

    static CodeEditor::Options highlighting(bool largeDocument, bool editable, bool findBar = false)
    {
        CodeEditor::Options options;
        options.largeDocument = largeDocument;
        options.findBar = findBar;
        options.colouring = std::make_shared<JSONColouring>(largeDocument, !findBar);
        options.isEditable = editable;
        return options;
    }

    // The highlighter an editor's view draws its colours with: the one of the colouring its host
    // gave it in `options`.
    static const JSONSyntaxHighlighter* syntaxOf(const CodeEditor::Options& options)
    {
        return dynamic_cast<const JSONSyntaxHighlighter*>(options.colouring->highlighter());
    }

    // The colour of a kind as the editor draws it (invalid for plain text).
    static QColor kindColour(const CodeEditor& editor, JSONSyntaxTokens::Token kind)
    {
        return JSONSyntaxHighlighter::colour(kind, DynamicColor::isDark(editor.palette()));
    }

    // The colour each unit of the editor's text is drawn in (invalid where it is drawn plain),
    // from the runs the view asks for while painting.
    static QList<QColor> drawnColours(const CodeEditor& editor, const CodeEditor::Options& options)
    {
        const CodeTextBuffer& buffer = editor.textView()->buffer();
        QList<CodeTextRun> runs;
        syntaxOf(options)->runs(buffer, 0, buffer.length(), runs);
        QList<QColor> colours(buffer.length());
        for (const CodeTextRun& run : std::as_const(runs))
            for (qsizetype i = std::max<qsizetype>(0, run.from); i < std::min(buffer.length(), run.to); ++i)
                colours[i] = run.foreground;
        return colours;
    }

    // The coloured run drawn over a position, if any.
    static std::optional<std::pair<TextRange, QColor>> runAt(const CodeEditor& editor, const CodeEditor::Options& options,
                                                             qsizetype position)
    {
        const CodeTextBuffer& buffer = editor.textView()->buffer();
        QList<CodeTextRun> runs;
        syntaxOf(options)->runs(buffer, 0, buffer.length(), runs);
        for (const CodeTextRun& run : std::as_const(runs))
            if (run.from <= position && position < run.to)
                return std::make_pair(TextRange{run.from, run.to - run.from}, run.foreground);
        return std::nullopt;
    }

    // The colour each position in view is drawn in, from a paint of the editor's view.
    static QHash<qsizetype, QColor> paintedColours(const CodeEditor& editor) { return coloursInView(*editor.textView()); }

    // Where the search matches in view start, as the editor paints their backgrounds; with
    // `current`, only the current match's (drawn on the full colour).
    static QList<qsizetype> paintedMatches(const CodeEditor& editor, bool current = false)
    {
        CodeTextView* view = editor.textView();
        QList<qsizetype> starts;
        for (const DrawnFill& fill : drawnFills(*view->viewport())) {
            if (fill.colour.rgb() != CodeTextMatchHighlighter::findHighlightColour().rgb()
                || (current && fill.colour.alpha() != 255))
                continue;
            starts << view->positionAt(QPoint(int(fill.rect.left()) + 1, int(fill.rect.center().y())));
        }
        std::sort(starts.begin(), starts.end());
        return starts;
    }

    static CodeEditor* inputEditor(const JSONToolView& view) { return viewPart<CodeEditor>(&view, "inputEditor"); }
    static CodeEditor* outputEditor(const JSONToolView& view) { return viewPart<CodeEditor>(&view, "outputEditor"); }
    static PaneButton* button(const JSONToolView& view, const char* name) { return viewPart<PaneButton>(&view, name); }
    static QString metricText(const JSONToolView& view, const char* name) { return viewPart<Metric>(&view, name)->accessibleName(); }

    static QString formatted(const QString& text, JSONFormatter::SortMode sort = JSONFormatter::SortMode::none)
    {
        return QString::fromUtf8(JSONFormatter::format(text, JSONFormatter::Indent::spaces(2), sort).text);
    }

    static void showAt(QWidget& widget, int width, int height)
    {
        widget.resize(width, height);
        widget.show();
    }

    // The input editor focused, its whole text replaced by `text` as typed.
    static CodeTextView* typeOverInput(JSONToolView& view, const QString& text)
    {
        CodeTextView* input = inputEditor(view)->textView();
        input->setFocus();
        input->selectAll();
        input->insertPlainText(text);
        return input;
    }

    // One line: an array of `element` repeated to at least `length` units, closed by `last`.
    static QString longArray(qsizetype length, const QString& element, const QString& last)
    {
        QString line = QStringLiteral("[");
        while (line.size() < length)
            line += element;
        return line + last;
    }

private slots:
    void preparedBufferShowsTheSameText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("prepared");
        const QString big = QStringLiteral("{\n  \"k\": [1, 2, 3],\n").repeated(6000) + u'}';
        QTest::newRow("new text, matching buffer") << QStringLiteral("{}") << big << big;
        QTest::newRow("new text, buffer of another text") << QStringLiteral("{}") << big << QStringLiteral("[1]");
        QTest::newRow("small change, buffer ignored") << big << QString(big).replace(30, 1, u'9') << big;
        QTest::newRow("small text") << QStringLiteral("{}") << QStringLiteral("[1, 2]") << QStringLiteral("[1, 2]");
    }
    // Handing a prepared buffer to the editor shows the same as setting the text alone.
    void preparedBufferShowsTheSameText()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, prepared);
        const CodeEditor::Options plainOptions = highlighting(true, false), handedOptions = highlighting(true, false);
        CodeEditor plain(plainOptions), handed(handedOptions);
        for (CodeEditor* e : {&plain, &handed}) {
            showAt(*e, 500, 400);
            e->setText(before);
        }
        plain.setText(after);
        handed.setText(after, CodeTextBuffer(prepared));
        QCOMPARE(handed.textView()->text(), after);
        QCOMPARE(handed.textView()->text(), plain.textView()->text());
        QCOMPARE(handed.textView()->rowCount(), plain.textView()->rowCount());
        QCOMPARE(runAt(handed, handedOptions, after.size() / 2), runAt(plain, plainOptions, after.size() / 2));
    }

    void largeTextsEndAsLatin1_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::newRow("a file opened") << true;
        QTest::newRow("a text set by the host") << false;
    }
    // A large document and its output are kept as Latin-1 once shown, whether the output was shown
    // before its copy was made (a text set whole) or comes with it (a change of the options).
    void largeTextsEndAsLatin1()
    {
        QFETCH(bool, opened);
        const QString doc = QStringLiteral("[") + QStringLiteral("{\"caf\u00E9\": [1, 2.5, true], \"k\": \"v\"},\n").repeated(8000)
            + QStringLiteral("null]");
        JSONToolViewModel model;
        JSONToolView view(&model);
        showAt(view, 900, 600);
        QTemporaryDir dir;
        QSignalSpy finished(&model, &JSONToolViewModel::formatFinished);
        if (opened)
            model.open(writeFile(dir, QStringLiteral("large.json"), doc.toUtf8()));
        else
            model.setText(doc);
        const CodeTextBuffer& input = inputEditor(view)->textView()->buffer();
        const CodeTextBuffer& output = outputEditor(view)->textView()->buffer();
        const QString unsorted = formatted(doc);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0 && output.length() == unsorted.size(), 20000);
        QCOMPARE(input.text(), doc);
        // Either may wait for Latin-1 copies made on a worker.
        QTRY_VERIFY_WITH_TIMEOUT(input.hasLatin1Blocks() && output.hasLatin1Blocks(), 20000);
        QCOMPARE(output.text(), unsorted);
        QCOMPARE(model.shownOutput(), unsorted);

        const int runs = finished.count();
        model.setSortMode(JSONFormatter::SortMode::ascending);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > runs, 20000);
        // Shown with its copy: Latin-1 at once.
        QVERIFY(output.hasLatin1Blocks());
        QCOMPARE(output.text(), formatted(doc, JSONFormatter::SortMode::ascending));
    }

    void modelFollowsTheInputEditor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("set");
        QTest::newRow("another text") << QStringLiteral("{\"a\":1}") << QStringLiteral("[1,2]");
        QTest::newRow("the typed text again") << QStringLiteral("[\n1]") << QStringLiteral("[\n1]");
        QTest::newRow("an empty text") << QStringLiteral("{") << QString();
    }

    // Typing, deleting everything and a program set: the model and the editor hold one text.
    void modelFollowsTheInputEditor()
    {
        QFETCH(QString, typed);
        QFETCH(QString, set);
        JSONToolViewModel model;
        JSONToolView view(&model);
        showAt(view, 1000, 700);
        CodeTextView* input = typeOverInput(view, typed);
        QCOMPARE(input->text(), typed);
        QCOMPARE(model.text(), input->text());
        QCOMPARE(inputEditor(view)->textView()->text(), input->text());

        input->selectAll();
        QTest::keyClick(input, Qt::Key_Delete);
        QCOMPARE(input->text(), QString());
        QCOMPARE(model.text(), QString());
        QCOMPARE(inputEditor(view)->textView()->text(), QString());

        input->insertPlainText(typed);
        QCOMPARE(model.text(), typed);
        // The user's edit stays undoable; a program set, even of an equal text, is set anew.
        QVERIFY(input->canUndo());
        QSignalSpy finished(&model, &JSONToolViewModel::formatFinished);
        model.setText(set);
        QVERIFY(!input->canUndo());
        QCOMPARE(input->text(), set);
        QCOMPARE(inputEditor(view)->textView()->text(), set);
        // The set text's run, which supersedes the typing's.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 10000);
        QCOMPARE(outputEditor(view)->textView()->text(), model.shownOutput());
        QCOMPARE(model.shownOutput(), formatted(set));
    }

    // A large paste over everything, then typing: the model follows every keystroke.
    void largePasteThenTyping()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        showAt(view, 1000, 700);
        const QString doc = QStringLiteral("{\"id\":1,\"name\":\"a b\"},").repeated(50'000).prepend(u'[').append(QStringLiteral("1]"));
        CodeTextView* input = typeOverInput(view, doc);
        // A paste this large comes in off the GUI thread.
        QTRY_COMPARE_WITH_TIMEOUT(model.text(), doc, 20000);
        QString expected = doc;
        QSignalSpy finished(&model, &JSONToolViewModel::formatFinished);
        for (int i = 0; i < 6; ++i) {
            const qsizetype at = doc.size() / 3 + i * 7;
            input->setSelection(at, at);
            const int runs = finished.count();
            QTest::keyClick(input, Qt::Key_Space);
            expected.insert(at, u' ');
            QCOMPARE(model.text(), expected);
            QCOMPARE(inputEditor(view)->textView()->text(), expected);
            // Every other keystroke comes after the run it started has finished.
            if (i % 2)
                QTRY_VERIFY_WITH_TIMEOUT(finished.count() > runs, 10000);
        }
        QVERIFY(!model.shownOutput().isEmpty());
        QCOMPARE(outputEditor(view)->textView()->text(), model.shownOutput());
        QCOMPARE(model.shownOutput(), formatted(expected));
    }
    void showsTheFormattedSample()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        showAt(view, 1100, 640);
        QVERIFY(view.runsOwnFind());
        waitForFormat(model);
        QCoreApplication::processEvents();
        QCOMPARE(badgeText(viewPart<ToolPane>(&view, "inputPane")), QStringLiteral("VALID"));
        const QString sample = formatted(JSONToolViewModel::sampleDocument());
        QCOMPARE(outputEditor(view)->textView()->text(), sample);
        QCOMPARE(model.shownOutput(), sample);
        QCOMPARE(metricText(view, "inputLinesMetric"), QStringLiteral("6 lines"));
        QCOMPARE(metricText(view, "inputBytesMetric"), QStringLiteral("103 B"));
        QCOMPARE(metricText(view, "inputKeysMetric"), QStringLiteral("4 keys"));
        QCOMPARE(view.title(), QStringLiteral("Untitled"));
        QCOMPARE(view.subtitle(), QStringLiteral("JSON"));
        // The output is coloured: the first key is drawn as a key, and only the key.
        const qsizetype key = sample.indexOf(QStringLiteral("\"tool\""));
        const QColor keyColour = kindColour(*outputEditor(view), JSONSyntaxTokens::Token::key);
        QTRY_COMPARE(paintedColours(*outputEditor(view)).value(key), keyColour);
        const QHash<qsizetype, QColor> painted = paintedColours(*outputEditor(view));
        for (qsizetype at = key; at < key + 6; ++at)
            QCOMPARE(painted.value(at), keyColour);
        QVERIFY(painted.value(key - 1) != keyColour);
        QVERIFY(painted.value(key + 6) != keyColour);
        QVERIFY(view.grab().save(shotPath(QStringLiteral("json-tool-formatted.png"))));
    }

    void invalidInputShowsTheBanner()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        showAt(view, 1000, 600);
        model.setText(QStringLiteral("{\"a\": [1, 2,]}"));
        waitForFormat(model);
        QCoreApplication::processEvents();
        NoticeCard* banner = viewPart<NoticeCard>(&view, "banner");
        ToolPane* inputPane = viewPart<ToolPane>(&view, "inputPane");
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->message()->text(), *model.validation().error);
        QCOMPARE(badgeText(inputPane), QStringLiteral("INVALID"));
        QVERIFY(outputEditor(view)->textView()->text().isEmpty());
        QVERIFY(view.grab().save(shotPath(QStringLiteral("json-tool-invalid.png"))));
        model.setText(QStringLiteral("  "));
        waitForFormat(model);
        QVERIFY(!banner->isVisible());
        QVERIFY(!hasBadge(inputPane));
    }

    void searchShowsScopeBarCounterAndMatches()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        showAt(view, 1100, 640);
        waitForFormat(model);
        QWidget* scopeBar = viewPart<QWidget>(&view, "jsonScopeBar");
        QVERIFY(!scopeBar->isVisible());
        model.setSearchQuery(QStringLiteral("at"));
        QVERIFY(scopeBar->isVisible());
        QSignalSpy result(&model, &JSONToolViewModel::searchResultChanged);
        QVERIFY(result.wait(2000));
        QList<qsizetype> matchStarts;
        for (const TextRange& match : model.outputMatches())
            matchStarts << match.location;
        QCOMPARE(matchStarts.size(), 2);
        QCOMPARE(paintedMatches(*outputEditor(view)), matchStarts);
        QVERIFY(paintedMatches(*outputEditor(view), true).isEmpty());
        QCOMPARE(metricText(view, "outputMatchMetric"), QStringLiteral("2 matches"));
        // Find Next through the Find menu.
        view.findInTool(ToolView::FindAction::nextMatch);
        QCOMPARE(paintedMatches(*outputEditor(view), true), QList<qsizetype>{model.outputMatches().at(0).location});
        QCOMPARE(paintedMatches(*outputEditor(view)), matchStarts);
        QCOMPARE(metricText(view, "outputMatchMetric"), QStringLiteral("1 of 2 matches"));
        QCoreApplication::processEvents();
        QVERIFY(view.grab().save(shotPath(QStringLiteral("json-tool-search.png"))));
        model.setSearchQuery(QString());
        QVERIFY(!scopeBar->isVisible());
    }

    // The scope bar reads as its picker, "Search in" with its three choices: the text beside
    // it says the same and is skipped, though it was asked about as it was built.
    void scopeBarReadsAsItsPicker()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        showAt(view, 1100, 640);
        model.setSearchQuery(QStringLiteral("at"));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(viewPart<QWidget>(&view, "jsonScopeBar"));
        QStringList heard;
        for (int i = 0; i < bar->childCount(); ++i) {
            QAccessibleInterface* child = bar->child(i);
            if (!child->state().invisible)
                heard << child->text(QAccessible::Name);
        }
        QCOMPARE(heard, QStringList{QStringLiteral("Search in")});
    }

    void findRouting_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("expectedSelection");
        QTest::newRow("next") << int(ToolView::FindAction::nextMatch) << true << 0;
        QTest::newRow("previous") << int(ToolView::FindAction::previousMatch) << true << 1;
    }
    void findRouting()
    {
        QFETCH(int, action);
        QFETCH(bool, visible);
        QFETCH(int, expectedSelection);
        JSONToolViewModel model;
        JSONToolView view(&model);
        if (visible)
            view.show();
        model.setText(QStringLiteral("[\"ab\", \"ab\"]"));
        model.setSearchQuery(QStringLiteral("ab"));
        QSignalSpy result(&model, &JSONToolViewModel::searchResultChanged);
        QVERIFY(result.wait(2000) || model.outputMatches().size() == 2);
        while (model.outputMatches().size() != 2)
            QVERIFY(result.wait(2000));
        view.findInTool(ToolView::FindAction(action));
        if (expectedSelection < 0)
            QCOMPARE(model.selection(Pane::output), (TextRange{0, 0}));
        else
            QCOMPARE(model.selection(Pane::output), model.outputMatches().at(expectedSelection));
    }

    void showFindFocusesTheSearchField()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        inputEditor(view)->setFocus();
        view.findInTool(ToolView::FindAction::showFindInterface);
        QTRY_VERIFY_WITH_TIMEOUT(viewPart<ToolbarSearchField>(viewPart<ToolbarSearchItem>(&view, "searchItem"), "field")->hasFocus(), 10000);
    }

    void copyShowsConfirmationOnlyWhenSomethingWasCopied()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        view.show();
        PaneButton* inputCopy = button(view, "inputCopyButton");
        PaneButton* outputCopy = button(view, "outputCopyButton");
        // Nothing to copy: the output is still empty before the first run, so no confirmation.
        outputCopy->click();
        QCOMPARE(outputCopy->text(), QStringLiteral("Copy"));
        inputCopy->click();
        QCOMPARE(inputCopy->text(), QStringLiteral("Copied"));
        QTRY_COMPARE_WITH_TIMEOUT(inputCopy->text(), QStringLiteral("Copy"), 10000);
        button(view, "clearButton")->click();
        QVERIFY(model.text().isEmpty());
        QVERIFY(!inputCopy->isEnabled());
    }

    // The shell keeps each tool's view in a stack: choosing another tool hides the view, and
    // coming back shows it again. Either way, as with a view made anew, no confirmation is left.
    void copyConfirmationEndsWithAToolSwitch_data()
    {
        QTest::addColumn<bool>("remade");
        QTest::newRow("view hidden and shown again") << false;
        QTest::newRow("view made anew") << true;
    }
    void copyConfirmationEndsWithAToolSwitch()
    {
        QFETCH(bool, remade);
        JSONToolViewModel model;
        QStackedWidget stack;
        auto* other = new QWidget;
        auto* view = new JSONToolView(&model);
        stack.addWidget(view);
        stack.addWidget(other);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        QTRY_VERIFY_WITH_TIMEOUT(!model.shownOutput().isEmpty(), 10000);
        button(*view, "inputCopyButton")->click();
        button(*view, "outputCopyButton")->click();
        QCOMPARE(button(*view, "inputCopyButton")->text(), QStringLiteral("Copied"));
        QCOMPARE(button(*view, "outputCopyButton")->text(), QStringLiteral("Copied"));

        stack.setCurrentWidget(other);
        if (remade) {
            delete view;
            view = new JSONToolView(&model);
            stack.addWidget(view);
        }
        stack.setCurrentWidget(view);
        // No confirmation is left on either button.
        for (PaneButton* copy : {button(*view, "inputCopyButton"), button(*view, "outputCopyButton")}) {
            QCOMPARE(copy->text(), QStringLiteral("Copy"));
            QVERIFY(copy->isEnabled());
        }

        PaneButton* inputCopy = button(*view, "inputCopyButton");
        inputCopy->click();
        QCOMPARE(inputCopy->text(), QStringLiteral("Copied"));
        QTRY_COMPARE_WITH_TIMEOUT(inputCopy->text(), QStringLiteral("Copy"), 10000);
    }

    void typingReachesTheModel()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        view.show();
        model.setText(QString());
        inputEditor(view)->textView()->setFocus();
        inputEditor(view)->textView()->insertPlainText(QStringLiteral("[true]"));
        QCOMPARE(model.text(), QStringLiteral("[true]"));
        waitForFormat(model);
        QCOMPARE(outputEditor(view)->textView()->text(), QStringLiteral("[\n  true\n]"));
    }

    void editorAppliesAMinimalEdit()
    {
        CodeEditor editor(highlighting(true, true));
        editor.setText(QStringLiteral("abc"));
        QSignalSpy changed(editor.textView(), &CodeTextView::textChanged);
        editor.setText(QStringLiteral("abXc"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toLongLong(), 2);
        QCOMPARE(changed.at(0).at(1).toLongLong(), 1);
        QVERIFY(!editor.textView()->canUndo());
    }

    void editorCurrentMatchMustBeAHighlight_data()
    {
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a match") << qsizetype(1) << qsizetype(2) << true;
        QTest::newRow("not a match") << qsizetype(0) << qsizetype(2) << false;
        QTest::newRow("empty") << qsizetype(1) << qsizetype(0) << false;
        QTest::newRow("past the end") << qsizetype(20) << qsizetype(2) << false;
    }
    void editorCurrentMatchMustBeAHighlight()
    {
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(bool, shown);
        CodeEditor editor(CodeEditor::Options{});
        showAt(editor, 400, 200);
        editor.setText(QStringLiteral("[\"ab\", \"ab\"]"));
        editor.setHighlights({{1, 2}, {20, 2}});
        editor.setCurrent(TextRange{location, length});
        QCOMPARE(paintedMatches(editor, true), shown ? QList<qsizetype>{location} : QList<qsizetype>());
        QCOMPARE(paintedMatches(editor), QList<qsizetype>{1});
    }

    void longLinesAreKeptApart()
    {
        const CodeEditor::Options options = highlighting(true, false);
        CodeEditor editor(options);
        showAt(editor, 600, 400);
        QString line = longArray(5000, QStringLiteral("\"k\", 12, "), QStringLiteral("0]"));
        const QString text = QStringLiteral("{\"a\": 1}\n") + line;
        // Kept apart: with the kinds of every long line left for later, the long line alone waits.
        JSONSyntaxHighlighter apart(true);
        apart.setDeferredLongLines(JSONSyntaxTokens::longLineLength);
        const CodeTextBuffer buffer(text);
        apart.applyEdit(buffer, {0, text.size()}, text.size());
        QCOMPARE(apart.pendingLongLines(), (QList<TextRange>{{9, line.size()}}));

        editor.setText(text);
        const auto* h = syntaxOf(options);
        // Not that long: its kinds are there at once.
        QVERIFY(h->pendingLongLines().isEmpty());
        QCOMPARE(runAt(editor, options, 9 + 1), std::make_pair(TextRange{10, 3}, kindColour(editor, JSONSyntaxTokens::Token::string)));
        QCOMPARE(runAt(editor, options, 1)->second, kindColour(editor, JSONSyntaxTokens::Token::key));
        // An edit inside the long line recomputes it.
        editor.setText(QStringLiteral("{\"a\": 1}\n") + line.replace(1, 3, QStringLiteral("7")));
        QCOMPARE(runAt(editor, options, 10)->second, kindColour(editor, JSONSyntaxTokens::Token::number));
    }

    void editsRecolourTheirLines_data()
    {
        QTest::addColumn<bool>("largeDocument");
        QTest::newRow("large document, coloured as shown") << true;
        QTest::newRow("small document, coloured whole") << false;
    }
    // The user's edits recolour from the view's lines alone: every coloured unit has the kind
    // its line has on its own.
    void editsRecolourTheirLines()
    {
        QFETCH(bool, largeDocument);
        const CodeEditor::Options options = highlighting(largeDocument, true, true);
        CodeEditor editor(options);
        showAt(editor, 600, 400);
        editor.setText(QStringLiteral("{\n  \"a\": [1, true],\n  \"b\": \"x\"\n}").repeated(8));
        const QStringList pieces{QStringLiteral("\"k\": "), QStringLiteral("12"), QStringLiteral("\n"),
                                 QStringLiteral("null, "), QStringLiteral("\""), QStringLiteral("{\n\"s\": [\n")};
        QRandomGenerator random(23);
        CodeTextView* view = editor.textView();
        for (int round = 0; round < 60; ++round) {
            const qsizetype at = random.bounded(int(view->length() + 1));
            const qsizetype removed = std::min<qsizetype>(random.bounded(3), view->length() - at);
            view->setSelection(at, at + removed);
            view->insertPlainText(pieces.at(random.bounded(int(pieces.size()))));
            const QString text = editor.textView()->text();
            const QList<QColor> drawn = drawnColours(editor, options);
            qsizetype lineStart = 0;
            for (const QString& line : text.split(u'\n')) {
                // Kinds are kept by whole lines: a line drawn in any colour has all of them.
                const QList<QColor> lineDrawn = drawn.mid(lineStart, line.size());
                if (std::any_of(lineDrawn.cbegin(), lineDrawn.cend(), [](const QColor& c) { return c.isValid(); })) {
                    const JSONSyntaxTokens::TokenArray expected = JSONSyntaxTokens::tokens(line + u'\n');
                    for (qsizetype i = 0; i < line.size(); ++i)
                        QCOMPARE(lineDrawn[i], kindColour(editor, expected[size_t(i)]));
                }
                lineStart += line.size() + 1;
            }
        }
    }

    // A line of megabytes (a minified document) gets its colours off the GUI thread: it shows
    // plain at first, then coloured as a short line would be; a newer text supersedes them.
    void veryLongLineIsColouredLater()
    {
        const CodeEditor::Options options = highlighting(true, false);
        CodeEditor editor(options);
        showAt(editor, 600, 400);
        QString line = longArray(2 * JSONColouring::deferredLongLine, QStringLiteral("{\"k\": \"v\", \"n\": 12, \"t\": true}, "),
                                 QStringLiteral("null]"));
        const auto* h = syntaxOf(options);
        for (int round = 0; round < 2; ++round) {
            if (round == 1)
                line.replace(2, 1, QStringLiteral("kk"));
            editor.setText(line);
            QCOMPARE(h->pendingLongLines().size(), 1);
            QVERIFY(!runAt(editor, options, 2));
            QTRY_VERIFY_WITH_TIMEOUT(h->pendingLongLines().isEmpty(), 10000);
            QVERIFY(h->isTinted({0, line.size()}));
            const JSONSyntaxTokens::TokenArray expected = JSONSyntaxTokens::tokens(line);
            const QList<QColor> drawn = drawnColours(editor, options);
            for (qsizetype at : {qsizetype(0), qsizetype(2), qsizetype(8), line.size() / 2, line.size() - 2})
                QCOMPARE(drawn[at], kindColour(editor, expected[size_t(at)]));
        }
    }

    // In Minify mode the indent choice does not apply: the picker is disabled and looks it,
    // keeping its selection for the way back to Format.
    void minifyDisablesTheIndentPicker()
    {
        JSONToolViewModel model;
        JSONToolView view(&model);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        ToolbarSegmentedPicker* indent = viewPart<ToolbarSegmentedPicker>(&view, "indentPicker");
        ToolbarSegmentedPicker* mode = viewPart<ToolbarSegmentedPicker>(&view, "outputModePicker");
        QVERIFY(indent->isEnabled());
        QVERIFY(indent->isActiveLook());
        mode->segments().at(1)->click();
        QCOMPARE(model.outputMode(), JSONToolViewModel::OutputMode::minified);
        QVERIFY(!indent->isEnabled());
        QVERIFY(!indent->isActiveLook());
        QVERIFY(indent->isSegmentSelected(0));
        mode->segments().at(0)->click();
        QVERIFY(indent->isEnabled());
        QVERIFY(indent->isActiveLook());
        QVERIFY(indent->isSegmentSelected(0));
    }

    // A file named on the command line is opened before the view is built: a refusal must show.
    void aRefusalBeforeTheViewIsBuiltShows()
    {
        QTemporaryDir dir;
        JSONToolViewModel m;
        QSignalSpy error(&m, &JSONToolViewModel::openErrorChanged);
        m.open(writeSparseFile(dir, QStringLiteral("huge.json"), qint64(4) << 40));
        QVERIFY(error.wait(10000));
        JSONToolView view(&m);
        showAt(view, 900, 600);
        QLabel* shown = nullptr;
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == m.openError())
                shown = label;
        QVERIFY(shown);
        QVERIFY(shown->isVisible());
    }

    // A file the memory guard lets in must fit through the tool's heaviest work: opened, edited,
    // both modes shown, sorted, searched for a common letter in every scope. Measured on the
    // whole tool, editors included, against the factor the guard counts with.
    void heaviestWorkFitsTheMemoryGuard_data()
    {
        QTest::addColumn<QString>("record");
        QTest::newRow("ASCII") << QStringLiteral("{\"name\": \"Emile Zoe %1\", \"tags\": [\"alpha\", \"beta\"], "
                                                 "\"score\": 12.5e-3, \"note\": \"here is some text\", \"ok\": true}");
        QTest::newRow("mixed Unicode") << QStringLiteral("{\"name\": \"\u00C9mile Zo\u00EB %1\", \"tags\": [\"\u03B1\u03BB\u03C6\u03B1\", "
                                                         "\"\u65E5\u672C\u8A9E\"], \"score\": 12.5e-3, \"note\": "
                                                         "\"e\u0301t\u00E9 \U0001F600 \u00FCber\", \"ok\": true}");
    }
    void heaviestWorkFitsTheMemoryGuard()
    {
        QFETCH(QString, record);
        const auto document = [&](qint64 bytes) {
            QByteArray out = "[\n";
            for (int i = 0; out.size() < bytes; ++i)
                out += "  " + record.arg(i).toUtf8() + ",\n";
            return out + "  null\n]\n";
        };
        QTemporaryDir dir;
        std::unique_ptr<JSONToolViewModel> model;
        std::unique_ptr<JSONToolView> view;
        const auto heaviestWork = [&](const QByteArray& bytes) {
            view.reset();
            model = std::make_unique<JSONToolViewModel>();
            view = std::make_unique<JSONToolView>(model.get());
            view->resize(900, 600);
            view->show();
            JSONToolViewModel& m = *model;
            QSignalSpy formatted(&m, &JSONToolViewModel::formatFinished);
            m.open(writeFile(dir, QStringLiteral("big.json"), bytes));
            QVERIFY(formatted.wait(60000));
            QVERIFY(m.validation().isValid);
            QSignalSpy shown(&m, &JSONToolViewModel::shownOutputChanged);
            m.setOutputMode(JSONToolViewModel::OutputMode::minified);
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 60000);
            m.setOutputMode(JSONToolViewModel::OutputMode::formatted);
            QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 2, 60000);
            QSignalSpy searched(&m, &JSONToolViewModel::searchResultChanged);
            m.setSearchQuery(QStringLiteral("e"));
            for (JSONSearch::Scope scope : JSONSearch::allScopes) {
                searched.clear();
                m.setSearchScope(scope);
                m.scheduleSearch();
                QVERIFY(searched.wait(60000));
                QVERIFY(!m.inputMatches().isEmpty() && !m.outputMatches().isEmpty());
            }
            formatted.clear();
            searched.clear();
            m.setSortMode(JSONFormatter::SortMode::descending);
            m.scheduleFormat();
            QTRY_VERIFY_WITH_TIMEOUT(!formatted.isEmpty() && !searched.isEmpty(), 60000);
            CodeTextView* input = inputEditor(*view)->textView();
            input->setFocus();
            formatted.clear();
            searched.clear();
            input->insertPlainText(QStringLiteral(" "));
            QTRY_VERIFY_WITH_TIMEOUT(!formatted.isEmpty() && !searched.isEmpty(), 60000);
            QVERIFY(m.validation().isValid);
        };
        const std::optional<PeakMemory::Measured> measured = PeakMemory::measure(document, heaviestWork, 16);
        if (!measured)
            QSKIP("This system keeps no resident peak to measure.");
        // What the tool judged opening the document to need, from what it is made of: each later
        // step is judged on its own against what is left then, and the whole sequence (match
        // lists of a common letter in both panes held through a sort and an edit) stays within a
        // few times that (measured: 3.5 times for ASCII, 2.1 beyond it).
        const double judged = double(JSONShape::of(document(measured->fileBytes)).openingBytes(true, false));
        QVERIFY2(measured->within(4 * judged / double(measured->fileBytes)), qPrintable(measured->said()));
        // The view goes first and the model takes its texts back: that copies nothing.
        qint64 base = 0;
        QVERIFY(PeakMemory::start(base));
        view.reset();
        model.reset();
        const double teardown = double(PeakMemory::peakSince(base)) / double(measured->fileBytes);
        QVERIFY2(teardown < 0.25, qPrintable(QStringLiteral("the teardown took %1 bytes per file byte").arg(teardown)));
    }
};

QUORRIX_TEST_MAIN(JSONToolViewTest)
#include "JSONToolViewTest.moc"
