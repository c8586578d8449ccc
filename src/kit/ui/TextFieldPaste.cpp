#include "kit/ui/TextFieldPaste.h"

#include "kit/ui/TextFieldEditQueue.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

// The text field that `watched` stands for: itself; the line edit a spin box or an editable
// combo box hands its keys to; the text edit whose viewport takes its clicks.
QWidget* fieldOf(QObject* watched)
{
    if (!watched->isWidgetType())
        return nullptr;
    // A field being destroyed is no longer one (its focus leaves from ~QWidget).
    if (TextFieldEditQueue::isTextField(watched))
        return static_cast<QWidget*>(watched);
    if (qobject_cast<QAbstractSpinBox*>(watched))
        return watched->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (auto* box = qobject_cast<QComboBox*>(watched))
        return box->lineEdit();
    QObject* up = watched->parent();
    if (up && (qobject_cast<QTextEdit*>(up) || qobject_cast<QPlainTextEdit*>(up))
        && static_cast<QAbstractScrollArea*>(up)->viewport() == watched)
        return static_cast<QWidget*>(up);
    return nullptr;
}

// What the context menu offers, for either kind of field.
struct MenuFacts {
    bool undo = false, redo = false, selected = false, shown = true, all = false;
};

template <class Edit>
MenuFacts textEditFacts(const Edit* edit)
{
    const QTextDocument* document = edit->document();
    MenuFacts facts;
    facts.undo = document->isUndoAvailable();
    facts.redo = document->isRedoAvailable();
    facts.selected = edit->textCursor().hasSelection();
    facts.all = !document->isEmpty() && edit->textCursor().selectedText().size() < document->characterCount() - 1;
    return facts;
}

MenuFacts factsOf(const QWidget* field)
{
    if (auto* line = qobject_cast<const QLineEdit*>(field)) {
        MenuFacts facts;
        facts.undo = line->isUndoAvailable();
        facts.redo = line->isRedoAvailable();
        facts.selected = line->hasSelectedText();
        facts.shown = line->echoMode() == QLineEdit::Normal;
        facts.all = !line->text().isEmpty() && line->selectedText().size() != line->text().size();
        return facts;
    }
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return textEditFacts(plain);
    return textEditFacts(static_cast<const QTextEdit*>(field));
}

enum class Command { undo, redo, cut, copy, remove, selectAll };

template <class Edit>
void runOnTextEdit(Edit* edit, Command command)
{
    switch (command) {
    case Command::undo: edit->undo(); break;
    case Command::redo: edit->redo(); break;
    case Command::cut: edit->cut(); break;
    case Command::copy: edit->copy(); break;
    case Command::remove: {
        QTextCursor cursor = edit->textCursor();
        cursor.removeSelectedText();
        edit->setTextCursor(cursor);
        break;
    }
    case Command::selectAll: edit->selectAll(); break;
    }
}

void run(QWidget* field, Command command)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        switch (command) {
        case Command::undo: line->undo(); break;
        case Command::redo: line->redo(); break;
        case Command::cut: line->cut(); break;
        case Command::copy: line->copy(); break;
        case Command::remove: line->del(); break;
        case Command::selectAll: line->selectAll(); break;
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        runOnTextEdit(plain, command);
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        runOnTextEdit(rich, command);
    }
}

// The middle button pastes where it is let go: the line edit's press put its cursor there.
void placeCursorAt(QWidget* field, const QPoint& at)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->deselect();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        plain->setTextCursor(plain->cursorForPosition(at));
    else if (auto* rich = qobject_cast<QTextEdit*>(field))
        rich->setTextCursor(rich->cursorForPosition(at));
}

} // namespace

void TextFieldPaste::install()
{
    static QPointer<TextFieldPaste> installed;
    if (installed || !qApp)
        return;
    installed = new TextFieldPaste(qApp);
    qApp->installEventFilter(installed);
}

void TextFieldPaste::paste(QWidget* field, QClipboard::Mode mode)
{
    if (!TextFieldEditQueue::isReadOnly(field))
        TextFieldEditQueue::of(field)->paste(mode);
}

void TextFieldPaste::edit(QWidget* field, std::function<void()> change)
{
    TextFieldEditQueue::of(field)->run(std::move(change));
}

bool TextFieldPaste::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::InputMethod
        && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove && type != QEvent::ContextMenu)
        return false;
    QWidget* field = fieldOf(watched);
    if (!field)
        return false;
    const bool editable = !TextFieldEditQueue::isReadOnly(field);
    // A paste reads the clipboard as it is when asked, also behind a paste that waits.
    switch (type) {
    case QEvent::KeyPress:
        if (editable && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            paste(field);
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* target = static_cast<QWidget*>(watched);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() == Qt::MiddleButton && editable && QGuiApplication::clipboard()->supportsSelection()
            && !qobject_cast<QAbstractSpinBox*>(watched) && !qobject_cast<QComboBox*>(watched)
            && target->rect().contains(at)) {
            QPointer<QWidget> guard(field);
            edit(field, [guard, at] {
                if (guard)
                    placeCursorAt(guard, at);
            });
            paste(field, QClipboard::Selection);
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        // A read-only field's own menu offers no Paste and asks nothing. The menu is the text
        // edit's for clicks on its viewport; a spin box's line edit leaves it to the spin box.
        const bool viewport = watched != field && field->isAncestorOf(static_cast<QWidget*>(watched));
        const QWidget* decides = viewport ? field : static_cast<QWidget*>(watched);
        if (!editable || decides->contextMenuPolicy() != Qt::DefaultContextMenu)
            break;
        showMenu(field, static_cast<QContextMenuEvent*>(event));
        event->accept();
        return true;
    }
    default:
        break;
    }
    // Behind a paste that waits, the field's other keys and clicks wait too.
    TextFieldEditQueue* queue = TextFieldEditQueue::find(field);
    return queue && queue->hold(watched, event);
}

void TextFieldPaste::showMenu(QWidget* field, QContextMenuEvent* event)
{
    // The field's own menu, but for Paste, which is offered whenever the field is editable:
    // knowing whether there is text to paste would mean asking the owner first.
    const bool editable = !TextFieldEditQueue::isReadOnly(field);
    const MenuFacts facts = factsOf(field);
    QMenu menu(field);
    QPointer<QWidget> guard(field);
    const auto add = [&](const QString& title, QKeySequence::StandardKey key, bool enabled, Command command) {
        QAction* action = menu.addAction(title, field, [guard, command] {
            if (guard)
                edit(guard, [guard, command] {
                    if (guard)
                        run(guard, command);
                });
        });
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
    };
    add(tr("&Undo"), QKeySequence::Undo, editable && facts.undo, Command::undo);
    add(tr("&Redo"), QKeySequence::Redo, editable && facts.redo, Command::redo);
    menu.addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, editable && facts.selected && facts.shown, Command::cut);
    add(tr("&Copy"), QKeySequence::Copy, facts.selected && facts.shown, Command::copy);
    QAction* pasting = menu.addAction(tr("&Paste"), field, [guard] {
        if (guard)
            paste(guard);
    });
    pasting->setShortcut(QKeySequence(QKeySequence::Paste));
    pasting->setEnabled(editable);
    add(tr("Delete"), QKeySequence::UnknownKey, editable && facts.selected, Command::remove);
    menu.addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, facts.all, Command::selectAll);
    menu.exec(event->globalPos());
}
