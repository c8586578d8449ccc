/*
 * A QLineEdit with a clear button, a leading magnifying glass and a prompt it paints itself. The
 * glass is tinted with the secondary colour and tinted again whenever the palette changes. User
 * edits reach m_onTextChange through textEdited, so setText() from code reports nothing. clear()
 * therefore reports the empty text itself. keyPressEvent handles Return, Enter and Escape before
 * QLineEdit can see them.
 */
#include "kit/ui/ToolbarSearchField.h"

#include "kit/ui/AppearanceFollower.h"
#include "kit/DynamicColor.h"
#include "kit/Palette.h"
#include "kit/ui/PaneStyle.h"
#include "kit/ui/AccessibleElement.h"

#include <QAction>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFrame>

ToolbarSearchField::ToolbarSearchField(const QString& prompt, QWidget* parent) : QLineEdit(parent), m_prompt(prompt)
{
    setClearButtonEnabled(true);
    m_glass = addAction(QIcon(), QLineEdit::LeadingPosition);
    // The glass is decoration; the clear button says what it does.
    for (QObject* button : m_glass->associatedObjects())
        if (auto* widget = qobject_cast<QWidget*>(button); widget && widget != this)
            AccessibleElement::hide(widget);
    // The lookup uses the object name of Qt's built-in clear action; when no such child is found,
    // the button keeps its default text.
    if (auto* clear = findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(QStringLiteral("Clear"));
    updateGlass();
    setAccessibleName(prompt);
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] { updateGlass(); });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_onTextChange)
            m_onTextChange(text);
    });
}

void ToolbarSearchField::updateGlass()
{
    // The 14 px symbol is rendered at the device pixel ratio so it stays sharp on high-density
    // screens.
    const QPixmap glass = PaneStyle::tintedSymbol(QStringLiteral("magnifyingglass"), 14, devicePixelRatioF(),
                                                  DynamicColor::secondary().resolved(palette()));
    m_glass->setIcon(QIcon(glass));
}

void ToolbarSearchField::clear()
{
    // An empty field reports no change, but it gives up the focus either way.
    if (!text().isEmpty()) {
        setText(QString());
        if (m_onTextChange)
            m_onTextChange(QString());
    }
    clearFocus();
}

void ToolbarSearchField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_onSubmit)
            m_onSubmit();
        // The key is never passed to QLineEdit, so the base class does not handle Return on its
        // own.
        event->accept();
        return;
    case Qt::Key_Escape:
        clear();
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void ToolbarSearchField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    // The prompt shows only while the field is empty.
    if (!text().isEmpty() || m_prompt.isEmpty())
        return;
    // Where the caret stands in the empty field is where the prompt's text begins.
    const QRect caret = cursorRect();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // For example, a caret spanning x 10 to 11 has centre 10, so the prompt starts at x 11.
    const int left = caret.center().x() + 1;
    QPainter p(this);
    QFont prompt = font();
    prompt.setWeight(QFont::Medium);
    p.setFont(prompt);
    p.setPen(Palette::searchPrompt().resolved(palette()));
    // The width is clamped at 0 when the caret lies right of the contents; the prompt is then
    // elided to fit the area.
    const QRect area(left, contents.top(), std::max(0, contents.right() - left), contents.height());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(prompt).elidedText(m_prompt, Qt::ElideRight, area.width()));
}
