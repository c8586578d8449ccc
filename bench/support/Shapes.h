#pragma once
// Generated documents of the shapes real files have, for any size: JSON of numbers, of strings,
// deeply nested, full of escapes; CSV tables of 1 to 200 columns, numeric or quoted; Markdown
// made of many different files, and long Markdown with a fence, an HTML block or a list left open
// near its start. The same seed makes the same bytes.
#include <QByteArray>
#include <QString>

#include <vector>

namespace bench {

enum class JSONShape { numbers, strings, nesting, escapes };
std::vector<JSONShape> allJSONShapes();
QString jsonShapeName(JSONShape shape); // "JSON of numbers"
// A whole JSON document of about `bytes` (at least one value).
QByteArray jsonShaped(JSONShape shape, qint64 bytes, quint32 seed);

enum class CSVCells { numeric, quoted };
// A header and rows of `columns` columns up to about `bytes`; quoted cells hold commas, quotes
// and line breaks.
QByteArray csvTable(int columns, CSVCells cells, qint64 bytes, quint32 seed);

// Markdown of about `bytes` made of many different files, one after another: headings, prose,
// lists, tables, fences, quotes and links in a different mix in each.
QByteArray markdownOfManyFiles(qint64 bytes, quint32 seed);

enum class LeftOpen { fence, htmlBlock, list };
QString leftOpenName(LeftOpen what); // "a fence left open"
// markdownOfManyFiles behind a few lines that open `what` and never close it.
QByteArray markdownLeftOpen(LeftOpen what, qint64 bytes, quint32 seed);

} // namespace bench
