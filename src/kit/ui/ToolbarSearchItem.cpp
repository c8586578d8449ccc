/*
 * Wraps one ToolbarSearchField in a margin-free row and re-emits the field's user edits as
 * textEdited. The item is held between 100 and 325 px wide, and its Maximum horizontal policy lets
 * it shrink. Its size hints report those same two widths at the field's height. The submit action
 * and the focus handle pass straight through to the field.
 */
#include "kit/ui/ToolbarSearchItem.h"

#include "kit/ui/ToolbarSearchField.h"
#include "kit/ui/ToolbarSearchFocus.h"

#include <QHBoxLayout>

ToolbarSearchItem::ToolbarSearchItem(const QString& prompt, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new ToolbarSearchField(prompt, this);
    m_field->setObjectName(QStringLiteral("field"));
    layout->addWidget(m_field);
    m_field->setOnTextChange([this](const QString& text) { emit textEdited(text); });
    setMinimumWidth(100);
    setMaximumWidth(325);
    // The first toolbar item to shrink when room is short.
    setSizePolicy(QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed));
}

QString ToolbarSearchItem::text() const
{
    return m_field->text();
}

void ToolbarSearchItem::setText(const QString& text)
{
    // QLineEdit::setText also moves the caret to the end, so writing only on a difference leaves
    // the caret in place when the model echoes typing back.
    if (m_field->text() != text)
        m_field->setText(text);
}

void ToolbarSearchItem::setOnSubmit(std::function<void()> action)
{
    m_field->setOnSubmit(std::move(action));
}

void ToolbarSearchItem::setFocusHandle(ToolbarSearchFocus* focus)
{
    // A null handle is ignored.
    if (focus)
        focus->setField(m_field);
}

QSize ToolbarSearchItem::sizeHint() const
{
    // The hint asks for the full 325 px, and the minimum hint allows shrinking to 100 px.
    return QSize(325, m_field->sizeHint().height());
}

QSize ToolbarSearchItem::minimumSizeHint() const
{
    return QSize(100, m_field->sizeHint().height());
}
