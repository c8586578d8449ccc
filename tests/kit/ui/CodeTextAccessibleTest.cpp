/*
 * Tests the accessibility interface that CodeTextView gives assistive technology through
 * QAccessible. It covers the name, description, role and state; reading text by character, word,
 * sentence, row and line, including surrogate pairs and first lines over 4096 and 16384 UTF-16
 * units; caret and selection; edits through the editable-text interface; and the update events
 * sent while the user types or selects. init builds each test a fresh view inside a ToolPane
 * titled "Source". The handler listen, installed only by reportsTypingAndMoves, records events for
 * the object in listenedTo into the global list heard. cleanup removes the handler and clears
 * listenedTo before the pane is destroyed.
 */
#include "kit/ui/CodeTextView.h"
#include "kit/ui/ToolPane.h"

#include <QAccessible>
#include <QApplication>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

namespace {

// What a screen reader hears of an event, kept after the event is gone.
struct Heard {
    // The defaults let a caught event start from its type alone, and let expected caret and
    // selection entries give just a type and a position.
    Heard(QAccessible::Event t = QAccessible::InvalidEvent, int p = -1, QString r = {}, QString i = {})
        : type(t), position(p), removed(std::move(r)), inserted(std::move(i))
    {
    }
    QAccessible::Event type;
    int position;
    QString removed;
    QString inserted;
    // QCOMPARE on a QList<Heard> needs this equality; all four fields must match.
    friend bool operator==(const Heard& a, const Heard& b)
    {
        return a.type == b.type && a.position == b.position && a.removed == b.removed && a.inserted == b.inserted;
    }
};

// Found by argument-dependent lookup, so a failed QCOMPARE prints each event as its type in hex,
// its position, and the removed and inserted text.
char* toString(const Heard& h)
{
    return QTest::toString(QStringLiteral("%1 at %2, -\"%3\" +\"%4\"")
                               .arg(int(h.type), 0, 16).arg(h.position).arg(h.removed, h.inserted));
}

// Globals, because QAccessible::installUpdateHandler takes a plain function pointer that can carry
// no captured state.
QList<Heard> heard;
const QObject* listenedTo = nullptr;

void listen(QAccessibleEvent* event)
{
    // Events of other objects, such as the pane or the window, are dropped, so only the view's
    // events are compared.
    if (event->object() != listenedTo)
        return;
    Heard h{event->type()};
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        h.position = e->changePosition();
        h.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        h.position = e->changePosition();
        h.removed = e->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        h.position = e->changePosition();
        h.removed = e->textRemoved();
        h.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        h.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        break;
    // Focus, state and all other event types are not recorded, so expected lists hold only text,
    // caret and selection events.
    default: return;
    }
    heard.append(h);
}

// A document whose first line is about `lineLength` units of words, then an emoji (a surrogate
// pair) and a short second line.
QString sample(int lineLength)
{
    QString text;
    // The first line is "word " repeated up to lineLength rounded up to a multiple of five. For 10
    // this gives "word word ", so the emoji sits at 10 and its pair occupies 10 and 11.
    while (text.size() < lineLength)
        text += QStringLiteral("word ");
    return text + QStringLiteral("\U0001F600x tail\nsecond line");
}

QAccessibleTextInterface* textOf(CodeTextView& view)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    // Null when the view offers no interface; callers check this with QVERIFY where it matters.
    return iface ? iface->textInterface() : nullptr;
}

} // namespace

class CodeTextAccessibleTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void describesTheView_data();
    void describesTheView();
    void readsTextByUnit_data();
    void readsTextByUnit();
    void piecesTileTheText_data();
    void piecesTileTheText();
    void wordsAreTheWordsOfTheKeys();
    void readsAndSetsCaretAndSelection_data();
    void readsAndSetsCaretAndSelection();
    void editsAsTheUser_data();
    void editsAsTheUser();
    void reportsTypingAndMoves_data();
    void reportsTypingAndMoves();

private:
    std::unique_ptr<ToolPane> m_pane;
    CodeTextView* m_view = nullptr;
};

void CodeTextAccessibleTest::init()
{
    m_pane = std::make_unique<ToolPane>(QStringLiteral("Source"));
    m_view = new CodeTextView;
    m_pane->setContent(m_view);
    m_pane->resize(420, 300);
    m_pane->show();
    // Clearing heard and pointing listenedTo at the new view stops events from earlier tests or
    // other views from being counted.
    heard.clear();
    listenedTo = m_view;
}

void CodeTextAccessibleTest::cleanup()
{
    // The handler is removed before the pane is destroyed, so tearing down the view records
    // nothing.
    QAccessible::installUpdateHandler(nullptr);
    listenedTo = nullptr;
    m_pane.reset();
}

void CodeTextAccessibleTest::describesTheView_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("tabChangesFocus");
    QTest::addColumn<QString>("ownName");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    // Editable views whose Tab types a tab get this sentence in their description; read-only views
    // and the tab-changes-focus row do not.
    const QString leave = QStringLiteral("Tab types a tab; Ctrl+Tab moves to the next control.");
    QTest::newRow("editable, named by its pane") << false << false << QString() << QString() << QString()
                                                 << QStringLiteral("Source") << leave;
    QTest::newRow("read-only, named by its pane") << true << false << QString() << QString() << QString()
                                                  << QStringLiteral("Source") << QString();
    QTest::newRow("its own name wins") << false << false << QStringLiteral("Markdown source") << QString() << QString()
                                       << QStringLiteral("Markdown source") << leave;
    QTest::newRow("placeholder as description") << false << false << QString() << QStringLiteral("Paste JSON here")
                                                << QString() << QStringLiteral("Source")
                                                << QStringLiteral("Paste JSON here. ") + leave;
    // A placeholder already ending in a full stop gets no second one: it becomes "Paste the key. "
    // plus the sentence, while "Paste JSON here" gains ". ".
    QTest::newRow("a sentence as placeholder") << false << false << QString() << QStringLiteral("Paste the key.")
                                               << QString() << QStringLiteral("Source")
                                               << QStringLiteral("Paste the key. ") + leave;
    // With Tab moving focus, the description is the placeholder alone, with no joining full stop.
    QTest::newRow("a field of one value, left by Tab")
        << false << true << QString() << QStringLiteral("Paste a JWT") << QString() << QStringLiteral("Source")
        << QStringLiteral("Paste a JWT");
    // The view is placed in a plain titled widget instead of the pane, so the window title
    // supplies the name.
    QTest::newRow("outside panes, named by its window") << true << false << QString() << QString()
                                                        << QStringLiteral("Acknowledgements")
                                                        << QStringLiteral("Acknowledgements") << QString();
}

void CodeTextAccessibleTest::describesTheView()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, tabChangesFocus);
    QFETCH(QString, ownName);
    QFETCH(QString, placeholder);
    QFETCH(QString, windowTitle);
    QFETCH(QString, name);
    QFETCH(QString, description);
    CodeTextView* view = m_view;
    std::unique_ptr<QWidget> window;
    if (!windowTitle.isEmpty()) {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(windowTitle);
        // This second view is the one examined; listenedTo still names m_view, which does not
        // matter because this test reads no events.
        view = new CodeTextView(window.get());
        window->show();
        window->activateWindow();
    }
    view->setReadOnly(readOnly);
    view->setTabChangesFocus(tabChangesFocus);
    view->setAccessibleName(ownName);
    view->setPlaceholderText(placeholder);
    view->setFocus();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QVERIFY(iface && iface->textInterface() && iface->editableTextInterface());
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
    const QAccessible::State state = iface->state();
    QCOMPARE(bool(state.editable), !readOnly);
    QCOMPARE(bool(state.readOnly), readOnly);
    QVERIFY(state.multiLine && state.focusable && state.selectableText);
    // Retried, because focus can arrive only after the window system has activated the window.
    QTRY_VERIFY(iface->state().focused);
    // The viewport and scroll bars are the view's own business: a text has no children.
    QCOMPARE(iface->childCount(), 0);
}

void CodeTextAccessibleTest::readsTextByUnit_data()
{
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<bool>("wrap");
    QTest::newRow("short line") << 10 << true;
    QTest::newRow("line over 4096 units") << 5000 << true;
    QTest::newRow("line over 16384 units") << 20000 << true;
    QTest::newRow("line over 16384 units, unwrapped") << 20000 << false;
}

void CodeTextAccessibleTest::readsTextByUnit()
{
    QFETCH(int, lineLength);
    QFETCH(bool, wrap);
    const QString text = sample(lineLength);
    m_view->setWrapEnabled(wrap);
    m_view->setText(text);
    QAccessibleTextInterface* t = textOf(*m_view);
    QVERIFY(t);
    QCOMPARE(t->characterCount(), text.size()); // UTF-16 units
    QCOMPARE(t->text(0, -1), text);
    const int emoji = int(text.indexOf(QStringLiteral("\U0001F600")));
    // The range covers both units of the surrogate pair plus the following x.
    QCOMPARE(t->text(emoji, emoji + 3), QStringLiteral("\U0001F600x"));

    int start = -1, end = -1;
    // A character is a whole cluster: asked at either half of the pair, the pair answers.
    for (int at : {emoji, emoji + 1}) {
        QCOMPARE(t->textAtOffset(at, QAccessible::CharBoundary, &start, &end), QStringLiteral("\U0001F600"));
        QCOMPARE(start, emoji);
        QCOMPARE(end, emoji + 2);
    }
    QCOMPARE(t->textAfterOffset(emoji, QAccessible::CharBoundary, &start, &end), QStringLiteral("x"));
    // Asked before the x at emoji + 2, the whole pair answers, starting at emoji.
    QCOMPARE(t->textBeforeOffset(emoji + 2, QAccessible::CharBoundary, &start, &end), QStringLiteral("\U0001F600"));
    QCOMPARE(start, emoji);

    // emoji - 3 lies inside the last "word " before the emoji. The word excludes the trailing
    // space and starts at emoji - 5; for a line length of 10 that is 5..9.
    QCOMPARE(t->textAtOffset(emoji - 3, QAccessible::WordBoundary, &start, &end), QStringLiteral("word"));
    QCOMPARE(start, emoji - 5);
    // emoji + 3 is the space after the x, so the next word is "tail".
    QCOMPARE(t->textAfterOffset(emoji + 3, QAccessible::WordBoundary, &start, &end), QStringLiteral("tail"));

    const int secondLine = int(text.indexOf(QLatin1Char('\n'))) + 1;
    // A paragraph is the whole first line including its line feed.
    QCOMPARE(t->textAtOffset(3, QAccessible::ParagraphBoundary, &start, &end), text.left(secondLine));
    // Asked at the very end of the text, the last row still answers, starting right after the line
    // feed.
    QCOMPARE(t->textAtOffset(int(text.size()), QAccessible::LineBoundary, &start, &end), QStringLiteral("second line"));
    QCOMPARE(start, secondLine);
    QCOMPARE(t->textAtOffset(0, QAccessible::NoBoundary, &start, &end), text);

    // Lines are the rows shown: a line wider than the view is read in several, the last of
    // them with its line feed.
    t->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(start, 0);
    // Only a wrapped line longer than 100 units breaks into several rows; short or unwrapped lines
    // end their first row at the line feed.
    QCOMPARE(end < secondLine, wrap && lineLength > 100);
    QVERIFY(t->textBeforeOffset(secondLine, QAccessible::LineBoundary, &start, &end).endsWith(QLatin1Char('\n')));
    QCOMPARE(end, secondLine);

    QCOMPARE(t->textAtOffset(-1, QAccessible::CharBoundary, &start, &end), QString());
    // Offsets below zero or past the end give empty text; start is checked after the second call
    // and must be reset to -1.
    QCOMPARE(t->textAtOffset(int(text.size()) + 1, QAccessible::CharBoundary, &start, &end), QString());
    QCOMPARE(start, -1);
}

void CodeTextAccessibleTest::piecesTileTheText_data()
{
    QTest::addColumn<int>("boundary");
    QTest::newRow("characters") << int(QAccessible::CharBoundary);
    QTest::newRow("words") << int(QAccessible::WordBoundary);
    QTest::newRow("sentences") << int(QAccessible::SentenceBoundary);
    QTest::newRow("rows") << int(QAccessible::LineBoundary);
    QTest::newRow("lines") << int(QAccessible::ParagraphBoundary);
}

void CodeTextAccessibleTest::piecesTileTheText()
{
    // A random text of words, clusters and lines of every length, one of them over 16384 units.
    QFETCH(int, boundary);
    const auto type = QAccessible::TextBoundaryType(boundary);
    // Parts span one to four UTF-16 units, and include tabs, sentence ends and line feeds, so each
    // boundary type meets clusters of several units.
    static const QStringList parts{QStringLiteral("word"), QStringLiteral(" "), QStringLiteral("\t"),
        QStringLiteral("\U0001F600"), QStringLiteral("e\u0301"), QStringLiteral("\U0001F1EB\U0001F1F7"),
        QStringLiteral("\u6F22\u5B57"), QStringLiteral("\u0645\u0631\u062D\u0628\u0627"), QStringLiteral(". "),
        QStringLiteral("\n"), QStringLiteral("x_1")};
    // The seed depends on the boundary, so each row gets its own text, and every run of that row
    // gets the same one.
    QRandomGenerator random(20261210 + boundary);
    QString text;
    while (text.size() < 30000) {
        const QString& part = parts.at(random.bounded(int(parts.size())));
        // Few breaks at first, so the first line grows long.
        if (part != QLatin1String("\n") || text.size() > 20000)
            text += part;
    }
    m_view->setText(text);
    QAccessibleTextInterface* t = textOf(*m_view);
    const int n = int(text.size());
    for (int i = 0; i < 300; ++i) {
        // Offsets run from 0 to n inclusive, so the end of the text is asked too.
        const int at = int(random.bounded(n + 1));
        int start = -1, end = -1;
        const QString piece = t->textAtOffset(at, type, &start, &end);
        // The piece must contain the offset. Only at n, where no character follows, may the offset
        // equal the end.
        QVERIFY2(start <= at && (at < end || at == n), qPrintable(QStringLiteral("%1: %2..%3").arg(at).arg(start).arg(end)));
        QCOMPARE(piece, text.mid(start, end - start));
        // Neither end of a piece may fall between the two halves of a surrogate pair.
        QVERIFY(start == 0 || !text.at(start).isLowSurrogate());
        QVERIFY(end == n || !text.at(end).isLowSurrogate());
    }
    // Read one after the other from the start, the pieces give the text back.
    QString read;
    int start = -1, end = -1;
    read += t->textAtOffset(0, type, &start, &end);
    QCOMPARE(start, 0);
    // The steps <= n cap ends the loop even if a piece never advances. The start check shows each
    // piece begins where the one before ended.
    for (int steps = 0; end < n && steps <= n; ++steps) {
        const int last = end;
        read += t->textAfterOffset(start, type, &start, &end);
        QCOMPARE(start, last);
    }
    // Gapless, non-overlapping pieces concatenate back to exactly the original text.
    QCOMPARE(read, text);
}

// A reader's word is the keys' word: from a word's start Ctrl+Right ends where the reader's
// word ends, and from its end Ctrl+Left comes back to its start.
void CodeTextAccessibleTest::wordsAreTheWordsOfTheKeys()
{
    static const QStringList parts{QStringLiteral("word"), QStringLiteral(" "), QStringLiteral("\t"),
        QStringLiteral("don't"), QStringLiteral("3.14"), QStringLiteral("\u6F22\u5B57"), QStringLiteral("e\u0301"),
        QStringLiteral("\U0001F600"), QStringLiteral("x_1"), QStringLiteral("\u0645\u0631\u062D\u0628\u0627"),
        QStringLiteral("a-b"), QStringLiteral("\n"), QStringLiteral("https://example.org/a?b=c")};
    for (quint32 seed = 1; seed <= 6; ++seed) {
        QRandomGenerator random(seed);
        QString text;
        while (text.size() < 400)
            text += parts.at(random.bounded(int(parts.size())));
        m_view->setText(text);
        QAccessibleTextInterface* t = textOf(*m_view);
        for (int i = 0; i < 40; ++i) {
            const int at = int(random.bounded(int(text.size())));
            int start = -1, end = -1;
            const QString piece = t->textAtOffset(at, QAccessible::WordBoundary, &start, &end);
            const QChar first = piece.isEmpty() ? QChar() : piece.at(0);
            // Pieces that start with spaces, punctuation or symbols are skipped; only those
            // starting with a letter, digit or underscore are compared against the keys.
            if (!(first.isLetterOrNumber() || first == u'_'))
                continue;
            const QString where = QStringLiteral("seed %1, \"%2\" at %3").arg(seed).arg(piece).arg(start);
            // The caret is put at the word's start with no selection, so Ctrl+Right moves from a
            // known point.
            m_view->setSelection(start, start);
            QTest::keyClick(m_view, Qt::Key_Right, Qt::ControlModifier);
            QVERIFY2(m_view->caretPosition() == end, qPrintable(where));
            QTest::keyClick(m_view, Qt::Key_Left, Qt::ControlModifier);
            QVERIFY2(m_view->caretPosition() == start, qPrintable(where));
        }
    }
}

void CodeTextAccessibleTest::readsAndSetsCaretAndSelection_data()
{
    QTest::addColumn<int>("lineLength");
    QTest::newRow("short line") << 10;
    QTest::newRow("line over 4096 units") << 5000;
    QTest::newRow("line over 16384 units") << 20000;
}

void CodeTextAccessibleTest::readsAndSetsCaretAndSelection()
{
    QFETCH(int, lineLength);
    const QString text = sample(lineLength);
    m_view->setText(text);
    QAccessibleTextInterface* t = textOf(*m_view);
    const int emoji = int(text.indexOf(QStringLiteral("\U0001F600")));

    // The anchor is at emoji + 2 and the caret at 3. The caret reads 3, but the selection is
    // reported low to high, as 3..emoji + 2.
    m_view->setSelection(emoji + 2, 3);
    QCOMPARE(t->cursorPosition(), 3);
    QCOMPARE(t->selectionCount(), 1);
    int start = -1, end = -1;
    t->selection(0, &start, &end);
    QCOMPARE(start, 3);
    QCOMPARE(end, emoji + 2);

    // Setting the caret drops the selection.
    t->setCursorPosition(emoji + 2);
    QCOMPARE(m_view->caretPosition(), qsizetype(emoji + 2));
    QCOMPARE(t->selectionCount(), 0);
    // The caret is brought into view, however far along the line it is.
    QVERIFY(m_view->viewport()->rect().intersects(m_view->positionRect(emoji + 2)));
    const QRect r = t->characterRect(emoji + 2);
    QVERIFY(r.isValid());
    // The centre of the character's rectangle maps back to the same offset, the x just after the
    // pair.
    QCOMPARE(t->offsetAtPoint(r.center()), emoji + 2);

    // Selecting the pair leaves the caret at the selection's end, emoji + 2; removing the
    // selection keeps the caret there.
    t->addSelection(emoji, emoji + 2);
    QCOMPARE(m_view->selectedText(), QStringLiteral("\U0001F600"));
    QCOMPARE(t->cursorPosition(), emoji + 2);
    t->removeSelection(0);
    QVERIFY(!m_view->hasSelection());
    QCOMPARE(t->cursorPosition(), emoji + 2);
}

void CodeTextAccessibleTest::editsAsTheUser_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("with");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("expected");

    // Offsets in this text: a 0, b 1, the pair 2 and 3, c 4, d 5, line feed 6, e 7, f 8, for a
    // length of 9. So 9 is the end, and 5..8 removes "d", the line feed and "e".
    const QString text = QStringLiteral("ab\U0001F600cd\nef");
    QTest::newRow("insert") << "insert" << 2 << 2 << "XY" << false << QStringLiteral("abXY\U0001F600cd\nef");
    QTest::newRow("insert emoji at the end") << "insert" << 9 << 9 << "\U0001F44D" << false
                                             << QStringLiteral("ab\U0001F600cd\nef\U0001F44D");
    QTest::newRow("delete a surrogate pair") << "delete" << 2 << 4 << "" << false << QStringLiteral("abcd\nef");
    // Ends given high to low delete the same range as low to high.
    QTest::newRow("delete, ends swapped") << "delete" << 4 << 2 << "" << false << QStringLiteral("abcd\nef");
    QTest::newRow("replace across lines") << "replace" << 5 << 8 << "-" << false
                                          << QStringLiteral("ab\U0001F600c-f");
    // Both "\r\n" and a lone "\r" become "\n".
    QTest::newRow("line breaks normalised") << "insert" << 0 << 0 << "1\r\n2\r" << false
                                            << QStringLiteral("1\n2\nab\U0001F600cd\nef");
    QTest::newRow("read-only refuses") << "replace" << 0 << 2 << "zz" << true << text;
}

void CodeTextAccessibleTest::editsAsTheUser()
{
    QFETCH(QString, operation);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, with);
    QFETCH(bool, readOnly);
    QFETCH(QString, expected);
    m_view->setText(QStringLiteral("ab\U0001F600cd\nef"));
    m_view->setReadOnly(readOnly);
    QAccessibleEditableTextInterface* e = QAccessible::queryAccessibleInterface(m_view)->editableTextInterface();
    QVERIFY(e);
    if (operation == QLatin1String("insert"))
        e->insertText(start, with);
    else if (operation == QLatin1String("delete"))
        e->deleteText(start, end);
    else
        e->replaceText(start, end, with);
    QCOMPARE(m_view->text(), expected);
    // An edit by assistive technology is the user's: it can be undone.
    QCOMPARE(m_view->canUndo(), !readOnly);
    if (!readOnly) {
        // A single undo restores the original, so each edit, normalised or not, is one undo step.
        m_view->undo();
        QCOMPARE(m_view->text(), QStringLiteral("ab\U0001F600cd\nef"));
    }
}

void CodeTextAccessibleTest::reportsTypingAndMoves_data()
{
    // Notices go out only while the platform's accessibility is on (under X11 with an
    // accessibility bus; the headless platform has none).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X11 platform with an accessibility bus");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<Heard>>("expected");

    for (int length : {10, 5000, 20000}) {
        const QString text = sample(length);
        const int emoji = int(text.indexOf(QStringLiteral("\U0001F600")));
        const int lineEnd = int(text.indexOf(QLatin1Char('\n')));
        const QByteArray size = QByteArray::number(length);
        // The inserted text is reported first, then the caret one unit further on.
        QTest::newRow(size + ": typing at the line end")
            << length << "type" << QList<Heard>{{QAccessible::TextInserted, lineEnd, {}, QStringLiteral("!")},
                                                   {QAccessible::TextCaretMoved, lineEnd + 1}};
        // With the caret just after the pair, Backspace removes both units in one event at the
        // pair's start.
        QTest::newRow(size + ": backspace over an emoji")
            << length << "backspace" << QList<Heard>{{QAccessible::TextRemoved, emoji, QStringLiteral("\U0001F600"), {}},
                                                        {QAccessible::TextCaretMoved, emoji}};
        // Shift+Left from just after the pair selects the whole pair; the selection is reported
        // before the caret move.
        QTest::newRow(size + ": shift+left selects the emoji")
            << length << "select" << QList<Heard>{{QAccessible::TextSelectionChanged, emoji},
                                                     {QAccessible::TextCaretMoved, emoji}};
        if (length == 5000) {
            // The event carries only the first 65536 inserted units, while the caret event reports
            // the full end, lineEnd + 100000.
            QTest::newRow(size + ": a paste of 100000 units is told by its start")
                << length << "paste" << QList<Heard>{{QAccessible::TextInserted, lineEnd, {}, QString(65536, QLatin1Char('a'))},
                                                        {QAccessible::TextCaretMoved, lineEnd + 100000}};
        }
        // Typing over the selected pair is one update replacing both units with y, followed by the
        // new selection and caret at emoji + 1.
        QTest::newRow(size + ": typing over a selection")
            << length << "overtype" << QList<Heard>{{QAccessible::TextSelectionChanged, emoji},
                                                       {QAccessible::TextCaretMoved, emoji},
                                                       {QAccessible::TextUpdated, emoji, QStringLiteral("\U0001F600"),
                                                           QStringLiteral("y")},
                                                       {QAccessible::TextSelectionChanged, emoji + 1},
                                                       {QAccessible::TextCaretMoved, emoji + 1}};
    }
}

void CodeTextAccessibleTest::reportsTypingAndMoves()
{
    QFETCH(int, lineLength);
    QFETCH(QString, action);
    QFETCH(QList<Heard>, expected);
    const QString text = sample(lineLength);
    m_view->setText(text);
    const qsizetype emoji = text.indexOf(QStringLiteral("\U0001F600"));
    const bool atLineEnd = action == QLatin1String("type") || action == QLatin1String("paste");
    // Typing and pasting start at the line feed; the other actions start just after the pair, at
    // emoji + 2.
    const qsizetype caret = atLineEnd ? text.indexOf(QLatin1Char('\n')) : emoji + 2;
    m_view->setSelection(caret, caret);
    // Waits up to 5 seconds for accessibility to become active, since no events are sent before
    // then.
    QVERIFY(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000));
    // Installed only after setText and setSelection, so their events are not recorded.
    QAccessible::installUpdateHandler(listen);
    if (action == QLatin1String("type")) {
        QTest::keyClick(m_view, Qt::Key_Exclam, Qt::NoModifier);
    } else if (action == QLatin1String("paste")) {
        // insertPlainText puts the 100000 units in directly, without the clipboard.
        m_view->insertPlainText(QString(100000, QLatin1Char('a')));
    } else if (action == QLatin1String("backspace")) {
        QTest::keyClick(m_view, Qt::Key_Backspace);
    } else {
        QTest::keyClick(m_view, Qt::Key_Left, Qt::ShiftModifier);
        if (action == QLatin1String("overtype"))
            QTest::keyClick(m_view, Qt::Key_Y, Qt::NoModifier);
    }
    QCOMPARE(heard, expected);
}

QTEST_MAIN(CodeTextAccessibleTest)
#include "CodeTextAccessibleTest.moc"
