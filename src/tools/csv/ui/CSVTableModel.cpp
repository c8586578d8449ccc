/*
 * Adapts the view model's document to a QAbstractTableModel. Table column 0 numbers the rows, and
 * column n shows m_columns[n-1]. Row positions map through the shared m_rows vector to document
 * row ids. syncColumns and syncRows compare the view model's columns, document id and rows with
 * their own copies, and reset only on a difference. A reset exposes at most rowsPerTurn rows. A
 * zero-interval single-shot timer then inserts further batches, one turn at a time, until
 * m_announced reaches m_rows->size(). Cells are decoded from UTF-8 only on request, and their
 * length is capped.
 */
#include "tools/csv/ui/CSVTableModel.h"

#include "tools/csv/CSVToolViewModel.h"
#include "kit/ui/FontScale.h"

#include <QColor>
#include <QFont>
#include <QTimer>

#include <algorithm>

namespace {
// A cell is drawn on one truncated line; a multi-megabyte cell must not be laid out whole.
constexpr qsizetype shownCharacters = 2000;
// Tooltips show more of a cell than the one-line display does.
constexpr qsizetype tooltipCharacters = 4000;

QString capped(QByteArrayView utf8, qsizetype limit)
{
    // Four bytes at most per character: cut the bytes first, on a character boundary.
    if (utf8.size() > limit * 4) {
        // Bytes of the form 10xxxxxx are UTF-8 continuation bytes, so the cut steps back to the
        // start of a character. With limit 2000, at most 8000 bytes are decoded.
        qsizetype end = limit * 4;
        while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80)
            --end;
        utf8 = utf8.first(end);
    }
    QString text = CSVParser::textFromUtf8(utf8);
    // After decoding, the text is cut to limit and one character is appended to show that it was
    // cut.
    if (text.size() > limit) {
        text.truncate(limit);
        text.append(QChar(0x2026));
    }
    return text;
}
} // namespace

CSVTableModel::CSVTableModel(CSVToolViewModel* model, QObject* parent) : QAbstractTableModel(parent), m_model(model)
{
    // A zero interval fires on the next turn of the event loop, after pending input.
    m_announce.setSingleShot(true);
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &CSVTableModel::announceMoreRows);
    // syncColumns also resets the rows and records their document id, so this syncRows returns
    // early unless something differs.
    syncColumns();
    syncRows();
}

int CSVTableModel::rowCount(const QModelIndex& parent) const
{
    // Only rows already announced are counted, not all of m_rows.
    return parent.isValid() ? 0 : m_announced;
}

int CSVTableModel::columnCount(const QModelIndex& parent) const
{
    // The extra column is the row-number column.
    return parent.isValid() ? 0 : int(m_columns.size()) + 1;
}

qint64 CSVTableModel::columnID(int tableColumn) const
{
    // Table column 3 gives m_columns[2].id. Column 0 and columns past the end give -1.
    if (tableColumn <= 0 || tableColumn > m_columns.size())
        return -1;
    return m_columns[tableColumn - 1].id;
}

int CSVTableModel::tableColumn(qint64 columnID) const
{
    // A linear search that returns a 1-based table column, or -1 when the column is not shown.
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].id == columnID)
            return int(i) + 1;
    }
    return -1;
}

QVariant CSVTableModel::data(const QModelIndex& index, int role) const
{
    // Rows held in m_rows but not yet announced return nothing.
    if (!index.isValid() || index.row() >= m_announced)
        return {};
    const int column = index.column();
    if (column == rowNumberColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return QString::number(index.row() + 1);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            return QColor(128, 128, 128, 28);
        case Qt::FontRole: {
            QFont font;
            font.setPixelSize(FontScale::pixels(12));
            font.setWeight(QFont::DemiBold);
            return font;
        }
        case ColumnIDRole:
            return -1;
        default:
            return {};
        }
    }
    if (column > m_columns.size())
        return {};
    const CSVParser::Column& c = m_columns[column - 1];
    switch (role) {
    case Qt::DisplayRole: {
        // Newlines become spaces so that the cell is drawn on one line.
        QString text = capped(m_document.cellUtf8((*m_rows)[size_t(index.row())], c.id), shownCharacters);
        text.replace(u'\n', u' ');
        return text;
    }
    case Qt::ToolTipRole: {
        const QByteArrayView cell = m_document.cellUtf8((*m_rows)[size_t(index.row())], c.id);
        // An empty cell gets no tooltip at all rather than an empty one.
        return cell.isEmpty() ? QVariant() : QVariant(capped(cell, tooltipCharacters));
    }
    case Qt::EditRole:
        return m_document.cell((*m_rows)[size_t(index.row())], c.id);
    case Qt::TextAlignmentRole:
        return int((c.isNumeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case ColumnIDRole:
        return c.id;
    case IsNumericRole:
        return c.isNumeric;
    default:
        return {};
    }
}

QVariant CSVTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section > m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const bool rowNumbers = section == rowNumberColumn;
    switch (role) {
    case Qt::DisplayRole:
        return rowNumbers ? QString() : m_columns[section - 1].name;
    case Qt::AccessibleTextRole:
        // The row numbers' header shows nothing; a screen reader still names the column. The sort
        // indicator is drawn only: a screen reader hears the same order in words.
        return rowNumbers ? QStringLiteral("Row number")
                          : m_columns[section - 1].name + headerData(section, orientation, SortOrderTextRole).toString();
    case SortOrderTextRole: {
        if (rowNumbers)
            return QString();
        // Counted over the shown columns' keys, as the header numbers its marks.
        QList<CSVSortDescriptor> order;
        // Keys on hidden columns are skipped, as syncSortMarks skips them. With order A, B
        // (hidden), C, column C reads ", sorted descending, key 2 of 2" when descending.
        for (const CSVSortDescriptor& key : m_model->sortOrder()) {
            if (tableColumn(key.columnID) > 0)
                order.append(key);
        }
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (order[i].columnID != m_columns[section - 1].id)
                continue;
            QString text = order[i].ascending ? tr(", sorted ascending") : tr(", sorted descending");
            // A single key gets no "key n of m".
            if (order.size() > 1)
                text += tr(", key %1 of %2").arg(i + 1).arg(order.size());
            return text;
        }
        return QString();
    }
    case Qt::TextAlignmentRole:
        return int((!rowNumbers && m_columns[section - 1].isNumeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case ColumnIDRole:
        return rowNumbers ? qint64(-1) : m_columns[section - 1].id;
    case IsNumericRole:
        return !rowNumbers && m_columns[section - 1].isNumeric;
    default:
        return {};
    }
}

bool CSVTableModel::syncColumns()
{
    const QList<CSVParser::Column> columns = m_model->visibleColumns();
    const CSVParser::Document document = m_model->document().value_or(CSVParser::Document());
    // With no document, the default document is stored and the id is null.
    const QUuid id = m_model->document() ? document.id() : QUuid();
    // Returning false tells the caller that nothing was rebuilt.
    if (columns == m_columns && id == m_columnsDocumentID)
        return false;
    beginResetModel();
    m_columns = columns;
    m_columnsDocumentID = id;
    m_document = document;
    // The rows are reset inside the same reset, and their document id is recorded, so the next
    // syncRows does not reset again.
    resetRows(m_model->sharedShownRows());
    m_rowsDocumentID = id;
    endResetModel();
    return true;
}

void CSVTableModel::sortOrderChanged()
{
    // Only data sections 1 to columnCount() - 1 change. Nothing is emitted when no data column is
    // shown.
    if (columnCount() > 1)
        emit headerDataChanged(Qt::Horizontal, 1, columnCount() - 1);
}

void CSVTableModel::syncRows()
{
    const QUuid id = m_model->document() ? m_model->document()->id() : QUuid();
    const auto& shown = m_model->sharedShownRows();
    // The pointer comparison is checked first because it is cheap. The element-wise comparison
    // catches an equal list held in a new vector.
    if (id == m_rowsDocumentID && (shown == m_rows || *shown == *m_rows))
        return;
    // A new document goes through syncColumns, which resets both columns and rows.
    if (id != m_columnsDocumentID) {
        syncColumns();
        return;
    }
    beginResetModel();
    resetRows(m_model->sharedShownRows());
    m_rowsDocumentID = id;
    endResetModel();
}

void CSVTableModel::resetRows(const std::shared_ptr<const std::vector<qint32>>& rows)
{
    m_rows = rows;
    // For example, 1,000,000 rows start with 262144 rows announced, and the timer brings in the
    // rest.
    m_announced = int(std::min(m_rows->size(), size_t(rowsPerTurn)));
    // Any timer pending for the previous rows is stopped, then started again for these rows if
    // some remain.
    m_announce.stop();
    announceLater();
}

void CSVTableModel::announceLater()
{
    if (size_t(m_announced) >= m_rows->size())
        return;
    m_announce.start();
}

void CSVTableModel::announceMoreRows()
{
    // A turn's cost is its rows, plus every row's position worked out again where the grid
    // repaints its rows for them, so turns grow with the rows already shown, more slowly.
    const size_t turn = std::max(size_t(rowsPerTurn), size_t(m_announced) / 32);
    const int next = int(std::min(m_rows->size(), size_t(m_announced) + turn));
    if (next <= m_announced)
        return;
    // New rows are appended after the last announced position.
    beginInsertRows({}, m_announced, next - 1);
    m_announced = next;
    endInsertRows();
    // This chains to the next batch until every row is announced.
    announceLater();
}
