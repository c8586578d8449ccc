#pragma once

#include <QClipboard>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The order of a text field's changes (a line edit's, or one of Qt's text edits') while a paste
// waits for the clipboard's owner: keys, clicks, edits and pastes asked after the paste wait
// behind it and come in after it, in the order they were asked, as they would with a clipboard
// that answers at once. Each paste reads the clipboard when it is asked. A change the program
// makes to the field meanwhile (setText, clear) comes after everything asked before it and
// replaces it: the waiting paste and what waits behind it are dropped, so a late answer never
// lands on the program's text.
class TextFieldEditQueue : public QObject {
    Q_OBJECT
public:
    // The field's queue, made on first use; find() makes none.
    static TextFieldEditQueue* of(QWidget* field);
    static TextFieldEditQueue* find(const QWidget* field);
    // Whether `field` is one this queue takes: a line edit, a QTextEdit or a QPlainTextEdit.
    static bool isTextField(const QObject* field);
    static bool isReadOnly(const QWidget* field);

    // Whether a paste is waiting for its text.
    bool waiting() const { return !m_steps.empty(); }

    // Pastes the clipboard's text (or the selection's) at the field's cursor, after what waits.
    void paste(QClipboard::Mode mode);
    // Runs `edit` on the field now, or after what waits.
    void run(std::function<void()> edit);
    // Holds `event` for `receiver` (the field, its viewport, or the spin box or combo box around
    // it) until the waiting paste is in; answers false when nothing waits and it may go on now.
    bool hold(QObject* receiver, const QEvent* event);

private:
    explicit TextFieldEditQueue(QWidget* field);
    struct Step {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
        std::function<void()> edit;
        // A paste: its serial, and its text once the clipboard answered (nothing: no text).
        quint64 paste = 0;
        bool answered = false;
        std::optional<QString> text;
    };
    // Whether a change asked now waits behind an earlier one.
    bool behind() const;
    void push(Step step);
    void answer(quint64 paste, const std::optional<QString>& text);
    void drain();

private slots:
    void programChanged();

private:
    QWidget* m_field;
    std::deque<Step> m_steps;
    bool m_draining = false;
    // While a step runs, what it asks comes right after it, at this place in m_steps.
    bool m_inStep = false;
    size_t m_stepInserts = 0;
    // Changes this queue makes itself; any other change while a paste waits is the program's.
    int m_own = 0;
    quint64 m_serial = 0;
};
