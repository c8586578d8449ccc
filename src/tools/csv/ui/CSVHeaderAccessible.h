#pragma once

#include <QAccessibleWidget>
#include <QHash>

class CSVHeaderView;

// How a screen reader meets the column headers: the row holds one column header per section,
// in the order shown, named by its title and its place in the sort order; pressing one sorts by
// it as a click does. Pressing the row sorts by the column the keys are on.
class CSVHeaderAccessible : public QAccessibleWidget {
public:
    explicit CSVHeaderAccessible(CSVHeaderView* header);
    ~CSVHeaderAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // Gives every CSVHeaderView this interface; a plain one cached while the header was built
    // is dropped.
    static void serve(CSVHeaderView* header);

private:
    CSVHeaderView* header() const;

    // Section elements by visual index, made as they are asked for.
    mutable QHash<int, QAccessible::Id> m_sections;
};
