#pragma once

#include <QString>

#include <vector>

// Undo and redo steps of a code view. A step records one replacement (position, removed text,
// inserted text) with the selection before and after it. Consecutive typing at the caret merges
// into one step, as does consecutive deletion in one direction; a line break, a caret move or an
// explicit break ends the merge.
class CodeTextUndoStack {
public:
    enum class Kind { Other, Typing, DeleteBackward, DeleteForward };
    // Inserted texts from this length on are left in the text (`Step::insertedInText`).
    static constexpr qsizetype keptInTextFrom = qsizetype(1) << 18;

    struct Step {
        qsizetype position = 0;
        QString removed;
        QString inserted;
        // A large insertion's length, its text not kept: while the step waits to be undone, the
        // text holds it at `position` (a paste of megabytes is not held twice). -1: `inserted`.
        qsizetype insertedInText = -1;
        qsizetype anchorBefore = 0, caretBefore = 0;
        qsizetype anchorAfter = 0, caretAfter = 0;
        Kind kind = Kind::Other;

        qsizetype insertedLength() const { return insertedInText >= 0 ? insertedInText : inserted.size(); }
    };

    // Records an edit already applied to the text.
    void record(Step step);
    // The next edit starts a new step.
    void breakMerge() { m_mergeOpen = false; }
    void clear();

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    // The step to revert (moves it to the redo side); nullptr when none.
    const Step* takeUndo();
    // The text a step being undone took away again, when the step did not keep it: redoing it
    // puts it back. Nothing when the step to redo keeps its text.
    void restoreInserted(const QString& text);
    // The text of the step just redone is in the text again: a large one is let go.
    void forgetInserted();
    const Step* takeRedo();


private:
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    bool m_mergeOpen = false;
};
