#include "tools/timestamp/ui/TimestampZonePicker.h"

#include "kit/DynamicColor.h"
#include "kit/ui/AccessibleElement.h"
#include "kit/Palette.h"
#include "tools/timestamp/Timestamp.h"
#include "tools/timestamp/TimestampToolViewModel.h"
#include "tools/timestamp/TimestampZones.h"
#include "kit/ui/PaletteBinding.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

enum Role { flagRole = Qt::UserRole + 1, countryRole, offsetRole };

// Draws a row: the flag in a 22 px box, the identifier over the country, the offset at the end.
class ZoneRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int line = option.fontMetrics.height();
        return {200, index.data(countryRole).toString().isEmpty() ? line + 8 : line * 2 + 7};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor fill = option.palette.color(QPalette::WindowText);
            fill.setAlphaF(option.state & QStyle::State_Selected ? 0.12f : 0.06f);
            p->fillRect(option.rect, fill);
        }
        const QRect r = option.rect.adjusted(4, 3, -6, -3);
        p->drawText(QRect(r.left(), r.top(), 22, r.height()), Qt::AlignCenter, index.data(flagRole).toString());
        const QString country = index.data(countryRole).toString();
        const int line = option.fontMetrics.height();
        const QString offset = index.data(offsetRole).toString();
        const int offsetWidth = option.fontMetrics.horizontalAdvance(offset);
        const QRect text(r.left() + 30, r.top(), r.width() - 38 - offsetWidth, r.height());
        const QColor secondary = DynamicColor::secondary().resolved(option.palette);
        p->setPen(option.palette.color(QPalette::WindowText));
        if (country.isEmpty()) {
            p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        } else {
            p->drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignLeft,
                        index.data(Qt::DisplayRole).toString());
            QFont caption = option.font;
            caption.setPixelSize(std::max(9, option.font.pixelSize() > 0 ? option.font.pixelSize() - 2 : 10));
            p->setFont(caption);
            p->setPen(secondary);
            p->drawText(QRect(text.left(), text.top() + line + 1, text.width(), line), Qt::AlignLeft,
                        option.fontMetrics.elidedText(country, Qt::ElideRight, text.width()));
            p->setFont(option.font);
        }
        p->setPen(secondary);
        p->drawText(r, Qt::AlignVCenter | Qt::AlignRight, offset);
        p->restore();
    }
};

// The rows. A move of the current row is told once, as a focus on the new row, and only while
// the rows have the keys (the stock list tells every move, with the keys or without). Given the
// keys, the list is told first and its current row after it, so a reader ends on the row.
class ZoneList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QAbstractItemView::currentChanged(current, previous);
        if (!m_arriving && hasFocus())
            tell(current);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        m_arriving = true;
        QListWidget::focusInEvent(event);
        m_arriving = false;
        // The focus change tells of the list once this returns.
        QMetaObject::invokeMethod(this, [this] {
            if (hasFocus())
                tell(currentIndex());
        }, Qt::QueuedConnection);
    }

private:
    void tell(const QModelIndex& index)
    {
        if (!index.isValid() || !QAccessible::isActive())
            return;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
        QAccessibleTableInterface* rows = list ? list->tableInterface() : nullptr;
        QAccessibleInterface* row = rows ? rows->cellAt(index.row(), 0) : nullptr;
        if (!row)
            return;
        QAccessibleEvent focused(this, QAccessible::Focus);
        focused.setChild(list->indexOfChild(row));
        QAccessible::updateAccessibility(&focused);
    }

    bool m_arriving = false;
};

}  // namespace

TimestampZonePicker::TimestampZonePicker(TimestampToolViewModel* model, qint64 momentSeconds, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_model(model), m_moment(momentSeconds)
{
    AccessibleElement::popup(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(380, 360);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("City, country, zone or abbreviation"));
    m_field->setAccessibleName(QStringLiteral("City, country, zone or abbreviation"));
    m_field->setClearButtonEnabled(false);
    PaletteBinding::bind(m_field, QPalette::PlaceholderText, Palette::prompt());
    stack->addWidget(m_field);

    m_stack = new QStackedWidget(this);
    m_list = new ZoneList(m_stack);
    m_list->setObjectName(QStringLiteral("shownZones"));
    m_list->setItemDelegate(new ZoneRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAccessibleName(QStringLiteral("Time zones"));
    m_list->installEventFilter(this);
    m_stack->addWidget(m_list);
    stack->addWidget(m_stack, 1);
    setAccessibleName(QStringLiteral("Add Zone"));
    m_field->installEventFilter(this);

    connect(m_field, &QLineEdit::textChanged, this, &TimestampZonePicker::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_list->count() > 0)
            choose(m_list->item(0)->data(Qt::DisplayRole).toString());
    });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(item->data(Qt::DisplayRole).toString()); });

    connect(m_model, &TimestampToolViewModel::zonesChanged, this, &TimestampZonePicker::refresh);
    refresh();
    m_field->setFocus();
}

QString TimestampZonePicker::offsetLabel(const QString& zone, qint64 seconds)
{
    const QTimeZone tz(zone.toUtf8());
    if (!tz.isValid())
        return {};
    const int offset = Timestamp::offsetAt(tz, seconds);
    return offset == 0 ? QStringLiteral("UTC") : QStringLiteral("UTC") + Timestamp::offsetText(offset);
}

QString TimestampZonePicker::emptyText() const
{
    // Blanks and tabs only: a pasted line break stays visible.
    QString q = m_field->text();
    qsizetype start = 0, end = q.size();
    while (start < end && (q[start] == u' ' || q[start] == u'\t'))
        ++start;
    while (end > start && (q[end - 1] == u' ' || q[end - 1] == u'\t'))
        --end;
    return QStringLiteral("No zone matches \u201C%1\u201D.").arg(q.mid(start, end - start));
}

void TimestampZonePicker::refresh()
{
    const QStringList matches = m_model->zoneSuggestions(m_field->text());
    // The same rows keep their current row: nothing moved, so nothing is told.
    if (!matches.isEmpty() && matches == m_shown && m_list->count() > 0)
        return;
    m_shown = matches;
    const bool keysOnRows = m_list->hasFocus();
    // Typing that leaves no row gives the keys to the field before the rows are hidden, so they
    // never pass through the rest of the window.
    if (keysOnRows && matches.isEmpty())
        m_field->setFocus(Qt::OtherFocusReason);
    m_list->clear();
    const auto& countries = Timestamp::zoneCountries();
    for (const QString& zone : matches) {
        auto* item = new QListWidgetItem(zone, m_list);
        const QString code = countries.value(zone);
        item->setData(flagRole, code.isEmpty() ? QString() : Timestamp::flag(code));
        item->setData(countryRole, code.isEmpty() ? QString() : Timestamp::localizedCountryName(code));
        item->setData(offsetRole, offsetLabel(zone, m_moment));
        // What a screen reader says of the row: the flag is decoration.
        QStringList spoken{zone};
        if (!code.isEmpty())
            spoken << item->data(countryRole).toString();
        if (!item->data(offsetRole).toString().isEmpty())
            spoken << item->data(offsetRole).toString();
        item->setData(Qt::AccessibleTextRole, spoken.join(QStringLiteral(", ")));
    }
    // The empty-result text exists only while nothing matches, so a reader never finds a stale one.
    if (matches.isEmpty()) {
        if (!m_empty) {
            m_empty = new QLabel(m_stack);
            m_empty->setObjectName(QStringLiteral("noZoneMatches"));
            m_empty->setTextFormat(Qt::PlainText);
            m_empty->setAlignment(Qt::AlignCenter);
            m_empty->setWordWrap(true);
            PaletteBinding::bind(m_empty, QPalette::WindowText, DynamicColor::secondary());
            m_stack->addWidget(m_empty);
        }
        m_empty->setText(emptyText());
        m_stack->setCurrentWidget(m_empty);
    } else {
        m_stack->setCurrentWidget(m_list);
        delete m_empty;
        // Typing on the rows moves the current row to the first new one, told as a move.
        if (keysOnRows)
            m_list->setCurrentRow(0);
    }
}

void TimestampZonePicker::enterRows()
{
    // Current before the keys arrive: the list is told, then this row.
    m_list->setCurrentRow(0);
    m_list->setFocus(Qt::TabFocusReason);
}

bool TimestampZonePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Down leaves the field for the rows, where the list selects and announces them; Up from the
    // first row goes back to the field. Typing on the rows edits the field's text while the keys
    // stay on the rows.
    if (watched == m_field && (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown) && m_list->count() > 0
        && m_stack->currentWidget() == m_list) {
        enterRows();
        return true;
    }
    if (watched == m_list) {
        if (key->key() == Qt::Key_Up && m_list->currentRow() <= 0) {
            m_list->clearSelection();
            m_field->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (QListWidgetItem* item = m_list->currentItem())
                choose(item->data(Qt::DisplayRole).toString());
            return true;
        }
        const QString typed = key->text();
        if (!typed.isEmpty() && (typed.at(0).isPrint() || key->key() == Qt::Key_Backspace)) {
            m_field->end(false);
            QCoreApplication::sendEvent(m_field, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TimestampZonePicker::choose(const QString& zone)
{
    m_model->addZone(zone);
    emit chosen(zone);
    close();
}

void TimestampZonePicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
