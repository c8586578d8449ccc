#pragma once

#include "tools/csv/CSVParser.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <vector>

// Rows as text for the clipboard: a JSON array of objects keyed by column name, a Markdown
// table, or tab-separated lines under a header line. Columns may leave some out (hidden ones);
// a row's cell for a column is the document's cell at column.id, empty when the row has none.

enum class CSVCopyFormat { json, markdown, tsv };
// The rows' text in the format as UTF-8, built from the document's bytes in parts side by side.
// Empty when there is nothing to copy: TSV without rows, TSV or Markdown without columns.
// `progress` hears, from any thread, how many rows are done; a set `cancelled` stops the work
// and gives an empty result.
QByteArray csvRowsAsUtf8(CSVCopyFormat format, const CSVParser::Document& document, const std::vector<qint32>& rowIds,
                         const QList<CSVParser::Column>& columns, const std::atomic_bool* cancelled = nullptr,
                         const std::function<void(qsizetype rowsDone)>& progress = {});
