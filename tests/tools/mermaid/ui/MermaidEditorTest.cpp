/*
 * Checks the Mermaid editor widget. Typing reports one TextEdit per change, while text set by the
 * model replaces the view's text, reports no edit and clears undo. The find menu reaches the
 * editor's own find bar, and the controller's replaceAll action makes a single undoable edit. The
 * controller is optional; when one is given, the editor installs a replaceAll on it that reaches
 * only that editor, and nothing once the editor is gone.
 */
#include "support/QuorrixTestMain.h"
#include "support/ViewPart.h"

#include "kit/ui/CodeTextView.h"
#include "kit/ui/FindBar.h"
#include "kit/ui/FindableTextView.h"
#include "kit/ui/TextFinder.h"
#include "tools/mermaid/MermaidEditorController.h"
#include "tools/mermaid/ui/MermaidEditor.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

class MermaidEditorTest : public QObject {
    Q_OBJECT
private slots:
    void typingReportsTheEditOnce()
    {
        MermaidEditorController controller;
        MermaidEditor editor(QStringLiteral("pie"), &controller);
        QSignalSpy edits(&editor, &MermaidEditor::textEdited);
        // The caret is put after "pie", at 3, so the insertion lands there.
        editor.textView()->setSelection(3, 3);
        editor.textView()->insertPlainText(QStringLiteral(" showData"));
        QCOMPARE(edits.count(), 1);
        // The edit carries where it happened, how much it removed and what it inserted: here 3, 0
        // and " showData".
        const auto edit = qvariant_cast<TextEdit>(edits[0][0]);
        QCOMPARE(edit.position, 3);
        QCOMPARE(edit.removedLength, 0);
        QCOMPARE(edit.inserted, QStringLiteral(" showData"));
        QCOMPARE(editor.textView()->snapshot().text(), QStringLiteral("pie showData"));
        // The model's text is always set, the same text too: the caret stays, undo goes.
        editor.setText(QStringLiteral("pie showData"));
        QVERIFY(!editor.textView()->canUndo());
        QCOMPARE(editor.textView()->caretPosition(), 12);
        // Text set by the model is not reported back as an edit.
        QCOMPARE(edits.count(), 1);
    }

    void modelTextClampsTheCaretAndClearsUndo()
    {
        MermaidEditorController controller;
        MermaidEditor editor(QStringLiteral("flowchart TD\n  A --> B"), &controller);
        editor.textView()->setSelection(20, 20);
        editor.textView()->insertPlainText(QStringLiteral("x"));
        editor.setText(QStringLiteral("pie"));
        QCOMPARE(editor.textView()->text(), QStringLiteral("pie"));
        // The caret, at 21 after the typed "x", is clamped to 3, the end of the new text.
        QCOMPARE(editor.textView()->caretPosition(), 3);
        QVERIFY(!editor.textView()->canUndo());
    }

    void normalisationCountsAsAChange()
    {
        // A null controller is allowed.
        MermaidEditor editor(QString::fromUtf8("caf\xC3\xA9"), nullptr);
        // The two spellings differ only in Unicode normalisation, so the view must take the
        // model's units exactly rather than treat them as the same text.
        editor.setText(QString::fromUtf8("cafe\xCC\x81"));
        QCOMPARE(editor.textView()->text(), QString::fromUtf8("cafe\xCC\x81"));
    }

    void loneSurrogateReachesTheModelUnchanged()
    {
        MermaidEditor editor(QString(), nullptr);
        QSignalSpy edits(&editor, &MermaidEditor::textEdited);
        // The lone surrogate passes through unchanged, both in the reported edit and in the
        // snapshot.
        const QString text = QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B");
        editor.textView()->insertPlainText(text);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(qvariant_cast<TextEdit>(edits[0][0]).inserted, text);
        QCOMPARE(editor.textView()->snapshot().text(), text);
    }

    // The Find menu goes to the text view with a find bar that holds the focus, or one of its
    // ancestors; the editor's bar then finds in the source.
    void findMenuReachesTheEditorsFindBar()
    {
        MermaidEditor editor(QStringLiteral("flowchart TD\n  Start --> Stop\n  Stop --> start\n"), nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setFocus();
        // Focusing the editor hands focus on to its text view.
        QCOMPARE(QApplication::focusWidget(), editor.textView());
        TextFinder* finder = nullptr;
        // Walks from the focused widget up through its parents to the first one that is a
        // TextFinder.
        for (QWidget* w = QApplication::focusWidget(); w && !finder; w = w->parentWidget())
            finder = dynamic_cast<TextFinder*>(w);
        QVERIFY(finder);
        finder->performTextFinderAction(ToolView::FindAction::showFindInterface);
        // Parts are found by object name: the findable view inside the editor, then that view's
        // find bar.
        auto* bar = viewPart<FindBar>(viewPart<FindableTextView>(&editor, "findable"), "findBar");
        QVERIFY(!bar->isHidden());
        QTest::keyClicks(bar->field(), QStringLiteral("start"));
        // The search ignores case: "start" first matches "Start" at 15, after "flowchart TD\n" and
        // two spaces, and then the lower-case "start" at 41, five units long.
        QTRY_COMPARE(editor.textView()->selection().location, 15);
        finder->performTextFinderAction(ToolView::FindAction::nextMatch);
        QTRY_COMPARE(editor.textView()->selection().location, 41);
        QCOMPARE(editor.textView()->selection().length, 5);
    }

    void replaceAllIsOneUndoableEdit()
    {
        MermaidEditorController controller;
        MermaidEditor editor(QStringLiteral("old text"), &controller);
        QSignalSpy edits(&editor, &MermaidEditor::textEdited);
        QVERIFY(controller.replaceAll);
        // Replace-all goes through the view as one edit, with one report and one undo step back to
        // the old text.
        controller.replaceAll(QStringLiteral("gantt\n"));
        QCOMPARE(editor.textView()->text(), QStringLiteral("gantt\n"));
        QCOMPARE(edits.count(), 1);
        editor.textView()->undo();
        QCOMPARE(editor.textView()->text(), QStringLiteral("old text"));
        // Undo also restores the snapshot the model reads.
        QCOMPARE(editor.textView()->snapshot().text(), QStringLiteral("old text"));
    }

    // The action outlives the editor and must reach nothing: not the text view that went with
    // it, nor one made since (in the memory it left), nor any other editor.
    void replaceAllAfterTheEditorIsGoneDoesNothing()
    {
        MermaidEditorController controller;
        {
            MermaidEditor editor(QStringLiteral("x"), &controller);
        }
        // The action stays installed after its editor is destroyed.
        QVERIFY(controller.replaceAll);
        MermaidEditor other(QStringLiteral("other"), nullptr);
        QSignalSpy edits(&other, &MermaidEditor::textEdited);
        // Calling it now leaves the unrelated editor untouched, with no edit reported and no undo
        // step added.
        controller.replaceAll(QStringLiteral("y"));
        QCOMPARE(other.textView()->text(), QStringLiteral("other"));
        QCOMPARE(edits.count(), 0);
        QVERIFY(!other.textView()->canUndo());
        // The next editor installs an action of its own, which reaches it.
        MermaidEditor next(QStringLiteral("next"), &controller);
        // Only the newest installation acts: "next" changes while "other" keeps its text.
        controller.replaceAll(QStringLiteral("z"));
        QCOMPARE(next.textView()->text(), QStringLiteral("z"));
        QCOMPARE(other.textView()->text(), QStringLiteral("other"));
    }
};

QUORRIX_TEST_MAIN(MermaidEditorTest)
#include "MermaidEditorTest.moc"
