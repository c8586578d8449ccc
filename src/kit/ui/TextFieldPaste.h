#pragma once

#include <QClipboard>
#include <QObject>

#include <functional>

class QContextMenuEvent;
class QWidget;

// Every text field of the program pastes through `ClipboardReader`, so that a clipboard owner
// that never answers cannot hold up the window: one filter on the application, installed at
// start, takes the paste keys, the context menu (the fields' own ask the clipboard before they
// open) and the middle button's paste of the selection from every line edit (those of spin boxes
// and combo boxes too) and every QTextEdit and QPlainTextEdit, those of Qt's own dialogs and
// those made later among them. The changes asked after a paste wait behind it
// (`TextFieldEditQueue`). The code views read the clipboard themselves.
class TextFieldPaste : public QObject {
    Q_OBJECT
public:
    // Once for the whole program; again does nothing.
    static void install();
    // `field`: a line edit, a QTextEdit or a QPlainTextEdit.
    static void paste(QWidget* field, QClipboard::Mode mode = QClipboard::Clipboard);
    // An edit the program's commands make (undo, cut…): after a paste still waiting, if any.
    static void edit(QWidget* field, std::function<void()> change);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void showMenu(QWidget* field, QContextMenuEvent* event);
};
