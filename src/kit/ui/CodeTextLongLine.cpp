#include "kit/ui/CodeTextLongLine.h"
#include "kit/ui/CodeTextLineDirection.h"
#include "kit/ui/CodeTextLineSlice.h"
#include "kit/ui/CodeTextBreakRule.h"

#include "kit/CodeTextBuffer.h"
#include "kit/GraphemeClusters.h"
#include "kit/TextHelpers.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows are found from a stretch's start: a jump into a stretch shapes at most this much of it on
// the GUI thread (about 16 ms of plain text, more for colour emoji).
constexpr qsizetype kStretchUnits = 16384;
constexpr qsizetype kSegmentUnits = 256;   // shaped at once, at the least
constexpr size_t kShapedSegments = 256;    // shaped segments kept per line
// Units of emoji sequences (joiners, flags, skin tones, keycaps, tags, emoji presentation): Qt
// decodes their colour images again at every shaping to learn their widths, some 40-100 us each.
// A segment holding this many takes about 4 ms, which leaves a keystroke no time for a second one.
constexpr qsizetype kSlowShapeUnits = 64;

using FormatRange = QTextLayout::FormatRange;

qsizetype clusterAtOrAfter(const CodeTextBuffer& buffer, qsizetype position, qsizetype lineEnd)
{
    if (position <= 0 || position >= lineEnd || buffer.at(position - 1) == QLatin1Char('\n'))
        return std::min(position, lineEnd);
    return GraphemeClusters::next(buffer, GraphemeClusters::previous(buffer, position), lineEnd);
}

bool costlyToShape(QStringView text)
{
    qsizetype costly = 0;
    for (qsizetype i = 0; i < text.size() && costly < kSlowShapeUnits; ++i) {
        const char16_t u = text[i].unicode();
        const char16_t high = i > 0 ? text[i - 1].unicode() : 0;
        const bool regionalOrTone = high == 0xD83C && ((u >= 0xDDE6 && u <= 0xDDFF) || (u >= 0xDFFB && u <= 0xDFFF));
        const bool tag = high == 0xDB40 && u >= 0xDC20 && u <= 0xDC7F;
        costly += (u == 0x200D || u == 0xFE0F || u == 0x20E3 || regionalOrTone || tag) ? 1 : 0;
    }
    return costly >= kSlowShapeUnits;
}

} // namespace

std::optional<bool> CodeTextLongLine::s_slowShaping;

struct CodeTextLongLine::Stretch {
    qsizetype start = 0;
    std::vector<Segment> segments; // from `start` to `frontier`, in order
    qsizetype frontier = 0;        // where the first row not found yet starts
    bool complete = false;
    qint64 known = 0;              // rows found
    // How many of `segments` end their last row early (-1: to be counted again).
    mutable int early = -1;
    // The columns from `frontier` to the stretch's end, as last measured, and what for: the
    // line's rows are summed often while it is laid out, and a stretch's columns change only
    // when its frontier or its length does.
    mutable qint64 restColumns = -1;
    mutable qsizetype restFrom = -1;
    mutable qsizetype restLength = -1;
};

CodeTextLongLine::CodeTextLongLine() : m_slice(std::make_unique<CodeTextLineSlice>()) {}

CodeTextLongLine::~CodeTextLongLine() = default;

// ---------------------------------------------------------------- stretches

qsizetype CodeTextLongLine::stretchEnd(size_t s) const
{
    return s + 1 < m_stretches.size() ? m_stretches[s + 1].start : m_length;
}

size_t CodeTextLongLine::stretchAt(qsizetype local) const
{
    auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), local,
        [](qsizetype p, const Stretch& s) { return p < s.start; });
    return it == m_stretches.begin() ? 0 : size_t(it - m_stretches.begin() - 1);
}

qsizetype CodeTextLongLine::nextStretchStart(const CodeTextBuffer& buffer, qsizetype lineStart, qsizetype start) const
{
    const qsizetype target = start + kStretchUnits;
    if (m_length - target < kStretchUnits / 2)
        return -1;
    // After a space where one is near, so that the forced row end falls where a row may end.
    const QString window = buffer.mid(lineStart + target - 1, std::min<qsizetype>(257, m_length - target + 1));
    for (qsizetype i = 1; i < window.size(); ++i)
        if (window[i - 1] == QLatin1Char(' ') && window[i] != QLatin1Char(' '))
            return target - 1 + i;
    return clusterAtOrAfter(buffer, lineStart + target, lineStart + m_length) - lineStart;
}

void CodeTextLongLine::cutStretches(const Context& c)
{
    m_stretches.clear();
    m_shaped = 0;
    m_recutFrom = -1;
    m_length = c.buffer.lineLength(c.line);
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    for (qsizetype start = 0; start >= 0; start = nextStretchStart(c.buffer, lineStart, start)) {
        m_stretches.emplace_back().start = start;
        m_stretches.back().frontier = start;
    }
    m_rowsDirty = true;
}

void CodeTextLongLine::prepare(const Context& c)
{
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    if (m_stretches.empty() || m_length != c.buffer.lineLength(c.line)) {
        cutStretches(c);
        m_direction = CodeTextLineDirection::find(c.buffer, c.line, &m_strongAt);
        m_preeditAt = -1;
        m_preeditLength = 0;
    } else if (m_strongAt == -2) {
        const Qt::LayoutDirection was = m_direction;
        m_direction = CodeTextLineDirection::find(c.buffer, c.line, &m_strongAt);
        if (m_direction != was)
            cutStretches(c);
    }
    const qsizetype at = c.preeditAt >= lineStart && c.preeditAt <= lineStart + m_length ? c.preeditAt - lineStart : -1;
    const qsizetype length = at >= 0 ? c.preeditLength : 0;
    if (at != m_preeditAt || length != m_preeditLength || (at >= 0 && m_generation != c.formatGeneration)) {
        // A composition moves the rows around it as typing would; a new composition of the same
        // length is checked by the formats' generation, which every change of it bumps.
        const qsizetype old = m_preeditAt;
        m_preeditAt = at;
        m_preeditLength = length;
        for (qsizetype p : {old, at}) {
            if (p >= 0) {
                dropSync();
                startSync(stretchAt(p), p, 0, 0);
            }
        }
        m_sync.setByEdit(m_sync.active());
    }
    m_generation = c.formatGeneration;
}

void CodeTextLongLine::edited(const CodeTextBuffer& buffer, qsizetype line, qsizetype position, qsizetype removed,
    qsizetype added)
{
    m_slice->forget();
    dropSync();
    if (m_stretches.empty())
        return;
    const qsizetype local = position - buffer.lineStart(line);
    const qsizetype delta = added - removed;
    if (m_length + delta != buffer.lineLength(line) || local < 0 || local + removed > m_length) {
        m_stretches.clear();
        return;
    }
    if (m_strongAt < 0 || local <= m_strongAt)
        m_strongAt = -2; // found again before the next use
    // An edit that reaches over stretches joins them.
    const size_t s = stretchAt(local);
    const size_t t = stretchAt(local + removed);
    if (t > s)
        m_stretches.erase(m_stretches.begin() + qsizetype(s) + 1, m_stretches.begin() + qsizetype(t) + 1);
    for (size_t i = s + 1; i < m_stretches.size(); ++i) {
        Stretch& st = m_stretches[i];
        st.start += delta;
        st.frontier += delta;
        for (Segment& g : st.segments)
            g.shift(delta);
    }
    m_length += delta;
    m_rowsDirty = true;
    const Stretch& st = m_stretches[s];
    const qsizetype size = stretchEnd(s) - st.start;
    if (m_stretches.size() > 1 && (size < kStretchUnits / 4 || size > 4 * kStretchUnits)) {
        m_stretches.clear(); // cut again when next used
        return;
    }
    // The stretches around the edit are cut again between events where a fresh cut would differ.
    const qsizetype from = m_stretches[s > 0 ? s - 1 : 0].start;
    m_recutTo = m_recutFrom < 0 ? local + added : std::max(m_recutTo > local ? m_recutTo + delta : m_recutTo, local + added);
    m_recutFrom = m_recutFrom < 0 ? from : std::min(m_recutFrom > local ? std::max(local, m_recutFrom + delta) : m_recutFrom, from);
    startSync(s, local, removed, added, true);
    m_sync.setByEdit(m_sync.active());
}

void CodeTextLongLine::dropSync()
{
    for (const Segment& g : m_kept)
        m_shaped -= g.layout ? 1 : 0;
    m_kept.clear();
    m_sync.end();
}

bool CodeTextLongLine::measureRow(const Segment& g, size_t row, RowBeforeCheck& check) const
{
    // Only a row as found by its own layout line, whole, in left-to-right text.
    if (!g.layout || g.preedit.at >= 0 || row >= g.rows.size() || int(row) >= g.layout->lineCount()
        || (g.endsEarly && row + 1 == g.rows.size()) || !canEndRowEarly(*g.layout))
        return false;
    const QTextLine line = g.layout->lineAt(int(row));
    const qsizetype from = g.toLayout(g.rows[row]);
    const qsizetype to = g.toLayout(row + 1 < g.rows.size() ? g.rows[row + 1] : g.end);
    if (line.textStart() != from || line.textStart() + line.textLength() != to)
        return false;
    check.rowWidth = line.cursorToX(int(to)) - line.cursorToX(int(from));
    check.lineWidth = line.width();
    check.generation = g.generation;
    return true;
}

bool CodeTextLongLine::rowBeforeStays(const Context& c, qsizetype from, qsizetype end)
{
    const RowBeforeCheck check = std::exchange(m_rowBefore, {});
    if (check.rowStart != from || check.generation != c.formatGeneration)
        return false;
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    const QString text = c.buffer.mid(lineStart + from, std::min<qsizetype>(512, end - from));
    const qsizetype b = CodeTextBreakRule::firstWordEnd(text);
    if (b <= 0 || TextHelpers::holdsRightToLeft(QStringView(text).left(b)))
        return false;
    QTextLayout word;
    c.shape(word, lineStart + from, lineStart + from + b, c.formats(lineStart + from, lineStart + from + b), false, m_direction);
    return word.lineCount() == 1
        && CodeTextRowBefore::wordStaysOff(check.rowWidth, word.lineAt(0).cursorToX(int(b)), check.lineWidth, c.charWidth);
}

void CodeTextLongLine::startSync(size_t s, qsizetype local, qsizetype removed, qsizetype added, bool byUser)
{
    m_editSpan = 0;
    m_rowBefore = {};
    Stretch& st = m_stretches[s];
    const qsizetype delta = added - removed;
    const qsizetype oldFrontier = st.frontier;
    const bool wasComplete = st.complete;
    if (local > oldFrontier)
        return; // no rows found there yet
    // Rows are found again from the row before the edit's row; the segment that holds it keeps
    // the rows before that one, and its shapes.
    size_t g = 0;
    while (g + 1 < st.segments.size() && st.segments[g + 1].start <= local)
        ++g;
    qsizetype restart = std::min(oldFrontier, local);
    size_t keep = 0; // segments left as they are
    if (!st.segments.empty()) {
        const std::vector<qsizetype>& rows = st.segments[g].rows;
        const auto in = std::upper_bound(rows.begin(), rows.end(), local);
        size_t row = in == rows.begin() ? 0 : size_t(in - rows.begin() - 1);
        size_t at = g;
        // A user's edit within a row (not at its start, whose break chance the edit may move)
        // may leave the row before as it is, which the first shaping checks by its width.
        RowBeforeCheck check;
        check.rowStart = rows[row];
        const bool guess = byUser && !CodeTextRowBefore::plain() && local > rows[row] && m_direction == Qt::LeftToRight
            && m_preeditAt < 0
            && (row > 0 ? measureRow(st.segments[g], row - 1, check)
                        : g > 0 && measureRow(st.segments[g - 1], st.segments[g - 1].rows.size() - 1, check));
        if (guess) {
            m_rowBefore = check;
            // The edit's row is found again first, for about its own length and half a row.
            const Segment& held = st.segments[g];
            const qsizetype oldEnd = row + 1 < rows.size() ? rows[row + 1] : held.end;
            const qsizetype perRow = (held.end - held.start) / qsizetype(std::max<size_t>(1, rows.size()));
            m_editSpan = std::max<qsizetype>(1, oldEnd - rows[row] + added - removed) + perRow / 2;
            ++row;
        } else if (row == 0 && g > 0) {
            at = g - 1;
            row = st.segments[at].rows.size();
        }
        // `row` is now one past the row before the edit's row, within segment `at`.
        restart = row > 0 ? st.segments[at].rows[row - 1] : st.segments[at].start;
        keep = at;
        if (row > 1) {
            Segment& before = st.segments[at];
            before.rows.resize(row - 1);
            before.end = restart;
            before.endsEarly = false; // its rows now end where rows are found again
            keep = at + 1;
        }
        restart = std::min(restart, local);
    }
    std::vector<qsizetype> oldStarts; // of the segments after the one holding the edit
    for (size_t i = g + 1; i < st.segments.size(); ++i)
        oldStarts.push_back(st.segments[i].start);
    const size_t firstKept = g + 1 + m_sync.begin(s, restart, local, removed, added, oldFrontier, wasComplete, oldStarts);
    for (size_t i = keep; i < st.segments.size(); ++i) {
        Segment& old = st.segments[i];
        if (i >= firstKept) {
            old.shift(delta);
            m_kept.push_back(std::move(old));
        } else if (old.layout) {
            --m_shaped;
        }
    }
    st.segments.resize(keep);
    st.known = st.segments.empty() ? 0 : st.segments.back().firstRow + qint64(st.segments.back().rows.size());
    st.frontier = restart;
    st.complete = false;
    st.early = -1;
    m_rowsDirty = true;
}

bool CodeTextLongLine::canEndRowEarly(const QTextLayout& layout) const
{
    return m_direction == Qt::LeftToRight && !TextHelpers::holdsRightToLeft(layout.text());
}

// ---------------------------------------------------------------- rows

bool CodeTextLongLine::unsettled() const
{
    // Old rows still waiting to be met may yet end a row early once they are asked for.
    if (m_sync.active() || (m_recutFrom >= 0 && !m_stretches.empty()))
        return true;
    for (const Stretch& st : m_stretches) {
        if (st.early < 0)
            st.early = int(std::count_if(st.segments.begin(), st.segments.end(), [](const Segment& g) { return g.endsEarly; }));
        if (st.early > 0)
            return true;
    }
    return false;
}

bool CodeTextLongLine::settleMore(const Context& c)
{
    prepare(c);
    if (!c.wrap) {
        // Without wrapping the line is one row: there are no rows to find again.
        for (Stretch& st : m_stretches) {
            for (Segment& g : st.segments)
                g.endsEarly = false;
            st.early = 0;
        }
        dropSync();
        return false;
    }
    // Old rows still waiting to be met are met (or passed) first: rows they end early come back
    // marked, to be found again by the next step.
    if (m_sync.active()) {
        const size_t s = m_sync.stretch();
        while (m_sync.active() && !m_stretches[s].complete)
            findSegment(c, s);
        dropSync();
        return unsettled();
    }
    if (m_recutFrom >= 0) {
        recut(c);
        return unsettled();
    }
    for (size_t s = 0; s < m_stretches.size(); ++s) {
        Stretch& st = m_stretches[s];
        const auto early = std::find_if(st.segments.begin(), st.segments.end(), [](const Segment& g) { return g.endsEarly; });
        if (early == st.segments.end())
            continue;
        // Found again from the early row on, up to where rows meet the old ones.
        startSync(s, early->end, 0, 0);
        while (m_sync.active() && !st.complete)
            findSegment(c, s);
        dropSync();
        m_rowsDirty = true;
        return unsettled();
    }
    return false;
}

void CodeTextLongLine::truncate(Stretch& st, qsizetype at)
{
    // The rows that start before `at` stay but the last two, whose ends may hang on what follows.
    for (int extra = 2; !st.segments.empty();) {
        Segment& g = st.segments.back();
        if (!g.rows.empty()) {
            const qsizetype last = g.rows.back();
            if (last < at && extra-- == 0)
                break;
            g.rows.pop_back();
            g.end = last;
            g.endsEarly = false;
        }
        if (g.rows.empty()) {
            m_shaped -= g.layout ? 1 : 0;
            st.segments.pop_back();
        }
    }
    st.frontier = st.segments.empty() ? st.start : st.segments.back().end;
    st.known = st.segments.empty() ? 0 : st.segments.back().firstRow + qint64(st.segments.back().rows.size());
    st.complete = false;
    st.early = -1;
    m_rowsDirty = true;
}

void CodeTextLongLine::dropStretch(size_t k)
{
    for (const Segment& g : m_stretches[k].segments)
        m_shaped -= g.layout ? 1 : 0;
    m_stretches.erase(m_stretches.begin() + qsizetype(k));
}

void CodeTextLongLine::recut(const Context& c)
{
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    for (size_t k = stretchAt(m_recutFrom); k < m_stretches.size();) {
        const qsizetype want = nextStretchStart(c.buffer, lineStart, m_stretches[k].start);
        const qsizetype now = k + 1 < m_stretches.size() ? m_stretches[k + 1].start : -1;
        if (want == now) {
            // As a fresh cut has it: past the edits, so are the stretches after.
            if (now < 0 || now > m_recutTo)
                break;
            ++k;
            continue;
        }
        // Rows of `k` about its old and its new end are found again.
        truncate(m_stretches[k], std::min(now < 0 ? m_length : now, want < 0 ? m_length : want));
        if (want < 0) {
            while (m_stretches.size() > k + 1)
                dropStretch(k + 1);
            break;
        }
        if (now >= 0 && want >= stretchEnd(k + 1)) {
            dropStretch(k + 1); // within the new extent of `k`
            continue;
        }
        // The next stretch begins anew where a fresh cut begins it.
        if (now < 0) {
            m_stretches.emplace_back();
        } else {
            for (const Segment& g : m_stretches[k + 1].segments)
                m_shaped -= g.layout ? 1 : 0;
            m_stretches[k + 1] = Stretch();
        }
        m_stretches[k + 1].start = want;
        m_stretches[k + 1].frontier = want;
        ++k;
    }
    m_recutFrom = -1;
    m_rowsDirty = true;
}

qint64 CodeTextLongLine::estimatedRows(const Context& c, size_t s) const
{
    const Stretch& st = m_stretches[s];
    if (st.complete || !c.wrap)
        return std::max<qint64>(1, st.known);
    const qsizetype end = stretchEnd(s);
    if (st.restFrom != st.frontier || st.restLength != end - st.start) {
        const qsizetype lineStart = c.buffer.lineStart(c.line);
        st.restColumns = c.buffer.columnOf(lineStart + end) - c.buffer.columnOf(lineStart + st.frontier);
        st.restFrom = st.frontier;
        st.restLength = end - st.start;
    }
    return st.known + CodeTextBreakRule::estimatedRows(st.restColumns, c.wrapColumns);
}

void CodeTextLongLine::countRows(const Context& c)
{
    if (!m_rowsDirty)
        return;
    m_firstRows.resize(m_stretches.size());
    qint64 total = 0;
    for (size_t s = 0; s < m_stretches.size(); ++s) {
        m_firstRows[s] = total;
        total += estimatedRows(c, s);
    }
    m_rowCount = std::max<qint64>(1, total);
    m_rowsDirty = false;
}

void CodeTextLongLine::findRows(const Context& c, size_t s, qsizetype local, qint64 rows)
{
    Stretch& st = m_stretches[s];
    while (!st.complete && (st.frontier <= local || st.known < rows))
        findSegment(c, s);
}

void CodeTextLongLine::findSegment(const Context& c, size_t s)
{
    Stretch& st = m_stretches[s];
    const qsizetype end = stretchEnd(s);
    m_rowsDirty = true;
    st.early = -1;
    if (st.frontier >= end) {
        st.complete = true;
        return;
    }
    // After an edit, rows that meet the old ones again take the old segments back.
    auto takeBack = [&](qsizetype old) {
        for (auto k = m_kept.begin() + old; k != m_kept.end(); ++k) {
            k->firstRow = st.known;
            st.known += qint64(k->rows.size());
            st.segments.push_back(std::move(*k));
        }
        m_kept.erase(m_kept.begin() + old, m_kept.end());
        st.frontier = m_sync.limit();
        st.complete = m_sync.complete();
        dropSync();
    };
    // Past the old rows nothing meets them any more: the rows after are found anew.
    auto passed = [&] { dropSync(); };
    const bool syncing = m_sync.covers(s);
    if (syncing) {
        if (const auto old = m_sync.meetAt(st.frontier)) {
            if (*old >= 0) {
                takeBack(*old);
            } else {
                passed();
            }
            return;
        }
    }
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    if (syncing && m_editSpan > 0 && st.frontier == m_sync.from() && !rowBeforeStays(c, st.frontier, end)
        && !st.segments.empty()) {
        // The edited row's first piece may now fit on the row before: that row is found again too.
        m_editSpan = 0;
        Segment& last = st.segments.back();
        st.frontier = last.rows.back();
        last.rows.pop_back();
        --st.known;
        if (last.rows.empty()) {
            m_shaped -= last.layout ? 1 : 0;
            st.segments.pop_back();
        } else {
            last.end = st.frontier;
            last.endsEarly = false;
        }
    }
    m_rowBefore = {};
    const qsizetype from = st.frontier;
    Segment g;
    // Two rows and a part, as the rows before measure them: one shaping finds the edited row and
    // the one before it.
    qsizetype first = std::max<qsizetype>(kSegmentUnits, 3 * qsizetype(c.wrapColumns));
    if (!st.segments.empty() && !st.segments.back().rows.empty()) {
        const Segment& last = st.segments.back();
        first = std::max(first, (last.end - last.start) * 5 / qsizetype(2 * last.rows.size()));
    }
    // From the edit's own row, the row before being known to stay, one row and a part will do.
    if (m_editSpan > 0 && syncing && from == m_sync.from())
        first = m_editSpan;
    m_editSpan = 0;
    // Where shaping is slow, the first shaping after an edit whose text would stop short of the
    // next old segment ends at that segment instead: its last row ends there for now, the old
    // rows follow, and they are found again between events. A keystroke then shapes one piece
    // of the line, not two.
    const bool slow = s_slowShaping.value_or(
        costlyToShape(c.buffer.mid(lineStart + from, std::min(first, end - from))));
    const qsizetype forcedEnd = syncing && slow ? m_sync.earlyEnd(from, first, end) : -1;
    for (qsizetype span = first;; span *= 2) {
        const qsizetype to = forcedEnd >= 0 ? forcedEnd
            : from + span >= end
            ? end
            : clusterAtOrAfter(c.buffer, lineStart + from + span, lineStart + end) - lineStart;
        auto layout = std::make_unique<QTextLayout>();
        QList<FormatRange> formats = c.formats(lineStart + from, lineStart + to);
        const Preedit preedit = c.shape(*layout, lineStart + from, lineStart + to, formats, true, m_direction);
        const bool atEnd = to >= end || forcedEnd >= 0;
        const int lines = layout->lineCount();
        // The last row may go on past the shaped text, so it is found with the next segment.
        if (!atEnd && lines < 2)
            continue;
        g.start = from;
        g.preedit = preedit;
        const int take = atEnd ? lines : lines - 1;
        for (int i = 0; i < take; ++i) {
            const qsizetype r = g.fromLayout(layout->lineAt(i).textStart());
            if (g.rows.empty() || r > g.rows.back())
                g.rows.push_back(r);
        }
        g.end = forcedEnd >= 0 ? forcedEnd : atEnd ? end : g.fromLayout(layout->lineAt(take).textStart());
        if (!atEnd && g.end <= from) {
            g.rows.clear();
            continue;
        }
        g.layout = std::move(layout);
        g.shapedTo = to;
        g.formats = std::move(formats);
        g.generation = c.formatGeneration;
        g.used = ++m_useClock;
        break;
    }
    if (syncing) {
        if (const auto meeting = m_sync.meet(g.rows)) {
            const qsizetype r = g.rows[meeting->row];
            g.rows.resize(meeting->row);
            g.end = r;
            g.firstRow = st.known;
            st.known += qint64(g.rows.size());
            ++m_shaped;
            st.segments.push_back(std::move(g));
            if (meeting->kept >= 0) {
                takeBack(meeting->kept);
            } else {
                st.frontier = r;
                passed();
            }
            trimShapes();
            return;
        }
        if (m_sync.spend() && !g.rows.empty()) {
            // Rows that go on moving (text with no slack in its rows) would be shaped again to
            // the end: the old ones are shown from the first that starts within this segment,
            // whose row there ends early, and they are found again between events.
            const qsizetype old = m_sync.keptAfter(g.start);
            const qsizetype oldStart = old >= 0 ? m_sync.keptStarts()[size_t(old)] : -1;
            // Where shaping is slow, one that starts within the last, partly shaped row ends
            // that row there rather than wait for another segment (left-to-right text, whose
            // row is then drawn only up to there).
            if (slow && old >= 0 && oldStart > g.end && oldStart <= g.shapedTo
                && g.end > g.rows.back() && canEndRowEarly(*g.layout)) {
                g.rows.push_back(g.end);
                g.end = oldStart;
            }
            if (old >= 0 && oldStart <= g.end) {
                while (g.rows.size() > 1 && g.rows.back() >= oldStart)
                    g.rows.pop_back();
                g.end = oldStart;
                g.firstRow = st.known;
                st.known += qint64(g.rows.size());
                ++m_shaped;
                g.endsEarly = true;
                st.segments.push_back(std::move(g));
                takeBack(old);
                trimShapes();
                return;
            }
        }
    }
    g.firstRow = st.known;
    st.known += qint64(g.rows.size());
    st.frontier = g.end;
    st.complete = g.end >= end;
    ++m_shaped;
    st.segments.push_back(std::move(g));
    if (st.complete && m_sync.covers(s))
        passed();
    trimShapes();
}

CodeTextLongLine::RowAt CodeTextLongLine::locate(const Context& c, qint64 row)
{
    for (;;) {
        countRows(c);
        row = std::clamp<qint64>(row, 0, m_rowCount - 1);
        const size_t s = size_t(std::upper_bound(m_firstRows.begin(), m_firstRows.end(), row) - m_firstRows.begin() - 1);
        const qint64 k = row - m_firstRows[s];
        Stretch& st = m_stretches[s];
        if (k >= st.known) {
            if (!st.complete) {
                findRows(c, s, -1, k + 1);
                continue;
            }
            if (st.segments.empty())
                return {s, 0, -1};
        }
        auto it = std::upper_bound(st.segments.begin(), st.segments.end(), std::min(k, st.known - 1),
            [](qint64 r, const Segment& g) { return r < g.firstRow; });
        const size_t g = size_t(it - st.segments.begin() - 1);
        return {s, g, int(std::min(k, st.known - 1) - st.segments[g].firstRow)};
    }
}

CodeTextLongLine::RowAt CodeTextLongLine::locatePosition(const Context& c, qsizetype local)
{
    const size_t s = stretchAt(local);
    findRows(c, s, std::min(local, stretchEnd(s) - 1), 0);
    countRows(c);
    const Stretch& st = m_stretches[s];
    if (st.segments.empty())
        return {s, 0, -1};
    auto it = std::upper_bound(st.segments.begin(), st.segments.end(), local,
        [](qsizetype p, const Segment& g) { return p < g.start; });
    const size_t g = it == st.segments.begin() ? 0 : size_t(it - st.segments.begin() - 1);
    const std::vector<qsizetype>& rows = st.segments[g].rows;
    const auto r = std::upper_bound(rows.begin(), rows.end(), local);
    return {s, g, r == rows.begin() ? 0 : int(r - rows.begin() - 1)};
}

qint64 CodeTextLongLine::firstRowOf(size_t s, size_t g) const
{
    return m_firstRows[s] + m_stretches[s].segments[g].firstRow;
}

QTextLayout* CodeTextLongLine::layoutOf(const Context& c, size_t s, size_t gi)
{
    Stretch& st = m_stretches[s];
    Segment& g = st.segments[gi];
    g.used = ++m_useClock;
    if (g.layout && g.generation == c.formatGeneration)
        return g.layout.get();
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    const qsizetype to = g.layout ? g.shapedTo : g.end;
    QList<FormatRange> formats = c.formats(lineStart + g.start, lineStart + to);
    g.generation = c.formatGeneration;
    if (g.layout && formats == g.formats)
        return g.layout.get();
    auto layout = std::make_unique<QTextLayout>();
    g.preedit = c.shape(*layout, lineStart + g.start, lineStart + to, formats, true, m_direction);
    if (!g.layout)
        ++m_shaped;
    g.layout = std::move(layout);
    g.shapedTo = to;
    g.formats = std::move(formats);
    // Colours that change widths (a bold run) may move the rows: they are found again from here.
    bool same = g.layout->lineCount() >= int(g.rows.size());
    for (size_t i = 0; same && i < g.rows.size(); ++i)
        same = g.fromLayout(g.layout->lineAt(int(i)).textStart()) == g.rows[i];
    if (!same) {
        for (size_t i = gi; i < st.segments.size(); ++i)
            m_shaped -= st.segments[i].layout ? 1 : 0;
        st.frontier = g.start;
        st.known = g.firstRow;
        st.complete = false;
        st.segments.resize(gi);
        st.early = -1;
        m_rowsDirty = true;
        return nullptr;
    }
    trimShapes();
    return g.layout.get();
}

void CodeTextLongLine::trimShapes()
{
    if (m_shaped < kShapedSegments + kShapedSegments / 4)
        return;
    std::vector<quint64> uses;
    for (const Stretch& st : m_stretches)
        for (const Segment& g : st.segments)
            if (g.layout)
                uses.push_back(g.used);
    m_shaped = uses.size();
    if (uses.size() <= kShapedSegments)
        return;
    const size_t drop = uses.size() - kShapedSegments / 2;
    std::nth_element(uses.begin(), uses.begin() + qsizetype(drop), uses.end());
    const quint64 cut = uses[drop];
    for (Stretch& st : m_stretches)
        for (Segment& g : st.segments)
            if (g.layout && g.used < cut) {
                g.layout.reset();
                --m_shaped;
            }
}

qint64 CodeTextLongLine::rowCount(const Context& c)
{
    prepare(c);
    if (!c.wrap)
        return 1;
    countRows(c);
    return m_rowCount;
}

std::pair<qsizetype, qsizetype> CodeTextLongLine::rowRange(const Context& c, qint64 row)
{
    prepare(c);
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    if (!c.wrap)
        return {lineStart, lineStart + m_length};
    const RowAt at = locate(c, row);
    if (at.index < 0)
        return {lineStart, lineStart + m_length};
    const Segment& g = m_stretches[at.stretch].segments[at.segment];
    const qsizetype from = g.rows[size_t(at.index)];
    const qsizetype to = size_t(at.index) + 1 < g.rows.size() ? g.rows[size_t(at.index) + 1] : g.end;
    return {lineStart + from, lineStart + std::max(from, to)};
}

qint64 CodeTextLongLine::rowOfPosition(const Context& c, qsizetype position, bool upstream)
{
    prepare(c);
    if (!c.wrap)
        return 0;
    const qsizetype local = position - c.buffer.lineStart(c.line);
    const RowAt at = locatePosition(c, local);
    if (at.index < 0)
        return 0;
    const Segment& g = m_stretches[at.stretch].segments[at.segment];
    const qint64 row = firstRowOf(at.stretch, at.segment) + at.index;
    return upstream && row > 0 && g.rows[size_t(at.index)] == local ? row - 1 : row;
}

qreal CodeTextLongLine::xOfPosition(const Context& c, qsizetype position, qint64 row)
{
    prepare(c);
    if (!c.wrap)
        return qreal(c.buffer.columnOf(position)) * c.charWidth;
    const qsizetype local = position - c.buffer.lineStart(c.line);
    for (;;) {
        const RowAt at = locate(c, row);
        if (at.index < 0)
            return 0;
        QTextLayout* layout = layoutOf(c, at.stretch, at.segment);
        if (!layout)
            continue;
        const Segment& g = m_stretches[at.stretch].segments[at.segment];
        qsizetype index = std::clamp<qsizetype>(g.toLayout(local), 0, layout->text().size());
        if (g.preedit.at >= 0 && local - g.start == g.preedit.at)
            index = g.preedit.at + g.preedit.length; // the caret after the composed text
        return layout->lineAt(at.index).cursorToX(int(index));
    }
}

qsizetype CodeTextLongLine::positionAtX(const Context& c, qint64 row, qreal x)
{
    prepare(c);
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    if (!c.wrap)
        return c.buffer.positionAtColumn(c.line, qint64(std::floor(x / c.charWidth + 0.5)), true);
    for (;;) {
        const RowAt at = locate(c, row);
        if (at.index < 0)
            return lineStart;
        QTextLayout* layout = layoutOf(c, at.stretch, at.segment);
        if (!layout)
            continue;
        const Segment& g = m_stretches[at.stretch].segments[at.segment];
        return lineStart + g.fromLayout(layout->lineAt(at.index).xToCursor(x));
    }
}

qsizetype CodeTextLongLine::visualCursorPosition(const Context& c, qsizetype position, bool right)
{
    prepare(c);
    if (!c.wrap)
        return -1;
    const qsizetype lineStart = c.buffer.lineStart(c.line);
    const qsizetype local = position - lineStart;
    for (;;) {
        const RowAt at = locatePosition(c, local);
        if (at.index < 0)
            return -1;
        QTextLayout* layout = layoutOf(c, at.stretch, at.segment);
        if (!layout)
            continue;
        const Segment& g = m_stretches[at.stretch].segments[at.segment];
        if (g.preedit.at >= 0 || !TextHelpers::holdsRightToLeft(layout->text()))
            return -1;
        const int index = int(g.toLayout(local));
        const int moved = right ? layout->rightCursorPosition(index) : layout->leftCursorPosition(index);
        // At the edge of the shaped text the logical order goes on into the next segment.
        return moved == index ? -1 : lineStart + g.fromLayout(moved);
    }
}

// ---------------------------------------------------------------- drawing

void CodeTextLongLine::draw(const Context& c, QPainter& painter, qint64 firstRow, qint64 lastRow,
    const QPointF& origin, const QList<FormatRange>& selections, const QRectF& clip, qint64 horizontalColumns)
{
    prepare(c);
    const qsizetype start = c.buffer.lineStart(c.line);
    if (!c.wrap) {
        m_slice->draw(c, m_direction, painter, origin, selections, clip, horizontalColumns);
        return;
    }
    for (qint64 r = std::max<qint64>(0, firstRow); r <= lastRow;) {
        countRows(c);
        if (r >= m_rowCount)
            break;
        const RowAt at = locate(c, r);
        if (at.index < 0)
            break;
        QTextLayout* layout = layoutOf(c, at.stretch, at.segment);
        if (!layout)
            continue;
        const Segment& g = m_stretches[at.stretch].segments[at.segment];
        // The rows of one segment in view are drawn at once, each line of its layout at its row.
        const qint64 segmentFirst = firstRowOf(at.stretch, at.segment);
        const qint64 last = std::min(lastRow, segmentFirst + qint64(g.rows.size()) - 1);
        g.draw(painter, segmentFirst, r, last, origin, c.lineHeight, start, selections, clip,
            [this, layout] { return canEndRowEarly(*layout); });
        r = last + 1;
    }
}
