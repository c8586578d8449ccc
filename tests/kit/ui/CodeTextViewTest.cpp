/*
 * Tests a code text view widget by driving it with keys, mouse, clipboard and drag events and with
 * direct calls, then checking its text, caret, selection, row counts, undo state and signals. Many
 * tests keep something to compare against: a normalized string with its own undo history, a
 * reference QPlainTextEdit, or a second view filled another way. sizeForColumns sets a view's
 * width to a given column count before layout checks, and SampleHighlighter supplies coloured runs
 * for the screenshot test. Large texts are finished after control returns to the event loop, so
 * those tests poll with QTRY macros and 20-second timeouts.
 */
#include "kit/CodeTextModel.h"
#include "kit/TextHelpers.h"

#include "kit/CodeTextHighlighter.h"
#include "kit/ui/CodeTextBreakRule.h"
#include "kit/ui/CodeTextLayout.h"
#include "kit/ui/CodeTextView.h"
#include "support/BackgroundWork.h"
#include "support/FocusFrame.h"
#include "support/HeapBytes.h"
#include "support/PeakMemory.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <climits>

namespace {

// Colours JSON-ish text by character class, with optional match ranges on top.
class SampleHighlighter : public CodeTextHighlighter {
public:
    // Ranges drawn as search matches after the character colours; every match is appended on each
    // call, whatever span was asked for.
    QList<TextRange> matches;
    // The match drawn as current, compared by value with each entry of matches; {-1, 0} equals
    // none of the matches built in this file.
    TextRange current{-1, 0};
    // Builds runs with absolute positions. Because from is moved back to its line's start, runs
    // for characters before the requested from are also emitted.
    void runs(const CodeTextLines& lines, qsizetype from, qsizetype to, QList<CodeTextRun>& out) const override
    {
        // String state is taken from the line start, so a wrapped row continues its string.
        const qsizetype lineStart = lines.lineStart(lines.lineAt(from));
        // Takes the line's text from its start up to to, so a quote opened earlier in the same
        // line is seen before the requested span.
        const QString text = lines.mid(lineStart, to - lineStart);
        // From here on, from is the line start, so from + i is the absolute position of text[i].
        from = lineStart;
        bool inString = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            QColor colour;
            // A quote flips the string state and gets the string colour itself, so both the
            // opening and the closing quote are coloured like the string.
            if (c == QLatin1Char('"')) {
                inString = !inString;
                colour = QColor(0x1F7F36);
            } else if (inString) {
                colour = QColor(0x1F7F36);
            } else if (c.isDigit()) {
                colour = QColor(0xB85000);
            } else if (QStringLiteral("{}[],:").contains(c)) {
                colour = QColor(0x737373);
            }
            // Characters of no class get no run at all, leaving the view's default colours.
            if (colour.isValid())
                out.append({from + i, from + i + 1, colour, QColor(), false});
        }
        for (const TextRange& m : matches) {
            const bool isCurrent = m == current;
            // The current match gets black text on an opaque background; the others keep their
            // text colour (an invalid QColor) on the same yellow at alpha 77 of 255.
            out.append({m.location, m.end(), isCurrent ? QColor(Qt::black) : QColor(),
                isCurrent ? QColor(255, 214, 10) : QColor(255, 214, 10, 77), false});
        }
    }
};

} // namespace

// Each slot with a _data twin runs once per row that the twin adds, fetching the columns by name
// with QFETCH.
class CodeTextViewTest : public QObject {
    Q_OBJECT
private slots:
    void setBufferEqualsSetText_data();
    void setBufferEqualsSetText();
    void randomEditScript_data();
    void randomEditScript();
    void caretMovement_data();
    void caretMovement();
    void wrapRows_data();
    void wrapRows();
    void selection_data();
    void selection();
    void clipboard_data();
    void clipboard();
    void largePasteHeldOnce();
    void typingUndo_data();
    void typingUndo();
    void programEditsClearUndo();
    void readOnly();
    void largePasteComesInAfterReturning_data();
    void largePasteComesInAfterReturning();
    void arrowsMoveOnScreen_data();
    void arrowsMoveOnScreen();
    void tabKeys_data();
    void tabKeys();
    void focusFrame_data();
    void focusFrame();
    void notifications();
    void narrowsLater_data();
    void narrowsLater();
    void revealAndDrops();
    void screenshot();
    void widthChangeOnManyLines_data();
    void widthChangeOnManyLines();
};

// Makes a view exactly columns characters wide: the width is the text width plus both text
// margins, both frame edges and the vertical scroll bar. For example, 20 columns at a character
// width of 7.2 needs ceil(144.0) = 144 pixels of text.
static void sizeForColumns(CodeTextView& view, int columns)
{
    const int width = int(std::ceil(columns * view.characterWidth())) + view.textMargins().left()
        + view.textMargins().right() + 2 * view.frameWidth() + view.verticalScrollBar()->sizeHint().width();
    view.show();
    view.resize(width, 300);
    // Rounding can leave the count one off, so the width is nudged one pixel at a time toward the
    // target, at most 8 times; if it still misses, the caller's own checks fail.
    for (int guard = 0; guard < 8 && view.columnCount() != columns; ++guard)
        view.resize(view.width() + (view.columnCount() < columns ? 1 : -1), 300);
}

// Each row gives the random seed, whether wrapping is on, and the length of an extra line of 'q'
// (0 for none); the long lines are long enough to exceed the line-length limit used below.
void CodeTextViewTest::randomEditScript_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<int>("longLine");
    QTest::newRow("wrapped") << 11u << true << 0;
    QTest::newRow("unwrapped") << 12u << false << 0;
    QTest::newRow("wrapped with a long line") << 13u << true << 9000;
    QTest::newRow("unwrapped with a long line") << 14u << false << 15000;
}

void CodeTextViewTest::randomEditScript()
{
    QFETCH(quint32, seed);
    QFETCH(bool, wrap);
    QFETCH(int, longLine);
    QRandomGenerator rng(seed);
    // Insertion pieces cover CR LF, a lone CR, a surrogate pair, a character with a combining
    // mark, a tab and an empty string; any of them may be split later, because positions are
    // chosen at random.
    const QString pieces[] = {QStringLiteral("a"), QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("{\"k\": 1}\n"),
        QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"\u4E2D\u0301"), QStringLiteral("\t"), QString(),
        QStringLiteral("xyz\r\nuvw")};
    QString start = QStringLiteral("{\r\n  \"a\": 1,\r\n  \"b\": [true, null]\r\n}\r\n");
    if (longLine)
        start += QString(longLine, QLatin1Char('q')) + QStringLiteral("\n");
    CodeTextView view;
    view.setWrapEnabled(wrap);
    sizeForColumns(view, 13);
    view.setText(start);
    // The model holds the text with line breaks normalized, as the view's text() is expected to
    // return it.
    QString model = TextHelpers::normalizedLineBreaks(start);
    // history is the expected undo stack and at is the index of the current state in it; undo
    // moves at back and redo moves it forward.
    QList<QString> history{model};
    qsizetype at = 0;
    for (int step = 0; step < 250; ++step) {
        // Six of ten draws edit, two undo and two redo.
        const int op = int(rng.bounded(10));
        if (op < 6) {
            const qsizetype pos = rng.bounded(model.size() + 1);
            // Replaces at most 5 units, never reaching past the end: at pos == model.size(), len
            // is always 0.
            const qsizetype len = rng.bounded(std::min<qsizetype>(model.size() - pos, 5) + 1);
            QString piece;
            // rng.bounded(3) gives 0 to 2, and the loop runs k + 1 times, so a piece is made of 1
            // to 3 of the pieces above.
            for (int k = int(rng.bounded(3)); k >= 0; --k)
                piece += pieces[rng.bounded(int(std::size(pieces)))];
            // An edit that would replace nothing with nothing is skipped, so the history never
            // gains a step that the view's undo stack lacks.
            if (len == 0 && piece.isEmpty())
                continue;
            view.setSelection(pos, pos + len);
            view.insertPlainText(piece);
            model.replace(pos, len, TextHelpers::normalizedLineBreaks(piece));
            // A new edit drops any redo states after at, as the view's own redo stack is expected
            // to do.
            history.resize(at + 1);
            history.append(model);
            ++at;
            // The caret lands after the inserted text in normalized units: inserting "\r\n" at 4
            // puts it at 5.
            QCOMPARE(view.caretPosition(), pos + TextHelpers::normalizedLineBreaks(piece).size());
        } else if (op < 8) {
            // canUndo must agree with the model before the call; undo with nothing to undo must
            // leave the text as it was.
            QCOMPARE(view.canUndo(), at > 0);
            view.undo();
            if (at > 0)
                model = history[--at];
        } else {
            QCOMPARE(view.canRedo(), at + 1 < history.size());
            view.redo();
            if (at + 1 < history.size())
                model = history[++at];
        }
        QCOMPARE(view.text(), model);
        // Also checks the view's buffer against the model string with the shared model checker.
        CodeTextModel::check(view.buffer(), model);
        // The view's rows add up, and the lines it has laid out match a fresh layout of theirs.
        qint64 rows = 0;
        for (qsizetype line = 0; line < view.buffer().lineCount(); ++line)
            rows += view.rowsOfLine(line);
        // The total row count must equal the sum of each line's rows, in both wrapped and
        // unwrapped mode.
        QCOMPARE(view.rowCount(), rows);
        const qsizetype line = view.buffer().lineAt(view.caretPosition());
        // Only the caret's line is laid out afresh, and only when wrapping and shorter than
        // CodeTextBuffer::longLine, since a fresh QTextLayout of a longer line is not compared.
        if (wrap && view.buffer().lineLength(line) < CodeTextBuffer::longLine) {
            QTextLayout fresh(view.buffer().lineText(line), view.font());
            // Uses the same break option and text area width as the view, so the row count from
            // QTextLayout is the one the view's layout must reach exactly.
            fresh.setTextOption(CodeTextBreakRule::option(true, view.characterWidth()));
            fresh.beginLayout();
            for (QTextLine l = fresh.createLine(); l.isValid(); l = fresh.createLine())
                l.setLineWidth(view.textAreaWidth());
            fresh.endLayout();
            QCOMPARE(view.textLayout().exactRowsOfLine(line), qint64(fresh.lineCount()));
        }
        // A QCOMPARE failure returns from this function, but one inside the model checker only
        // leaves that helper; this stops the loop there and names the step that failed.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after step %1").arg(step)));
    }
}

// Each row gives a text, the caret's start, a platform standard key and the expected caret; -1 for
// the caret means one page, worked out after the key press. Tab stops here fall every four
// columns.
void CodeTextViewTest::caretMovement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<QKeySequence::StandardKey>("key");
    QTest::addColumn<qsizetype>("to");
    const QString pair = QString::fromUtf16(u"a\U0001F600b");
    QTest::newRow("right") << "abc" << qsizetype(0) << QKeySequence::MoveToNextChar << qsizetype(1);
    // The emoji takes units 1 and 2, so one step right from 1 skips both units and lands on 3.
    QTest::newRow("right over a surrogate pair") << pair << qsizetype(1) << QKeySequence::MoveToNextChar << qsizetype(3);
    QTest::newRow("left over a surrogate pair") << pair << qsizetype(3) << QKeySequence::MoveToPreviousChar << qsizetype(1);
    // The caret steps over e and its combining mark together: from 0 to 2.
    QTest::newRow("right over a combining mark") << QString::fromUtf16(u"e\u0301x") << qsizetype(0) << QKeySequence::MoveToNextChar << qsizetype(2);
    QTest::newRow("left at start stays") << "abc" << qsizetype(0) << QKeySequence::MoveToPreviousChar << qsizetype(0);
    QTest::newRow("down keeps column") << "abcdef\nxy\nlong line" << qsizetype(4) << QKeySequence::MoveToNextLine << qsizetype(9);
    // From 8, column 5 of "abcdef" (which starts at 3), up to "ab": the caret clamps to that
    // line's end, 2.
    QTest::newRow("up to shorter line") << "ab\nabcdef" << qsizetype(8) << QKeySequence::MoveToPreviousLine << qsizetype(2);
    QTest::newRow("up from first row goes to start") << "abc" << qsizetype(2) << QKeySequence::MoveToPreviousLine << qsizetype(0);
    QTest::newRow("down from last row goes to end") << "abc" << qsizetype(1) << QKeySequence::MoveToNextLine << qsizetype(3);
    QTest::newRow("next word") << "foo bar" << qsizetype(0) << QKeySequence::MoveToNextWord << qsizetype(3);
    QTest::newRow("previous word") << "foo bar" << qsizetype(7) << QKeySequence::MoveToPreviousWord << qsizetype(4);
    QTest::newRow("end of line") << "abc\ndef" << qsizetype(1) << QKeySequence::MoveToEndOfLine << qsizetype(3);
    QTest::newRow("start of line") << "abc\ndef" << qsizetype(6) << QKeySequence::MoveToStartOfLine << qsizetype(4);
    QTest::newRow("end of document") << "abc\ndef" << qsizetype(1) << QKeySequence::MoveToEndOfDocument << qsizetype(7);
    QTest::newRow("down over a tab column") << "\tx\nabcdef" << qsizetype(1) << QKeySequence::MoveToNextLine << qsizetype(7);
    // 20 columns wide: row 2 of the long line starts at 20.
    QTest::newRow("down into a wrapped row") << QString(50, QLatin1Char('x')) << qsizetype(3) << QKeySequence::MoveToNextLine << qsizetype(23);
    QTest::newRow("end of wrapped row") << QString(50, QLatin1Char('x')) << qsizetype(3) << QKeySequence::MoveToEndOfLine << qsizetype(20);
    // 30 empty lines: line k starts at position k, so a page down from 0 lands at the number of
    // rows in a page.
    QTest::newRow("page down") << QString(30, QLatin1Char('\n')) << qsizetype(0) << QKeySequence::MoveToNextPage << qsizetype(-1);
}

void CodeTextViewTest::caretMovement()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, from);
    QFETCH(QKeySequence::StandardKey, key);
    QFETCH(qsizetype, to);
    CodeTextView view;
    sizeForColumns(view, 20);
    // Keeps the 20-column width but makes the view 200 pixels tall, so the page-down row has a
    // known height.
    view.resize(view.width(), 200);
    view.show();
    view.setText(text);
    view.setSelection(from, from);
    const QKeySequence seq(key);
    QVERIFY(!seq.isEmpty());
    // Presses the first key combination that the platform binds to the standard key.
    QTest::keyClick(&view, Qt::Key(seq[0].key()), seq[0].keyboardModifiers());
    if (to < 0) { // a page: as many rows as fit
        // A page is as many whole rows as fit in the viewport's height without the top and bottom
        // margins; with a 30-line text this row count is also the caret's position.
        const int rows = (view.viewport()->height() - view.textMargins().top() - view.textMargins().bottom()) / view.lineHeight();
        to = rows;
    }
    QCOMPARE(view.caretPosition(), to);
    // Plain movement keys must leave no selection.
    QVERIFY(!view.hasSelection());
}

void CodeTextViewTest::wrapRows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // At 4 columns "abcdefghij" makes rows "abcd", "efgh" and "ij", so position 5 is row 1, column
    // 1.
    QTest::newRow("start") << "abcdefghij" << 4 << qsizetype(0) << 0 << 0;
    QTest::newRow("second row") << "abcdefghij" << 4 << qsizetype(5) << 1 << 1;
    // The end of a line that exactly fills its last row stays at column 4 of that row rather than
    // opening an empty row.
    QTest::newRow("end of a full last row stays on it") << "abcdefgh" << 4 << qsizetype(8) << 1 << 4;
    // The first line takes rows 0 to 2, so the second line, starting at 11, begins on row 3.
    QTest::newRow("next line after wrapped one") << "abcdefghij\nk" << 4 << qsizetype(11) << 3 << 0;
    // The tab after "ab" fills columns 2 and 3, so "c" at position 3 is at column 4.
    QTest::newRow("tab reaches the stop") << "ab\tcd" << 10 << qsizetype(3) << 0 << 4;
}

void CodeTextViewTest::wrapRows()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(qsizetype, position);
    QFETCH(int, row);
    QFETCH(int, column);
    CodeTextView view;
    sizeForColumns(view, columns);
    QCOMPARE(view.columnCount(), columns);
    view.setText(text);
    const QRect r = view.positionRect(position);
    // The row and column come from the caret rectangle's pixels, less the text margins, divided by
    // the row height and the character width.
    QCOMPARE((r.top() - view.textMargins().top()) / view.lineHeight(), row);
    QCOMPARE(qRound((r.left() - view.textMargins().left()) / view.characterWidth()), column);
    // The point in the middle of that cell maps back to the position (unless past the row end).
    if (position < text.size())
        QCOMPARE(view.positionAt(r.center() - QPoint(int(view.characterWidth() / 4), 0)), position);
    // Without wrap every line is one row.
    view.setWrapEnabled(false);
    // Rows count lines once wrapping is off, whatever the width.
    QCOMPARE(view.rowCount(), view.buffer().lineCount());
}

void CodeTextViewTest::selection_data()
{
    QTest::addColumn<QString>("action");
    // TextRange is {location, length}; the text is "abcd ef\ngh!" and the caret starts at 2.
    QTest::addColumn<TextRange>("expected");
    QTest::addColumn<QString>("selected");
    QTest::newRow("shift right twice") << "shift-right" << TextRange{2, 2} << "cd";
    // Shift+End selects from 2 to the end of the first line at 7, which is 5 units.
    QTest::newRow("shift end") << "shift-end" << TextRange{2, 5} << "cd ef";
    QTest::newRow("double click word") << "double-click" << TextRange{0, 4} << "abcd";
    QTest::newRow("select all") << "select-all" << TextRange{0, 11} << "abcd ef\ngh!";
    // After "xyz" replaces "abcd", the caret is at 3 with nothing selected.
    QTest::newRow("typing replaces selection") << "type-over" << TextRange{3, 0} << "";
    QTest::newRow("drag selects") << "drag" << TextRange{0, 5} << "abcd ";
}

void CodeTextViewTest::selection()
{
    QFETCH(QString, action);
    QFETCH(TextRange, expected);
    QFETCH(QString, selected);
    CodeTextView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setText(QStringLiteral("abcd ef\ngh!"));
    view.setSelection(2, 2);
    // The spy starts after setup, so it records only the action's changes.
    QSignalSpy spy(&view, &CodeTextView::selectionChanged);
    QWidget* vp = view.viewport();
    if (action == "shift-right") {
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
        // The anchor stays at 2: the caret is at the selection's other end.
        QCOMPARE(view.selection(), (TextRange{2, 2}));
        QCOMPARE(view.caretPosition(), 4);
    } else if (action == "shift-end") {
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    } else if (action == "double-click") {
        QTest::mouseDClick(vp, Qt::LeftButton, {}, view.positionRect(1).center());
    } else if (action == "select-all") {
        QTest::keySequence(&view, QKeySequence::SelectAll);
    } else if (action == "type-over") {
        view.setSelection(0, 4);
        QTest::keyClicks(&view, "xyz");
        QCOMPARE(view.text(), QStringLiteral("xyz ef\ngh!"));
    } else if (action == "drag") {
        // The offset (1, 2) puts the press just inside the top-left of the cell of position 0.
        QTest::mousePress(vp, Qt::LeftButton, {}, view.positionRect(0).topLeft() + QPoint(1, 2));
        // The move is built by hand so that it carries the left button as held; the drag then ends
        // over position 5.
        QMouseEvent move(QEvent::MouseMove, view.positionRect(5).topLeft() + QPoint(1, 2), vp->mapToGlobal(view.positionRect(5).topLeft()),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, view.positionRect(5).topLeft() + QPoint(1, 2));
    }
    QCOMPARE(view.selection(), expected);
    QCOMPARE(view.selectedText(), selected);
    QVERIFY(spy.count() >= 1);
    // The signal's first argument marks a change made by the user; the last one must be set.
    QVERIFY(spy.last().at(0).toBool()); // the user's change
}

void CodeTextViewTest::clipboard_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipAfter");
    QTest::newRow("copy") << "copy" << "old" << "hello world" << "hello";
    // Copy with nothing selected must not clear or overwrite the clipboard.
    QTest::newRow("copy without selection keeps the clipboard") << "copy-empty" << "old" << "hello world" << "old";
    QTest::newRow("cut") << "cut" << "old" << " world" << "hello";
    // CR LF and lone CR become LF in the text, while the clipboard keeps its original line breaks.
    QTest::newRow("paste normalises line breaks") << "paste" << "a\r\nb\rc" << "a\nb\nc world" << "a\r\nb\rc";
    QTest::newRow("paste of nothing changes nothing") << "paste" << "" << "hello world" << "";
    QTest::newRow("paste keeps units exactly") << "paste" << QString::fromUtf16(u"\u00A0\U0001F600") << QString::fromUtf16(u"\u00A0\U0001F600 world") << QString::fromUtf16(u"\u00A0\U0001F600");
}

void CodeTextViewTest::clipboard()
{
    QFETCH(QString, action);
    QFETCH(QString, clip);
    QFETCH(QString, text);
    QFETCH(QString, clipAfter);
    QClipboard* cb = QApplication::clipboard();
    // The empty row clears the clipboard rather than setting an empty string on it.
    if (clip.isEmpty())
        cb->clear();
    else
        cb->setText(clip);
    CodeTextView view;
    view.setText(QStringLiteral("hello world"));
    // copy-empty leaves only a caret at 0; every other row selects "hello".
    view.setSelection(0, action == "copy-empty" ? 0 : 5);
    if (action.startsWith("copy"))
        view.copy();
    else if (action == "cut")
        view.cut();
    else
        view.paste();
    QCOMPARE(view.text(), text);
    QCOMPARE(cb->text(), clipAfter);
    // Only the edits that changed the text are undone, and the undo must bring back the original
    // text.
    if (action == "cut" || (action == "paste" && !clip.isEmpty())) {
        view.undo();
        QCOMPARE(view.text(), QStringLiteral("hello world"));
    }
}

void CodeTextViewTest::typingUndo_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("afterEachUndo");
    // Each list holds the text expected after each successive undo; when it ends, canUndo must be
    // false.
    QTest::newRow("one word is one step") << "abc" << QStringList{""};
    QTest::newRow("a line break ends a step") << "ab\ncd" << QStringList{"ab\n", ""};
    // The two backspaces form one step: the first undo gives back "abc", the next removes the
    // typing.
    QTest::newRow("backspaces merge") << "abc\b\b" << QStringList{"abc", ""};
}

void CodeTextViewTest::typingUndo()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, afterEachUndo);
    CodeTextView view;
    for (QChar c : typed) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(&view, Qt::Key_Return);
        else if (c == QLatin1Char('\b'))
            QTest::keyClick(&view, Qt::Key_Backspace);
        else
            QTest::keyClicks(&view, QString(c));
    }
    for (const QString& expected : afterEachUndo) {
        QVERIFY(view.canUndo());
        view.undo();
        QCOMPARE(view.text(), expected);
    }
    QVERIFY(!view.canUndo());
    view.redo();
    // With two or more undo states, redo gives the one before last, e.g. "ab\n" for the line-break
    // row; with one, the typed text without backspaces, e.g. "abc".
    QCOMPARE(view.text(), afterEachUndo.size() > 1 ? afterEachUndo[afterEachUndo.size() - 2] : QString(typed).remove(QChar('\b')).left(typed.count(QChar('\b')) ? 1 : typed.size()));
}

void CodeTextViewTest::programEditsClearUndo()
{
    CodeTextView view;
    QTest::keyClicks(&view, "abc");
    QVERIFY(view.canUndo());
    view.setSelection(3, 3);
    // setText drops the undo history, and the caret at 3 is clamped to the new length 1.
    view.setText(QStringLiteral("x"));
    QVERIFY(!view.canUndo());
    QCOMPARE(view.selection(), (TextRange{1, 0})); // old caret, clamped
    QTest::keyClicks(&view, "y");
    // replaceRange is a program edit too: it normalizes "ab\r\n" to 3 units, and the caret at 2
    // moves by 3 - 1 to 4, with no undo step left.
    view.replaceRange({0, 1}, QStringLiteral("ab\r\n"));
    QCOMPARE(view.text(), QStringLiteral("ab\ny"));
    QCOMPARE(view.caretPosition(), 4); // shifted with the edit
    QVERIFY(!view.canUndo());
}

void CodeTextViewTest::largePasteComesInAfterReturning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pasted");
    // Where the paste goes: [from, to) of the text.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    const QString head = QStringLiteral("head\ntail");
    // 2^19 = 524288 units is the scale each row reaches, either by the pasted text or by the text
    // the paste replaces.
    const qsizetype large = qsizetype(1) << 19;
    QTest::newRow("lines ending in CR LF and CR, at the caret")
        << head << QStringLiteral("abc\r\ndef\rghi\n").repeated(large / 12) << 5 << 5;
    QTest::newRow("one line with lone surrogates, over a selection")
        << head << QString(large, QLatin1Char('a')) + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) << 2 << 8;
    QTest::newRow("a line break first, at the end") << head << QStringLiteral("\n") + QString(large, u'\u4E2D') << 9 << 9;
    // What a small paste replaces can make it large.
    const QString big = head + QString(large, QLatin1Char('z'));
    // The paste is small but replaces about half a million units, so the edit counts as large.
    QTest::newRow("a small text over everything") << big << QStringLiteral("x\r\n") << 0 << int(big.size());
    // Left in the text alone while it can be undone, and taken back by the undo.
    QTest::newRow("a large text over everything") << big << QStringLiteral("caf\u00E9 \u20AC\n").repeated(large / 7) << 0 << int(big.size());
    // Keeps the first 3 and last 2 units of the big text and replaces the rest with a lone CR,
    // which becomes LF.
    QTest::newRow("a small text over most of it") << big << QStringLiteral("x\r") << 3 << int(big.size() - 2);
}

// A large paste reaches the text only after the call returns to the event loop; keys typed
// meanwhile wait and come after it, and both are undone and done again in order.
void CodeTextViewTest::largePasteComesInAfterReturning()
{
    QFETCH(QString, text);
    QFETCH(QString, pasted);
    QFETCH(int, from);
    QFETCH(int, to);
    CodeTextView view;
    view.resize(400, 300);
    view.show();
    view.setFocus();
    view.setText(text);
    view.setSelection(from, to);
    QApplication::clipboard()->setText(pasted);
    QSignalSpy edited(&view, &CodeTextView::textEdited);
    view.paste();
    // Right after paste() returns, the text is still unchanged, and keys typed then wait too.
    QCOMPARE(view.text(), text);
    QTest::keyClicks(&view, QStringLiteral("xy"));
    QCOMPARE(view.text(), text);
    QString expected = text;
    // The typed "xy" is expected right after the normalized paste, in the place the selection had.
    expected.replace(from, to - from, TextHelpers::normalizedLineBreaks(pasted) + QStringLiteral("xy"));
    QTRY_COMPARE_WITH_TIMEOUT(view.text(), expected, 20000);
    // Everything after to is kept, so the caret is the expected length less that tail: for the
    // end-of-text row, to = 9 = text.size(), the caret is at the end.
    QCOMPARE(view.caretPosition(), expected.size() - (text.size() - to));
    // Three user edits: the paste and one for each typed key.
    QCOMPARE(edited.count(), 3);
    QCOMPARE(edited.first().first().value<TextEdit>().inserted, TextHelpers::normalizedLineBreaks(pasted));
    // Twice: a step done again lets its large text go again, and its undo takes it back again.
    for (int round = 0; round < 2; ++round) {
        // Two undos: the first takes back the typed "xy", which typingUndo shows is one step, and
        // the second takes back the paste.
        view.undo();
        view.undo();
        QTRY_COMPARE_WITH_TIMEOUT(view.text(), text, 20000);
        view.redo();
        view.redo();
        QTRY_COMPARE_WITH_TIMEOUT(view.text(), expected, 20000);
        CodeTextModel::check(view.buffer(), expected);
    }
    view.undo();
    view.undo();
    QTRY_COMPARE_WITH_TIMEOUT(view.text(), text, 20000);
    QVERIFY(!view.canUndo());
}

// A large paste is held once, by the text, kept at a byte a unit: its undo step does not keep
// the pasted string beside it, and can still undo it and do it again.
void CodeTextViewTest::largePasteHeldOnce()
{
    QUORRIX_SKIP_PEAKS();
    CodeTextView view;
    view.resize(400, 300);
    view.show();
    view.setText(QStringLiteral("head"));
    QVERIFY(settleBackgroundWork());
    // The baseline is taken once the short text is set and the background work has settled, so
    // only what the paste adds is measured.
    const qint64 start = heapBytesInUse();
    const QString line = QStringLiteral("plain words\n");
    // 12 units a line times 300000 lines gives 3,600,000 units.
    const qsizetype units = line.size() * 300000;
    {
        const QString pasted = line.repeated(units / line.size());
        view.selectAll();
        // The pasted string is a local of this block and is gone before the measurement, so it is
        // not counted.
        view.insertPlainText(pasted);
    }
    QTRY_COMPARE_WITH_TIMEOUT(view.length(), units, 20000);
    // Waits until the buffer holds Latin-1 blocks, the narrowed form that the measurement depends
    // on.
    QTRY_VERIFY_WITH_TIMEOUT(view.buffer().hasLatin1Blocks(), 20000);
    QVERIFY(settleBackgroundWork());
    const qint64 held = heapBytesInUse() - start;
    // UTF-16 needs 2 bytes a unit; under 1.5 bytes a unit (5,400,000 bytes here) the text can be
    // held only once, in Latin-1, with no UTF-16 copy in the undo step.
    QVERIFY2(held < units * 3 / 2, qPrintable(QStringLiteral("%1 bytes held for %2 units").arg(held).arg(units)));
    view.undo();
    QTRY_COMPARE_WITH_TIMEOUT(view.text(), QStringLiteral("head"), 20000);
    view.redo();
    QTRY_COMPARE_WITH_TIMEOUT(view.length(), units, 20000);
    // After redo the whole text must come back unit for unit, though the undo step kept no copy of
    // the string.
    QCOMPARE(view.text(), line.repeated(units / line.size()));
}

void CodeTextViewTest::readOnly()
{
    CodeTextView view;
    view.setText(QStringLiteral("abc"));
    view.setReadOnly(true);
    // Typing, Backspace, cut and paste must all leave a read-only text as it was.
    QTest::keyClicks(&view, "xyz");
    QTest::keyClick(&view, Qt::Key_Backspace);
    view.setSelection(0, 3);
    view.cut();
    view.paste();
    QCOMPARE(view.text(), QStringLiteral("abc"));
    // Copying is still allowed, and it puts the selected "abc" on the clipboard.
    view.copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("abc"));
}

void CodeTextViewTest::notifications()
{
    CodeTextView view;
    view.setText(QStringLiteral("abcdef"));
    QSignalSpy changed(&view, &CodeTextView::textChanged);
    QSignalSpy edited(&view, &CodeTextView::textEdited);
    view.setSelection(2, 4);
    QTest::keyClicks(&view, "Z");
    QCOMPARE(changed.count(), 1);
    // Typing Z over "cd" at [2, 4): the change starts at 2, takes 1 unit in the new text and
    // shortens it by 1.
    QCOMPARE(changed[0][0].value<qsizetype>(), 2); // location
    QCOMPARE(changed[0][1].value<qsizetype>(), 1); // length in the new text
    QCOMPARE(changed[0][2].value<qsizetype>(), -1); // change in length
    QCOMPARE(edited.count(), 1);
    view.setText(QStringLiteral("xy"));
    QCOMPARE(changed.count(), 2);
    // setText replaces all of "abZef" (5 units) with 2 units, a change of -3, and does not count
    // as a user edit.
    QCOMPARE(changed[1][2].value<qsizetype>(), 2 - 5);
    QCOMPARE(edited.count(), 1); // the program's edit is not the user's
    QSignalSpy columns(&view, &CodeTextView::columnCountChanged);
    view.resize(300, 100);
    view.show();
    // The spy starts before the view is shown, and the width changes twice, so the column count is
    // expected to change at least once, with the latest value sent equal to the current count.
    view.resize(500, 100);
    QVERIFY(columns.count() >= 1);
    QCOMPARE(columns.last()[0].toInt(), view.columnCount());
}

void CodeTextViewTest::narrowsLater_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("left alone") << QString();
    QTest::newRow("typed into while the copies are made") << QStringLiteral("type");
    QTest::newRow("given a new text while the copies are made") << QStringLiteral("replace");
}

// The Latin-1 copies made on a worker are taken only by the text they were made of; a changed
// text gets its own once it is left alone, a new one at once.
void CodeTextViewTest::narrowsLater()
{
    QFETCH(QString, change);
    CodeTextView view;
    // Every unit in this text is below 256, so a Latin-1 copy of it can be made.
    QString model = QStringLiteral("  \"caf\u00E9\": [1, 2],\n").repeated(3000);
    view.setText(model);
    // Shown as UTF-16 first, with its Latin-1 copies made on a worker.
    QVERIFY(!view.buffer().hasLatin1Blocks());
    // Nothing comes back before the event loop runs, so these land first.
    if (change == QLatin1String("type")) {
        view.setSelection(5, 6);
        view.insertPlainText(QStringLiteral("x"));
        model.replace(5, 1, QStringLiteral("x"));
    } else if (change == QLatin1String("replace")) {
        model = QStringLiteral("other \u00E0 text\n").repeated(4000);
        view.setText(model);
    }
    QTRY_VERIFY_WITH_TIMEOUT(view.buffer().hasLatin1Blocks(), 20000);
    // Whatever happened in between, the text must read as the last state of the model.
    QCOMPARE(view.text(), model);
}

void CodeTextViewTest::revealAndDrops()
{
    CodeTextView view;
    view.resize(300, 120);
    view.show();
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view.setText(text);
    const qsizetype target = text.indexOf(QStringLiteral("line 400"));
    view.revealRange({target, 8});
    QVERIFY(view.visibleRange().location <= target && view.visibleRange().end() >= target + 8);
    // Revealing a range scrolls but does not move the caret or select anything.
    QCOMPARE(view.selection(), (TextRange{0, 0}));
    // Files are left to the pane around the view; text is taken.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x.json")});
    QDragEnterEvent enterFiles(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &enterFiles);
    // A drag that carries only file URLs is left unaccepted.
    QVERIFY(!enterFiles.isAccepted());
    QMimeData plain;
    plain.setText(QStringLiteral("dropped"));
    QDragEnterEvent enterText(QPoint(10, 10), Qt::CopyAction, &plain, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &enterText);
    QVERIFY(enterText.isAccepted());
    // The drop is aimed at the centre of the cell of the first visible position, so it lands
    // inside the shown text.
    QDropEvent drop(view.positionRect(view.topVisiblePosition()).center(), Qt::CopyAction, &plain, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &drop);
    QVERIFY(view.text().contains(QStringLiteral("dropped")));
    // A dropped text is a user edit, so it can be undone.
    QVERIFY(view.canUndo());
}

void CodeTextViewTest::screenshot()
{
    QString json = QStringLiteral("{\n  \"name\": \"Quorrix\",\n  \"version\": 3,\n  \"tags\": [\"json\", \"codec\", \"jwt\"],\n"
                                  "  \"payload\": {\"id\": 12345, \"active\": true, \"note\": \"a fairly long string value that has to wrap around in the narrow view\"},\n"
                                  "  \"wide\": \"\u4E2D\u6587 e\u0301 \U0001F600\",\n  \"tab\":\t1\n}\n");
    SampleHighlighter highlighter;
    qsizetype at = -1;
    // Adds a match for each occurrence of "json", searching again from one past the last hit.
    while ((at = json.indexOf(QStringLiteral("json"), at + 1)) >= 0)
        highlighter.matches.append({at, 4});
    highlighter.matches.append({json.indexOf(QStringLiteral("codec")), 5});
    // The "codec" match, added last, is the current one, so it alone has an opaque background.
    highlighter.current = highlighter.matches.last();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    CodeTextView* views[2];
    for (int i = 0; i < 2; ++i) {
        views[i] = new CodeTextView(&window);
        // The left view wraps and the right one does not, both with the same text, highlighter and
        // selection.
        views[i]->setWrapEnabled(i == 0);
        views[i]->setText(json);
        views[i]->addHighlighter(&highlighter);
        views[i]->setSelection(json.indexOf(QStringLiteral("Quorrix")), json.indexOf(QStringLiteral("Quorrix")) + 7);
        layout->addWidget(views[i]);
    }
    window.resize(900, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    // The image is saved in the working directory, and its path is logged at the end.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("code-view-screenshot.png"));
    QVERIFY(image.save(path));
    // The current match is drawn in its colour.
    const QRect r = views[0]->positionRect(highlighter.current.location).translated(views[0]->viewport()->mapTo(&window, QPoint()));
    bool found = false;
    // Scans up to 30 pixels along the row just below the cell's top for the opaque yellow; the
    // other matches, drawn at alpha 77, blend with the background and do not give this exact
    // colour.
    for (int x = r.left(); x < r.left() + 30 && !found; ++x)
        found = image.pixelColor(x, r.top() + 1) == QColor(255, 214, 10);
    QVERIFY(found);
    qInfo("screenshot: %s", qPrintable(path));
}


void CodeTextViewTest::setBufferEqualsSetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrap");
    // Rows run from an empty text to long lines, with and without wrapping, and include CR LF and
    // lone CR.
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("short lines") << QStringLiteral("{\n  \"a\": 1\n}\n") << true;
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb\rc") << false;
    QTest::newRow("long line, wrap") << QStringLiteral("[1,\"x\",true],").repeated(2000) << true;
    QTest::newRow("long line, no wrap") << QStringLiteral("\t\u4E2D\u0301ab").repeated(3000) << false;
}

// A buffer built elsewhere (as on a worker) and handed over shows exactly what setText shows.
void CodeTextViewTest::setBufferEqualsSetText()
{
    QFETCH(QString, text);
    QFETCH(bool, wrap);
    CodeTextView a, b;
    for (CodeTextView* v : {&a, &b}) {
        v->setWrapEnabled(wrap);
        v->resize(400, 300);
        v->setText(QStringLiteral("old\ntext"));
        // Both views start from the same text and caret, so any clamping of the caret must come
        // out the same.
        v->setSelection(5, 5);
    }
    QSignalSpy changedA(&a, &CodeTextView::textChanged), changedB(&b, &CodeTextView::textChanged);
    a.setText(text);
    // setBuffer takes a buffer built from the raw text; it must normalize and lay out like
    // setText.
    b.setBuffer(CodeTextBuffer(text));
    QCOMPARE(b.text(), a.text());
    QCOMPARE(b.buffer().lineCount(), a.buffer().lineCount());
    QCOMPARE(b.rowCount(), a.rowCount());
    QCOMPARE(b.selection(), a.selection());
    QCOMPARE(changedB.size(), 1);
    // The one textChanged signal must carry the same arguments as setText sends.
    QCOMPARE(changedB.first(), changedA.first());
    // A handed-over buffer leaves nothing to undo, as setText does.
    QVERIFY(!b.canUndo());
    // Both go on alike when typed in.
    a.setSelection(a.length(), a.length());
    b.setSelection(b.length(), b.length());
    a.insertPlainText(QStringLiteral("z"));
    b.insertPlainText(QStringLiteral("z"));
    QCOMPARE(b.text(), a.text());
    QCOMPARE(b.rowCount(), a.rowCount());
}

void CodeTextViewTest::widthChangeOnManyLines_data()
{
    QTest::addColumn<int>("fromColumns");
    QTest::addColumn<int>("toColumns");
    QTest::newRow("narrower") << 60 << 20;
    QTest::newRow("wider") << 20 << 60;
}

// Rows of a document of many lines are counted again after a width change without moving the
// view, edits made meanwhile included, and come to what a view made at that width counts.
void CodeTextViewTest::widthChangeOnManyLines()
{
    QFETCH(int, fromColumns);
    QFETCH(int, toColumns);
    QString text;
    for (int i = 0; i < 200'000; ++i)
        text += QString((i * 7) % 71, QLatin1Char('x')) + QLatin1Char('\n');
    CodeTextView view, fresh;
    for (CodeTextView* v : {&view, &fresh})
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sizeForColumns(view, fromColumns);
    view.setText(text);
    const qsizetype topLine = 150'000;
    view.setSelection(view.buffer().lineStart(topLine), view.buffer().lineStart(topLine));
    view.scrollToPosition(view.buffer().lineStart(topLine));
    const qsizetype shownLine = view.buffer().lineAt(view.topVisiblePosition());
    sizeForColumns(view, toColumns);
    QCOMPARE(view.buffer().lineAt(view.topVisiblePosition()), shownLine);
    sizeForColumns(fresh, toColumns);
    fresh.setText(text);
    // A new document is counted between events too, the view held at its line meanwhile.
    fresh.scrollToPosition(fresh.buffer().lineStart(topLine));
    const qsizetype freshLine = fresh.buffer().lineAt(fresh.topVisiblePosition());
    // Waits until neither layout is still estimating, then compares their exact totals.
    QTRY_VERIFY_WITH_TIMEOUT(!view.textLayout().estimating() && !fresh.textLayout().estimating(), 20000);
    QCOMPARE(view.rowCount(), fresh.rowCount());
    QCOMPARE(view.buffer().lineAt(view.topVisiblePosition()), shownLine);
    QCOMPARE(fresh.buffer().lineAt(fresh.topVisiblePosition()), freshLine);

    // Lines come and go, before the rows being counted and after them.
    sizeForColumns(view, fromColumns);
    // Lets the recount after the width change start before the edits below land in the middle of
    // it.
    QCoreApplication::processEvents();
    view.setSelection(view.buffer().lineStart(10), view.buffer().lineStart(16));
    view.insertPlainText(QStringLiteral("a\nb\nc\n"));
    view.setSelection(view.buffer().lineStart(190'000), view.buffer().lineStart(190'002));
    view.insertPlainText(QString());
    sizeForColumns(fresh, fromColumns);
    fresh.setText(view.text());
    QTRY_COMPARE_WITH_TIMEOUT(view.rowCount(), fresh.rowCount(), 20000);
    // Checks the first row of lines before, between and after the edited places against the fresh
    // view.
    for (qsizetype line : {qsizetype(0), qsizetype(12), qsizetype(100'000), qsizetype(180'000), qsizetype(199'000)})
        QCOMPARE(view.firstRowOfLine(line), fresh.firstRowOfLine(line));
}

QTEST_MAIN(CodeTextViewTest)
#include "CodeTextViewTest.moc"

void CodeTextViewTest::arrowsMoveOnScreen_data()
{
    // Each row gives a text, a caret start, a string of keys and whether the text mixes
    // directions; a reference QPlainTextEdit defines the expected caret after each key.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("keys"); // R and L
    // A line of one direction: Qt's view swaps the arrows by the line's direction and crosses
    // lines at its ends. Mixed runs within a line: Qt's visual mode, which crosses no lines.
    QTest::addColumn<bool>("mixed");
    // Only the names arabic and hebrew are used below; left(4) and left(2) take their first units.
    const QString arabic = QString::fromUtf16(u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645");
    const QString hebrew = QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD");
    QTest::newRow("Arabic, right") << arabic << 3 << "RRR" << false;
    QTest::newRow("Arabic, left") << arabic << 3 << "LLLL" << false;
    QTest::newRow("Arabic, right off the start to the line before") << "ab\n" + arabic << 4 << "RRR" << false;
    QTest::newRow("Arabic, left off the end to the line after") << arabic + "\nab" << 8 << "LLLL" << false;
    QTest::newRow("Hebrew then Latin lines") << hebrew + "\nabc" << 0 << "LLLLLLRRRR" << false;
    QTest::newRow("Latin stays logical") << "abc\ndef" << 1 << "RRRRLLL" << false;
    QTest::newRow("Latin with an Arabic word") << "ab " + arabic.left(4) + " cd" << 1 << "RRRRRRRRR" << true;
    QTest::newRow("Latin with an Arabic word, leftwards") << "ab " + arabic.left(4) + " cd" << 9 << "LLLLLLLLL" << true;
    QTest::newRow("Arabic with a number") << arabic.left(4) + QStringLiteral(" 123 ") + arabic.left(2) << 0
                                          << "LLLLLLLLLLL" << true;
}

// The arrows go the way they point on screen, as a platform text view moving visually does.
void CodeTextViewTest::arrowsMoveOnScreen()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(QString, keys);
    QFETCH(bool, mixed);
    CodeTextView view;
    view.resize(400, 200);
    view.show();
    view.setText(text);
    view.setSelection(from, from);
    QPlainTextEdit reference;
    // For mixed text, the reference moves visually; otherwise it uses the document's default
    // logical move style.
    if (mixed)
        reference.document()->setDefaultCursorMoveStyle(Qt::VisualMoveStyle);
    reference.resize(400, 200);
    reference.show();
    reference.setPlainText(text);
    QTextCursor cursor = reference.textCursor();
    cursor.setPosition(from);
    reference.setTextCursor(cursor);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Qt::Key key = keys[i] == QLatin1Char('R') ? Qt::Key_Right : Qt::Key_Left;
        QTest::keyClick(&view, key);
        QTest::keyClick(&reference, key);
        // Compares after each key, so the message names the first key where the caret positions
        // differ.
        QVERIFY2(view.caretPosition() == reference.textCursor().position(),
                 qPrintable(QStringLiteral("after key %1: %2, not %3")
                                .arg(i + 1).arg(view.caretPosition()).arg(reference.textCursor().position())));
    }
}

// A document takes Tab as text; a field of one value and a read-only view let it through.
static void makeKind(CodeTextView* view, const QString& kind)
{
    // A document is neither read-only nor set to pass Tab on; field passes Tab on; read-only only
    // sets read-only.
    view->setReadOnly(kind == "read-only");
    view->setTabChangesFocus(kind == "field");
}

void CodeTextViewTest::tabKeys_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus"); // the widget that has the focus after the key
    const int ctrl = int(Qt::ControlModifier), shift = int(Qt::ShiftModifier);
    const int tab = int(Qt::Key_Tab), backtab = int(Qt::Key_Backtab);
    // With the caret at 0, Tab in a document inserts "\t" before "ab", and focus stays in the
    // view.
    QTest::newRow("document: Tab types a tab") << "document" << tab << 0 << "\tab" << "view";
    QTest::newRow("document: Ctrl+Tab leaves forwards") << "document" << tab << ctrl << "ab" << "after";
    // Ctrl+Shift+Tab leaves backward, both when it is sent as Tab and when it is sent as Backtab.
    QTest::newRow("document: Ctrl+Shift+Tab leaves backwards") << "document" << tab << (ctrl | shift) << "ab" << "before";
    QTest::newRow("document: Ctrl+Shift+Backtab leaves backwards")
        << "document" << backtab << (ctrl | shift) << "ab" << "before";
    QTest::newRow("document: Shift+Tab leaves backwards") << "document" << backtab << shift << "ab" << "before";
    QTest::newRow("field: Tab leaves forwards") << "field" << tab << 0 << "ab" << "after";
    QTest::newRow("field: Shift+Tab leaves backwards") << "field" << backtab << shift << "ab" << "before";
    // Shift with Key_Tab rather than Key_Backtab must still leave backward.
    QTest::newRow("field: Shift+Tab as Tab leaves backwards") << "field" << tab << shift << "ab" << "before";
    QTest::newRow("field: Ctrl+Tab leaves forwards") << "field" << tab << ctrl << "ab" << "after";
    QTest::newRow("field: Ctrl+Shift+Backtab leaves backwards") << "field" << backtab << (ctrl | shift) << "ab" << "before";
    QTest::newRow("read-only: Tab leaves forwards") << "read-only" << tab << 0 << "ab" << "after";
    QTest::newRow("read-only: Shift+Tab leaves backwards") << "read-only" << backtab << shift << "ab" << "before";
    QTest::newRow("read-only: Ctrl+Tab leaves forwards") << "read-only" << tab << ctrl << "ab" << "after";
}

void CodeTextViewTest::tabKeys()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, focus);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* before = new QPlainTextEdit;
    // The neighbours pass Tab on too, so focus only moves between widgets and they never type it.
    before->setTabChangesFocus(true);
    auto* view = new CodeTextView;
    auto* after = new QPlainTextEdit;
    after->setTabChangesFocus(true);
    row->addWidget(before);
    row->addWidget(view);
    row->addWidget(after);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setText(QStringLiteral("ab"));
    makeKind(view, kind);
    view->setSelection(0, 0);
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    // The key goes to the view; the focused widget then shows where focus went.
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(view->text(), text);
    // Maps the row's focus name to the widget expected to hold focus.
    QWidget* expected = focus == "view" ? static_cast<QWidget*>(view) : focus == "after" ? after : before;
    QCOMPARE(QApplication::focusWidget(), expected);
}

void CodeTextViewTest::focusFrame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only") << "read-only";
    QTest::newRow("document") << "document";
    QTest::newRow("field") << "field";
}

// Every kind of view wears the one frame of focused panes, in the palette's highlight colour of
// the moment, and only while it has the focus.
void CodeTextViewTest::focusFrame()
{
    QFETCH(QString, kind);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* view = new CodeTextView;
    auto* other = new QPlainTextEdit;
    row->addWidget(view);
    row->addWidget(other);
    view->setText(QStringLiteral("one\ntwo"));
    makeKind(view, kind);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* area = view->viewport();
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    // With focus on the other widget, no frame is expected on the view's viewport.
    QVERIFY(!showsFocusFrame(area, area->rect(), view->palette()));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    // Once the view has focus, the frame is checked over the viewport's whole rect with the view's
    // palette.
    QVERIFY(showsFocusFrame(area, area->rect(), view->palette()));
    QPalette palette = view->palette();
    palette.setColor(QPalette::Highlight, QColor(200, 30, 120));
    // After the highlight colour changes, the check uses the new palette, so the frame must follow
    // the new colour.
    view->setPalette(palette);
    QVERIFY(showsFocusFrame(area, area->rect(), palette));
}
