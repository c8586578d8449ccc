#include "kit/ui/LineEditPaste.h"

#include "kit/ui/ClipboardReader.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

void LineEditPaste::attach(QLineEdit* field)
{
    if (field->findChild<LineEditPaste*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    field->installEventFilter(new LineEditPaste(field));
}

void LineEditPaste::paste(QLineEdit* field, QClipboard::Mode mode)
{
    if (field->isReadOnly())
        return;
    ClipboardReader::shared()->readText(mode, field, [field = QPointer<QLineEdit>(field)](const std::optional<QString>& text) {
        // As the field's own paste: an empty text still takes the selection away.
        if (field && !field->isReadOnly() && text && (!text->isEmpty() || field->hasSelectedText()))
            field->insert(*text);
    });
}

bool LineEditPaste::eventFilter(QObject* watched, QEvent* event)
{
    // A field being destroyed is no longer a line edit (its focus leaves from ~QWidget).
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            paste(field);
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && !field->isReadOnly()
            && QGuiApplication::clipboard()->supportsSelection()
            && field->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            // The press put the cursor under the pointer.
            field->deselect();
            paste(field, QClipboard::Selection);
            event->accept();
            return true;
        }
        break;
    case QEvent::ContextMenu:
        showMenu(field, static_cast<QContextMenuEvent*>(event));
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void LineEditPaste::showMenu(QLineEdit* field, QContextMenuEvent* event)
{
    // The field's own menu, but for Paste, which is offered whenever the field is editable:
    // knowing whether there is text to paste would mean asking the owner first.
    const bool editable = !field->isReadOnly();
    const bool shown = field->echoMode() == QLineEdit::Normal;
    const bool selected = field->hasSelectedText();
    QMenu menu(field);
    const auto add = [&](const QString& title, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction* action = menu.addAction(title, field, slot);
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        return action;
    };
    QPointer<QLineEdit> guard(field);
    add(tr("&Undo"), QKeySequence::Undo, editable && field->isUndoAvailable(), &QLineEdit::undo);
    add(tr("&Redo"), QKeySequence::Redo, editable && field->isRedoAvailable(), &QLineEdit::redo);
    menu.addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, editable && selected && shown, &QLineEdit::cut);
    add(tr("&Copy"), QKeySequence::Copy, selected && shown, &QLineEdit::copy);
    add(tr("&Paste"), QKeySequence::Paste, editable, [guard] {
        if (guard)
            paste(guard);
    });
    add(tr("Delete"), QKeySequence::UnknownKey, editable && selected, &QLineEdit::del);
    menu.addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll,
        !field->text().isEmpty() && field->selectedText().size() != field->text().size(), &QLineEdit::selectAll);
    menu.exec(event->globalPos());
}
