/*
 * Lists one filter field per document column; each field writes its text into the model as the
 * user types. The model's filters are mirrored back into the fields, their icons and the Clear All
 * button. Rows are built lazily: rebuildRows() drops the list and builds the first batch, and
 * buildMoreRows() adds a batch each time the scroll bar nears its end. A document change rebuilds
 * at once while the popover is visible; otherwise it marks the rows stale for showEvent().
 * refreshFilters() runs after every build and on each filter change.
 */
#include "tools/csv/ui/CSVFiltersPopover.h"

#include "kit/DynamicColor.h"
#include "kit/Palette.h"
#include "tools/csv/CSVToolViewModel.h"
#include "tools/csv/ui/CSVSymbols.h"
#include "kit/ui/AccessibleElement.h"
#include "kit/ui/PaletteBinding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <QVBoxLayout>

namespace {
// The filled icon marks a column whose filter is set; the outline icon marks one without a filter.
const QString activeSymbol = QStringLiteral("line.3.horizontal.decrease.circle.fill");
const QString idleSymbol = QStringLiteral("line.3.horizontal.decrease.circle");
} // namespace

CSVFiltersPopover::CSVFiltersPopover(CSVToolViewModel* model, QWidget* parent) : QFrame(parent), m_model(model)
{
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(420);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Column Filters"));
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_clearAll = new QPushButton(QStringLiteral("Clear All"));
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    // Clearing goes through the model; the fields empty when columnFiltersChanged reaches
    // refreshFilters().
    connect(m_clearAll, &QPushButton::clicked, this, [this] { m_model->setColumnFilters({}); });
    header->addWidget(m_clearAll);
    stack->addLayout(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    m_emptyLabel = new QLabel(QStringLiteral("Open a file to set filters."));
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setContentsMargins(0, 12, 0, 12);
    PaletteBinding::bind(m_emptyLabel, QPalette::WindowText, DynamicColor::secondary());
    stack->addWidget(m_emptyLabel);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(200);
    m_scroll->setMaximumHeight(360);
    stack->addWidget(m_scroll);
    // Rows are made a batch at a time as the list is scrolled: a document of thousands of
    // columns would otherwise take seconds to show its popover.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A batch is added each time the scroll position comes within 400 of the scroll bar's
        // maximum.
        if (value >= m_scroll->verticalScrollBar()->maximum() - 400)
            buildMoreRows(rowBatch);
    });

    connect(m_model, &CSVToolViewModel::documentChanged, this, [this] {
        // A hidden popover only marks its rows stale, so repeated document changes cost nothing
        // until it is shown.
        if (isVisible())
            rebuildRows();
        else
            m_rowsStale = true;
    });
    connect(m_model, &CSVToolViewModel::columnFiltersChanged, this, &CSVFiltersPopover::refreshFilters);
    rebuildRows();
}

void CSVFiltersPopover::showEvent(QShowEvent* event)
{
    if (m_rowsStale)
        rebuildRows();
    // The keys go to the first column's field, not to the header's button.
    if (!m_rows.isEmpty())
        m_rows.first().field->setFocus(Qt::PopupFocusReason);
    QFrame::showEvent(event);
}

void CSVFiltersPopover::rebuildRows()
{
    // Dropping the old rows: the scroll area hands back the host, which is deleted with every
    // field, and the host and layout pointers are reset so that buildMoreRows() does nothing until
    // a new host exists.
    m_rowsStale = false;
    m_rows.clear();
    delete m_scroll->takeWidget();
    m_rowsHost = nullptr;
    m_rowsLayout = nullptr;
    m_columns.clear();
    const bool hasColumns = m_model->document() && m_model->document()->columnCount() > 0;
    m_emptyLabel->setVisible(!hasColumns);
    m_scroll->setVisible(hasColumns);
    if (hasColumns) {
        // The columns are kept so that later batches index the same list the first batch came
        // from.
        m_columns = m_model->document()->columns();
        m_rowsHost = new QWidget;
        m_rowsLayout = new QVBoxLayout(m_rowsHost);
        m_rowsLayout->setContentsMargins(0, 0, 4, 0);
        m_rowsLayout->setSpacing(8);
        // The stretch holds the rows at the top; every row is inserted before it.
        m_rowsLayout->addStretch(1);
        m_scroll->setWidget(m_rowsHost);
        buildMoreRows(rowBatch);
    }
    refreshFilters();
}

void CSVFiltersPopover::buildMoreRows(qsizetype count)
{
    if (!m_rowsLayout)
        return;
    // Builds up to `count` rows after those already made, stopping at the last column. For
    // example, with 100 made, a batch of 50 and 120 columns, rows 100 to 119 are built.
    const qsizetype end = std::min(m_columns.size(), m_rows.size() + count);
    for (qsizetype i = m_rows.size(); i < end; ++i) {
        const CSVParser::Column& column = m_columns[i];
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("filterIcon%1").arg(column.id));
        icon->setTextFormat(Qt::PlainText);
        icon->setFixedSize(16, 16);
        AccessibleElement::hide(icon);
        line->addWidget(icon);
        auto* name = new QLabel;
        name->setTextFormat(Qt::PlainText);
        name->setFixedWidth(140);
        // The name is elided to the label's 140 px. The tooltip shows the whole name unless it is
        // longer than 200 characters, in which case it shows the first 200 and an ellipsis.
        name->setText(name->fontMetrics().elidedText(column.name, Qt::ElideRight, 140));
        name->setToolTip(column.name.size() > 200 ? column.name.left(200) + QChar(0x2026) : column.name);
        line->addWidget(name);
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("filterField%1").arg(column.id));
        field->setPlaceholderText(QStringLiteral("Contains\u2026"));
        // Named after its column: every field has the same prompt.
        field->setAccessibleName(column.name.size() > 200 ? column.name.left(200) + QChar(0x2026) : column.name);
        field->setAccessibleDescription(QStringLiteral("Contains\u2026"));
        PaletteBinding::bind(field, QPalette::PlaceholderText, Palette::prompt());
        const qint64 id = column.id;
        // textEdited fires only on the user's edits, not on the setText() calls in
        // refreshFilters(), so mirroring the model never writes it back again.
        connect(field, &QLineEdit::textEdited, this, [this, id](const QString& text) { m_model->setColumnFilter(id, text); });
        line->addWidget(field, 1);
        // Before the closing stretch.
        m_rowsLayout->insertLayout(m_rowsLayout->count() - 1, line);
        // The icon starts without a pixmap, so the refresh below always draws this row's icon.
        m_rows.append({id, icon, field, false});
    }
    // Puts any filters already set into the new fields.
    refreshFilters();
}

void CSVFiltersPopover::refreshFilters()
{
    const QMap<qint64, QString>& filters = m_model->columnFilters();
    for (RowWidgets& row : m_rows) {
        // A column without an entry reads as empty text.
        const QString text = filters.value(row.columnID);
        // The text is set only when it differs, so the field being typed in keeps its cursor.
        if (row.field->text() != text)
            row.field->setText(text);
        const bool filled = !text.isEmpty();
        // The icon is redrawn only when its filled state flips or it has no pixmap yet.
        if (filled != row.filled || row.icon->pixmap().isNull()) {
            row.filled = filled;
            row.icon->setPixmap(csvSymbolIcon(filled ? activeSymbol : idleSymbol, filled).pixmap(16, 16));
        }
    }
    // Clear All is enabled only while the model counts an active filter.
    m_clearAll->setEnabled(m_model->activeFilterCount() > 0);
}
