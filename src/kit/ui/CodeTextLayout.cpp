/*
 * Turns buffer lines into shaped, wrapped rows for a code view and answers row, x and cursor-stop
 * questions about them. A per-line row table, summed by prefix, maps document rows to lines;
 * counts start as estimates from column widths and become exact once a line is shaped, with big
 * documents estimated in slices through estimateMore. Shaped lines live in a cache trimmed by
 * least-recent use: short lines as a QTextLayout, long ones as a CodeTextLongLine reached through
 * askLong, which writes its row count back after each question. Edits arrive through replaced,
 * which shifts cached lines and counts; a composition is spliced into shaped text, and Entry
 * translates indices across it.
 */
#include "kit/ui/CodeTextLayout.h"
#include "kit/ui/CodeTextBreakRule.h"

#include "kit/CodeTextBuffer.h"
#include "kit/GraphemeClusters.h"
#include "kit/TextHelpers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// trimCache lets the cache grow to 1280 entries, a quarter over this, then cuts it back to the
// 1024 used most recently.
constexpr size_t kCacheLines = 1024;        // shaped lines kept per view
// It is also a threshold: a wrapped document of more lines, or a paste adding more, is left stale
// and estimated by estimateMore in slices of this many lines.
constexpr qsizetype kEstimateLines = 65536; // lines estimated at once after a change of width

using FormatRange = QTextLayout::FormatRange;

} // namespace

// One cached line: its formats, its shape, and the stamps that decide when it is reshaped or
// dropped.
struct CodeTextLayout::Entry {
    std::unique_ptr<QTextLayout> layout;          // lines shorter than `CodeTextBuffer::longLine` units
    std::unique_ptr<CodeTextLongLine> longLine;   // the others
    QList<FormatRange> formats;                   // as the highlighters gave them, before the preedit
    // The format generation its formats were last checked at; entry() refetches them when it
    // differs.
    quint64 generation = 0;
    // -1 with no composition in the line; copied from what shape() reports.
    qsizetype preeditAt = -1; // within the line
    qsizetype preeditLength = 0;
    // m_useClock at the latest access, for the least-recently-used trim.
    quint64 used = 0;

    // Buffer offset to shaped index: with a 3-unit composition at 4, offset 3 stays 3 and offset 4
    // becomes 7, after the composed text.
    qsizetype toLayout(qsizetype local) const
    {
        return preeditAt >= 0 && local >= preeditAt ? local + preeditLength : local;
    }
    // Shaped index back to buffer offset; an index inside the composition maps to where it was
    // inserted: with it at 4 and 3 long, index 5 gives 4 and index 8 gives 5.
    qsizetype fromLayout(qsizetype index) const
    {
        if (preeditAt < 0 || index < preeditAt)
            return index;
        return index < preeditAt + preeditLength ? preeditAt : index - preeditLength;
    }
};

// ---------------------------------------------------------------- set-up

CodeTextLayout::CodeTextLayout(const CodeTextBuffer& buffer) : m_buffer(buffer) { reestimate(); }

// Defined here, where Entry is complete, so the cache's unique_ptrs to it can be destroyed.
CodeTextLayout::~CodeTextLayout() = default;

void CodeTextLayout::setFont(const QFont& font)
{
    m_font = font;
    const QFontMetricsF fm(font);
    // A digit zero's advance stands for a column, at least 1 so wrapColumns never divides by zero;
    // the line height is rounded up to whole pixels.
    m_charWidth = std::max<qreal>(1.0, fm.horizontalAdvance(QLatin1Char('0')));
    m_lineHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
    // Shapes depend on the font and estimates on the column width, so both are redone.
    m_cache.clear();
    reestimateLater();
}

void CodeTextLayout::setWidth(qreal width, bool wrap)
{
    // An unchanged width and wrap keep the cache, so a resize that leaves the width alone keeps
    // every shaped line.
    if (width == m_width && wrap == m_wrap)
        return;
    m_width = width;
    m_wrap = wrap;
    m_cache.clear();
    reestimateLater();
}

// Whole columns that fit in the width, at least 1: 805 pixels at 8 per column gives 100.
int CodeTextLayout::wrapColumns() const { return std::max(1, int(m_width / m_charWidth)); }

void CodeTextLayout::setHighlighters(const QList<const CodeTextHighlighter*>& highlighters)
{
    m_highlighters = highlighters;
    formatsChanged();
}

void CodeTextLayout::setPreedit(qsizetype position, const QString& text)
{
    // An empty text means no composition at all.
    if (text.isEmpty())
        position = -1;
    if (position == m_preeditAt && text == m_preedit)
        return;
    // A long line finds the rows around a composition again; a short one is shaped again.
    for (qsizetype p : {m_preeditAt, position})
        if (p >= 0)
            if (auto it = m_cache.find(m_buffer.lineAt(p)); it != m_cache.end() && it->second->layout)
                m_cache.erase(it);
    m_preeditAt = position;
    m_preedit = position >= 0 ? text : QString();
    // The new generation makes entry() recheck formats for each cached short line before reuse;
    // long lines get it through longContext.
    ++m_formatGeneration;
}

void CodeTextLayout::reset()
{
    m_cache.clear();
    if (m_wrap && m_buffer.lineCount() > kEstimateLines) {
        // Walking every line now would stall the opening of a big document.
        m_rows.reset(size_t(m_buffer.lineCount()));
        m_staleFrom = 0;
        m_rowsChanged = true;
        return;
    }
    reestimate();
}

void CodeTextLayout::reestimateLater()
{
    // Small documents are estimated at once; bigger ones are marked stale from the first line for
    // estimateMore.
    if (m_buffer.lineCount() <= kEstimateLines) {
        reestimate();
        return;
    }
    m_staleFrom = 0;
    m_rowsChanged = true;
}

// Called again and again between events; it answers true while work remains.
bool CodeTextLayout::estimateMore()
{
    if (m_longUnsettled) {
        // Rows of a long line that an edit left as they were are found again, a step at a time.
        m_longUnsettled = false;
        // Only the first unsettled long line found gets a step per call.
        for (auto& [line, e] : m_cache) {
            if (!e->longLine || !e->longLine->unsettled())
                continue;
            const auto c = longContext(line);
            m_longUnsettled = e->longLine->settleMore(c);
            syncLongRows(line, *e, c);
            m_rowsChanged = true;
            break;
        }
        if (m_longUnsettled)
            return true;
        // Once that line is settled, any other cached long line still unsettled keeps the flag up;
        // only when none is do row slices resume.
        for (const auto& [line, e] : m_cache)
            m_longUnsettled = m_longUnsettled || (e->longLine && e->longLine->unsettled());
        if (m_longUnsettled)
            return true;
    }
    if (m_staleFrom < 0)
        return false;
    const qsizetype lines = qsizetype(m_rows.size());
    // One slice of up to 65536 lines from the stale point.
    const qsizetype end = std::min(lines, m_staleFrom + kEstimateLines);
    estimateLines(m_staleFrom, end);
    // Lines laid out since the change keep their exact counts.
    for (auto it = m_cache.lower_bound(m_staleFrom); it != m_cache.end() && it->first < end; ++it)
        if (it->second->layout)
            m_rows.set(size_t(it->first), int32_t(std::max(1, it->second->layout->lineCount())));
    // -1 once the slice reached the last line.
    m_staleFrom = end < lines ? end : -1;
    m_rowsChanged = true;
    return m_staleFrom >= 0;
}

// Synchronous: the whole table is resized and, with wrapping, every line is estimated now.
void CodeTextLayout::reestimate()
{
    m_staleFrom = -1;
    const qsizetype lines = m_buffer.lineCount();
    m_rows.reset(size_t(lines));
    if (m_wrap)
        estimateLines(0, lines);
    m_rowsChanged = true;
}

void CodeTextLayout::estimateLines(qsizetype from, qsizetype to)
{
    // Without wrapping each line is one row.
    if (!m_wrap) {
        for (qsizetype line = from; line < to; ++line)
            m_rows.set(size_t(line), 1);
        return;
    }
    // Many lines at a time ask the buffer for their columns in one walk: line by line, each
    // would be looked for from its block's start.
    constexpr qsizetype kStep = 4096;
    const int w = wrapColumns();
    // Column buffer sized for one batch, or fewer when the range is shorter.
    std::vector<qint64> columns(size_t(std::clamp<qsizetype>(to - from, 0, kStep)));
    for (qsizetype line = from; line < to; line += kStep) {
        const qsizetype n = std::min(kStep, to - line);
        m_buffer.lineColumns(line, n, columns.data());
        for (qsizetype k = 0; k < n; ++k)
            m_rows.set(size_t(line + k), int32_t(std::clamp<qint64>((columns[size_t(k)] + w - 1) / w, 1, INT32_MAX)));
    }
}

bool CodeTextLayout::isLong(qsizetype line) const { return m_buffer.lineLength(line) >= CodeTextBuffer::longLine; }

// A single line's estimate, through the break rule's own reckoning rather than the plain division
// estimateLines uses.
int32_t CodeTextLayout::estimateRows(qsizetype line) const
{
    if (!m_wrap)
        return 1;
    return int32_t(std::clamp<qint64>(CodeTextBreakRule::estimatedRows(m_buffer.lineColumns(line), wrapColumns()), 1, INT32_MAX));
}

void CodeTextLayout::replaced(qsizetype position, qsizetype removed, qsizetype added, qsizetype firstLine,
    qsizetype oldLastLine, qsizetype newLastLine)
{
    // Lines firstLine..oldLastLine became firstLine..newLastLine, and delta is how far later lines
    // move. A stale point past the edit moves with them; one inside it moves past the edit, whose
    // lines are estimated below, or to -1 when no line follows.
    const qsizetype delta = newLastLine - oldLastLine;
    // Edited lines are estimated afresh; the lines after them move.
    if (m_staleFrom > oldLastLine)
        m_staleFrom += delta;
    else if (m_staleFrom >= firstLine)
        m_staleFrom = newLastLine + 1 < m_buffer.lineCount() ? newLastLine + 1 : -1;
    if (firstLine == oldLastLine && delta == 0 && isLong(firstLine)) {
        // Within a long line, rows before the edit keep their text and their shapes.
        if (auto it = m_cache.find(firstLine); it != m_cache.end() && it->second->layout) {
            m_cache.erase(it); // it was short before the edit
            m_rows.set(size_t(firstLine), estimateRows(firstLine));
        } else if (it != m_cache.end() && it->second->longLine) {
            // The long line updates its own rows in place, and its count is written back.
            it->second->longLine->edited(m_buffer, firstLine, position, removed, added);
            syncLongRows(firstLine, *it->second, longContext(firstLine));
        } else {
            // Not cached: only its estimate changes.
            m_rows.set(size_t(firstLine), estimateRows(firstLine));
        }
        m_rowsChanged = true;
        return;
    }
    // Lines after the edit keep their layouts under their new numbers.
    std::vector<std::pair<qsizetype, std::unique_ptr<Entry>>> after;
    // Entries from the first edited line on are all taken out; those past the old last line go
    // back under shifted numbers, in a second pass because emplace won't overwrite a key not yet
    // moved.
    for (auto it = m_cache.lower_bound(firstLine); it != m_cache.end();) {
        if (it->first > oldLastLine)
            after.emplace_back(it->first + delta, std::move(it->second));
        it = m_cache.erase(it);
    }
    for (auto& [line, e] : after)
        m_cache.emplace(line, std::move(e));

    const qsizetype size = qsizetype(m_rows.size());
    const size_t from = size_t(std::clamp<qsizetype>(firstLine, 0, size));
    const size_t oldEnd = size_t(std::clamp<qsizetype>(oldLastLine + 1, qsizetype(from), size));
    const size_t newCount = size_t(std::max<qsizetype>(0, newLastLine + 1 - firstLine));
    if (oldEnd - from != newCount)
        m_rows.replace(from, oldEnd - from, newCount);
    // Many new lines (a large paste) are estimated between events, as those of an opened text.
    if (m_wrap && qsizetype(newCount) > kEstimateLines)
        m_staleFrom = m_staleFrom < 0 ? qsizetype(from) : std::min(m_staleFrom, qsizetype(from));
    else
        estimateLines(qsizetype(from), qsizetype(from + newCount));
    m_rowsChanged = true;
}

// ---------------------------------------------------------------- rows

qint64 CodeTextLayout::rowCount() const { return m_rows.total(); }

qint64 CodeTextLayout::rowsOfLine(qsizetype line) const
{
    // Lines outside the table count as one row.
    if (line < 0 || size_t(line) >= m_rows.size())
        return 1;
    return m_rows.at(size_t(line));
}

qint64 CodeTextLayout::firstRowOfLine(qsizetype line) const
{
    // Rows before line; line may equal the line count, giving the total.
    return m_rows.prefix(size_t(std::clamp<qsizetype>(line, 0, qsizetype(m_rows.size()))));
}

qsizetype CodeTextLayout::lineAtRow(qint64 row, qint64* rowInLine) const
{
    row = std::clamp<qint64>(row, 0, std::max<qint64>(0, rowCount() - 1));
    const size_t line = m_rows.find(row);
    if (rowInLine)
        *rowInLine = std::clamp<qint64>(row - m_rows.prefix(line), 0, qint64(m_rows.at(line)) - 1);
    return qsizetype(line);
}

qint64 CodeTextLayout::exactRowsOfLine(qsizetype line)
{
    // entry() shapes or settles the line, which writes its exact count, before it is read.
    entry(line);
    return rowsOfLine(line);
}

bool CodeTextLayout::takeRowsChanged()
{
    // Read and cleared together, so each change is reported once.
    const bool changed = m_rowsChanged;
    m_rowsChanged = false;
    return changed;
}

void CodeTextLayout::setRows(qsizetype line, int32_t rows)
{
    // Only a real change marks rows changed.
    if (line < 0 || size_t(line) >= m_rows.size() || m_rows.at(size_t(line)) == rows)
        return;
    m_rows.set(size_t(line), rows);
    m_rowsChanged = true;
}

// ---------------------------------------------------------------- shaping

QList<FormatRange> CodeTextLayout::formatsFor(qsizetype from, qsizetype to) const
{
    QList<FormatRange> formats;
    // No highlighters or an empty range give no formats.
    if (m_highlighters.isEmpty() || to <= from)
        return formats;
    QList<CodeTextRun> runs;
    const CodeTextLines lines(m_buffer);
    // Each highlighter appends its runs for the range to one list, in highlighter order.
    for (const CodeTextHighlighter* h : m_highlighters)
        h->runs(lines, from, to, runs);
    formats.reserve(runs.size());
    for (const CodeTextRun& run : runs) {
        // Runs are clipped to the range and made relative to from; runs that set nothing are
        // dropped.
        const qsizetype a = std::max(run.from, from), b = std::min(run.to, to);
        if (b <= a)
            continue;
        QTextCharFormat f;
        if (run.foreground.isValid())
            f.setForeground(run.foreground);
        if (run.background.isValid())
            f.setBackground(run.background);
        if (run.bold)
            f.setFontWeight(QFont::Bold);
        if (!f.properties().isEmpty())
            formats.append({int(a - from), int(b - a), f});
    }
    return formats;
}

// A colour that changes inside a grapheme cluster would split it into pieces drawn apart (half a
// flag, a surrogate on its own): ranges are widened to whole clusters, and runs of one format
// that touch are joined.
static QList<FormatRange> clusterFormats(const QList<FormatRange>& formats, const QString& text)
{
    QList<FormatRange> out;
    out.reserve(formats.size());
    bool plain = true;
    // Text whose units are all below U+0300 keeps its ranges as given; only other text gets a
    // boundary finder.
    for (QChar c : text)
        if (c.unicode() >= 0x300) {
            plain = false;
            break;
        }
    std::unique_ptr<QTextBoundaryFinder> finder;
    if (!plain)
        finder = std::make_unique<QTextBoundaryFinder>(QTextBoundaryFinder::Grapheme, text);
    for (FormatRange f : formats) {
        if (finder) {
            int a = f.start, b = f.start + f.length;
            finder->setPosition(a);
            // A start inside a cluster moves back to its start and an end inside one on to its
            // end, or to the text's end when no boundary follows: a colour from 1 in a flag at
            // 0..4 starts at 0.
            if (!finder->isAtBoundary())
                a = int(std::max<qsizetype>(0, finder->toPreviousBoundary()));
            finder->setPosition(b);
            if (!finder->isAtBoundary()) {
                const qsizetype next = finder->toNextBoundary();
                b = next < 0 ? int(text.size()) : int(next);
            }
            f.start = a;
            f.length = b - a;
        }
        // A range starting where the previous one ends, with the same format, is joined to it,
        // since widening can make neighbours touch.
        if (!out.isEmpty() && out.last().start + out.last().length == f.start && out.last().format == f.format)
            out.last().length += f.length;
        else
            out.append(f);
    }
    return out;
}

static void layOutText(QTextLayout& layout, const QFont& font, qreal charWidth, bool wrap, qreal width, int lineHeight,
    const QList<FormatRange>& formats, Qt::LayoutDirection direction)
{
    layout.setFont(font);
    layout.setTextOption(CodeTextBreakRule::option(wrap, charWidth, direction));
    layout.setFormats(clusterFormats(formats, layout.text()));
    layout.setCacheEnabled(true);
    layout.beginLayout();
    int rows = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Unwrapped lines get a width of 1e7 pixels so the line stays in one row; wrapped ones the
        // view's width, at least 1.
        line.setLineWidth(wrap ? std::max<qreal>(1, width) : 1e7);
        // Rows stack at whole line heights.
        line.setPosition(QPointF(0, qreal(rows) * lineHeight));
        ++rows;
    }
    layout.endLayout();
}

CodeTextLongLine::Preedit CodeTextLayout::shape(QTextLayout& layout, qsizetype from, qsizetype to,
    const QList<FormatRange>& formats, bool wrap, Qt::LayoutDirection direction) const
{
    QString text = m_buffer.mid(from, to - from);
    QList<FormatRange> shown = formats;
    CodeTextLongLine::Preedit preedit;
    // A composition where a slice ends belongs to the slice after it, unless the line ends there.
    if (m_preeditAt >= from && (m_preeditAt < to || m_preeditAt == m_buffer.lineEnd(m_buffer.lineAt(from)))
        && m_preeditAt <= to) {
        preedit = {m_preeditAt - from, m_preedit.size()};
        text.insert(preedit.at, m_preedit);
        // Formats starting at or after the insertion move past it; one that spans it grows to
        // cover it.
        for (FormatRange& f : shown) {
            if (f.start >= preedit.at)
                f.start += int(preedit.length);
            else if (f.start + f.length > preedit.at)
                f.length += int(preedit.length);
        }
        // The composed text is underlined over whatever formats it took.
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        shown.append({int(preedit.at), int(preedit.length), underline});
    }
    layout.setText(text);
    layOutText(layout, m_font, m_charWidth, wrap, m_width, m_lineHeight, shown, direction);
    return preedit;
}

void CodeTextLayout::layOut(Entry& e, qsizetype line)
{
    const qsizetype start = m_buffer.lineStart(line);
    e.layout = std::make_unique<QTextLayout>();
    const CodeTextLongLine::Preedit preedit =
        shape(*e.layout, start, start + m_buffer.lineLength(line), e.formats, m_wrap, Qt::LayoutDirectionAuto);
    e.preeditAt = preedit.at;
    e.preeditLength = preedit.length;
    setRows(line, int32_t(std::max(1, e.layout->lineCount())));
}

void CodeTextLayout::syncLongRows(qsizetype line, Entry& e, const CodeTextLongLine::Context& c)
{
    // The long line's count, kept between 1 and the table's limit; an unsettled line keeps
    // estimateMore going.
    setRows(line, int32_t(std::clamp<qint64>(e.longLine->rowCount(c), 1, INT32_MAX)));
    m_longUnsettled = m_longUnsettled || e.longLine->unsettled();
}

// Asks a long line, which may find rows as it answers: its row count follows.
template <typename Ask>
auto CodeTextLayout::askLong(qsizetype line, Entry& e, Ask&& ask)
{
    // c is declared before sync, so it outlives it and is still valid in the destructor, which
    // runs after ask's result is made and writes back rows ask may have found.
    const auto c = longContext(line);
    struct Sync {
        CodeTextLayout& layout;
        qsizetype line;
        Entry& e;
        const CodeTextLongLine::Context& c;
        ~Sync() { layout.syncLongRows(line, e, c); }
    } sync{*this, line, e, c};
    return ask(*e.longLine, c);
}

CodeTextLayout::Entry* CodeTextLayout::entry(qsizetype line)
{
    line = std::clamp<qsizetype>(line, 0, m_buffer.lineCount() - 1);
    auto it = m_cache.find(line);
    // A new entry first trims the cache, so its size stays bounded.
    if (it == m_cache.end()) {
        trimCache();
        it = m_cache.emplace(line, std::make_unique<Entry>()).first;
    }
    Entry& e = *it->second;
    e.used = ++m_useClock;
    if (isLong(line)) {
        // Its rows are found as far as they are asked for; the rest are estimated.
        if (!e.longLine)
            e.longLine = std::make_unique<CodeTextLongLine>();
        syncLongRows(line, e, longContext(line));
        return &e;
    }
    // A short line is reshaped only when it has no shape or its formats changed; a new generation
    // with equal formats keeps the old shape.
    if (!e.layout || e.generation != m_formatGeneration) {
        QList<FormatRange> formats = formatsFor(m_buffer.lineStart(line), m_buffer.lineEnd(line));
        const bool same = e.layout && formats == e.formats;
        e.generation = m_formatGeneration;
        if (!same) {
            e.formats = std::move(formats);
            layOut(e, line);
        }
    }
    return &e;
}

void CodeTextLayout::trimCache()
{
    // Nothing happens below 1280 entries.
    if (m_cache.size() < kCacheLines + kCacheLines / 4)
        return;
    std::vector<quint64> uses;
    uses.reserve(m_cache.size());
    for (const auto& [line, e] : m_cache)
        uses.push_back(e->used);
    // cut is the stamp at rank size - 1024 from the oldest; stamps are distinct, so exactly the
    // size - 1024 older entries go: 1280 entries lose 256.
    std::nth_element(uses.begin(), uses.begin() + qsizetype(m_cache.size() - kCacheLines), uses.end());
    const quint64 cut = uses[m_cache.size() - kCacheLines];
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = it->second->used < cut ? m_cache.erase(it) : std::next(it);
}

CodeTextLongLine::Context CodeTextLayout::longContext(qsizetype line) const
{
    // Gives a long line the layout's settings and callbacks into formatsFor and shape, so its
    // slices get the same formats and composition as short lines.
    return {m_buffer, line, m_wrap, wrapColumns(), m_charWidth, m_lineHeight, m_formatGeneration, m_preeditAt,
        m_preedit.size(), [this](qsizetype from, qsizetype to) { return formatsFor(from, to); },
        [this](QTextLayout& layout, qsizetype from, qsizetype to, const QList<FormatRange>& formats, bool wrap,
            Qt::LayoutDirection direction) { return shape(layout, from, to, formats, wrap, direction); }};
}

// ---------------------------------------------------------------- positions

qint64 CodeTextLayout::rowOfPosition(qsizetype position, bool upstream)
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    const qsizetype line = m_buffer.lineAt(position);
    Entry* e = entry(line);
    if (e->longLine) {
        return askLong(line, *e, [&](CodeTextLongLine& l, const auto& c) { return l.rowOfPosition(c, position, upstream); });
    }
    const qsizetype index = e->toLayout(position - m_buffer.lineStart(line));
    // The last row starting at or before the index; upstream at a row's exact start gives the row
    // above: with row 1 starting at 80, position 80 upstream is row 0.
    for (int i = e->layout->lineCount() - 1; i >= 0; --i) {
        const QTextLine l = e->layout->lineAt(i);
        if (l.textStart() <= index)
            return upstream && i > 0 && l.textStart() == index ? i - 1 : i;
    }
    return 0;
}

std::pair<qsizetype, qsizetype> CodeTextLayout::rowRange(qsizetype line, qint64 rowInLine)
{
    Entry* e = entry(line);
    rowInLine = std::clamp<qint64>(rowInLine, 0, rowsOfLine(line) - 1);
    if (e->longLine) {
        return askLong(line, *e, [&](CodeTextLongLine& l, const auto& c) { return l.rowRange(c, rowInLine); });
    }
    const qsizetype start = m_buffer.lineStart(line);
    const QTextLine l = e->layout->lineAt(int(rowInLine));
    // The row's bounds in buffer positions, with any composition collapsed to its insertion point.
    return {start + e->fromLayout(l.textStart()), start + e->fromLayout(l.textStart() + l.textLength())};
}

qreal CodeTextLayout::xOfPosition(qsizetype position, bool upstream)
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    const qsizetype line = m_buffer.lineAt(position);
    Entry* e = entry(line);
    // The row comes from rowOfPosition with the same upstream, so a position at a wrap gets its x
    // on the row it is drawn in.
    const qint64 row = rowOfPosition(position, upstream);
    qreal x;
    if (e->longLine) {
        x = askLong(line, *e, [&](CodeTextLongLine& l, const auto& c) { return l.xOfPosition(c, position, row); });
    } else {
        qsizetype index = e->toLayout(position - m_buffer.lineStart(line));
        if (e->preeditAt >= 0 && position - m_buffer.lineStart(line) == e->preeditAt)
            index = e->preeditAt + e->preeditLength; // the caret after the composed text
        x = e->layout->lineAt(int(row)).cursorToX(int(index));
    }
    // Spaces at the end of a wrapped row hang past it; the caret stays at the edge.
    return m_wrap ? std::min(x, std::max<qreal>(0, m_width - 1)) : x;
}

qsizetype CodeTextLayout::positionAtX(qsizetype line, qint64 rowInLine, qreal x)
{
    Entry* e = entry(line);
    const qint64 rows = rowsOfLine(line);
    rowInLine = std::clamp<qint64>(rowInLine, 0, rows - 1);
    const auto [from, to] = rowRange(line, rowInLine);
    qsizetype p;
    if (e->longLine)
        p = askLong(line, *e, [&](CodeTextLongLine& l, const auto& c) { return l.positionAtX(c, rowInLine, x); });
    else
        p = m_buffer.lineStart(line) + e->fromLayout(e->layout->lineAt(int(rowInLine)).xToCursor(x));
    // On a row with another below, a hit at or past its end, which is where the next row starts,
    // is moved back to the last stop on this row.
    if (rowInLine + 1 < rows && p >= to && to > from)
        p = previousCursorPosition(to);
    // Qt's answer can fall inside a cluster that follows Indic text, and a column of a line too
    // long to wrap inside an emoji sequence: the stop before it holds.
    if (p > from && p < to)
        p = cursorStop(p, false);
    return std::clamp(p, from, to);
}

qsizetype CodeTextLayout::cursorStop(qsizetype position, bool forward)
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    if (position == 0 || position == m_buffer.length())
        return position;
    // If the stop after the previous stop is position, position is itself a stop; else it lies
    // inside a cluster: for a cluster at 10..14, position 12 gives 10 backward and 14 forward.
    const qsizetype before = previousCursorPosition(position);
    const qsizetype after = nextCursorPosition(before);
    return after == position ? position : forward ? after : before;
}

qsizetype CodeTextLayout::nextCursorPosition(qsizetype position)
{
    const qsizetype n = m_buffer.length();
    if (position >= n)
        return n;
    const qsizetype line = m_buffer.lineAt(position);
    const qsizetype start = m_buffer.lineStart(line);
    const qsizetype end = m_buffer.lineEnd(line);
    // At or past the line's end the next stop is one unit on, across the newline.
    if (position >= end)
        return position + 1;
    qsizetype next = GraphemeClusters::next(m_buffer, position, end);
    // Shaped stops are used only for a short line without a composition, whose shaped indices
    // match the buffer's.
    Entry* e = entry(line);
    if (e->layout && e->preeditAt < 0) {
        // A stop of both: the shaped line keeps an Indic syllable of several clusters whole, the
        // default rules keep what follows such a run whole.
        qsizetype shaped = start + e->layout->nextCursorPosition(int(position - start));
        // Whichever of the two lags is advanced until both agree: Qt at 9 and the cluster rules at
        // 7 move the rules on until they also reach 9.
        while (shaped != next) {
            if (shaped < next)
                shaped = start + e->layout->nextCursorPosition(int(shaped - start));
            else
                next = GraphemeClusters::next(m_buffer, next, end);
        }
    }
    return next;
}

qsizetype CodeTextLayout::previousCursorPosition(qsizetype position)
{
    if (position <= 0)
        return 0;
    position = std::min(position, m_buffer.length());
    const qsizetype line = m_buffer.lineAt(position);
    const qsizetype start = m_buffer.lineStart(line);
    // At a line's start the stop before is the newline that ends the line above.
    if (position == start)
        return position - 1;
    qsizetype previous = GraphemeClusters::previous(m_buffer, position);
    Entry* e = entry(line);
    if (e->layout && e->preeditAt < 0) {
        qsizetype shaped = start + e->layout->previousCursorPosition(int(position - start));
        // The same meeting, walked backwards.
        while (shaped != previous) {
            if (shaped > previous)
                shaped = start + e->layout->previousCursorPosition(int(shaped - start));
            else
                previous = GraphemeClusters::previous(m_buffer, previous);
        }
    }
    return previous;
}

qsizetype CodeTextLayout::visualCursorPosition(qsizetype position, bool right)
{
    // Qt moves on screen a code unit at a time, into a surrogate pair, an emoji sequence or
    // between a letter and its marks: the move goes on the same way until it reaches a stop.
    // Its steps run along the line in screen order, so this ends within the line.
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    // One step per unit of the line, plus two, bounds the walk.
    qsizetype guard = m_buffer.lineLength(m_buffer.lineAt(position)) + 2;
    for (qsizetype at = position; guard > 0; --guard) {
        const qsizetype moved = visualStep(at, right);
        if (moved < 0 || moved == at)
            return at == position ? moved : -1; // stuck inside a cluster: the logical move holds
        if (cursorStop(moved, false) == moved)
            return moved;
        at = moved;
    }
    return -1;
}

qsizetype CodeTextLayout::visualStep(qsizetype position, bool right)
{
    const qsizetype n = m_buffer.length();
    position = std::clamp<qsizetype>(position, 0, n);
    const qsizetype line = m_buffer.lineAt(position);
    Entry* e = entry(line);
    if (e->longLine) {
        return askLong(line, *e, [&](CodeTextLongLine& l, const auto& c) { return l.visualCursorPosition(c, position, right); });
    }
    // Only a short line without a composition that holds right-to-left text moves on screen here;
    // -1 sends the caller to logical moves.
    if (!e->layout || e->preeditAt >= 0 || !TextHelpers::holdsRightToLeft(e->layout->text()))
        return -1;
    const qsizetype start = m_buffer.lineStart(line);
    const int local = int(position - start);
    const int moved = right ? e->layout->rightCursorPosition(local) : e->layout->leftCursorPosition(local);
    if (moved != local)
        return start + moved;
    // At the line's edge on screen: on to the line after when moving the way the line reads
    // towards its end, else back to the line before.
    const bool rightToLeft = e->layout->text().isRightToLeft();
    if (right != rightToLeft) {
        const qsizetype end = m_buffer.lineEnd(line);
        // On the document's last line the move stays where it is.
        return end < n ? end + 1 : position;
    }
    // start - 1 is the end of the line above.
    return start > 0 ? start - 1 : position;
}

// ---------------------------------------------------------------- drawing

void CodeTextLayout::draw(QPainter& painter, qsizetype line, qint64 firstRow, qint64 lastRow, const QPointF& origin,
    const QList<FormatRange>& selections, const QRectF& clip, qint64 horizontalColumns)
{
    Entry* e = entry(line);
    // A long line draws its own rows.
    if (e->longLine) {
        askLong(line, *e, [&](CodeTextLongLine& l, const auto& c) {
            l.draw(c, painter, firstRow, lastRow, origin, selections, clip, horizontalColumns);
        });
        return;
    }
    const qsizetype start = m_buffer.lineStart(line), end = m_buffer.lineEnd(line);
    QList<FormatRange> sel;
    for (const FormatRange& s : selections) {
        // Selections are clipped to this line and mapped into shaped indices, past any
        // composition.
        const qsizetype a = std::max<qsizetype>(s.start, start), b = std::min<qsizetype>(s.start + s.length, end);
        if (b <= a)
            continue;
        const qsizetype la = e->toLayout(a - start), lb = e->toLayout(b - start);
        sel.append({int(la), int(lb - la), s.format});
    }
    // Without wrapping the line is shifted left by the horizontal scroll in columns; wrapped text
    // ignores it.
    const QPointF at(origin.x() - qreal(m_wrap ? 0 : horizontalColumns) * m_charWidth, origin.y());
    e->layout->draw(&painter, at, sel, clip);
}
