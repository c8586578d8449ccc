#include "kit/CodeTextBlock.h"

#include "kit/CodeTextColumns.h"
#include "kit/CodeTextUnitScan.h"

#include <algorithm>
#include <cstring>

// A block of short lines is at most `target` units and its lines have at most four columns a
// unit (a tab), so 16-bit starts and columns suffice.
static_assert(CodeTextBlock::target < 0x10000 && 4 * CodeTextBlock::longLine < 0x10000);

CodeTextBlock CodeTextBlock::empty()
{
    CodeTextBlock block;
    block.marks.push_back(0);
    block.lines = 1;
    return block;
}

qint64 CodeTextBlock::measure(qsizetype from, qsizetype length, qint64 column, bool* sawTab) const
{
    if (isNarrow)
        return CodeTextColumns::measure(reinterpret_cast<const unsigned char*>(narrow.constData()) + from, length,
                                        column, sawTab);
    return CodeTextColumns::measure(reinterpret_cast<const char16_t*>(text.constData()) + from, length, column, sawTab);
}

qsizetype CodeTextBlock::safeCut(qsizetype size, qsizetype offset) const
{
    if (isNarrow)
        return offset;
    return CodeTextColumns::safeCut(QStringView(text).first(size), offset);
}

void CodeTextBlock::readUnits(qsizetype from, qsizetype length, QChar* to) const
{
    if (isNarrow)
        std::copy_n(reinterpret_cast<const unsigned char*>(narrow.constData()) + from, length,
                    reinterpret_cast<char16_t*>(to));
    else
        std::copy_n(text.constData() + from, length, to);
}

void CodeTextBlock::appendUnits(QString& out, qsizetype from, qsizetype length) const
{
    if (isNarrow)
        out.append(QLatin1StringView(narrow.constData() + from, length));
    else
        out.append(QStringView(text).mid(from, length));
}

void CodeTextBlock::widen(qsizetype spare)
{
    if (!isNarrow)
        return;
    const qsizetype n = narrow.size();
    QString wide(n + spare, Qt::Uninitialized);
    wide.truncate(n);
    CodeTextUnitScan::widenUnits(reinterpret_cast<const unsigned char*>(narrow.constData()), n,
                                 reinterpret_cast<char16_t*>(wide.data()));
    text = std::move(wide);
    narrow = QByteArray();
    isNarrow = false;
}

void CodeTextBlock::buildCheckpoints()
{
    qsizetype lineSize = size();
    if (lineSize > 0 && unit(lineSize - 1) == u'\n')
        --lineSize;
    checkpoints.clear();
    checkpoints.reserve(lineSize / checkpointSpacing + 1);
    qsizetype offset = 0;
    qint64 column = 0;
    do {
        const qsizetype next = std::min(lineSize, safeCut(lineSize, offset + checkpointSpacing));
        bool tab = false;
        const qint64 after = measure(offset, next - offset, column, &tab);
        checkpoints.push_back({int32_t(offset), int32_t(column), tab});
        offset = next;
        column = after;
    } while (offset < lineSize);
    columns.clear();
    widest = int32_t(column);
}

qsizetype CodeTextBlock::lineFeedIn(qsizetype from, qsizetype to) const
{
    if (from >= to)
        return to;
    if (isNarrow) {
        const char* p = narrow.constData();
        const void* lf = std::memchr(p + from, '\n', size_t(to - from));
        return lf ? static_cast<const char*>(lf) - p : to;
    }
    // Not utf16(): on a block that reads borrowed text in place, it would make the block a copy
    // of its own (to end it with a null), on a const call that another thread may be making.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    return std::find(p + from, p + to, u'\n') - p;
}

qsizetype CodeTextBlock::lineStart(size_t i) const
{
    qsizetype start = marks[i / lineMark];
    for (size_t left = i % lineMark; left > 0; --left)
        start = lineFeedIn(start, size()) + 1;
    return start;
}

qsizetype CodeTextBlock::lineEnd(size_t i, qsizetype start) const
{
    // Looking for the last line's end would read all of a pasted line of tens of megabytes on
    // every question about it.
    if (i + 1 < size_t(lines))
        return lineFeedIn(start, size());
    qsizetype end = size();
    if (end > start && unit(end - 1) == u'\n')
        --end;
    return end;
}

qsizetype CodeTextBlock::lineLength(size_t i) const
{
    const qsizetype start = lineStart(i);
    return lineEnd(i, start) - start;
}

void CodeTextBlock::setLines(const uint16_t* starts, size_t count, bool plain)
{
    lines = int32_t(count);
    marks.clear();
    marks.reserve((count + lineMark - 1) / lineMark);
    for (size_t i = 0; i < count; i += lineMark)
        marks.push_back(starts[i]);
    columns.clear();
    widest = 0;
    const qsizetype units = size();
    // Every line but the last ends before the next one's start.
    const auto lengthOf = [&](size_t i) {
        const qsizetype start = starts[i];
        return (i + 1 < count ? qsizetype(starts[i + 1]) - 1 : lineEnd(i, start)) - start;
    };
    const bool isLong = !checkpoints.empty() || (count == 1 && units >= longLine);
    // The largest step between line starts, found in a loop that vectorises: the longest line but
    // the last, its line feed included.
    uint16_t step = 0;
    if (!isLong)
        for (size_t i = 1; i < count; ++i)
            step = std::max(step, uint16_t(starts[i] - starts[i - 1]));
    longest = isLong ? int32_t(units) : std::max<int32_t>(step, int32_t(units - starts[count - 1]));
    // Most of a large text is plain ASCII, whose columns are its lengths: nothing to measure.
    if (plain && isLong) {
        const qsizetype lineSize = lengthOf(0);
        checkpoints.clear();
        checkpoints.reserve(lineSize / checkpointSpacing + 1);
        qsizetype offset = 0;
        do {
            checkpoints.push_back({int32_t(offset), int32_t(offset), false});
            offset += checkpointSpacing;
        } while (offset < lineSize);
        widest = int32_t(lineSize);
        return;
    }
    if (plain) {
        widest = std::max<int32_t>(step > 0 ? step - 1 : 0, int32_t(lengthOf(count - 1)));
        return;
    }
    if (isLong) {
        buildCheckpoints();
        return;
    }
    bool listed = false;
    for (size_t i = 0; i < count; ++i) {
        const qsizetype length = lengthOf(i);
        const auto lineColumns = int32_t(measure(starts[i], length, 0));
        if (lineColumns != length && !listed) {
            listed = true;
            columns.reserve(count);
            for (size_t j = 0; j < i; ++j)
                columns.push_back(uint16_t(lengthOf(j)));
        }
        if (listed)
            columns.push_back(uint16_t(lineColumns));
        widest = std::max(widest, lineColumns);
    }
}

qint64 CodeTextBlock::columnInLongLine(qsizetype local) const
{
    auto it = std::upper_bound(checkpoints.begin(), checkpoints.end(), local,
        [](qsizetype v, const Checkpoint& c) { return v < c.offset; });
    const Checkpoint& cp = *(it - 1);
    return measure(cp.offset, local - cp.offset, cp.column);
}

bool CodeTextBlock::editLongLine(qsizetype local, qsizetype removed, QStringView inserted)
{
    const qsizetype newSize = size() - removed + inserted.size();
    const auto* in = reinterpret_cast<const char16_t*>(inserted.utf16());
    const bool latin1In = CodeTextUnitScan::allLatin1(in, inserted.size());
    if (isNarrow && !latin1In)
        widen(longLine);
    if (!isNarrow && latin1In && !text.isDetached()
        && CodeTextUnitScan::allLatin1InParts(reinterpret_cast<const char16_t*>(text.constData()), text.size())) {
        // A line read in place is copied at its first edit anyway: as Latin-1 when it can be.
        narrow = CodeTextUnitScan::narrowed(reinterpret_cast<const char16_t*>(text.constData()), text.size(), longLine);
        isNarrow = true;
        borrowed = false;
        text = QString();
    }
    if (isNarrow) {
        const QByteArray bytes = CodeTextUnitScan::narrowed(in, inserted.size(), 0);
        const qsizetype tail = narrow.size() - local - removed;
        if (!narrow.isDetached()) {
            // Copy on write, with room to type in, as below.
            QByteArray own;
            own.reserve(newSize + longLine);
            own.resize(newSize);
            const char* old = narrow.constData();
            char* w = own.data();
            CodeTextUnitScan::copyBytes(old, local, w);
            std::copy_n(bytes.constData(), bytes.size(), w + local);
            CodeTextUnitScan::copyBytes(old + local + removed, tail, w + local + bytes.size());
            narrow = std::move(own);
        } else {
            // In place: only the tail moves.
            if (newSize > narrow.size())
                narrow.resize(newSize);
            char* w = narrow.data();
            std::memmove(w + local + bytes.size(), w + local + removed, size_t(tail));
            std::copy_n(bytes.constData(), bytes.size(), w + local);
            narrow.resize(newSize);
        }
    } else if (!text.isDetached()) {
        // Copy on write, with room to type in: a borrowed or shared line is copied at its first
        // edit rather than when it was given.
        QString own(newSize + longLine, Qt::Uninitialized);
        own.truncate(newSize);
        const QChar* old = text.constData();
        QChar* w = own.data();
        CodeTextUnitScan::copyUnits(old, local, w);
        std::copy_n(inserted.data(), inserted.size(), w + local);
        CodeTextUnitScan::copyUnits(old + local + removed, text.size() - local - removed, w + local + inserted.size());
        borrowed = false;
        text = std::move(own);
    } else {
        text.replace(local, removed, inserted.data(), inserted.size());
    }
    const qsizetype delta = inserted.size() - removed;
    qsizetype lineSize = size();
    if (lineSize > 0 && unit(lineSize - 1) == u'\n')
        --lineSize;
    std::vector<Checkpoint> old = std::move(checkpoints);
    // Keep the checkpoints up to the edit, drop those inside it, shift those after it.
    size_t k = 0;
    std::vector<Checkpoint> fresh;
    fresh.reserve(old.size() + size_t(inserted.size() / checkpointSpacing) + 2);
    while (k < old.size() && old[k].offset <= local) // checkpoint 0 (offset 0) is always kept
        fresh.push_back(old[k++]);
    while (k < old.size() && old[k].offset <= local + removed)
        ++k;
    const size_t firstShifted = k;
    const qsizetype regionEnd = k < old.size() ? old[k].offset + delta : lineSize;
    // Re-cut the region from the last kept checkpoint to the first shifted one.
    qsizetype offset = fresh.back().offset;
    qint64 column = fresh.back().column;
    fresh.pop_back();
    do {
        qsizetype next = regionEnd;
        if (regionEnd - offset > 2 * checkpointSpacing)
            next = safeCut(lineSize, offset + checkpointSpacing);
        bool tab = false;
        const qint64 after = measure(offset, next - offset, column, &tab);
        fresh.push_back({int32_t(offset), int32_t(column), tab});
        offset = next;
        column = after;
    } while (offset < regionEnd);
    // The shifted checkpoints: their columns move by the same amount until a tab re-aligns them.
    qint64 shift = 0;
    bool known = false;
    for (size_t j = firstShifted; j < old.size(); ++j) {
        Checkpoint cp = old[j];
        cp.offset = int32_t(cp.offset + delta);
        if (j == firstShifted) {
            if (safeCut(lineSize, cp.offset) != cp.offset) { // a pair joined across the edit
                buildCheckpoints();
                return false;
            }
            shift = column - cp.column;
        } else if (!known) {
            const Checkpoint& prev = fresh.back();
            if (prev.tabAfter) {
                const qint64 measured = measure(prev.offset, cp.offset - prev.offset, prev.column);
                shift = measured - cp.column;
            }
        }
        if (shift % CodeTextColumns::tabWidth == 0)
            known = true;
        cp.column = int32_t(cp.column + shift);
        fresh.push_back(cp);
    }
    checkpoints = std::move(fresh);
    const Checkpoint& last = checkpoints.back();
    widest = int32_t(measure(last.offset, lineSize - last.offset, last.column));
    return true;
}

qsizetype CodeTextBlock::lineAt(qsizetype local) const
{
    const auto mark = size_t(std::upper_bound(marks.begin(), marks.end(), local) - marks.begin()) - 1;
    qsizetype line = qsizetype(mark * lineMark), start = marks[mark];
    for (const qsizetype last = lines - 1; line < last; ++line) {
        const qsizetype feed = lineFeedIn(start, local);
        if (feed >= local)
            break;
        start = feed + 1;
    }
    return line;
}

void CodeTextBlock::lineColumns(size_t i, size_t n, qint64* out) const
{
    if (!checkpoints.empty()) {
        std::fill_n(out, n, qint64(widest));
    } else if (!columns.empty()) {
        std::copy_n(columns.begin() + qsizetype(i), n, out);
    } else {
        // Each line's line feed is found once, from the one before.
        qsizetype start = lineStart(i);
        for (size_t k = 0; k < n; ++k) {
            const qsizetype end = lineEnd(i + k, start);
            out[k] = end - start;
            start = end + 1;
        }
    }
}

qint64 CodeTextBlock::columnAt(qsizetype start, qsizetype local) const
{
    if (!checkpoints.empty())
        return columnInLongLine(local - start);
    return measure(start, local - start, 0);
}

qsizetype CodeTextBlock::positionAtColumn(qsizetype start, qsizetype length, qint64 column, bool nearest) const
{
    qsizetype i = 0;
    qint64 col = 0;
    if (!checkpoints.empty()) {
        auto it = std::upper_bound(checkpoints.begin(), checkpoints.end(), column,
            [](qint64 v, const Checkpoint& c) { return v < c.column; });
        if (it != checkpoints.begin()) {
            --it;
            i = it->offset;
            col = it->column;
        }
    }
    if (isNarrow)
        return CodeTextColumns::positionAt(reinterpret_cast<const unsigned char*>(narrow.constData()) + start, length, i,
                                           col, column, nearest);
    return CodeTextColumns::positionAt(reinterpret_cast<const char16_t*>(text.constData()) + start, length, i, col,
                                       column, nearest);
}

void CodeTextBlock::appendLinesLongerThan(qsizetype units, qsizetype base, qsizetype from, qsizetype to,
                                          std::vector<std::pair<qsizetype, qsizetype>>& out) const
{
    // Most blocks hold none, as their longest line tells.
    if ((lines == 1 ? size() : longest) <= units)
        return;
    qsizetype start = base;
    for (size_t i = 0, count = size_t(lines); i < count && start < to; ++i) {
        const qsizetype next = i + 1 < count ? base + lineFeedIn(start - base, size()) + 1 : base + size();
        const qsizetype end = std::min(to, next);
        if (start >= from && end - start > units)
            out.emplace_back(start, end - start);
        start = next;
    }
}
