/*
 * Sends the window's edit commands (undo, redo, cut, copy, paste, select all) to a text view. The
 * target is the focused text view or, for undo and redo only, the last multi-line editor of this
 * window that had focus. The constructor starts watching focus to remember that editor. perform()
 * picks the target, run() hands the action over, and the program beeps when no view takes it. Qt's
 * line and text edits go through TextFieldPaste: a paste takes its own path, and other actions
 * wait behind a paste still under way. The code view gets every action directly.
 */
#include "app/ui/EditCommands.h"

#include "kit/ui/CodeTextView.h"
#include "kit/ui/TextFieldPaste.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Calls the view's member named like the action. It returns true for each listed action and false
// only for a value outside the enumeration; run() passes that result on for the code view alone.
template <class View>
bool apply(View* view, EditCommands::Action action)
{
    switch (action) {
    case EditCommands::Action::undo:
        view->undo();
        return true;
    case EditCommands::Action::redo:
        view->redo();
        return true;
    case EditCommands::Action::cut:
        view->cut();
        return true;
    case EditCommands::Action::copy:
        view->copy();
        return true;
    case EditCommands::Action::paste:
        view->paste();
        return true;
    case EditCommands::Action::selectAll:
        view->selectAll();
        return true;
    }
    return false;
}

} // namespace

EditCommands::EditCommands(QWidget* window) : QObject(window), m_window(window)
{
    // Only widgets in this window count, so focus moving into another window keeps the remembered
    // editor. target() checks that the editor is still visible before using it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The editors' histories are the window's; a one-line field's is its own.
        if (now && now->window() == m_window && isTextView(now) && !qobject_cast<QLineEdit*>(now))
            m_lastTextView = now;
    });
}

// A one-line field counts here, so it can be the focused target, even though the focus watcher
// never remembers one.
bool EditCommands::isTextView(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const CodeTextView*>(widget);
}

// Example: with focus in the sidebar list, a visible remembered editor and this window active,
// undo goes to the editor while copy finds no target, so perform() beeps.
QWidget* EditCommands::target(Action action) const
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && isTextView(focus))
        return focus;
    const bool history = action == Action::undo || action == Action::redo;
    // The window must be the active one, so a command given while another window is in front never
    // reaches this one's editor.
    if (history && m_lastTextView && m_lastTextView->isVisible() && QApplication::activeWindow() == m_window)
        return m_lastTextView;
    return nullptr;
}

void EditCommands::perform(Action action)
{
    if (!run(target(action), action))
        QApplication::beep();
}

bool EditCommands::run(QWidget* view, Action action)
{
    // A null target matches none of the casts and falls through to false.
    if (qobject_cast<QLineEdit*>(view) || qobject_cast<QPlainTextEdit*>(view) || qobject_cast<QTextEdit*>(view)) {
        // Qt's own paste would wait on a clipboard owner that does not answer.
        if (action == Action::paste) {
            TextFieldPaste::paste(view);
            return true;
        }
        // After a paste that still waits, as the field's keys do.
        TextFieldPaste::edit(view, [view, action] {
            if (auto* line = qobject_cast<QLineEdit*>(view))
                apply(line, action);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(view))
                apply(plain, action);
            else if (auto* rich = qobject_cast<QTextEdit*>(view))
                apply(rich, action);
        });
        // True even when the action is still waiting behind a paste, so no beep sounds for a
        // deferred action.
        return true;
    }
    if (auto* code = qobject_cast<CodeTextView*>(view))
        return apply(code, action);
    return false;
}
