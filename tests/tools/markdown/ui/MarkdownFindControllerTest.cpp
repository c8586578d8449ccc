/*
 * Tests the find controller and its find bar against a fake page that records each search and
 * answers only when a test tells it to. FakePage installs itself as the controller's find and
 * clearHighlights hooks, keeping every search's callbacks. A test can then send answers late, out
 * of order or not at all, and check lastSearchMatched. The bar tests type into the field, press
 * keys or click buttons, and check which searches the controller started and what the status label
 * shows.
 */
#include "kit/FindController.h"
#include "tools/markdown/ui/MarkdownFindBar.h"

#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// A find hook that records its calls and answers only when told to.
struct FakePage {
    // One call to the find hook as recorded: answer stands for the page's reply, and isCurrent
    // reports whether the controller still waits on this call.
    struct Call {
        QString query;
        bool forward;
        std::function<bool()> isCurrent;
        std::function<void(bool)> answer;
    };
    QList<Call> calls;
    // How many times clearHighlights ran.
    int clears = 0;

    void install(FindController& controller)
    {
        // The hook stores the callbacks instead of answering, so each test chooses when and how a
        // search ends.
        controller.find = [this](const QString& query, bool forward, std::function<bool()> isCurrent,
                                 std::function<void(bool)> answer) {
            calls.append({query, forward, std::move(isCurrent), std::move(answer)});
        };
        controller.clearHighlights = [this] { ++clears; };
    }
};

} // namespace

class MarkdownFindControllerTest : public QObject {
    Q_OBJECT
private slots:
    void emptyQueryNeverSearches()
    {
        FindController controller;
        FakePage page;
        page.install(controller);
        // An empty query clears the highlights instead of searching and leaves the result unknown.
        controller.search(true);
        QVERIFY(page.calls.isEmpty());
        QCOMPARE(page.clears, 1);
        QCOMPARE(controller.lastSearchMatched(), std::nullopt);
    }

    void withoutHookNothingIsFound()
    {
        FindController controller;
        controller.setQuery(QStringLiteral("word"));
        // With no find hook set, a search reports no match at once.
        controller.search(true);
        QCOMPARE(controller.lastSearchMatched(), std::optional<bool>(false));
    }

    void answers_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("matched");
        QTest::newRow("next, found") << true << true;
        QTest::newRow("next, not found") << true << false;
        QTest::newRow("previous, found") << false << true;
        QTest::newRow("previous, not found") << false << false;
    }
    void answers()
    {
        QFETCH(bool, forward);
        QFETCH(bool, matched);
        FindController controller;
        FakePage page;
        page.install(controller);
        controller.setQuery(QStringLiteral("word"));
        controller.search(forward);
        QCOMPARE(page.calls.size(), 1);
        QCOMPARE(page.calls[0].query, QStringLiteral("word"));
        QCOMPARE(page.calls[0].forward, forward);
        // Until the page answers, the result stays unknown.
        QCOMPARE(controller.lastSearchMatched(), std::nullopt);
        page.calls[0].answer(matched);
        QCOMPARE(controller.lastSearchMatched(), std::optional<bool>(matched));
    }

    void olderAnswerNeverReplacesNewer()
    {
        FindController controller;
        FakePage page;
        page.install(controller);
        controller.setQuery(QStringLiteral("a"));
        controller.search(true);
        controller.setQuery(QStringLiteral("ab"));
        // The second search makes the first one stale: its isCurrent turns false while the newer
        // one's stays true.
        controller.search(true);
        QVERIFY(!page.calls[0].isCurrent());
        QVERIFY(page.calls[1].isCurrent());
        page.calls[1].answer(true);
        // The stale answer arrives last but is dropped, so the newer true stands.
        page.calls[0].answer(false);
        QCOMPARE(controller.lastSearchMatched(), std::optional<bool>(true));
    }

    void doneDropsRunningSearch()
    {
        FindController controller;
        FakePage page;
        page.install(controller);
        controller.setShowingBar(true);
        controller.setQuery(QStringLiteral("zzz"));
        controller.search(true);
        // Done hides the bar, clears the highlights and drops the running search, so its later
        // answer leaves the result unknown; the query itself is kept.
        controller.done();
        QVERIFY(!controller.isShowingBar());
        QCOMPARE(page.clears, 1);
        page.calls[0].answer(false);
        QCOMPARE(controller.lastSearchMatched(), std::nullopt);
        QCOMPARE(controller.query(), QStringLiteral("zzz"));
    }

    void barTypingSearchesForward()
    {
        FindController controller;
        FakePage page;
        page.install(controller);
        MarkdownFindBar bar(&controller);
        // Each keystroke searches forward for the field's text so far: a, then ab.
        QTest::keyClicks(bar.field(), QStringLiteral("ab"));
        QCOMPARE(page.calls.size(), 2);
        QCOMPARE(page.calls[0].query, QStringLiteral("a"));
        QCOMPARE(page.calls[1].query, QStringLiteral("ab"));
        QVERIFY(page.calls[0].forward && page.calls[1].forward);
        QCOMPARE(controller.query(), QStringLiteral("ab"));
    }

    void barButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("forward");
        QTest::newRow("next") << "next" << true;
        QTest::newRow("previous") << "previous" << false;
        QTest::newRow("return") << "return" << true;
    }
    void barButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, forward);
        FindController controller;
        // The query is set before the bar exists, and the bar's field starts with it.
        controller.setQuery(QStringLiteral("x"));
        FakePage page;
        page.install(controller);
        MarkdownFindBar bar(&controller);
        QCOMPARE(bar.field()->text(), QStringLiteral("x"));
        // Return in the field searches forward, like the next button.
        if (button == "next")
            viewPart<QToolButton>(&bar, "nextButton")->click();
        else if (button == "previous")
            viewPart<QToolButton>(&bar, "previousButton")->click();
        else
            QTest::keyClick(bar.field(), Qt::Key_Return);
        QCOMPARE(page.calls.size(), 1);
        QCOMPARE(page.calls[0].forward, forward);
        // Checked on every row: the previous button's tool tip names its shortcut, and the next
        // button has an accessible name.
        QVERIFY(viewPart<QToolButton>(&bar, "previousButton")->toolTip().contains(QStringLiteral("Ctrl+Shift+G")));
        QCOMPARE(viewPart<QToolButton>(&bar, "nextButton")->accessibleName(), QStringLiteral("Next match"));
    }

    void notFoundStatus()
    {
        FindController controller;
        FakePage page;
        page.install(controller);
        MarkdownFindBar bar(&controller);
        // Shown so that the status label's visibility can be checked.
        bar.show();
        QTest::keyClicks(bar.field(), QStringLiteral("q"));
        page.calls.last().answer(false);
        QCOMPARE(viewPart<QLabel>(&bar, "status")->text(), QStringLiteral("Not found"));
        QVERIFY(viewPart<QLabel>(&bar, "status")->isVisible());
        // Emptying the field clears it at once.
        QTest::keyClick(bar.field(), Qt::Key_Backspace);
        QCOMPARE(viewPart<QLabel>(&bar, "status")->text(), QString());
        QCOMPARE(page.calls.size(), 1);
        QCOMPARE(page.clears, 1);
        // Typing again starts a fresh search whose failure brings the status back.
        QTest::keyClicks(bar.field(), QStringLiteral("q"));
        page.calls.last().answer(false);
        QCOMPARE(viewPart<QLabel>(&bar, "status")->text(), QStringLiteral("Not found"));
        // Escape is Done.
        QTest::keyClick(bar.field(), Qt::Key_Escape);
        QCOMPARE(viewPart<QLabel>(&bar, "status")->text(), QString());
        QCOMPARE(controller.lastSearchMatched(), std::nullopt);
    }

    void barWithoutPreviewSaysNotFound()
    {
        FindController controller;
        MarkdownFindBar bar(&controller);
        // With no find hook the bar shows Not found as soon as it is typed in.
        QTest::keyClicks(bar.field(), QStringLiteral("w"));
        QCOMPARE(viewPart<QLabel>(&bar, "status")->text(), QStringLiteral("Not found"));
    }
};

QUORRIX_TEST_MAIN(MarkdownFindControllerTest)
#include "MarkdownFindControllerTest.moc"
