#include "tools/csv/ui/CSVGridView.h"

#include "tools/csv/ui/CSVCellDelegate.h"
#include "tools/csv/ui/CSVGridAccessible.h"
#include "tools/csv/ui/CSVHeaderView.h"
#include "kit/ui/FocusRing.h"
#include "kit/ui/FontScale.h"

#include <QAccessible>
#include <QKeyEvent>

#include <algorithm>

CSVGridView::CSVGridView(QWidget* parent) : QTableView(parent), m_header(new CSVHeaderView(this))
{
    setHorizontalHeader(m_header);
    setItemDelegate(new CSVCellDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(24);
    FontScale::follow(this, [this] { verticalHeader()->setDefaultSectionSize(FontScale::pixels(24)); });
    // The table lays its rows out again and repaints them whenever their count changes; rows that
    // arrive below what it shows only lengthen its scroll range (rowsCounted).
    if (disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int,int)), this, SLOT(rowCountChanged(int,int))))
        connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &CSVGridView::rowsCounted);
    m_header->setFixedHeight(26);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setAlternatingRowColors(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the grid; the arrows move between cells.
    setTabKeyNavigation(false);
    // The cells draw no focus of their own: the grid wears the frame of every focused pane.
    FocusRing::attach(this);
    setAccessibleName(QStringLiteral("Table"));
    m_header->setAccessibleName(QStringLiteral("Column headers"));
    QFont cells = font();
    cells.setPixelSize(13);
    FontScale::apply(this, cells);
    CSVGridAccessible::serve(this);
}

void CSVGridView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, &QAbstractItemModel::headerDataChanged, this, &CSVGridView::headerNamesChanged);
    QTableView::setModel(model);
    if (model)
        connect(model, &QAbstractItemModel::headerDataChanged, this, &CSVGridView::headerNamesChanged);
}

void CSVGridView::headerNamesChanged(Qt::Orientation orientation, int first, int last)
{
    // A reader that shows a column's header hears its new name, such as its new sort order.
    if (orientation != Qt::Horizontal || !QAccessible::isActive() || !model())
        return;
    for (int column = std::max(0, first); column <= last && column < model()->columnCount(); ++column) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        changed.setChild(CSVGridAccessible::headerChildIndex(column));
        QAccessible::updateAccessibility(&changed);
    }
}

bool CSVGridView::event(QEvent* event)
{
    // The window's Edit menu holds Copy and Select All as shortcuts for text views; on the grid
    // the keys are the grid's own.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void CSVGridView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        if (m_copy)
            m_copy();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CSVGridView::rowsCounted(int oldCount, int newCount)
{
    // A repaint would have the row header work out every row's position again: at millions of
    // rows that is tens of milliseconds, at every batch of rows the model announces. Where the
    // first new row lies is known without it, rows having one height and none being hidden.
    const QHeaderView* rows = verticalHeader();
    const qint64 shortest = std::min(rows->minimumSectionSize(), rows->defaultSectionSize());
    const bool below = newCount > oldCount && rows->hiddenSectionCount() == 0
                       && qint64(oldCount) * shortest > qint64(verticalOffset()) + viewport()->height();
    if (below)
        updateGeometries();
    else
        rowCountChanged(oldCount, newCount);
}
