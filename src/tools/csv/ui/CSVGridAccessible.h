#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>

class CSVGridView;

// How a screen reader meets the grid: a table whose children are laid out as the item views'
// own (the corner, then per row its row header and cells, the first row being the column
// headers), so the grid's focus and selection notices name the right child. Unlike the stock
// table, each data column's header can be pressed: it sorts as a click does, and its name
// carries the column's place in the sort order.
class CSVGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CSVGridAccessible(CSVGridView* grid);
    ~CSVGridAccessible() override;

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // Gives every CSVGridView this interface; a stock one cached while the grid was built is
    // dropped.
    static void serve(CSVGridView* grid);
    // The child index of a column's header, as the grid's notices count.
    static int headerChildIndex(int column) { return column + 1; }

private:
    CSVGridView* grid() const;
    int childIndex(int row, int column) const; // row -1 is the header row, column -1 the row headers
    void dropChildren() const;
    bool changeRowSelection(int row, QItemSelectionModel::SelectionFlag change);

    mutable QHash<int, QAccessible::Id> m_children;
    mutable int m_across = -1; // columns and row headers when m_children was made
};
