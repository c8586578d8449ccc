/*
 * Draws the CSV grid's horizontal header and lets keyboard users work it. paintSection tints each
 * section, elides its title and draws one chevron for each sort mark that setSortMarks stored.
 * Keyboard handling centres on a key section: keySection() returns m_keySection, or else the first
 * data column in view. moveKeySection() records that section, updates its accessible description
 * and scrolls the grid to show it. Space and Return emit sectionClicked, just as sortBy does, so
 * the owner treats them like a mouse click. Focus changes repaint the header so the focus ring
 * follows.
 */
#include "tools/csv/ui/CSVHeaderView.h"

#include "tools/csv/ui/CSVHeaderAccessible.h"
#include "tools/csv/ui/CSVTableModel.h"
#include "kit/ui/FocusRing.h"
#include "kit/ui/FontScale.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

CSVHeaderView::CSVHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // This matches the 34 px lower bound that the table view keeps for the row-number column.
    setMinimumSectionSize(34);
    // Reached by Tab only: a click sorts without taking the keys from the cells.
    setFocusPolicy(Qt::TabFocus);
    QFont bold = font();
    bold.setPixelSize(13);
    bold.setBold(true);
    FontScale::apply(this, bold);
    CSVHeaderAccessible::serve(this);
}

void CSVHeaderView::sortBy(int logicalIndex)
{
    // If the section is the row numbers, out of range or hidden, nothing is emitted.
    if (takesKeys(logicalIndex))
        emit sectionClicked(logicalIndex);
}

void CSVHeaderView::setSortMarks(const QList<SortMark>& marks)
{
    m_marks = marks;
    // The marks are only drawn, so storing them needs a repaint.
    viewport()->update();
    // A new sort order can change the key section's words, so the description is built again.
    describeKeySection();
}

QString CSVHeaderView::sectionDescription(int logical) const
{
    // A title followed by the model's sort words, e.g. "Price" + ", sorted ascending, key 1 of 2".
    // The caller must make sure a model is set.
    return model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString()
        + model()->headerData(logical, Qt::Horizontal, CSVTableModel::SortOrderTextRole).toString();
}

void CSVHeaderView::describeKeySection()
{
    // Nothing is described until the keys have picked a section, since m_keySection starts at -1.
    if (!model() || !takesKeys(m_keySection))
        return;
    const QString description = sectionDescription(m_keySection);
    // The change event is sent only when the text differs, so a screen reader is not told of the
    // same description again.
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

bool CSVHeaderView::takesKeys(int logicalIndex) const
{
    return logicalIndex != CSVTableModel::rowNumberColumn && logicalIndex >= 0 && logicalIndex < count()
        && !isSectionHidden(logicalIndex);
}

int CSVHeaderView::keySection() const
{
    if (takesKeys(m_keySection))
        return m_keySection;
    // None picked yet: the first data column in view, so arriving never scrolls the table.
    const int first = std::max(0, visualIndexAt(0));
    for (int i = 0; i < count(); ++i) {
        const int logical = logicalIndex((first + i) % count());
        if (takesKeys(logical))
            return logical;
    }
    // Returns -1 when every section is the row-number column or hidden.
    return -1;
}

void CSVHeaderView::moveKeySection(int visual)
{
    const int logical = logicalIndex(visual);
    if (!takesKeys(logical))
        return;
    m_keySection = logical;
    // A screen reader hears which column the keys now sort, and how it is sorted.
    describeKeySection();
    // Bring the section into view: the grid's scroll bar moves the header with it.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parentWidget())) {
        QScrollBar* bar = area->horizontalScrollBar();
        const int left = sectionPosition(logical), right = left + sectionSize(logical);
        // Only scrolls when needed, to the nearer edge. Example: offset 100, viewport 400, section
        // at 450 wide 100 gives right 550 > 500, so the bar is set to 150.
        if (left < offset())
            bar->setValue(left);
        else if (right > offset() + viewport()->width())
            bar->setValue(right - viewport()->width());
    }
    viewport()->update();
}

void CSVHeaderView::keyPressEvent(QKeyEvent* event)
{
    const int current = keySection();
    // Keypad keys arrive with KeypadModifier, and it is removed so that keypad Enter and the
    // keypad arrows count as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Modified keys, and any key when no data column is shown, are left to QHeaderView.
    if (current < 0 || mods != Qt::NoModifier) {
        QHeaderView::keyPressEvent(event);
        return;
    }
    const int visual = visualIndex(current);
    // In a right-to-left layout, visual indices run right to left, so Left moves to a higher
    // visual index.
    const bool reversed = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = reversed ? 1 : -1; break;
    case Qt::Key_Right: step = reversed ? -1 : 1; break;
    // Home and End go to the outermost sections that take keys, skipping row numbers and hidden
    // sections.
    case Qt::Key_Home:
        for (int v = 0; v < count(); ++v) {
            if (takesKeys(logicalIndex(v))) {
                moveKeySection(v);
                break;
            }
        }
        event->accept();
        return;
    case Qt::Key_End:
        for (int v = count() - 1; v >= 0; --v) {
            if (takesKeys(logicalIndex(v))) {
                moveKeySection(v);
                break;
            }
        }
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // current may be the first column in view even when none was picked yet, so Space can sort
        // at once.
        emit sectionClicked(current);
        event->accept();
        return;
    default:
        QHeaderView::keyPressEvent(event);
        return;
    }
    // Steps past sections that do not take keys. At either end nothing moves, but the key is still
    // accepted instead of going to the base class.
    for (int v = visual + step; v >= 0 && v < count(); v += step) {
        if (takesKeys(logicalIndex(v))) {
            moveKeySection(v);
            break;
        }
    }
    event->accept();
}

void CSVHeaderView::focusInEvent(QFocusEvent* event)
{
    QHeaderView::focusInEvent(event);
    // Arriving by Tab scrolls to the key section and publishes its description.
    if (const int current = keySection(); current >= 0)
        moveKeySection(visualIndex(current));
    viewport()->update();
}

void CSVHeaderView::focusOutEvent(QFocusEvent* event)
{
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

void CSVHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    const QPalette pal = palette();
    // The translucent grey over Base is the same tint the model gives the row-number cells.
    painter->fillRect(rect, pal.color(QPalette::Base));
    painter->fillRect(rect, QColor(128, 128, 128, 28));
    QColor separator = pal.color(QPalette::WindowText);
    separator.setAlphaF(0.15);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), separator);
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), separator);

    const QAbstractItemModel* m = model();
    const QString title = m ? m->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    const bool numeric = m && m->headerData(logicalIndex, Qt::Horizontal, CSVTableModel::IsNumericRole).toBool();
    const QRect inset = rect.adjusted(8, 0, -8, 0);
    // The text stops 16 px short of the inset so that it leaves room for the chevron, which is
    // centred 12.5 px from the right edge.
    const QRect textRect = inset.adjusted(0, 0, -16, 0);
    painter->setFont(font());
    painter->setPen(pal.color(QPalette::WindowText));
    // Clamped to 0 for sections narrower than their padding.
    const QString shown = fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, textRect.width()));
    // Numeric columns are right-aligned, like their cells.
    painter->drawText(textRect, int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter), shown);

    // A mark's index in m_marks is its priority, with 0 for the primary key. Only the first mark
    // for this section is drawn.
    for (qsizetype priority = 0; priority < m_marks.size(); ++priority) {
        if (m_marks[priority].section != logicalIndex)
            continue;
        // A small chevron in the free room at the right; later keys fainter, numbered.
        const QPointF c(rect.right() - 12.5, rect.center().y() + 0.5);
        QPainterPath arrow;
        if (m_marks[priority].ascending) {
            arrow.moveTo(c.x() - 4, c.y() + 2);
            arrow.lineTo(c.x(), c.y() - 2.5);
            arrow.lineTo(c.x() + 4, c.y() + 2);
        } else {
            arrow.moveTo(c.x() - 4, c.y() - 2);
            arrow.lineTo(c.x(), c.y() + 2.5);
            arrow.lineTo(c.x() + 4, c.y() - 2);
        }
        QColor colour = pal.color(QPalette::WindowText);
        // The primary key is drawn more opaque than the later keys.
        colour.setAlphaF(priority == 0 ? 0.85 : 0.5);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(arrow);
        // The number appears only when there are several keys, counting from 1 for the primary
        // key.
        if (m_marks.size() > 1) {
            QFont small = font();
            small.setPixelSize(FontScale::pixels(9));
            painter->setFont(small);
            painter->drawText(QRectF(c.x() + 4, rect.top(), 8, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::number(priority + 1));
        }
        break;
    }
    if (hasFocus() && logicalIndex == keySection()) {
        FocusRing::paintFrame(*painter, QRectF(rect), pal);
    }
    painter->restore();
}
