/*
 * Keeps an undo list and a redo list of steps. `record` either extends the last undo step or
 * pushes a new one, and it always empties redo. `takeUndo` and `takeRedo` move the top step to the
 * other list and return a pointer to it there. `m_mergeOpen` is set by `record` and cleared by
 * undo, redo, `clear` and `breakMerge`. `restoreInserted` and `forgetInserted` trade a large
 * inserted text for its length on the top step.
 */
#include "kit/CodeTextUndoStack.h"

void CodeTextUndoStack::record(Step step)
{
    m_redo.clear();
    bool merged = false;
    if (m_mergeOpen && !m_undo.empty() && step.kind != Kind::Other && m_undo.back().kind == step.kind) {
        Step& last = m_undo.back();
        switch (step.kind) {
        case Kind::Typing:
            // Typing joins a step that still holds its inserted text when it starts where that
            // text ended: "ab" inserted at 10, then "c" at 12, gives "abc" at 10.
            if (step.removed.isEmpty() && last.insertedInText < 0 && step.position == last.position + last.inserted.size()) {
                last.inserted += step.inserted;
                merged = true;
            }
            break;
        case Kind::DeleteBackward:
            // A backspace joins a step when its removal ends where that step began: "c" removed at
            // 10, then "b" at 9, gives "bc" at 9.
            if (step.inserted.isEmpty() && step.position + step.removed.size() == last.position) {
                last.removed.prepend(step.removed);
                last.position = step.position;
                merged = true;
            }
            break;
        case Kind::DeleteForward:
            if (step.inserted.isEmpty() && step.position == last.position) {
                last.removed += step.removed;
                merged = true;
            }
            break;
        case Kind::Other:
            break;
        }
        if (merged) {
            // A merged step keeps the selection from before its first edit and takes the one after
            // its latest.
            last.anchorAfter = step.anchorAfter;
            last.caretAfter = step.caretAfter;
        }
    }
    // A typed line break closes the step, so undo takes back one line of typing at a time.
    const bool endsLine = step.kind == Kind::Typing && step.inserted.endsWith(QLatin1Char('\n'));
    const Kind kind = step.kind;
    if (!merged)
        m_undo.push_back(std::move(step));
    m_mergeOpen = kind != Kind::Other && !endsLine;
}

void CodeTextUndoStack::clear()
{
    m_undo.clear();
    m_redo.clear();
    m_mergeOpen = false;
}

const CodeTextUndoStack::Step* CodeTextUndoStack::takeUndo()
{
    m_mergeOpen = false;
    if (m_undo.empty())
        return nullptr;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    return &m_redo.back();
}

void CodeTextUndoStack::restoreInserted(const QString& text)
{
    // The text is taken only when its length matches the length the step kept.
    if (m_redo.empty() || m_redo.back().insertedInText != text.size())
        return;
    m_redo.back().inserted = text;
    m_redo.back().insertedInText = -1;
}

void CodeTextUndoStack::forgetInserted()
{
    // Only a step that still holds its text and reached `keptInTextFrom` (262,144 units) trades it
    // for its length.
    if (m_undo.empty() || m_undo.back().insertedInText >= 0 || m_undo.back().inserted.size() < keptInTextFrom)
        return;
    m_undo.back().insertedInText = m_undo.back().inserted.size();
    m_undo.back().inserted = QString();
}

const CodeTextUndoStack::Step* CodeTextUndoStack::takeRedo()
{
    m_mergeOpen = false;
    if (m_redo.empty())
        return nullptr;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    return &m_undo.back();
}

