/*
 * Presents the grid to screen readers as a table whose children come from one flat index, (row +
 * 1) × (columns + 1) + column + 1: index 0 is the corner, 1 to columns are the column headers, and
 * each later row starts with its row header. Children are made only when asked for, and their
 * registered ids are cached in m_children by index. child() reuses a cached id only while the
 * table's width is unchanged and a cell still sits at the row and column asked for. modelChange
 * drops cells, or every child when columns come or go.
 */
#include "tools/csv/ui/CSVGridAccessible.h"

#include "kit/ui/AccessibleFactory.h"
#include "tools/csv/ui/CSVGridView.h"
#include "tools/csv/ui/CSVHeaderView.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

// A null widget gives null; otherwise this is the top-level window's native handle, which Qt
// leaves null until that window is created.
QWindow* windowOf(const QWidget* widget)
{
    return widget ? widget->window()->windowHandle() : nullptr;
}

// What every element of the grid shares: the grid is its parent, and it has no children.
class GridElementAccessible : public QAccessibleInterface {
public:
    // m_grid is a QPointer, so each subclass's isValid turns false once the grid is destroyed, and
    // no other member reaches the grid before isValid or a null check.
    explicit GridElementAccessible(CSVGridView* grid) : m_grid(grid) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return windowOf(m_grid); }
    // Once serve() has installed it, this is the grid's CSVGridAccessible.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<CSVGridView> m_grid;
};

// A column's header (section >= 0 across), a row's (down; the grid keeps them hidden) or the
// corner where both meet (section -1).
class GridHeaderAccessible : public GridElementAccessible, public QAccessibleActionInterface {
public:
    // child() makes the corner as section -1 with Qt::Horizontal, and a row header with the row as
    // its section and Qt::Vertical.
    GridHeaderAccessible(CSVGridView* grid, int section, Qt::Orientation orientation)
        : GridElementAccessible(grid), m_section(section), m_orientation(orientation)
    {
    }

    // Only the upper bound is tested, so the corner (-1) stays valid for as long as the grid has a
    // model.
    bool isValid() const override
    {
        if (!m_grid || !m_grid->model())
            return false;
        const int count = m_orientation == Qt::Horizontal ? m_grid->model()->columnCount() : m_grid->model()->rowCount();
        return m_section < count;
    }
    QAccessible::Role role() const override
    {
        if (m_section < 0)
            return QAccessible::Pane;
        return m_orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }

    // Name prefers the model's accessible text and falls back to the displayed text when that is
    // empty; the corner has no text.
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || m_section < 0)
            return {};
        const QAbstractItemModel* model = m_grid->model();
        if (t == QAccessible::Name) {
            const QString name = model->headerData(m_section, m_orientation, Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? model->headerData(m_section, m_orientation, Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return model->headerData(m_section, m_orientation, Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    // The section's place in its header's viewport is mapped to screen coordinates. The grid hides
    // its row header, so row headers return an empty rect, as the corner does.
    QRect rect() const override
    {
        const QHeaderView* header = headerView();
        if (!isValid() || m_section < 0 || !header || !header->isVisible())
            return {};
        const int at = header->sectionViewportPosition(m_section), size = header->sectionSize(m_section);
        const QRect local = m_orientation == Qt::Horizontal ? QRect(at, 0, size, header->viewport()->height())
                                                            : QRect(0, at, header->viewport()->width(), size);
        return QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    // Offscreen means the section ends at or before the viewport's start edge, or begins at or
    // after its far edge. For example, a section at -30 with size 30 ends at 0 and is offscreen.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QHeaderView* header = headerView();
        state.invisible = m_section < 0 || !header || !header->isVisible() || header->isSectionHidden(m_section);
        if (!state.invisible) {
            const int at = header->sectionViewportPosition(m_section);
            state.offscreen = at + header->sectionSize(m_section) <= 0
                || at >= (m_orientation == Qt::Horizontal ? header->viewport()->width() : header->viewport()->height());
        }
        state.disabled = header && !header->isEnabled();
        return state;
    }

    // No table-cell interface is given, and child() and modelChange rely on that to tell headers
    // from cells.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        return sorts() ? QStringList{pressAction()} : QStringList{};
    }
    QString localizedActionDescription(const QString& name) const override
    {
        return name == pressAction() ? QStringLiteral("Sort by this column") : QString();
    }
    // sorts() is checked again here because the column may no longer sort, or the element may have
    // become invalid, since the action was listed.
    void doAction(const QString& name) override
    {
        if (name == pressAction() && sorts())
            m_grid->header()->sortBy(m_section);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QHeaderView* headerView() const
    {
        if (!m_grid)
            return nullptr;
        return m_orientation == Qt::Horizontal ? static_cast<QHeaderView*>(m_grid->header()) : m_grid->verticalHeader();
    }
    // isValid comes first, so m_grid is known to be non-null before header() is called.
    bool sorts() const
    {
        return isValid() && m_orientation == Qt::Horizontal && m_section >= 0 && m_grid->header()->sortsBy(m_section);
    }

    int m_section;
    Qt::Orientation m_orientation;
};

// One cell: its text, where it is drawn, and whether its row is selected or current.
class GridCellAccessible : public GridElementAccessible,
                           public QAccessibleTableCellInterface,
                           public QAccessibleActionInterface {
public:
    // The persistent index follows its row when rows move, as they do on a sort, and becomes
    // invalid when its row or column is removed. rowIndex and columnIndex therefore report where
    // the cell is now, which child() checks.
    GridCellAccessible(CSVGridView* grid, const QModelIndex& index) : GridElementAccessible(grid), m_index(index) {}

    bool isValid() const override { return m_grid && m_grid->model() && m_index.isValid(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_grid->visualRect(m_index);
        return r.isNull() ? QRect() : QRect(m_grid->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    // Offscreen is set when the cell's screen rect misses the viewport's; a null rect never
    // intersects. Focused means the selection model's current index, whether or not the grid has
    // keyboard focus.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect shown(m_grid->viewport()->mapToGlobal(QPoint()), m_grid->viewport()->size());
        state.invisible = !m_grid->isVisible();
        state.offscreen = state.invisible || !shown.intersects(rect());
        const QItemSelectionModel* selection = m_grid->selectionModel();
        state.selected = selection && selection->isSelected(m_index);
        state.focused = selection && selection->currentIndex() == m_index;
        // Only selectable items are selectable and focusable. The grid's ExtendedSelection mode
        // makes them extSelectable.
        if (m_index.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.extSelectable = m_grid->selectionMode() == QAbstractItemView::ExtendedSelection;
            state.multiSelectable = m_grid->selectionMode() == QAbstractItemView::MultiSelection;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Table cell
    bool isSelected() const override { return state().selected; }
    // Asks the table for its child at headerChildIndex(column), which is column + 1, in the first
    // row.
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        QAccessibleInterface* table = this->table();
        QAccessibleInterface* header = isValid() && table
            ? table->child(CSVGridAccessible::headerChildIndex(m_index.column())) : nullptr;
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return isValid() ? m_index.column() : -1; }
    int rowIndex() const override { return isValid() ? m_index.row() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return QAccessible::queryAccessibleInterface(m_grid); }

    // Action: the grid selects whole rows, as a click on the cell would.
    QStringList actionNames() const override { return {toggleAction()}; }
    // Toggles the whole row through the table interface, which selects with the Rows flag, so
    // other selected rows stay selected.
    void doAction(const QString& name) override
    {
        if (name != toggleAction() || !isValid())
            return;
        QAccessibleTableInterface* t = table() ? table()->tableInterface() : nullptr;
        if (!t)
            return;
        if (isSelected())
            t->unselectRow(m_index.row());
        else
            t->selectRow(m_index.row());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPersistentModelIndex m_index;
};

// Matches the exact class name, and qobject_cast then confirms that the object is a CSVGridView.
QAccessibleInterface* makeGrid(const QString& className, QObject* object)
{
    if (className != QLatin1String("CSVGridView"))
        return nullptr;
    auto* grid = qobject_cast<CSVGridView*>(object);
    return grid ? new CSVGridAccessible(grid) : nullptr;
}

} // namespace

CSVGridAccessible::CSVGridAccessible(CSVGridView* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

// The children are registered with Qt and deleted here, so none outlives the table.
CSVGridAccessible::~CSVGridAccessible()
{
    dropChildren();
}

CSVGridView* CSVGridAccessible::grid() const
{
    return static_cast<CSVGridView*>(widget());
}

// This is const because const child() calls it; m_children is mutable for that reason.
void CSVGridAccessible::dropChildren() const
{
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
}

void* CSVGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int CSVGridAccessible::columnCount() const
{
    return grid()->model() ? grid()->model()->columnCount() : 0;
}

int CSVGridAccessible::rowCount() const
{
    return grid()->model() ? grid()->model()->rowCount() : 0;
}

// For example, with 3 columns, row -1 column -1 is 0, row -1 column 0 is 1, and row 0 column 0 is
// 1 × 4 + 0 + 1 = 5.
int CSVGridAccessible::childIndex(int row, int column) const
{
    return (row + 1) * (columnCount() + 1) + column + 1;
}

int CSVGridAccessible::childCount() const
{
    if (!grid()->model())
        return 0;
    // Counted in 64 bits: a wide table of millions of rows has more children than an int holds,
    // and then only those an int reaches are named.
    const qint64 count = (qint64(rowCount()) + 1) * (qint64(columnCount()) + 1);
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

// Decoding with across = 4: index 5 gives row 0, column 0; index 2 gives row -1, column 1, a
// column header; and index 4 gives row 0, column -1, a row header.
QAccessibleInterface* CSVGridAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    const int across = columnCount() + 1;
    const int row = index / across - 1, column = index % across - 1;
    // Without accessibility on, nothing tells this of the model's changes: an element made before
    // one is checked to be still where it was.
    if (across != m_across) {
        // A new width gives every index past the first row another row and column, so no cached
        // child can be kept.
        dropChildren();
        m_across = across;
    }
    // A null interface means the registered id has already been deleted. Headers have no cell
    // interface and are reused as found, but a cell is reused only while its persistent index
    // still sits at this row and column; otherwise it is deleted and made again.
    if (const auto found = m_children.constFind(index); found != m_children.cend()) {
        QAccessibleInterface* known = QAccessible::accessibleInterface(*found);
        const QAccessibleTableCellInterface* cell = known ? known->tableCellInterface() : nullptr;
        if (known && (!cell || (cell->rowIndex() == row && cell->columnIndex() == column)))
            return known;
        QAccessible::deleteAccessibleInterface(*found);
        m_children.erase(found);
    }
    QAccessibleInterface* made = nullptr;
    // childCount is above zero, so the model exists here.
    if (row < 0)
        made = new GridHeaderAccessible(grid(), column, Qt::Horizontal);
    else if (column < 0)
        made = new GridHeaderAccessible(grid(), row, Qt::Vertical);
    else
        made = new GridCellAccessible(grid(), grid()->model()->index(row, column));
    // The registry's id is what the cache holds. The element is deleted only through dropChildren,
    // the check above, modelChange or the destructor.
    m_children.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

// A linear search over the cached ids; a child not made by child() gives -1.
int CSVGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return -1;
}

// The header is tested first because it lies outside the grid's viewport. A point in it names that
// column's header child, while a point outside both the header and the cells gives null.
QAccessibleInterface* CSVGridAccessible::childAt(int x, int y) const
{
    const QPoint global(x, y);
    CSVHeaderView* header = grid()->header();
    const QPoint inHeader = header->viewport()->mapFromGlobal(global);
    if (header->isVisible() && header->viewport()->rect().contains(inHeader)) {
        const int section = header->logicalIndexAt(inHeader);
        return section < 0 ? nullptr : child(headerChildIndex(section));
    }
    const QModelIndex index = grid()->indexAt(grid()->viewport()->mapFromGlobal(global));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

// Returns the current cell only while the grid has keyboard focus.
QAccessibleInterface* CSVGridAccessible::focusChild() const
{
    if (!grid()->hasFocus())
        return nullptr;
    const QModelIndex current = grid()->currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

// The index is formed in 64 bits. A cell whose index passes the int limit that childCount caps at
// gives null: at 3,000 columns and a million rows, for example, most cells.
QAccessibleInterface* CSVGridAccessible::cellAt(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    const qint64 index = (qint64(row) + 1) * (qint64(columnCount()) + 1) + column + 1;
    return index < childCount() ? child(int(index)) : nullptr;
}

// Unlike a header's Name, there is no fallback to the displayed text here, while rowDescription
// uses the displayed text.
QString CSVGridAccessible::columnDescription(int column) const
{
    return grid()->model() ? grid()->model()->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString()
                           : QString();
}

QString CSVGridAccessible::rowDescription(int row) const
{
    return grid()->model() ? grid()->model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString() : QString();
}

// With whole-row selection this counts rows × columns.
int CSVGridAccessible::selectedCellCount() const
{
    const QItemSelectionModel* selection = grid()->selectionModel();
    return selection ? int(selection->selectedIndexes().size()) : 0;
}

int CSVGridAccessible::selectedRowCount() const
{
    const QItemSelectionModel* selection = grid()->selectionModel();
    return selection ? int(selection->selectedRows().size()) : 0;
}

// Cells whose child index passes the int limit are left out, so this list can be shorter than
// selectedCellCount.
QList<QAccessibleInterface*> CSVGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    if (const QItemSelectionModel* selection = grid()->selectionModel()) {
        for (const QModelIndex& index : selection->selectedIndexes()) {
            if (QAccessibleInterface* cell = cellAt(index.row(), index.column()))
                cells.append(cell);
        }
    }
    return cells;
}

QList<int> CSVGridAccessible::selectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = grid()->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows())
            rows.append(index.row());
    }
    return rows;
}

// The selection model reports a row as selected only when every column in it under the root index
// is selected.
bool CSVGridAccessible::isRowSelected(int row) const
{
    const QItemSelectionModel* selection = grid()->selectionModel();
    return selection && selection->isRowSelected(row, grid()->rootIndex());
}

bool CSVGridAccessible::selectRow(int row)
{
    return changeRowSelection(row, QItemSelectionModel::Select);
}

bool CSVGridAccessible::unselectRow(int row)
{
    return changeRowSelection(row, QItemSelectionModel::Deselect);
}

// A row within rowCount implies that a model exists. The Rows flag widens column 0 to the whole
// row, and nothing else is deselected.
bool CSVGridAccessible::changeRowSelection(int row, QItemSelectionModel::SelectionFlag change)
{
    QItemSelectionModel* selection = grid()->selectionModel();
    if (!selection || row < 0 || row >= rowCount())
        return false;
    selection->select(grid()->model()->index(row, 0), change | QItemSelectionModel::Rows);
    return true;
}

void CSVGridAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // A change of shape moves the cells' indexes: they are made again as asked for. The headers
    // stay while the columns do, so a reader keeps the one it pressed when the rows sort.
    switch (event->modelChangeType()) {
    // Values changed in place move no cell, so every cached child stays.
    case QAccessibleTableModelChangeEvent::DataChanged:
        return;
    case QAccessibleTableModelChangeEvent::ColumnsInserted:
    case QAccessibleTableModelChangeEvent::ColumnsRemoved:
        // Columns that come or go shift the headers as well as the cells, so everything is made
        // again.
        dropChildren();
        return;
    default:
        // Every other kind of change keeps the headers and drops cells and dead ids. If a reset
        // also changes the width, child()'s width check drops the headers too.
        for (auto it = m_children.begin(); it != m_children.end();) {
            QAccessibleInterface* known = QAccessible::accessibleInterface(it.value());
            if (!known || known->tableCellInterface()) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_children.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// The factory only gives CSVGridView objects this interface.
void CSVGridAccessible::serve(CSVGridView* grid)
{
    serveAccessible<CSVGridAccessible>(grid, makeGrid);
}
