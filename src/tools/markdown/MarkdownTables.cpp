/*
 * Renders pipe tables as HTML. renderTable reads the column alignments from the delimiter row, the
 * line after the header, and writes the header row with th cells. It then writes each following
 * line that is non-empty and holds a pipe as a row of td cells, and answers how many lines it
 * used. Every row carries data-line attributes for its absolute source line. The cell list and
 * alignment codes are thread_local buffers reused from table to table, cleared before each use and
 * released once their capacity passes 4096.
 */
#include "tools/markdown/MarkdownTables.h"

#include "tools/markdown/MarkdownHTML.h"
#include "tools/markdown/MarkdownInline.h"
#include "tools/markdown/MarkdownText.h"

using namespace MarkdownText;

namespace MarkdownTables {

bool isTableDelimiterRow(QStringView rawLine)
{
    // Only pipes, dashes, colons and plain spaces may appear, and it needs at least one pipe and
    // one dash: "|:--|--:|" passes, while "---" fails for want of a pipe and a tab inside the row
    // fails outright.
    const QStringView t = MarkdownText::trimmed(rawLine);
    bool pipe = false;
    bool dash = false;
    for (const QChar ch : t) {
        switch (ch.unicode()) {
        case u'|': pipe = true; break;
        case u'-': dash = true; break;
        case u':':
        case u' ': break;
        default: return false;
        }
    }
    return pipe && dash;
}

namespace {

// Splits on every pipe and trims each cell. Only one empty cell at each end is dropped, so "| a |
// b |" gives "a", "b", and "a|b" gives the same.
void splitCells(QStringView rawLine, QList<QStringView>& cells)
{
    const QStringView t = MarkdownText::trimmed(rawLine);
    qsizetype from = 0;
    for (;;) {
        const qsizetype bar = indexOfUnit(t, u'|', from);
        if (bar < 0) {
            cells.append(MarkdownText::trimmed(t.sliced(from)));
            break;
        }
        cells.append(MarkdownText::trimmed(t.sliced(from, bar - from)));
        from = bar + 1;
    }
    if (!cells.isEmpty() && cells.first().isEmpty())
        cells.removeFirst();
    if (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
}

QStringView alignmentText(const QList<int>& codes, qsizetype column)
{
    // Columns past the delimiter row's cell count get no style attribute.
    switch (column < codes.size() ? codes[column] : None) {
    case Left: return u" style=\"text-align:left\"";
    case Center: return u" style=\"text-align:center\"";
    case Right: return u" style=\"text-align:right\"";
    default: return {};
    }
}


void appendAlignments(QStringView delimiterLine, QList<int>& codes)
{
    thread_local QList<QStringView> cells;
    cells.clear();
    splitCells(delimiterLine, cells);
    // ":--:" centers, ":--" aligns left and "--:" right. A lone ":" both starts and ends with a
    // colon, so it centers.
    for (const QStringView cell : cells) {
        const bool starts = cell.startsWith(u':');
        const bool ends = cell.endsWith(u':');
        codes.append(starts && ends ? Center : starts ? Left : ends ? Right : None);
    }
    if (cells.capacity() > 4096)
        cells = QList<QStringView>();
}


void appendRow(MarkdownOutput& out, QStringView line, qint64 absolute, const QList<int>& codes, QStringView cell,
               QStringView cellClose)
{
    appendLiteral(out, u"<tr");
    // The attributes cover just this row's one source line, from absolute to absolute + 1.
    MarkdownHTML::appendDataLineAttributes(out, absolute, absolute + 1);
    appendLiteral(out, u">\n");
    // One list per thread: the inline step renders no table.
    thread_local QList<QStringView> cells;
    cells.clear();
    splitCells(line, cells);
    // A row's cell count is not matched to the header's, so short rows stay short and long ones
    // keep all their cells.
    for (qsizetype k = 0; k < cells.size(); ++k) {
        MarkdownText::appendView(out, cell);
        MarkdownText::appendView(out, alignmentText(codes, k));
        MarkdownText::appendUnit(out, u'>');
        MarkdownInline::appendInline(cells[k], out);
        MarkdownText::appendView(out, cellClose);
    }
    if (cells.capacity() > 4096)
        cells = QList<QStringView>();
    appendLiteral(out, u"</tr>\n");
}

} // namespace

qsizetype tableLength(const MarkdownText::TrimmedLines& trimmed, qsizetype i, qsizetype count)
{
    // Starts past the header and delimiter rows and stops at the first blank or pipeless line.
    // With the header at 5, rows at 7 and 8 and a blank line at 9, it answers 4.
    qsizetype r = i + 2;
    while (r < count) {
        const QStringView t = trimmed[r];
        if (t.isEmpty() || indexOfUnit(t, u'|') < 0)
            break;
        ++r;
    }
    return r - i;
}

qsizetype renderTable(MarkdownText::Lines lines, const MarkdownText::TrimmedLines& trimmed, qsizetype i,
                      qint64 baseLine, MarkdownOutput& out)
{
    // Kept by the thread from table to table; the inline step renders no table.
    thread_local QList<int> codes;
    // The thread_local list still holds the previous table's codes, so it must be emptied first.
    codes.clear();
    appendAlignments(lines[i + 1], codes);
    appendLiteral(out, u"<table>\n<thead>\n");
    appendRow(out, lines[i], baseLine + i, codes, u"<th", u"</th>\n");
    appendLiteral(out, u"</thead>\n<tbody>\n");
    const qsizetype end = i + tableLength(trimmed, i, qsizetype(lines.size()));
    for (qsizetype r = i + 2; r < end; ++r)
        appendRow(out, lines[r], baseLine + r, codes, u"<td", u"</td>\n");
    appendLiteral(out, u"</tbody>\n</table>\n");
    if (codes.capacity() > 4096)
        codes = QList<int>();
    return end - i;
}

} // namespace MarkdownTables
