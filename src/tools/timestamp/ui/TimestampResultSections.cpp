/*
 * Builds a fresh content widget of titled, tinted sections for the model's parsed moment on every
 * rebuild, and swaps it in for the previous one. rebuild reads the parsed instant and the current
 * zone, sets the two families, "Local time" and "Calendar" in one stack or in two columns, then
 * appends the other-zones block with its Add Zone button and removable rows. Keyboard focus is
 * carried across builds by accessible name in m_pendingFocus: it is recorded before the old rows
 * go and applied once the new ones exist. A one-second timer refreshes the relative-time label
 * while the widget is shown, and a change of the input's family slides the two family sections
 * from their old places to their new ones.
 */
#include "tools/timestamp/ui/TimestampResultSections.h"

#include "kit/DynamicColor.h"
#include "kit/ui/AccessibleElement.h"
#include "kit/ui/EqualWidthRow.h"
#include "kit/ui/RoundedPanel.h"
#include "kit/ui/SymbolIcon.h"
#include "tools/timestamp/Timestamp.h"
#include "tools/timestamp/TimestampLocale.h"
#include "tools/timestamp/TimestampToolViewModel.h"
#include "tools/timestamp/TimestampZones.h"
#include "tools/timestamp/ui/TimestampRowGrid.h"
#include "tools/timestamp/ui/TimestampRowState.h"
#include "tools/timestamp/ui/TimestampZonePicker.h"
#include "kit/ui/FontScale.h"
#include "kit/ui/PaletteBinding.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Timestamp;

namespace {

// Section titles are 12 px demibold, sized through FontScale and indented 4 px, in the secondary
// colour, which PaletteBinding keeps in step with palette changes.
QLabel* titleLabel(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    FontScale::apply(label, f);
    label->setContentsMargins(4, 0, 0, 0);
    PaletteBinding::bind(label, QPalette::WindowText, DynamicColor::secondary());
    return label;
}

}  // namespace

TimestampResultSections::TimestampResultSections(TimestampToolViewModel* model, TimestampRowState* state,
                                                 QWidget* parent)
    : QWidget(parent), m_model(model), m_state(state), m_stack(new QVBoxLayout(this))
{
    // Zero margins let the current content fill the widget. The timer's interval is set here, but
    // only rebuild and showEvent start it.
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_relativeTimer.setInterval(1000);
    connect(&m_relativeTimer, &QTimer::timeout, this, &TimestampResultSections::refreshRelative);
}

TimestampRowGrid* TimestampResultSections::makeGrid(const QString& space)
{
    // The grid's copy callback forwards to the model's copy. The grid shows its copied mark only
    // when that call answers true, so copying an empty value leaves no confirmation.
    auto* grid = new TimestampRowGrid(m_state, [model = m_model](const QString& v) { return model->copy(v); });
    grid->setObjectName(space);
    return grid;
}

QWidget* TimestampResultSections::box(QWidget* content)
{
    // Each section's content sits on a rounded panel with no edge, filled with the grid's
    // sectionTint over WindowText, and padded 10 px at the sides and 8 px above and below.
    auto* b = new RoundedPanel;
    b->setFill(QPalette::WindowText, TimestampRowGrid::sectionTint);
    b->setEdge(std::nullopt, 0);
    auto* l = new QVBoxLayout(b);
    l->setContentsMargins(10, 8, 10, 8);
    l->addWidget(content);
    return b;
}

QWidget* TimestampResultSections::section(const QString& title, QWidget* content)
{
    auto* w = new QWidget;
    // The section's object name is its title. rebuild looks up "Unix time" and "Date strings" by
    // this name to animate a swap.
    w->setObjectName(title);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(titleLabel(title, w));
    l->addWidget(box(content));
    return w;
}

void TimestampResultSections::refreshRelative()
{
    // m_relative is a QPointer, so once the content holding the label has been deleted this does
    // nothing until the next build sets a new label.
    if (m_relative)
        m_relative->setText(Timestamp::relativeText(m_seconds, m_nanoseconds, QDateTime::currentMSecsSinceEpoch(),
                                                    m_model->currentZone()));
}

void TimestampResultSections::openZonePicker()
{
    // The button is rebuilt with each build; a cleared QPointer means there is no button to anchor
    // the picker to.
    if (!m_addZone)
        return;
    auto* picker = new TimestampZonePicker(m_model, m_seconds, this);
    // Above the button where there is room, as the arrow points down at it.
    const QPoint anchor = m_addZone->mapToGlobal(QPoint(m_addZone->width() / 2, 0));
    // The picker is centred over the button with a 4 px gap above it. Example: a button centre at
    // global (500, 300) and a 260 by 200 picker give (370, 96).
    QPoint at(anchor.x() - picker->width() / 2, anchor.y() - picker->height() - 4);
    if (QScreen* screen = m_addZone->screen()) {
        const QRect avail = screen->availableGeometry();
        // When the picker would rise above the available area, it goes 4 px below the button
        // instead. x is clamped to the screen, and the std::max guard pins the picker to the left
        // edge when it is wider than the screen.
        if (at.y() < avail.top())
            at.setY(m_addZone->mapToGlobal(QPoint(0, m_addZone->height())).y() + 4);
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - picker->width())));
    }
    picker->move(at);
    if (QWidget* host = m_addZone->parentWidget())
        AccessibleElement::showPopupIn(picker, host);
    // After a zone is chosen, focus aims at that zone's Copy button, named "Copy <zone>" as addRow
    // names it. If the rows have not been rebuilt yet, the name waits in m_pendingFocus.
    connect(picker, &TimestampZonePicker::chosen, this,
            [this](const QString& zone) { focusZoneButton(QStringLiteral("Copy ") + zone); });
    picker->show();
    picker->searchField()->setFocus();
}

void TimestampResultSections::focusZoneButton(const QString& name)
{
    m_pendingFocus = name;
    applyPendingFocus();
}

// After the zones change the rows are new widgets: the keyboard goes on from the row acted on,
// never from a button that has gone.
void TimestampResultSections::applyPendingFocus()
{
    if (m_pendingFocus.isEmpty() || !m_content)
        return;
    QWidget* target = nullptr;
    // "Add Zone" maps to the stored button. Any other name is matched against every tool button in
    // the content, and if several share the name, the last one found wins.
    if (m_pendingFocus == QLatin1String("Add Zone")) {
        target = m_addZone;
    } else {
        for (auto* button : m_content->findChildren<QToolButton*>())
            if (button->accessibleName() == m_pendingFocus)
                target = button;
    }
    // The pending name is cleared only once a target exists, so a name whose button has not been
    // built yet survives to the next build.
    if (!target)
        return;
    m_pendingFocus.clear();
    target->setFocus(Qt::TabFocusReason);
    // After the scroll area has taken the new rows' size, which reaches it through a chain of
    // posted layout requests.
    QMetaObject::invokeMethod(
        target,
        [target] {
            // Flushing the posted layout requests first makes the sizes current before
            // ensureWidgetVisible runs. Only the nearest scroll area above the target is asked to
            // scroll.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (QWidget* up = target->parentWidget(); up; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    scroll->ensureWidgetVisible(target);
                    break;
                }
        },
        Qt::QueuedConnection);
}

QWidget* TimestampResultSections::otherZones(bool wide, int paneWidth)
{
    auto* block = new QWidget;
    // The header with Add Zone is built even when no zones are saved, and m_addZone is replaced on
    // each call.
    block->setObjectName(QStringLiteral("Other zones block"));
    AccessibleElement::hostPopups(block);
    auto* l = new QVBoxLayout(block);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->addWidget(titleLabel(QStringLiteral("Other zones"), block));
    header->addStretch(1);
    auto* add = new QToolButton(block);
    add->setAutoRaise(true);
    add->setText(QStringLiteral("Add Zone"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    symbolIcon(QStringLiteral("clock"));  // pulls in the icon resources
    // The plus icon is tinted with the palette's Highlight colour. SourceIn keeps the SVG's alpha
    // and replaces its colour. It is drawn at 28 px and shown at 12 px.
    QPixmap plus = QIcon(QStringLiteral(":/icons/plus.svg")).pixmap(QSize(28, 28));
    {
        QPainter p(&plus);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(plus.rect(), palette().color(QPalette::Highlight));
    }
    add->setIcon(QIcon(plus));
    add->setIconSize(QSize(12, 12));
    add->setToolTip(QStringLiteral("Show this moment in another time zone"));
    add->setContentsMargins(0, 0, 4, 0);
    connect(add, &QToolButton::clicked, this, &TimestampResultSections::openZonePicker);
    m_addZone = add;
    header->addWidget(add);
    l->addLayout(header);

    const QList<Row> rows = m_model->otherZoneRows();
    // With no saved zones, the block ends at its header and gets no box.
    if (rows.isEmpty())
        return block;
    const auto& countries = zoneCountries();
    // parity 0 takes the even rows, 1 the odd rows and -1 every row. Each Remove names its focus
    // target from the full list: for zones A, B and C, removing A focuses "Remove B" and removing
    // C focuses "Add Zone". The lookup searches the whole content, so a target in the other half
    // is still found.
    auto fill = [&](TimestampRowGrid* grid, int parity) {
        for (int i = 0; i < rows.size(); ++i) {
            if (parity >= 0 && i % 2 != parity)
                continue;
            const QString id = rows[i].label;
            const QString next = i + 1 < rows.size() ? QStringLiteral("Remove ") + rows[i + 1].label
                                                     : QStringLiteral("Add Zone");
            // The zone's country, if any, supplies the row's flag and the country part of its
            // accessible name.
            grid->addRow(id, rows[i].value, false, countries.value(id), [this, id, next] {
                // Named first: the rows may be made again within the removal.
                m_pendingFocus = next;
                m_model->removeZone(id);
                applyPendingFocus();
            });
        }
    };
    QWidget* content = nullptr;
    if (wide) {
        auto* left = makeGrid(QStringLiteral("Other zones, left"));
        auto* right = makeGrid(QStringLiteral("Other zones, right"));
        fill(left, 0);
        fill(right, 1);
        auto* halves = new QWidget;
        auto* layout = new EqualWidthRow(halves);
        layout->setSpacing(40);
        layout->setSqueezable(false);
        layout->addWidget(left);
        layout->addWidget(right);
        // The halves where their ideal width fits the box; one column otherwise.
        const int offered = paneWidth - 32 - 20;
        if (layout->sizeHint().width() <= offered)
            content = halves;
        else
            delete halves;
    }
    if (!content) {
        auto* column = makeGrid(QStringLiteral("Other zones"));
        fill(column, -1);
        content = column;
    }
    l->addWidget(box(content));
    return block;
}

void TimestampResultSections::rebuild(bool wide, int paneWidth)
{
    // The timer stops here and restarts only when there is a parsed moment to tick.
    m_relativeTimer.stop();
    // Where the two families stood, so that a swap can move them to their new places.
    QHash<QString, QPoint> oldPlaces;
    if (m_content)
        for (const QString& title : {QStringLiteral("Unix time"), QStringLiteral("Date strings")})
            if (auto* old = m_content->findChild<QWidget*>(title, Qt::FindDirectChildrenOnly))
                oldPlaces.insert(title, old->pos());
    // The old rows go only once the new ones hold the keys: hidden while a control of theirs
    // has them, they would pass the keys along the window's chain (to the sidebar) first.
    QPointer<QWidget> old = m_content;
    // When focus sits inside the old rows and nothing is pending, the focused widget's accessible
    // name (or "Add Zone") is recorded so that applyPendingFocus can find its counterpart among
    // the new rows.
    if (QWidget* focused = QApplication::focusWidget(); old && focused && old->isAncestorOf(focused) && m_pendingFocus.isEmpty())
        m_pendingFocus = focused == m_addZone ? QStringLiteral("Add Zone") : focused->accessibleName();
    auto retireOld = [this, old] {
        if (!old)
            return;
        m_stack->removeWidget(old);
        old->hide();
        // Later: the rebuild may come from a button of the old rows (Remove), still in its click.
        old->deleteLater();
    };
    m_content = new QWidget(this);
    // The new content joins the stack before the old is retired. With nothing parsed, it stays
    // empty, and the timer stays stopped.
    m_stack->addWidget(m_content);
    const auto& parsed = m_model->parsed();
    if (!parsed) {
        retireOld();
        return;
    }
    m_seconds = parsed->instant.seconds;
    m_nanoseconds = parsed->instant.nanoseconds;
    const QTimeZone zone = m_model->currentZone();
    const RowLists lists = rows(m_seconds, m_nanoseconds, zone);
    // A number reading puts "Date strings" first and "Unix time" second. Any other reading puts
    // "Unix time" first.
    const bool readAsNumber = parsed->reading.kind == Reading::Kind::number;
    // The row whose label matches is passed to addRow as the pasted row, which gives it the "IN"
    // mark.
    const std::optional<QString> matching = m_model->matchingRowLabel();

    auto family = [&](bool dates) {
        const QString title = dates ? QStringLiteral("Date strings") : QStringLiteral("Unix time");
        auto* grid = makeGrid(title);
        for (const Row& row : dates ? lists.dates : lists.unixTime)
            grid->addRow(row.label, row.value, matching && *matching == row.label);
        return section(title, grid);
    };
    auto local = [&] {
        auto* grid = makeGrid(QStringLiteral("Local time"));
        grid->addRow(QStringLiteral("Local"), localDateTimeText(m_seconds, m_nanoseconds, zone));
        // The live row's label replaces m_relative on each build. Its text comes only from
        // refreshRelative.
        m_relative = grid->addLiveRow(QStringLiteral("Relative"));
        m_relative->setObjectName(QStringLiteral("relativeText"));
        return section(QStringLiteral("Local time"), grid);
    };
    auto calendar = [&] {
        auto* grid = makeGrid(QStringLiteral("Calendar"));
        for (const Row& row : lists.calendar)
            grid->addRow(row.label, row.value);
        return section(QStringLiteral("Calendar"), grid);
    };

    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(20);
    // The family the input came from comes second.
    if (!wide) {
        outer->addWidget(family(readAsNumber));
        outer->addWidget(family(!readAsNumber));
        outer->addWidget(local());
        outer->addWidget(calendar());
    } else {
        auto* columns = new QHBoxLayout;
        columns->setSpacing(20);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        left->setSpacing(20);
        right->setSpacing(20);
        // In wide panes, the left column holds the family shown first with "Local time", and the
        // right column holds the other family with "Calendar". The stretches keep both columns
        // top-aligned.
        left->addWidget(family(readAsNumber));
        left->addWidget(local());
        left->addStretch(1);
        right->addWidget(family(!readAsNumber));
        right->addWidget(calendar());
        right->addStretch(1);
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        outer->addLayout(columns);
    }
    outer->addWidget(otherZones(wide, paneWidth));
    outer->addStretch(1);
    refreshRelative();
    m_relativeTimer.start();
    // Shown now rather than when the layout gets to it, so the keys can move here at once.
    if (isVisible())
        m_content->show();
    applyPendingFocus();
    retireOld();

    // No swap is reported on the first build, since nothing was recorded before it. Afterwards, a
    // swap is any change of reading kind between number and non-number.
    const bool swapped = m_lastReadAsNumber && *m_lastReadAsNumber != readAsNumber;
    m_lastReadAsNumber = readAsNumber;
    if (swapped && isVisible() && oldPlaces.size() == 2) {
        // Setting the geometry and activating the layout now places the new sections, so their
        // final positions are known before the animation starts. Without this, the end values
        // would be stale.
        m_content->setGeometry(rect());
        outer->activate();
        for (auto it = oldPlaces.cbegin(); it != oldPlaces.cend(); ++it) {
            auto* moved = m_content->findChild<QWidget*>(it.key(), Qt::FindDirectChildrenOnly);
            if (!moved || moved->pos() == it.value())
                continue;
            // A short, lightly damped move from the old place to the new one.
            auto* move = new QPropertyAnimation(moved, "pos", moved);
            move->setDuration(260);
            move->setEasingCurve(QEasingCurve::OutCubic);
            move->setStartValue(it.value());
            move->setEndValue(moved->pos());
            move->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

// The relative time ticks only while it can be seen.
void TimestampResultSections::showEvent(QShowEvent* event)
{
    // Refreshing on show means the relative text is current at once rather than after the first
    // one-second tick.
    QWidget::showEvent(event);
    if (m_relative) {
        refreshRelative();
        m_relativeTimer.start();
    }
}

void TimestampResultSections::hideEvent(QHideEvent* event)
{
    // The timer stops on hide, and showEvent starts it again.
    m_relativeTimer.stop();
    QWidget::hideEvent(event);
}
