/*
 * Exposes the header's sections to screen readers as children keyed by visual position, so a
 * reader meets them in the order they are drawn, even after columns are moved. Each section is
 * made when first asked for, and its registered id is kept in m_sections until the header's
 * interface is destroyed. A section looks up its logical index on every call, so a cached child
 * stays right when sections are reordered. The header offers the press action for its key section;
 * a section offers it only when the header sorts by it.
 */
#include "tools/csv/ui/CSVHeaderAccessible.h"

#include "kit/ui/AccessibleFactory.h"
#include "tools/csv/ui/CSVHeaderView.h"

#include <QPointer>
#include <QWindow>

namespace {

// One section of the row, by its visual index: it reads whatever the header shows there now.
class SectionAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Validity tests only the upper bound against count, so it ends when the header is destroyed
    // or sections are removed below this visual index.
    SectionAccessible(CSVHeaderView* header, int visual) : m_header(header), m_visual(visual) {}

    bool isValid() const override { return m_header && m_visual < m_header->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_header ? m_header->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_header); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    void setText(QAccessible::Text, const QString&) override {}

    // Only Name has text: the header's own description of the logical section shown at this
    // position.
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_header->sectionDescription(logical());
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const int at = logical();
        const QRect local(m_header->sectionViewportPosition(at), 0, m_header->sectionSize(at),
                          m_header->viewport()->height());
        return QRect(m_header->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    // Offscreen means the section ends at or before the viewport's left edge or starts at or past
    // its right edge. Focused means the header has focus and this is its key section.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const int at = logical();
        const int left = m_header->sectionViewportPosition(at);
        state.invisible = m_header->isSectionHidden(at) || !m_header->isVisible();
        state.offscreen = state.invisible || left + m_header->sectionSize(at) <= 0
            || left >= m_header->viewport()->width();
        state.focused = m_header->hasFocus() && at == m_header->keySection();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && m_header->sortsBy(logical()) ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid())
            m_header->sortBy(logical());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Visual indexes are mapped to logical ones on each call, so a moved column is read where it
    // now appears.
    int logical() const { return m_header->logicalIndex(m_visual); }

    QPointer<CSVHeaderView> m_header;
    int m_visual;
};

QAccessibleInterface* makeHeader(const QString& className, QObject* object)
{
    if (className != QLatin1String("CSVHeaderView"))
        return nullptr;
    auto* header = qobject_cast<CSVHeaderView*>(object);
    return header ? new CSVHeaderAccessible(header) : nullptr;
}

} // namespace

CSVHeaderAccessible::CSVHeaderAccessible(CSVHeaderView* header) : QAccessibleWidget(header, QAccessible::Client) {}

CSVHeaderAccessible::~CSVHeaderAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_sections))
        QAccessible::deleteAccessibleInterface(id);
}

CSVHeaderView* CSVHeaderAccessible::header() const
{
    return static_cast<CSVHeaderView*>(widget());
}

// Every section counts, hidden ones included; their state reports them as invisible.
int CSVHeaderAccessible::childCount() const
{
    return header()->count();
}

QAccessibleInterface* CSVHeaderAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Cached entries stay until destruction, so this returns whatever the registry holds for the
    // id, which is null if that id was deleted elsewhere.
    if (const auto found = m_sections.constFind(index); found != m_sections.cend())
        return QAccessible::accessibleInterface(*found);
    auto* section = new SectionAccessible(header(), index);
    m_sections.insert(index, QAccessible::registerAccessibleInterface(section));
    return section;
}

int CSVHeaderAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return -1;
}

// logicalIndexAt uses only x, so the rect test checks y. The logical index is turned back into a
// visual one because children are keyed that way.
QAccessibleInterface* CSVHeaderAccessible::childAt(int x, int y) const
{
    const QPoint local = header()->viewport()->mapFromGlobal(QPoint(x, y));
    const int logical = header()->logicalIndexAt(local.x());
    return logical < 0 || !header()->viewport()->rect().contains(local) ? nullptr
                                                                       : child(header()->visualIndex(logical));
}

// Press is put first when a key section exists, making it the first action a reader sees.
QStringList CSVHeaderAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (header()->keySection() >= 0)
        names.prepend(pressAction());
    return names;
}

// Press sorts by the key section and does nothing without one; any other action goes to the stock
// widget interface.
void CSVHeaderAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction()) {
        if (const int section = header()->keySection(); section >= 0)
            header()->sortBy(section);
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void CSVHeaderAccessible::serve(CSVHeaderView* header)
{
    serveAccessible<CSVHeaderAccessible>(header, makeHeader);
}
