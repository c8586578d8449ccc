#pragma once

#include <QClipboard>
#include <QObject>

class QContextMenuEvent;
class QLineEdit;

// Pastes into a one-line field through `ClipboardReader`, so that a clipboard owner that never
// answers cannot hold up the window: the paste keys, the context menu's Paste (the field's own
// menu asks the clipboard before it opens), and the middle button's paste of the selection. The
// text goes in where the field's cursor is when it arrives.
class LineEditPaste : public QObject {
    Q_OBJECT
public:
    static void attach(QLineEdit* field);
    static void paste(QLineEdit* field, QClipboard::Mode mode = QClipboard::Clipboard);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void showMenu(QLineEdit* field, QContextMenuEvent* event);
};
