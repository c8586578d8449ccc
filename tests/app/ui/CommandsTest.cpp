/*
 * Tests how the Open and Find commands are routed. FileCommands::openEnabled decides whether Open
 * is available. FindCommands::route chooses between the tool's own find, a text view found by
 * climbing up from the focus widget, and a beep, and FindCommands::perform carries the action out.
 * RecordingToolView and FindableWidget only record the actions they receive. The last test drives
 * a PlainTextView's find bar from start to end.
 */
#include "app/ui/FindCommands.h"
#include "app/ui/PlainTextView.h"
#include "kit/FindController.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/TextFinder.h"
#include "kit/ui/ToolView.h"
#include "kit/ui/FindBar.h"
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {
// A tool view that records what the Find menu hands it.
class RecordingToolView : public ToolView {
public:
    explicit RecordingToolView(bool ownFind) : m_ownFind(ownFind) {}
    // Decides whether route sends find actions to the tool or looks for a text view.
    bool runsOwnFind() const override { return m_ownFind; }
    void findInTool(FindAction action) override { actions.append(action); }
    QList<FindAction> actions;

private:
    bool m_ownFind;
};

// Being a TextFinder is what lets route stop at this widget while climbing from a child.
class FindableWidget : public QWidget, public TextFinder {
public:
    void performTextFinderAction(ToolView::FindAction action) override { actions.append(action); }
    QList<ToolView::FindAction> actions;
};

// Whether the view shows its find bar.
bool findBarShown(const PlainTextView& view)
{
    // The bar is found by its object name and stays hidden until a find action shows it.
    return !viewPart<FindBar>(&view, "findBar")->isHidden();
}

FindController* findOf(const PlainTextView& view)
{
    return viewPart<FindController>(&view, "find");
}
} // namespace

using FindAction = ToolView::FindAction;

class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void openEnabling_data()
    {
        QTest::addColumn<std::optional<bool>>("opensFiles");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("tool accepts files") << std::optional<bool>(true) << true;
        QTest::newRow("tool accepts none") << std::optional<bool>(false) << false;
        // When nothing publishes whether the tool opens files, Open stays enabled.
        QTest::newRow("no main window publishes it") << std::optional<bool>() << true;
    }
    void openEnabling()
    {
        QFETCH(std::optional<bool>, opensFiles);
        QFETCH(bool, enabled);
        QCOMPARE(FileCommands::openEnabled(opensFiles), enabled);
    }

    void toolRunningItsOwnFindGetsTheAction()
    {
        RecordingToolView tool(true);
        PlainTextView notices(QStringLiteral("text")); // a find bar in focus does not matter
        // The focus is in a text view, yet the tool runs its own find, so the tool gets the action
        // and the view's bar stays hidden.
        FindCommands::perform(FindAction::nextMatch, &tool, notices.textView());
        QCOMPARE(tool.actions, QList<FindAction>{FindAction::nextMatch});
        QVERIFY(!findBarShown(notices));
        // With the tool's own find and no focus widget, the route is still FindInTool.
        QCOMPARE(FindCommands::route(true, nullptr).route, FindCommands::Route::FindInTool);
    }

    void toolWithoutOwnFindLeavesItToTheTextView()
    {
        RecordingToolView tool(false);
        FindableWidget findable;
        // Focus is in a child field, and climbing from it reaches the FindableWidget parent, which
        // gets the action while the tool gets nothing.
        auto* child = new QLineEdit(&findable);
        FindCommands::perform(FindAction::showFindInterface, &tool, child);
        QVERIFY(tool.actions.isEmpty());
        QCOMPARE(findable.actions, QList<FindAction>{FindAction::showFindInterface});
    }

    void routeWithoutOwnFind_data()
    {
        QTest::addColumn<std::optional<bool>>("ownFind");
        QTest::newRow("absent") << std::optional<bool>();
        QTest::newRow("false") << std::optional<bool>(false);
    }
    void routeWithoutOwnFind()
    {
        QFETCH(std::optional<bool>, ownFind);
        PlainTextView notices(QStringLiteral("alpha beta alpha"));
        // From the text itself, and climbing from a widget inside the view.
        QCOMPARE(FindCommands::route(ownFind, notices.textView()).route, FindCommands::Route::TextView);
        // The route points at the PlainTextView itself, not at the inner text widget where the
        // climb began.
        QCOMPARE(FindCommands::route(ownFind, notices.textView()).textView.data(), &notices);

        QWidget plainWindow;
        auto* field = new QLineEdit(&plainWindow);
        // A widget with no TextFinder above it, or no focus widget at all, gives a beep.
        QCOMPARE(FindCommands::route(ownFind, field).route, FindCommands::Route::Beep);
        QCOMPARE(FindCommands::route(ownFind, nullptr).route, FindCommands::Route::Beep);
    }

    void climbsThroughAScrollArea()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea;
        auto* document = new FindableWidget;
        scroll->setWidget(document);
        auto* container = new QWidget;
        auto* inner = new QVBoxLayout(container);
        auto* button = new QPushButton("x");
        inner->addWidget(button);
        layout->addWidget(scroll);
        layout->addWidget(container);
        // The button is not inside the scroll area: no text view.
        QCOMPARE(FindCommands::route(false, button).route, FindCommands::Route::Beep);
        // A button placed directly in a container that is the scroll area's parent chain.
        auto* nested = new QPushButton("y", scroll);
        // A child of the scroll area itself, not of the document, still routes to the document the
        // scroll area holds.
        QCOMPARE(FindCommands::route(false, nested).textView.data(), static_cast<QWidget*>(document));
    }

    void textViewFindBarActions()
    {
        PlainTextView notices(QStringLiteral("one two one two"));
        notices.show();
        QVERIFY(!findBarShown(notices));
        FindCommands::perform(FindAction::showFindInterface, nullptr, notices.textView());
        QVERIFY(findBarShown(notices));
        auto* field = notices.findChild<QLineEdit*>();
        QVERIFY(field);
        // Typing searches as it goes.
        QTest::keyClicks(field, QStringLiteral("two"));
        // In "one two one two", "two" matches at offsets 4 and 12, each 3 characters long.
        QCOMPARE(notices.textView()->selection(), (TextRange{4, 3}));
        FindCommands::perform(FindAction::nextMatch, nullptr, notices.textView());
        QCOMPARE(notices.textView()->selection().location, 12);
        FindCommands::perform(FindAction::previousMatch, nullptr, notices.textView());
        QCOMPARE(notices.textView()->selection().location, 4);
        // Past the last match it wraps around, both ways.
        FindCommands::perform(FindAction::previousMatch, nullptr, notices.textView());
        QCOMPARE(notices.textView()->selection().location, 12);
        FindCommands::perform(FindAction::nextMatch, nullptr, notices.textView());
        QCOMPARE(notices.textView()->selection().location, 4);
        // No match: the selection stays and the bar says so.
        QTest::keyClicks(field, QStringLiteral("x"));
        // The query is now "twox", which matches nothing; the controller reports false and the
        // selection stays at 4.
        QCOMPARE(findOf(notices)->lastSearchMatched(), std::optional<bool>(false));
        QCOMPARE(notices.textView()->selection().location, 4);
        // Done (Escape) hides the bar and keeps the query for the next time.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!findBarShown(notices));
        // The query survives the hidden bar, ready for the next search.
        QCOMPARE(findOf(notices)->query(), QStringLiteral("twox"));
    }
};

QUORRIX_TEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
