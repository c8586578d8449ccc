/*
 * Tests the controller that keeps the editor and the preview on a shared line as either pane
 * scrolls. Panes installs recording lambdas into the controller's four hooks, then each test
 * drives step, followCaret, followFind, alignEditor, reset or clear. It checks the current level,
 * the leading pane, the mode, the hand-over start and what each pane was told, in call order.
 * lineIsTenth is the line lookup given to step, and naturalReadingHeight is checked as a plain
 * function over a table of rows.
 */
#include "support/QuorrixTestMain.h"
#include "tools/markdown/ScrollSyncController.h"

#include <QtTest/QtTest>

using Level = ScrollSyncController::Level;
using Pane = ScrollSyncController::Pane;
using Mode = ScrollSyncController::Mode;

class ScrollSyncControllerTest : public QObject {
    Q_OBJECT

    // Records what the panes were asked to do.
    struct Panes {
        // Each level the controller sent to the editor, in order; tests compare the last one with
        // sync.current.
        QList<Level> editor;
        // Each level sent to the preview with its glide flag, so a test can tell an instant jump
        // from a glided move.
        QList<std::pair<Level, bool>> preview;
        // One name per hook call across all four hooks, in call order: resetAndClear uses it to
        // check that reset runs editorToStart before previewToTop, and that other calls run no
        // hook at all.
        QStringList calls;
        // The lambdas capture this, so the Panes must outlive every use of the controller's hooks;
        // each test keeps both in the same scope.
        void install(ScrollSyncController& sync)
        {
            sync.applyToEditor = [this](const Level& l) {
                editor.append(l);
                calls << QStringLiteral("editor");
            };
            sync.applyToPreview = [this](const Level& l, bool glide) {
                preview.append({l, glide});
                calls << QStringLiteral("preview");
            };
            sync.editorToStart = [this] { calls << QStringLiteral("editorToStart"); };
            sync.previewToTop = [this] { calls << QStringLiteral("previewToTop"); };
        }
    };

    static double lineIsTenth(double y) { return y / 10; }

private slots:
    void firstStepStartsAtTarget()
    {
        ScrollSyncController sync;
        Panes panes;
        panes.install(sync);
        // The first step has no hand-over start yet, so it lands straight on the target height 120
        // and tells the preview without a glide; the editor leads, so it is told nothing.
        sync.step(Pane::editor, 30, 120, lineIsTenth);
        QCOMPARE(sync.current->windowY, 120.0);
        QCOMPARE(sync.current->line, 12.0);
        QCOMPARE(panes.preview.size(), 1);
        QCOMPARE(panes.preview[0].second, false);
        QVERIFY(panes.editor.isEmpty());
    }

    void handoverGlides_data()
    {
        QTest::addColumn<QList<double>>("deltas");
        QTest::addColumn<QList<double>>("heights");
        // Hand-over from 100 to 200: in these numbers each 50 of scroll closes a quarter of the
        // gap, so the fourth step reaches 200 and the fifth stays there.
        QTest::newRow("four steps of 50") << QList<double>{50, 50, 50, 50, 50}
                                          << QList<double>{125, 150, 175, 200, 200};
        // Scrolling up counts by its size: the first -100 moves the level half way, to 150, and
        // the second reaches 200.
        QTest::newRow("negative deltas count by size") << QList<double>{-100, -100} << QList<double>{150, 200};
        QTest::newRow("zero delta stays at start") << QList<double>{0, 0} << QList<double>{100, 100};
        // A single step of 400 goes past the end of the glide, yet the height stops at the target
        // 200.
        QTest::newRow("one big step") << QList<double>{400} << QList<double>{200};
    }
    void handoverGlides()
    {
        QFETCH(QList<double>, deltas);
        QFETCH(QList<double>, heights);
        ScrollSyncController sync;
        Panes panes;
        panes.install(sync);
        // The editor left the reading height at 100; the preview now leads towards 200.
        sync.followCaret(Level{3, 100}, false);
        for (int i = 0; i < deltas.size(); ++i) {
            // The preview leads now, so each step moves the current level by the scroll done so
            // far and hands the result to the editor.
            sync.step(Pane::preview, deltas[i], 200, lineIsTenth);
            QCOMPARE(sync.current->windowY, heights[i]);
            QCOMPARE(panes.editor.last(), *sync.current);
        }
        // The hand-over began from a caret level, yet after the preview's steps the preview leads
        // and the mode is plain scrolling.
        QCOMPARE(sync.leader, Pane::preview);
        QCOMPARE(sync.mode, Mode::scrolling);
    }

    void followCaretAndFindStartNewHandover()
    {
        ScrollSyncController sync;
        Panes panes;
        panes.install(sync);
        sync.step(Pane::editor, 400, 300, lineIsTenth);
        // Following the caret with glide true passes the flag on to the preview and switches the
        // mode to caret.
        sync.followCaret(Level{2, 50}, true);
        QCOMPARE(sync.mode, Mode::caret);
        QCOMPARE(panes.preview.last().second, true);
        // Same pane leads, yet a new hand-over starts from the caret's height.
        sync.step(Pane::editor, 100, 250, lineIsTenth);
        // The start is the caret's 50, not the 400 of the earlier step; in these numbers 100 of
        // scroll covers half the way to 250, giving 150.
        QCOMPARE(*sync.handoverStart, 50.0);
        QCOMPARE(sync.current->windowY, 150.0);

        // A find match moves the lead to the preview at once and sends the match's level to the
        // editor.
        sync.followFind(Level{7, 80});
        QCOMPARE(sync.mode, Mode::previewFind);
        QCOMPARE(sync.leader, Pane::preview);
        QCOMPARE(panes.editor.last(), (Level{7, 80}));
        // With no scroll yet the level stays at the match's height 80 instead of moving to the
        // target 200.
        sync.step(Pane::preview, 0, 200, lineIsTenth);
        QCOMPARE(sync.current->windowY, 80.0);
    }

    void withoutActionsStateStillMoves()
    {
        ScrollSyncController sync;
        // With no hooks installed, every call must still update state without calling out, and
        // reset then leaves no current level.
        sync.step(Pane::preview, 20, 90, lineIsTenth);
        sync.followCaret(Level{1, 2}, true);
        sync.followFind(Level{3, 4});
        sync.alignEditor();
        sync.reset();
        QVERIFY(!sync.current);
    }

    void alignEditor()
    {
        ScrollSyncController sync;
        Panes panes;
        panes.install(sync);
        // With no current level there is nothing to align: no hook runs, the editor stays leader
        // and no hand-over starts.
        sync.alignEditor();
        QVERIFY(panes.calls.isEmpty());
        QCOMPARE(sync.leader, Pane::editor);
        QVERIFY(!sync.handoverStart);

        sync.followCaret(Level{4, 60}, false);
        // Scroll left over from earlier steps, which aligning must zero so that the new hand-over
        // starts fresh.
        sync.scrolled = 99;
        // Aligning makes the preview lead, starts the hand-over from the current height 60, keeps
        // the caret mode and resends the level to the editor.
        sync.alignEditor();
        QCOMPARE(sync.leader, Pane::preview);
        QCOMPARE(*sync.handoverStart, 60.0);
        QCOMPARE(sync.scrolled, 0.0);
        QCOMPARE(sync.mode, Mode::caret);
        QCOMPARE(panes.editor.last(), (Level{4, 60}));
    }

    void resetAndClear()
    {
        ScrollSyncController sync;
        Panes panes;
        panes.install(sync);
        sync.step(Pane::preview, 50, 100, lineIsTenth);
        panes.calls.clear();
        // Reset moves both panes to their start, editor first, and forgets the level, the
        // hand-over and the lead.
        sync.reset();
        QCOMPARE(panes.calls, (QStringList{"editorToStart", "previewToTop"}));
        QVERIFY(!sync.current);
        QVERIFY(!sync.handoverStart);
        QCOMPARE(sync.leader, Pane::editor);

        sync.followFind(Level{1, 1});
        panes.calls.clear();
        // Clear drops the level and goes back to plain scrolling without moving either pane.
        sync.clear();
        QVERIFY(panes.calls.isEmpty());
        QVERIFY(!sync.current);
        QCOMPARE(sync.mode, Mode::scrolling);
    }

    void reapply()
    {
        ScrollSyncController sync;
        Panes panes;
        panes.install(sync);
        // Without a current level nothing is resent.
        sync.reapplyToEditor();
        QVERIFY(panes.calls.isEmpty());
        sync.followCaret(Level{5, 10}, true);
        sync.reapplyToEditor();
        QCOMPARE(panes.editor.last(), (Level{5, 10}));
    }

    void naturalReadingHeight_data()
    {
        QTest::addColumn<double>("viewport");
        QTest::addColumn<double>("content");
        QTest::addColumn<double>("scrollY");
        QTest::addColumn<double>("expected");
        // Content shorter than the viewport leaves nothing to scroll, so the base height 40
        // stands.
        QTest::newRow("content shorter than viewport") << 500.0 << 300.0 << 0.0 << 40.0;
        QTest::newRow("at the top of a long document") << 500.0 << 5000.0 << 0.0 << 40.0;
        // The height stays at 40 until the scroll enters the last viewport-height of its range,
        // then rises with it to 40 + viewport. Here the range ends at 5000 - 500 = 4500, so 4000
        // gives 40, 4250 (half of that last 500) gives 290 and 4500 gives 540.
        QTest::newRow("before the last stretch") << 500.0 << 5000.0 << 4000.0 << 40.0;
        QTest::newRow("half way into the last stretch") << 500.0 << 5000.0 << 4250.0 << 290.0;
        QTest::newRow("scrolled to the end") << 500.0 << 5000.0 << 4500.0 << 540.0;
        // Only 100 can be scrolled here, so that whole range is the last stretch: 50 is half of
        // it, giving 40 + 500 / 2 = 290.
        QTest::newRow("short overhang") << 500.0 << 600.0 << 50.0 << 290.0;
        // A zero viewport keeps the base height.
        QTest::newRow("no viewport") << 0.0 << 600.0 << 50.0 << 40.0;
    }
    void naturalReadingHeight()
    {
        QFETCH(double, viewport);
        QFETCH(double, content);
        QFETCH(double, scrollY);
        QFETCH(double, expected);
        QCOMPARE(ScrollSyncController::naturalReadingHeight(40, viewport, content, scrollY), expected);
    }
};

QUORRIX_TEST_MAIN(ScrollSyncControllerTest)
#include "ScrollSyncControllerTest.moc"
