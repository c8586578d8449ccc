/*
 * Shows one group of readings as rows of label, value, copy button and optional remove button.
 * Hover, focus and the copied mark come from a shared TimestampRowState, so every grid built on
 * the same state agrees on one active row. m_ids keeps the rows in insertion order for
 * hit-testing, and m_rows maps each label to its widgets. Every child is tracked by an event
 * filter, so the pointer over any cell selects a row by its value's vertical band. refreshButtons
 * then fades each row's buttons in or out and picks their icons, and paintEvent draws the hover
 * band. Labels are the row keys: a repeated label replaces the earlier row's map entry.
 */
#include "tools/timestamp/ui/TimestampRowGrid.h"

#include "kit/DynamicColor.h"
#include "kit/StatusColor.h"
#include "kit/ui/SymbolIcon.h"
#include "tools/timestamp/TimestampZones.h"
#include "tools/timestamp/ui/TimestampRowState.h"
#include "kit/ui/AccessibleElement.h"
#include "kit/ui/FocusRing.h"
#include "kit/ui/FontScale.h"
#include "kit/ui/PaletteBinding.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>

namespace {

QIcon bundledIcon(const QString& file, const QColor& colour)
{
    // Rows swap these on every hover: each icon is drawn once per colour.
    static QHash<QString, QIcon> made;
    // The cache key is the file name followed by the colour's ARGB hex, and the static cache is
    // never emptied. Each new pair renders the SVG at 32 px and tints it through SourceIn, which
    // keeps the shape's alpha.
    const QString key = file + colour.name(QColor::HexArgb);
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    symbolIcon(QStringLiteral("clock"));  // pulls in the icon resources
    QPixmap pix = QIcon(QStringLiteral(":/icons/%1.svg").arg(file)).pixmap(QSize(32, 32));
    QPainter p(&pix);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pix.rect(), colour);
    p.end();
    return *made.insert(key, QIcon(pix));
}

// The "IN" capsule before the label of the row that shows what the user pasted.
class InputMark : public QLabel {
public:
    explicit InputMark(QWidget* parent) : QLabel(QStringLiteral("IN"), parent)
    {
        setTextFormat(Qt::PlainText);
        QFont f = font();
        // The mark uses 9 px bold text in a fixed-size capsule. Its empty accessible name leaves
        // the label cell as the only voice for the row.
        f.setPixelSize(9);
        f.setBold(true);
        FontScale::apply(this, f);
        // The row's label cell speaks for the row.
        AccessibleElement::hide(this);
        setContentsMargins(5, 1, 5, 1);
        setToolTip(QStringLiteral("The value you pasted"));
        setAccessibleName(QString());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = DynamicColor::secondary().resolved(palette());
        // The capsule fill is the secondary colour at 15 percent alpha. The half-pixel inset keeps
        // the antialiased edge inside the widget, and a radius of half the height rounds the ends
        // fully.
        fill.setAlphaF(0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(DynamicColor::secondary().resolved(palette()));
        p.drawText(rect(), Qt::AlignCenter, text());
        (void)e;
    }
};

}  // namespace

QFont TimestampRowGrid::valueFont()
{
    // The value font is the system fixed-pitch font at 13 px, so values of equal length take equal
    // width in every row.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(13);
    return f;
}

TimestampRowGrid::TimestampRowGrid(TimestampRowState* state, Copy copy, QWidget* parent)
    : QWidget(parent), m_state(state), m_copy(std::move(copy)), m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(4);
    // Column 1, the values, takes all extra width. Mouse tracking delivers moves without a pressed
    // button. A palette change refreshes the button icons, and a state change also repaints the
    // hover band.
    m_grid->setColumnStretch(1, 1);
    setMouseTracking(true);
    PaletteBinding::follow(this, [this] { refreshButtons(); });
    connect(m_state, &TimestampRowState::changed, this, [this] {
        refreshButtons();
        update();
    });
}

void TimestampRowGrid::track(QWidget* widget)
{
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

DynamicColor TimestampRowGrid::labelColour()
{
    // The label colour is the secondary colour set over two WindowText tints, the section tint and
    // the hover tint. The focus ring uses the same colour's backdrop.
    return DynamicColor::secondary().over({{QPalette::WindowText, sectionTint}, {QPalette::WindowText, hoverTint}});
}

// The row's buttons draw the program's focus frame, in a colour that stands out on the tints.
static void ringOnTints(QToolButton* button)
{
    FocusRing::attach(button, [button] { return TimestampRowGrid::labelColour().backdrop(button->palette()); });
}

QWidget* TimestampRowGrid::labelCell(const QString& label, bool isPasted, const QString& country)
{
    auto* cell = new QWidget(this);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The leading stretch right-aligns the cell's contents, in the order IN mark, label, flag. The
    // flag appears only when the country is non-empty and yields flag text.
    row->addStretch(1);
    if (isPasted)
        row->addWidget(new InputMark(cell), 0, Qt::AlignVCenter);
    auto* text = new QLabel(label, cell);
    text->setTextFormat(Qt::PlainText);
    PaletteBinding::bind(text, QPalette::WindowText, labelColour());
    row->addWidget(text);
    const QString flagText = country.isEmpty() ? QString() : Timestamp::flag(country);
    if (!flagText.isEmpty()) {
        auto* flagLabel = new QLabel(flagText, cell);
        flagLabel->setTextFormat(Qt::PlainText);
        flagLabel->setAccessibleName(QString());
        row->addWidget(flagLabel);
    }
    // The cell is at least 150 px wide. Its accessible name adds the localized country name when
    // there is one, and its children are tracked so that hovering anywhere in the label lights the
    // row.
    cell->setMinimumWidth(150);
    AccessibleElement::combine(cell);
    cell->setAccessibleName(country.isEmpty() ? label
                                              : label + QStringLiteral(", ") + Timestamp::localizedCountryName(country));
    track(cell);
    for (QWidget* child : cell->findChildren<QWidget*>())
        track(child);
    return cell;
}

void TimestampRowGrid::addRow(const QString& label, const QString& value, bool isPasted, const QString& country,
                              std::function<void()> onRemove)
{
    // The row index is the number of rows so far. The columns are label 0, value 1, copy 2 and
    // remove 3.
    const int r = int(m_ids.size());
    m_ids << label;
    m_grid->addWidget(labelCell(label, isPasted, country), r, 0, Qt::AlignRight | Qt::AlignVCenter);

    RowWidgets w;
    w.value = new QLabel(value, this);
    w.value->setTextFormat(Qt::PlainText);
    w.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FontScale::apply(w.value, valueFont());
    track(w.value);
    m_grid->addWidget(w.value, r, 1, Qt::AlignLeft | Qt::AlignVCenter);

    w.copy = new QToolButton(this);
    w.copy->setAutoRaise(true);
    w.copy->setToolTip(QStringLiteral("Copy ") + label);
    w.copy->setAccessibleName(QStringLiteral("Copy ") + label);
    w.copy->setIconSize(QSize(14, 14));
    w.copy->setFixedSize(22, 22);
    ringOnTints(w.copy);
    track(w.copy);
    // label and value are captured by value. The copied mark is keyed by label, so refreshButtons
    // shows the checkmark on every row with that label.
    connect(w.copy, &QToolButton::clicked, this, [this, label, value] {
        // A copy that put nothing on the clipboard shows no confirmation.
        if (m_copy && m_copy(value))
            m_state->markCopied(label);
    });
    m_grid->addWidget(w.copy, r, 2);

    if (onRemove) {
        // The remove button exists only when a callback is given, so zone rows have column 3 and
        // the other rows leave it empty.
        w.remove = new QToolButton(this);
        w.remove->setAutoRaise(true);
        w.remove->setIconSize(QSize(14, 14));
        w.remove->setFixedSize(22, 22);
        ringOnTints(w.remove);
        w.remove->setToolTip(QStringLiteral("Remove ") + label);
        w.remove->setAccessibleName(QStringLiteral("Remove ") + label);
        track(w.remove);
        connect(w.remove, &QToolButton::clicked, this, [this, onRemove] {
            // Clearing the shared hover before the callback keeps the removed row from staying
            // marked as hovered.
            m_state->setHoveredRow(QString());
            onRemove();
        });
        m_grid->addWidget(w.remove, r, 3);
    }
    m_rows.insert(label, w);
    // This gives the new row's buttons their opacity, icons and mouse transparency at once, hidden
    // unless the row is already active.
    refreshButtons();
}

QLabel* TimestampRowGrid::addLiveRow(const QString& label)
{
    const int r = int(m_ids.size());
    m_ids << label;
    m_grid->addWidget(labelCell(label, false, QString()), r, 0, Qt::AlignRight | Qt::AlignVCenter);
    RowWidgets w;
    // A live row has no buttons and starts empty, and the caller sets its text. Its entry in
    // m_rows still gives it a hover band.
    w.value = new QLabel(this);
    w.value->setTextFormat(Qt::PlainText);
    FontScale::apply(w.value, valueFont());
    track(w.value);
    m_grid->addWidget(w.value, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_rows.insert(label, w);
    return w.value;
}

QRect TimestampRowGrid::valueFrame(const QString& label) const
{
    auto it = m_rows.constFind(label);
    // Returns a null rect for an unknown label or for a row without a value label. The geometry is
    // in this grid's coordinates.
    return it == m_rows.constEnd() || !it->value ? QRect() : it->value->geometry();
}

bool TimestampRowGrid::isRowActive(const QString& label) const
{
    // A row is active while hovered or just copied, or while one of its buttons has focus, so
    // keyboard users see the buttons they tab to.
    if (m_state->hoveredRow() == label || m_state->copiedRow() == label)
        return true;
    auto it = m_rows.constFind(label);
    if (it == m_rows.constEnd())
        return false;
    return (it->copy && it->copy->hasFocus()) || (it->remove && it->remove->hasFocus());
}

void TimestampRowGrid::refreshButtons()
{
    const QColor secondary = DynamicColor::secondary().resolved(palette());
    const QColor green = StatusColor::green().resolved(palette());
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const bool active = isRowActive(it.key());
        for (QToolButton* b : {it->copy, it->remove}) {
            if (!b)
                continue;
            // Hidden buttons keep their room, so a row never shifts when they appear.
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(b);
                b->setGraphicsEffect(effect);
            }
            // Hidden buttons drop to 0.01 opacity rather than vanishing from the layout.
            const qreal target = active ? 1.0 : 0.01;
            // Stopping the running fades first leaves one animation driving the opacity. Without
            // this, two fades could fight over the value.
            for (auto* running : effect->findChildren<QPropertyAnimation*>())
                running->stop();  // deletes itself
            // The fade runs only while visible and when the value actually changes. Otherwise the
            // opacity is set at once.
            if (!qFuzzyCompare(effect->opacity(), target) && isVisible()) {
                // An ease-out of 0.12 s as the buttons come and go.
                auto* fade = new QPropertyAnimation(effect, "opacity", effect);
                fade->setDuration(120);
                fade->setEasingCurve(QEasingCurve::OutQuad);
                fade->setEndValue(target);
                fade->start(QAbstractAnimation::DeleteWhenStopped);
            } else {
                effect->setOpacity(target);
            }
            // Inactive buttons ignore the mouse, so clicks on a faded button never reach it.
            b->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
        }
        if (it->remove)
            it->remove->setIcon(bundledIcon(QStringLiteral("minus-circle"), secondary));
        if (it->copy) {
            const bool copied = m_state->copiedRow() == it.key();
            it->copy->setIcon(copied ? bundledIcon(QStringLiteral("checkmark"), green)
                                     : bundledIcon(QStringLiteral("copy"), secondary));
        }
    }
}

void TimestampRowGrid::hoverAt(int y)
{
    for (const QString& id : m_ids) {
        const QRect f = valueFrame(id);
        if (f.isNull())
            continue;
        // The band is the value frame extended 5 px each way, and bottom() + 1 corrects for
        // QRect's inclusive bottom. Example: top 40 and height 18 give a bottom of 57 and a band
        // from 35 to 63. With the 4 px row spacing, neighbouring bands overlap, and the earlier
        // row wins.
        if (y >= f.top() - 5 && y <= f.bottom() + 1 + 5) {
            m_state->setHoveredRow(id);
            return;
        }
    }
    // When no band contains y, the hover is cleared, including a hover set by another grid.
    m_state->setHoveredRow(QString());
}

bool TimestampRowGrid::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)) {
        // Enter carries no position, so the cursor's global position is mapped into the watched
        // widget and then, like a move, into grid coordinates.
        const QPoint at = w->mapTo(this, event->type() == QEvent::MouseMove
                                             ? static_cast<QMouseEvent*>(event)->position().toPoint()
                                             : w->mapFromGlobal(QCursor::pos()));
        hoverAt(at.y());
    } else if (w && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // A focus change can turn a row active or inactive, so the buttons are refreshed. The
        // event is never consumed.
        refreshButtons();
    }
    return QWidget::eventFilter(watched, event);
}

void TimestampRowGrid::mouseMoveEvent(QMouseEvent* event)
{
    hoverAt(event->position().toPoint().y());
    QWidget::mouseMoveEvent(event);
}

void TimestampRowGrid::leaveEvent(QEvent* event)
{
    // Leave also fires when the pointer moves onto a child. The hover is cleared only when the
    // pointer is really outside and the hovered row belongs to this grid, so another grid's hover
    // is kept.
    if (!rect().contains(mapFromGlobal(QCursor::pos())) && m_ids.contains(m_state->hoveredRow()))
        m_state->setHoveredRow(QString());
    QWidget::leaveEvent(event);
}

void TimestampRowGrid::paintEvent(QPaintEvent*)
{
    const QString& hovered = m_state->hoveredRow();
    if (hovered.isEmpty() || !m_ids.contains(hovered))
        return;
    const QRect f = valueFrame(hovered);
    if (f.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(float(hoverTint));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The band spans the grid's full width, 3 px beyond the value frame above and below, with 6 px
    // corners, in WindowText at hoverTint alpha.
    p.drawRoundedRect(QRectF(0, f.top() - 3, width(), f.height() + 6), 6, 6);
}
