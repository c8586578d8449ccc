#include "kit/ui/LineEditPaste.h"

#include "kit/ui/LineEditEditQueue.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace {

// The line edit that `watched` stands for: itself, or the one a spin box or an editable combo
// box hands its keys to.
QLineEdit* fieldOf(QObject* watched)
{
    if (!watched->isWidgetType())
        return nullptr;
    // A field being destroyed is no longer a line edit (its focus leaves from ~QWidget).
    if (auto* field = qobject_cast<QLineEdit*>(watched))
        return field;
    if (qobject_cast<QAbstractSpinBox*>(watched))
        return watched->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (auto* box = qobject_cast<QComboBox*>(watched))
        return box->lineEdit();
    return nullptr;
}

} // namespace

void LineEditPaste::install()
{
    static QPointer<LineEditPaste> installed;
    if (installed || !qApp)
        return;
    installed = new LineEditPaste(qApp);
    qApp->installEventFilter(installed);
}

void LineEditPaste::paste(QLineEdit* field, QClipboard::Mode mode)
{
    if (!field->isReadOnly())
        LineEditEditQueue::of(field)->paste(mode);
}

void LineEditPaste::edit(QLineEdit* field, std::function<void()> change)
{
    LineEditEditQueue::of(field)->run(std::move(change));
}

bool LineEditPaste::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::InputMethod
        && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove && type != QEvent::ContextMenu)
        return false;
    QLineEdit* field = fieldOf(watched);
    if (!field)
        return false;
    // A paste reads the clipboard as it is when asked, also behind a paste that waits.
    switch (type) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) && !field->isReadOnly()) {
            paste(field);
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == field && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton
            && !field->isReadOnly() && QGuiApplication::clipboard()->supportsSelection()
            && field->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            // The press put the cursor under the pointer.
            edit(field, [field] { field->deselect(); });
            paste(field, QClipboard::Selection);
            event->accept();
            return true;
        }
        break;
    case QEvent::ContextMenu:
        if (field->contextMenuPolicy() != Qt::DefaultContextMenu)
            break;
        showMenu(field, static_cast<QContextMenuEvent*>(event));
        event->accept();
        return true;
    default:
        break;
    }
    // Behind a paste that waits, the field's other keys and clicks wait too.
    LineEditEditQueue* queue = LineEditEditQueue::find(field);
    return queue && queue->hold(watched, event);
}

void LineEditPaste::showMenu(QLineEdit* field, QContextMenuEvent* event)
{
    // The field's own menu, but for Paste, which is offered whenever the field is editable:
    // knowing whether there is text to paste would mean asking the owner first.
    const bool editable = !field->isReadOnly();
    const bool shown = field->echoMode() == QLineEdit::Normal;
    const bool selected = field->hasSelectedText();
    QMenu menu(field);
    QPointer<QLineEdit> guard(field);
    const auto add = [&](const QString& title, QKeySequence::StandardKey key, bool enabled, void (QLineEdit::*slot)()) {
        QAction* action = menu.addAction(title, field, [guard, slot] {
            if (guard)
                edit(guard, [guard, slot] { (guard->*slot)(); });
        });
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
    };
    add(tr("&Undo"), QKeySequence::Undo, editable && field->isUndoAvailable(), &QLineEdit::undo);
    add(tr("&Redo"), QKeySequence::Redo, editable && field->isRedoAvailable(), &QLineEdit::redo);
    menu.addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, editable && selected && shown, &QLineEdit::cut);
    QAction* copying = menu.addAction(tr("&Copy"), field, [guard] {
        if (guard)
            edit(guard, [guard] { guard->copy(); });
    });
    copying->setShortcut(QKeySequence(QKeySequence::Copy));
    copying->setEnabled(selected && shown);
    QAction* pasting = menu.addAction(tr("&Paste"), field, [guard] {
        if (guard)
            paste(guard);
    });
    pasting->setShortcut(QKeySequence(QKeySequence::Paste));
    pasting->setEnabled(editable);
    add(tr("Delete"), QKeySequence::UnknownKey, editable && selected, &QLineEdit::del);
    menu.addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll,
        !field->text().isEmpty() && field->selectedText().size() != field->text().size(), &QLineEdit::selectAll);
    menu.exec(event->globalPos());
}
