/*
 * Builds the Source pane: a find-bar view whose code view gets margins, wrapping and the Mermaid
 * highlighter, with the highlighter's dark flag following the palette. Model text comes in through
 * setText, edits go out through textEdited, and the controller's replaceAll selects everything and
 * types over it.
 */
#include "tools/mermaid/ui/MermaidEditor.h"

#include "kit/ui/AppearanceFollower.h"
#include "kit/DynamicColor.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/FindableTextView.h"
#include "tools/mermaid/MermaidEditorController.h"

#include <QVBoxLayout>

#include <utility>

MermaidEditor::MermaidEditor(const QString& text, MermaidEditorController* controller, QWidget* parent)
    : QWidget(parent)
{
    // The kit's find bar over the text: the Find menu reaches it through the focus.
    auto* findable = new FindableTextView(this);
    findable->setObjectName(QStringLiteral("findable"));
    m_view = findable->textView();
    m_view->setTextMargins(QMargins(8, 12, 8, 12));
    m_view->setWrapEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(findable);
    // Focus given to the editor lands on the find view.
    setFocusProxy(findable);

    // Set before the highlighter is added and the text is set, so the first colouring already
    // matches the palette.
    followAppearance();
    m_view->addHighlighter(&m_highlighter);
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] {
        followAppearance();
        m_view->refreshHighlighting();
    });
    m_view->setText(text);

    connect(m_view, &CodeTextView::textEdited, this, &MermaidEditor::textEdited);

    if (controller) {
        QPointer<CodeTextView> view(m_view);
        controller->replaceAll = [view](const QString& replacement) {
            if (!view)
                return;
            // Focus moves only when the view is in a visible window; the select-and-insert then
            // counts as one user edit.
            if (view->window() && view->isVisible())
                view->setFocus(Qt::OtherFocusReason);
            view->selectAll();
            view->insertPlainText(replacement);
        };
    }
}

void MermaidEditor::setText(const QString& text)
{
    // In its turn among the user's edits, with the caret as they leave it.
    m_view->changeInTurn([this, text] {
        const qsizetype caret = m_view->selection().location;
        m_view->setText(text);
        // Example: a caret at 40 with a new 25-unit text lands at 25.
        const qsizetype at = std::min(caret, m_view->length());
        m_view->setSelection(at, at);
        // Cleared so an undo cannot bring back the text the model replaced.
        m_view->clearUndoStack();
    });
}

void MermaidEditor::followAppearance()
{
    m_highlighter.setDark(DynamicColor::isDark(palette()));
}
