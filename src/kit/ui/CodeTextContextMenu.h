#pragma once

class CodeTextView;
class QPoint;

// The menu a text view opens on a right click: the edits of the clipboard and of the undo stack,
// each enabled only where it can act.
class CodeTextContextMenu {
public:
    static void exec(CodeTextView& view, const QPoint& globalPosition);
};
