#include "kit/ui/TextFieldEditQueue.h"

#include "kit/ui/ClipboardReader.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Makes the next change to the field's history a step of its own, as the field's own paste does:
// the field starts a new undo step when its cursor moves, or when it is cleared (which changes
// nothing in an empty field). A selection starts the step itself as it is removed (moving the
// cursor would change where undo puts it back).
void startUndoStep(QLineEdit* field)
{
    if (field->text().isEmpty()) {
        field->clear();
    } else if (!field->hasSelectedText()) {
        const int cursor = field->cursorPosition();
        field->setCursorPosition(cursor == 0 ? 1 : 0);
        field->setCursorPosition(cursor);
    }
}

// What the field's own paste does with the text it was handed; the text edits take it as plain
// text, as the program shows what users paste.
void insertAsPaste(QWidget* widget, const QString& text)
{
    if (TextFieldEditQueue::isReadOnly(widget))
        return;
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        if (text.isEmpty() && !field->hasSelectedText())
            return;
        startUndoStep(field);
        field->insert(text);
        startUndoStep(field);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        if (!text.isEmpty() || plain->textCursor().hasSelection())
            plain->insertPlainText(text);
        plain->ensureCursorVisible();
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        if (!text.isEmpty() || rich->textCursor().hasSelection())
            rich->insertPlainText(text);
        rich->ensureCursorVisible();
    }
}

bool changesTheField(const QWidget* field, const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Tab leaves a line edit at once: the keys after it are another field's.
        const int key = static_cast<const QKeyEvent*>(event)->key();
        return !((key == Qt::Key_Tab || key == Qt::Key_Backtab) && qobject_cast<const QLineEdit*>(field));
    }
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseMove:
        // A drag that selects; the pointer passing over is nobody's change.
        return static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

} // namespace

TextFieldEditQueue::TextFieldEditQueue(QWidget* field) : QObject(field), m_field(field)
{
    setObjectName(QStringLiteral("editQueue"));
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        connect(line, &QLineEdit::textChanged, this, &TextFieldEditQueue::programChanged);
        // The field's own control tells of every setText, also one that leaves the text as it
        // was (it still clears the history and moves the cursor), where textChanged says nothing.
        for (QObject* child : field->children())
            if (child->metaObject()->indexOfSignal("resetInputContext()") >= 0)
                connect(child, SIGNAL(resetInputContext()), this, SLOT(programChanged()));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        connect(plain, &QPlainTextEdit::textChanged, this, &TextFieldEditQueue::programChanged);
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        connect(rich, &QTextEdit::textChanged, this, &TextFieldEditQueue::programChanged);
    }
}

bool TextFieldEditQueue::isTextField(const QObject* field)
{
    return qobject_cast<const QLineEdit*>(field) || qobject_cast<const QPlainTextEdit*>(field)
        || qobject_cast<const QTextEdit*>(field);
}

bool TextFieldEditQueue::isReadOnly(const QWidget* field)
{
    if (auto* line = qobject_cast<const QLineEdit*>(field))
        return line->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return plain->isReadOnly();
    if (auto* rich = qobject_cast<const QTextEdit*>(field))
        return rich->isReadOnly();
    return true;
}

TextFieldEditQueue* TextFieldEditQueue::of(QWidget* field)
{
    if (TextFieldEditQueue* queue = find(field))
        return queue;
    return new TextFieldEditQueue(field);
}

TextFieldEditQueue* TextFieldEditQueue::find(const QWidget* field)
{
    return field->findChild<TextFieldEditQueue*>(QStringLiteral("editQueue"), Qt::FindDirectChildrenOnly);
}

bool TextFieldEditQueue::behind() const
{
    // What a running step asks (a replayed paste key, an edit of its own) belongs to that step.
    return m_inStep ? m_stepInserts > 0 : !m_steps.empty();
}

void TextFieldEditQueue::push(Step step)
{
    if (m_inStep)
        m_steps.insert(m_steps.begin() + qsizetype(m_stepInserts++), std::move(step));
    else
        m_steps.push_back(std::move(step));
}

void TextFieldEditQueue::paste(QClipboard::Mode mode)
{
    if (isReadOnly(m_field))
        return;
    const quint64 serial = ++m_serial;
    Step step;
    step.paste = serial;
    push(std::move(step));
    // Asked now, so that it reads the clipboard as it is now; the reader answers in turn.
    ClipboardReader::shared()->readText(mode, this, [this, serial](const std::optional<QString>& text) {
        answer(serial, text);
    });
}

void TextFieldEditQueue::run(std::function<void()> edit)
{
    if (!behind()) {
        ++m_own;
        edit();
        --m_own;
        return;
    }
    Step step;
    step.edit = std::move(edit);
    push(std::move(step));
}

bool TextFieldEditQueue::hold(QObject* receiver, const QEvent* event)
{
    if (!behind() || !changesTheField(m_field, event))
        return false;
    Step step;
    step.receiver = receiver;
    step.event.reset(event->clone());
    push(std::move(step));
    return true;
}

void TextFieldEditQueue::answer(quint64 paste, const std::optional<QString>& text)
{
    // A paste dropped for the program's change finds no step.
    for (Step& step : m_steps) {
        if (step.paste == paste) {
            step.answered = true;
            step.text = text;
            drain();
            return;
        }
    }
}

void TextFieldEditQueue::drain()
{
    if (m_draining || m_inStep)
        return;
    m_draining = true;
    // A step may close the field's window and with it the field and this queue.
    const QPointer<TextFieldEditQueue> alive(this);
    while (!m_steps.empty() && !(m_steps.front().paste && !m_steps.front().answered)) {
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        ++m_own;
        m_inStep = true;
        m_stepInserts = 0;
        if (step.paste) {
            if (step.text)
                insertAsPaste(m_field, *step.text);
        } else if (step.edit) {
            step.edit();
        } else if (step.receiver) {
            // Delivered as it came; what it asks of this queue comes right after it.
            QCoreApplication::sendEvent(step.receiver, step.event.get());
        }
        if (!alive)
            return;
        m_inStep = false;
        --m_own;
    }
    m_draining = false;
}

void TextFieldEditQueue::programChanged()
{
    if (m_own > 0 || m_steps.empty())
        return;
    // The program's text replaces the field's, with the waiting paste and what came after it.
    m_steps.clear();
}
