#pragma once

#include <QClipboard>
#include <QObject>

#include <functional>

class QContextMenuEvent;
class QLineEdit;

// Every one-line field of the program pastes through `ClipboardReader`, so that a clipboard
// owner that never answers cannot hold up the window: one filter on the application, installed
// at start, takes the paste keys, the context menu (the field's own asks the clipboard before it
// opens) and the middle button's paste of the selection from every line edit, those of spin
// boxes, combo boxes and Qt's own dialogs among them, and those made later. The changes asked
// after a paste wait behind it (`LineEditEditQueue`).
class LineEditPaste : public QObject {
    Q_OBJECT
public:
    // Once for the whole program; again does nothing.
    static void install();
    static void paste(QLineEdit* field, QClipboard::Mode mode = QClipboard::Clipboard);
    // An edit the program's commands make (undo, cut…): after a paste still waiting, if any.
    static void edit(QLineEdit* field, std::function<void()> change);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void showMenu(QLineEdit* field, QContextMenuEvent* event);
};
