/*
 * Opens a modal menu on the view whose actions call the view's own slots. Undo, redo, cut and
 * paste also need an editable view, copy needs only a selection, and Select All is always enabled.
 * exec returns once the menu closes.
 */
#include "kit/ui/CodeTextContextMenu.h"

#include "kit/ui/CodeTextView.h"

#include <QCoreApplication>
#include <QMenu>

void CodeTextContextMenu::exec(CodeTextView& view, const QPoint& globalPosition)
{
    // The strings are translated in the "CodeTextView" context, so they share that class's
    // translations.
    const auto tr = [](const char* text) { return QCoreApplication::translate("CodeTextView", text); };
    const bool editable = !view.isReadOnly();
    QMenu menu(&view);
    menu.addAction(tr("Undo"), &view, &CodeTextView::undo)->setEnabled(view.canUndo() && editable);
    menu.addAction(tr("Redo"), &view, &CodeTextView::redo)->setEnabled(view.canRedo() && editable);
    menu.addSeparator();
    menu.addAction(tr("Cut"), &view, &CodeTextView::cut)->setEnabled(view.hasSelection() && editable);
    menu.addAction(tr("Copy"), &view, &CodeTextView::copy)->setEnabled(view.hasSelection());
    menu.addAction(tr("Paste"), &view, &CodeTextView::paste)->setEnabled(editable);
    menu.addSeparator();
    menu.addAction(tr("Select All"), &view, &CodeTextView::selectAll);
    menu.exec(globalPosition);
}
