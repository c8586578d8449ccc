/*
 * Gives widgets their own accessibility elements by marking each with a kind, stored as a dynamic
 * property. A factory, installed on the first marking, reads that property and builds the matching
 * interface. For a plain widget it builds none, so Qt's default applies. Grouped elements (hidden,
 * combined, alerting) report no children, and a combined one names itself from its visible
 * children. A pop-up host and its pop-up point at each other through two more properties: the host
 * lists the shown pop-up as an extra last child, and the pop-up reports the host as its parent.
 */
#include "kit/ui/AccessibleElement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

const char* const kKind = "quorrixAccessibleKind";
const char* const kPopup = "quorrixAccessiblePopup";
const char* const kHost = "quorrixAccessibleHost";
// Stored as an int in the kind property. An unset property reads 0, which is plain, and the
// factory then returns null.
enum Kind { plain = 0, hidden = 1, combined = 2, alerting = 3, popupHost = 4, popup = 5 };

// The widget linked under `key`, or null when the property is unset or holds no widget.
QWidget* linked(const QWidget* widget, const char* key)
{
    return qobject_cast<QWidget*>(widget->property(key).value<QObject*>());
}

class PopupHostAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    // The shown pop-up is one extra child placed after the widget's own children, so index equal
    // to the own count refers to it.
    int childCount() const override { return QAccessibleWidget::childCount() + (shownPopup() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index == own && shownPopup())
            return QAccessible::queryAccessibleInterface(shownPopup());
        return QAccessibleWidget::child(index);
    }
    // The inverse of child(): the pop-up's interface maps to the index just past the widget's own
    // children.
    int indexOfChild(const QAccessibleInterface* face) const override
    {
        if (face && face->object() && face->object() == shownPopup())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(face);
    }

private:
    // Only a visible pop-up counts, so a hidden one drops out of the tree the reader walks.
    QWidget* shownPopup() const
    {
        QWidget* p = linked(widget(), kPopup);
        return p && p->isVisible() ? p : nullptr;
    }
};

class PopupAccessible : public QAccessibleWidget {
public:
    explicit PopupAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}

    // Reports the linked host as parent, so a reader walks from the pop-up back to the host; with
    // no link it falls back to Qt's default parent.
    QAccessibleInterface* parent() const override
    {
        if (QWidget* host = linked(widget(), kHost))
            return QAccessible::queryAccessibleInterface(host);
        return QAccessibleWidget::parent();
    }
};

class GroupedAccessible : public QAccessibleWidget {
public:
    GroupedAccessible(QWidget* widget, Kind kind)
        : QAccessibleWidget(widget, roleOf(kind)), m_kind(kind)
    {
    }

    // Hidden becomes a graphic and alerting an alert message; combined and any other kind read as
    // static text.
    static QAccessible::Role roleOf(Kind kind)
    {
        switch (kind) {
        case hidden: return QAccessible::Graphic;
        case combined: return QAccessible::StaticText;
        case alerting: return QAccessible::AlertMessage;
        default: break;
        }
        return QAccessible::StaticText;
    }

    // With no children, the reader treats the group as one element and does not walk into its
    // parts.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_kind == hidden) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (m_kind == hidden)
            return {};
        // A name is built from the children only for a non-alert element whose accessible name is
        // empty; other texts, and any name that is set, come from Qt's default.
        if (t != QAccessible::Name || m_kind == alerting || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        QStringList parts;
        // findChildren walks all descendants, not just direct ones, skipping hidden widgets and
        // those marked hidden; empty names add nothing. For example, an icon marked hidden beside
        // labels "Size" and "12 KB" gives "Size 12 KB".
        for (QWidget* child : widget()->findChildren<QWidget*>()) {
            if (child->isHidden() || child->property(kKind).toInt() == hidden)
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(child);
            const QString name = face ? face->text(QAccessible::Name) : QString();
            if (!name.isEmpty())
                parts << name;
        }
        return parts.join(QLatin1Char(' '));
    }

private:
    Kind m_kind;
};

// Qt asks this for each object it needs an element for. Returning null leaves the element to Qt's
// default, which is what plain and unknown kinds get.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    switch (widget->property(kKind).toInt()) {
    case hidden:
        return new GroupedAccessible(widget, hidden);
    case combined:
        return new GroupedAccessible(widget, combined);
    case alerting:
        return new GroupedAccessible(widget, alerting);
    case popupHost:
        return new PopupHostAccessible(widget);
    case popup:
        return new PopupAccessible(widget);
    default:
        return nullptr;
    }
}

void mark(QWidget* widget, Kind kind)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kKind, int(kind));
    // A widget announces itself as it is built (a label naming its text), which caches its plain
    // element before it is marked here. The plain one goes, so the next question about the
    // widget gets the marked one.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    const bool marked = dynamic_cast<GroupedAccessible*>(face) || dynamic_cast<PopupHostAccessible*>(face)
        || dynamic_cast<PopupAccessible*>(face);
    // A default element is always dropped. One of this file's elements is dropped only when going
    // back to plain, so the next query gets Qt's default through the factory's null.
    if (face && (!marked || kind == plain))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

} // namespace

namespace AccessibleElement {

void hide(QWidget* widget)
{
    mark(widget, hidden);
}

void combine(QWidget* widget)
{
    mark(widget, combined);
}

void hostPopups(QWidget* host)
{
    mark(host, popupHost);
}

void popup(QWidget* popup)
{
    mark(popup, Kind::popup);
}

void showPopupIn(QWidget* popup, QWidget* host)
{
    // The links are properties that both elements read live, so they take effect without
    // rebuilding either element.
    host->setProperty(kPopup, QVariant::fromValue<QObject*>(popup));
    popup->setProperty(kHost, QVariant::fromValue<QObject*>(host));
    // Neither may point at the other once it is gone.
    QObject::connect(popup, &QObject::destroyed, host, [host] { host->setProperty(kPopup, QVariant()); });
    QObject::connect(host, &QObject::destroyed, popup, [popup] { popup->setProperty(kHost, QVariant()); });
}

void alert(QWidget* widget)
{
    mark(widget, alerting);
}

void alertWhile(QWidget* widget, bool on)
{
    // Marks only when the state changes, so repeated calls with the same `on` keep the cached
    // element; turning off marks plain, which drops the alert element.
    if ((widget->property(kKind).toInt() == alerting) != on)
        mark(widget, on ? alerting : plain);
}

void announce(QWidget* widget)
{
    // Nothing is sent when no assistive technology is listening or the widget is off screen.
    if (!QAccessible::isActive() || !widget->isVisible())
        return;
    // Qt has no announcement of its own here: a reader speaks an alert as it shows, and one
    // that listens for system alerts hears the alert event.
    QAccessibleEvent shown(widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent alerted(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alerted);
}

} // namespace AccessibleElement
