/*
 * Builds a row of checkable Segment buttons at equal widths on a rounded track. The picker owns
 * the selection as a QVariant, and each segment derives its look from it. A click on segment i
 * sets the selection to item i's value and emits activated. setSelection syncs the checked states,
 * sends accessibility events only for segments whose state changed, and repaints. Window
 * activation, enabled-state and palette changes repaint every segment. An accessibility factory,
 * installed once, presents the picker as a grouping and each segment as a radio button.
 */
#include "kit/ui/ToolbarSegmentedPicker.h"

#include "kit/ui/AppearanceFollower.h"
#include "kit/ui/EqualWidthRow.h"
#include "kit/ui/FontScale.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// These values fix the segment height, the padding on each side of a title in sizeHint, and the
// corner radius shared by the track, the pills and the focus ring.
constexpr int kHeight = 24;
constexpr int kPadding = 12;
constexpr qreal kRadius = 6;

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// One segment: a flat button drawing its pill, title and leading divider from the picker's state.
class Segment : public QAbstractButton {
public:
    Segment(ToolbarSegmentedPicker* picker, int index, const QString& title, const QString& name)
        : QAbstractButton(picker), m_picker(picker), m_index(index)
    {
        setText(title);
        setCheckable(true);
        setAccessibleName(name.isEmpty() ? title : name);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // For example, a title 40 px wide gives a 64×24 hint.
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(text()) + 2 * kPadding, kHeight); }
    // A minimum width of 0 lets the row squeeze a segment; paintEvent then elides the title.
    QSize minimumSizeHint() const override { return QSize(0, kHeight); }

    // Checking is the picker's business: a press only reports the segment.
    void nextCheckState() override {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!m_picker->isEnabled())
            p.setOpacity(ToolbarSegmentedPicker::disabledOpacity);
        const QPalette& pal = palette();
        const bool selected = m_picker->isSegmentSelected(m_index);
        const bool active = m_picker->isActiveLook();
        if (selected) {
            // The accent fill is used only while the window is active and the picker enabled;
            // otherwise the inactive fill is used.
            const DynamicColor& fill = active ? ToolbarSegmentedPicker::segmentSelectedFill()
                                              : ToolbarSegmentedPicker::segmentSelectedInactiveFill();
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect()), kRadius, kRadius);
            p.fillPath(pill, fill.resolved(pal));
        }
        if (m_picker->isDividerShown(m_index)) {
            // Straddles the boundary with the previous segment.
            p.fillRect(QRectF(-0.5, (height() - 13) / 2.0, 1, 13), ToolbarSegmentedPicker::segmentDivider().resolved(pal));
        }
        // White text is used only on the active accent pill.
        p.setPen(selected && active ? QColor(Qt::white) : ToolbarSegmentedPicker::segmentText().resolved(pal));
        // Elided only when it cannot fit even into the padding: rounding must not cut a title.
        const QRect textArea = rect().adjusted(4, 0, -4, 0);
        p.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, textArea.width())));
        // The ring appears only when focus arrived by Tab or Backtab; focus set in any other way
        // draws no ring.
        if (hasFocus() && m_keyboardFocus) {
            p.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // Recomputed on every focus-in, so a later non-keyboard focus clears the flag.
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

public:
    ToolbarSegmentedPicker* picker() const { return m_picker; }
    int index() const { return m_index; }

private:
    ToolbarSegmentedPicker* m_picker;
    int m_index;
    bool m_keyboardFocus = false;
};

// A segment is one choice of several, so it reads as a radio button, checked and selected when
// it is the picker's selection.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(Segment* segment) : QAccessibleWidget(segment, QAccessible::RadioButton) {}

    // The factory builds this interface only for a Segment.
    Segment* segment() const { return static_cast<Segment*>(widget()); }

    QAccessibleInterface* parent() const override
    {
        // The parent is the picker itself, skipping the EqualWidthRow between them.
        return QAccessible::queryAccessibleInterface(segment()->picker());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const bool selected = segment()->picker()->isSegmentSelected(segment()->index());
        state.checkable = true;
        state.checked = selected;
        state.selectable = true;
        state.selected = selected;
        return state;
    }

    QStringList actionNames() const override
    {
        // The press action is listed first, ahead of the inherited ones.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // A press on a disabled segment falls through to the base class instead of clicking.
        if (action == pressAction() && segment()->isEnabled())
            segment()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

// The picker is one grouping named by its label whose children are its segments, without the
// layout row between them.
class PickerAccessible : public QAccessibleWidget {
public:
    explicit PickerAccessible(ToolbarSegmentedPicker* picker) : QAccessibleWidget(picker, QAccessible::Grouping) {}

    ToolbarSegmentedPicker* picker() const { return static_cast<ToolbarSegmentedPicker*>(widget()); }
    int childCount() const override { return int(picker()->segments().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto segments = picker()->segments();
        // An index out of range yields no child.
        return index >= 0 && index < segments.size() ? QAccessible::queryAccessibleInterface(segments.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // An object that is not one of the segments yields -1.
        return child ? int(picker()->segments().indexOf(qobject_cast<QAbstractButton*>(child->object()))) : -1;
    }
};

QAccessibleInterface* pickerAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ToolbarSegmentedPicker"))
        return new PickerAccessible(static_cast<ToolbarSegmentedPicker*>(object));
    // Every object asked about comes here, web engine items among them, whose types cannot be
    // cast across: only a button of a class without meta-object of its own can be a segment.
    if (className != QLatin1String("QAbstractButton") || !object || !object->isWidgetType())
        return nullptr;
    // The dynamic_cast confirms that the button really is a Segment before an interface is made
    // for it.
    if (auto* segment = dynamic_cast<Segment*>(static_cast<QWidget*>(object)))
        return new SegmentAccessible(segment);
    return nullptr;
}

} // namespace

ToolbarSegmentedPicker::ToolbarSegmentedPicker(const QString& label, const QList<Item>& items, QWidget* parent)
    : QWidget(parent), m_items(items)
{
    // Function-static initialisation installs the factory once per process, on the first picker
    // built.
    static const bool accessible = [] {
        QAccessible::installFactory(pickerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(label);
    QFont titleFont = font();
    // Titles use a 13 px font, then FontScale adjusts it.
    titleFont.setPixelSize(13);
    FontScale::apply(this, titleFont);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new EqualWidthRow(this);
    for (int i = 0; i < m_items.size(); ++i) {
        auto* segment = new Segment(this, i, m_items.at(i).title, m_items.at(i).accessibleName);
        // Only the index is captured; the value is read from m_items at click time.
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            const QVariant value = m_items.at(i).value;
            setSelection(value);
            // The selection is set before the signal, so handlers see the new state; activated is
            // emitted even when the value did not change.
            emit activated(value);
        });
        row->addWidget(segment);
        m_segments.append(segment);
    }
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] { repaintSegments(); });
}

void ToolbarSegmentedPicker::setSelection(const QVariant& value)
{
    // An invalid value selects nothing; a value equal to several items' values selects each of
    // them.
    m_selection = value;
    for (int i = 0; i < m_segments.size(); ++i) {
        const bool selected = isSegmentSelected(i);
        if (m_segments.at(i)->isChecked() != selected) {
            m_segments.at(i)->setChecked(selected);
            // The flags in changed name which states changed, not their new values.
            QAccessible::State changed;
            changed.checked = true;
            changed.selected = true;
            QAccessibleStateChangeEvent event(m_segments.at(i), changed);
            QAccessible::updateAccessibility(&event);
        }
        m_segments.at(i)->update();
    }
    update();
}

bool ToolbarSegmentedPicker::isSegmentSelected(int index) const
{
    // With items A, B, C and selection B, only index 1 is selected; an invalid selection never
    // matches.
    return index >= 0 && index < m_items.size() && m_selection.isValid() && m_items.at(index).value == m_selection;
}

bool ToolbarSegmentedPicker::isDividerShown(int index) const
{
    // Index 0 never has a divider. With three segments and index 0 selected, only index 2 shows
    // one; with index 1 selected, none does.
    return index >= 1 && index < m_items.size() && !isSegmentSelected(index) && !isSegmentSelected(index - 1);
}

bool ToolbarSegmentedPicker::isActiveLook() const
{
    return isActiveWindow() && isEnabled();
}

void ToolbarSegmentedPicker::paintEvent(QPaintEvent*)
{
    // With no items, not even the track is drawn.
    if (m_items.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(track, segmentTrackFill().resolved(palette()));
}

void ToolbarSegmentedPicker::repaintSegments()
{
    for (QAbstractButton* segment : m_segments)
        segment->update();
    update();
}

void ToolbarSegmentedPicker::changeEvent(QEvent* event)
{
    // Both events change isActiveLook, so every segment must repaint.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::EnabledChange)
        repaintSegments();
    QWidget::changeEvent(event);
}

const DynamicColor& ToolbarSegmentedPicker::segmentTrackFill()
{
    // Each colour is built once, on first use; resolved() picks between its two variants by the
    // palette.
    static const DynamicColor colour(withAlpha(Qt::black, 0.08), withAlpha(Qt::white, 0.12));
    return colour;
}

const DynamicColor& ToolbarSegmentedPicker::segmentSelectedFill()
{
    static const DynamicColor colour = dynamicColor(0xD94C00, 0xFF9B47);
    return colour;
}

const DynamicColor& ToolbarSegmentedPicker::segmentSelectedInactiveFill()
{
    static const DynamicColor colour(withAlpha(Qt::black, 0.18), withAlpha(Qt::white, 0.20));
    return colour;
}

const DynamicColor& ToolbarSegmentedPicker::segmentText()
{
    static const DynamicColor colour = dynamicColor(0x474747, 0xEBEBEB);
    return colour;
}

const DynamicColor& ToolbarSegmentedPicker::segmentDivider()
{
    static const DynamicColor colour(withAlpha(Qt::black, 0.24), withAlpha(Qt::white, 0.34));
    return colour;
}
