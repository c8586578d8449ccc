#include "kit/CodeTextBuffer.h"
#include "kit/CodeTextReplacement.h"

#include "formats/FreedMemory.h"
#include "formats/RunParts.h"
#include "formats/Utf8Decoder.h"
#include "formats/WorkPool.h"
#include "kit/CodeTextBlockCutter.h"
#include "kit/CodeTextUnitScan.h"
#include "kit/CodeTextUtf8Blocks.h"
#include "kit/QuietTask.h"
#include "kit/TextHelpers.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <mutex>

CodeTextBuffer::CodeTextBuffer() : CodeTextBuffer(QStringView()) {}

CodeTextBuffer::CodeTextBuffer(QStringView text) : CodeTextBuffer(text, nullptr) {}

CodeTextBuffer::CodeTextBuffer(const QString& text) : CodeTextBuffer(QStringView(text), &text) {}

CodeTextBuffer CodeTextBuffer::narrowedLater(const QString& text)
{
    return CodeTextBuffer(QStringView(text), &text, true);
}

CodeTextBuffer CodeTextBuffer::fromUtf8(const QByteArray& utf8)
{
    if (utf8.contains('\r'))
        return CodeTextBuffer(Utf8Decoder::decodeReplacing(utf8, Utf8Decoder::ByteOrderMark::keep));
    CodeTextBuffer buffer;
    buffer.m_blocks.clear();
    buffer.m_borrowedBytes = utf8;
    CodeTextUtf8Blocks::append(buffer.m_blocks, buffer.m_borrowedBytes.constData(), buffer.m_borrowedBytes.size());
    buffer.refreshFrom(0);
    return buffer;
}

bool CodeTextBuffer::build(QStringView all, const QString* source, bool narrowLater)
{
    // Only storage a QString owns can be kept alive here: a view, or a string over raw data
    // (no capacity of its own), is copied.
    const bool borrow = source && source->capacity() > 0;
    if (borrow) {
        m_borrowed = *source;
        m_borrowedIsText = true;
    }
    return CodeTextBlockCutter::cutSideBySide(m_blocks, all, borrow, narrowLater);
}

CodeTextBuffer::CodeTextBuffer(QStringView text, const QString* source, bool narrowLater)
{
    // Built from the text as it is: a CR, rare, is seen on the way, and the text is then built
    // again with its line breaks made LF (looking for one first would read all of it once more).
    if (!build(text, source, narrowLater)) {
        m_blocks.clear();
        m_borrowed = QString();
        m_borrowedIsText = false;
        const QString normal = TextHelpers::normalizedLineBreaks(text);
        build(normal, &normal, narrowLater);
    }
    // A text that is one block (one long line, say) is shared outright: once its other holders
    // let it go, the buffer edits it in place.
    if (m_blocks.size() == 1 && m_blocks[0].borrowed && m_blocks[0].text.size() == m_borrowed.size()) {
        m_blocks[0].text = m_borrowed;
        m_blocks[0].borrowed = false;
    }
    // Blocks kept as Latin-1 are copies: the source is let go, so the few blocks that are not
    // Latin-1 take copies too rather than keep all of it alive.
    if (hasLatin1Blocks()) {
        for (Block& block : m_blocks) {
            if (block.borrowed) {
                block.text = QString(block.text.constData(), block.text.size());
                block.borrowed = false;
            }
        }
        m_borrowed = QString();
        m_borrowedIsText = false;
    }
    for (const Block& block : m_blocks)
        m_borrowedBlocks += block.borrowed ? 1 : 0;
    m_narrowingPending = narrowLater;
    refreshFrom(0);
}

CodeTextBuffer::Narrowing CodeTextBuffer::narrowing() const
{
    return Narrowing(m_blocks, m_borrowed, m_version);
}

struct CodeTextBuffer::NarrowRun {
    Narrowing job;
    const CodeTextBuffer* buffer = nullptr; // a copy of the buffer shares the run but not its end
};

void CodeTextBuffer::narrowLater(QObject* owner)
{
    if (!m_narrowingPending || (m_narrowRun && m_narrowRun->buffer == this && m_narrowRun->job.m_version == m_version))
        return;
    auto run = std::make_shared<NarrowRun>(NarrowRun{narrowing(), this});
    m_narrowRun = run;
    QPointer<QObject> guard(owner);
    // Taken back through the application rather than `owner`, so that the job, which holds the
    // text its copies replace, is let go on a worker even when `owner` is gone.
    QuietTask::detached<std::shared_ptr<NarrowRun>>(
        qApp,
        [run] {
            // One at a time: each adds its copies before its buffer lets go of the text they
            // replace, so two at once (an opened file and its formatted output) would add both to
            // the peak.
            static std::mutex oneAtATime;
            const std::lock_guard<std::mutex> held(oneAtATime);
            try {
                run->job.run();
            } catch (...) {
                // Too little memory for the copies: the text stays wide, and the copies made are
                // let go; taking the result back then changes nothing.
                run->job.m_narrow = {};
                run->job.m_owned = {};
            }
            return run;
        },
        [guard, this](std::shared_ptr<NarrowRun> done) {
            // A buffer put in this one's place since holds another run, or none.
            if (guard && m_narrowRun == done) {
                m_narrowRun.reset();
                apply(std::move(done->job));
            }
            FreedMemory::release(std::move(done));
        });
}

bool CodeTextBuffer::apply(Narrowing&& done)
{
    if (done.m_version != m_version || done.m_narrow.size() != m_blocks.size())
        return false;
    done.applyTo(m_blocks);
    m_borrowed = QString();
    m_borrowedBlocks = 0;
    m_borrowedIsText = false;
    m_textCache = QString();
    m_textCached = false;
    m_narrowingPending = false;
    return true;
}

void CodeTextBuffer::refreshFrom(size_t b)
{
    const size_t count = m_blocks.size();
    m_blockStart.resize(count + 1);
    m_blockLine.resize(count + 1);
    if (b == 0) {
        m_blockStart[0] = 0;
        m_blockLine[0] = 0;
    }
    for (size_t i = b; i < count; ++i) {
        const Block& block = m_blocks[i];
        m_blockStart[i + 1] = m_blockStart[i] + block.size();
        m_blockLine[i + 1] = m_blockLine[i] + block.lines;
    }
    m_length = m_blockStart[count];
    m_lineCount = m_blockLine[count];
}

size_t CodeTextBuffer::blockAtPosition(qsizetype position) const
{
    // The block whose range holds `position`; a block's end belongs to the next block.
    auto it = std::upper_bound(m_blockStart.begin() + 1, m_blockStart.end() - 1, position);
    return size_t(it - (m_blockStart.begin() + 1));
}

size_t CodeTextBuffer::blockAtLine(qsizetype line) const
{
    auto it = std::upper_bound(m_blockLine.begin() + 1, m_blockLine.end() - 1, line);
    return size_t(it - (m_blockLine.begin() + 1));
}

QString CodeTextBuffer::text() const
{
    if (m_borrowedIsText)
        return m_borrowed;
    if (m_textCached)
        return m_textCache;
    // A block's own string is never handed out: an in-place edit of it while someone holds it
    // would copy the whole block, on every keystroke of a long line.
    QString out(m_length, Qt::Uninitialized);
    out.resize(m_length);
    QChar* w = out.data();
    const auto count = qsizetype(m_blocks.size());
    const qsizetype parts = std::min(count, WorkPool::parts(m_length, qsizetype(1) << 21));
    runParts(parts,
             [&](qsizetype r) {
                 const qsizetype end = r + 1 == parts ? count : count / parts * (r + 1);
                 for (qsizetype b = count / parts * r; b < end; ++b) {
                     const Block& block = m_blocks[size_t(b)];
                     if (block.isNarrow)
                         CodeTextUnitScan::widenUnits(reinterpret_cast<const unsigned char*>(block.narrow.constData()), block.size(),
                                    reinterpret_cast<char16_t*>(w + m_blockStart[size_t(b)]));
                     else
                         std::copy_n(block.text.constData(), block.size(), w + m_blockStart[size_t(b)]);
                 }
             });
    // A text kept as Latin-1 is not kept twice: each caller gets its own copy.
    if (hasLatin1Blocks())
        return out;
    m_textCache = std::move(out);
    m_textCached = true;
    return m_textCache;
}

bool CodeTextBuffer::hasLatin1Blocks() const
{
    return std::any_of(m_blocks.begin(), m_blocks.end(), [](const Block& block) { return block.isNarrow; });
}

CodeTextSnapshot CodeTextBuffer::snapshot() const
{
    CodeTextSnapshot out;
    if (m_borrowedIsText) {
        out.appendPart(m_borrowed);
    } else if (m_textCached) {
        out.appendPart(m_textCache);
    } else {
        out.m_parts.reserve(qsizetype(m_blocks.size()));
        out.m_starts.reserve(qsizetype(m_blocks.size()));
        for (const Block& block : m_blocks) {
            if (block.isNarrow)
                out.appendPart(block.narrow);
            else
                out.appendPart(block.text);
        }
        out.m_storage = m_borrowed;
        out.m_byteStorage = m_borrowedBytes;
    }
    out.m_lineCount = m_lineCount;
    return out;
}

QString CodeTextBuffer::mid(qsizetype position, qsizetype length) const
{
    position = std::clamp<qsizetype>(position, 0, m_length);
    length = std::clamp<qsizetype>(length, 0, m_length - position);
    QString out;
    if (length == 0)
        return out;
    size_t b = blockAtPosition(position);
    // A copy, never a block's string itself, which may read borrowed storage.
    out.resize(length);
    QChar* w = out.data();
    while (length > 0 && b < m_blocks.size()) {
        const qsizetype local = position - m_blockStart[b];
        const qsizetype take = std::min(length, m_blocks[b].size() - local);
        m_blocks[b].readUnits(local, take, w);
        w += take;
        position += take;
        length -= take;
        ++b;
    }
    return out;
}

QChar CodeTextBuffer::at(qsizetype position) const
{
    if (position < 0 || position >= m_length)
        return QChar();
    const size_t b = blockAtPosition(position);
    return QChar(m_blocks[b].unit(position - m_blockStart[b]));
}

qsizetype CodeTextBuffer::lineAt(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_length);
    const size_t b = blockAtPosition(position);
    const Block& block = m_blocks[b];
    return m_blockLine[b] + block.lineAt(position - m_blockStart[b]);
}

qsizetype CodeTextBuffer::lineStart(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_lineCount - 1);
    const size_t b = blockAtLine(line);
    return m_blockStart[b] + m_blocks[b].lineStart(size_t(line - m_blockLine[b]));
}

qsizetype CodeTextBuffer::lineLength(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_lineCount - 1);
    const size_t b = blockAtLine(line);
    return m_blocks[b].lineLength(size_t(line - m_blockLine[b]));
}

std::vector<std::pair<qsizetype, qsizetype>> CodeTextBuffer::linesLongerThan(qsizetype units, qsizetype from,
                                                                             qsizetype to) const
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    from = std::clamp<qsizetype>(from, 0, m_length);
    to = std::clamp<qsizetype>(to, from, m_length);
    if (from >= to)
        return out;
    // Lines never cross blocks.
    for (size_t b = blockAtPosition(from); b < m_blocks.size() && m_blockStart[b] < to; ++b)
        m_blocks[b].appendLinesLongerThan(units, m_blockStart[b], from, to, out);
    return out;
}

qint64 CodeTextBuffer::lineColumns(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_lineCount - 1);
    const size_t b = blockAtLine(line);
    qint64 columns = 0;
    m_blocks[b].lineColumns(size_t(line - m_blockLine[b]), 1, &columns);
    return columns;
}

void CodeTextBuffer::lineColumns(qsizetype first, qsizetype count, qint64* out) const
{
    first = std::clamp<qsizetype>(first, 0, m_lineCount);
    count = std::clamp<qsizetype>(count, 0, m_lineCount - first);
    while (count > 0) {
        const size_t b = blockAtLine(first);
        const Block& block = m_blocks[b];
        const auto i = size_t(first - m_blockLine[b]);
        const auto n = std::min<size_t>(size_t(block.lines) - i, size_t(count));
        block.lineColumns(i, n, out);
        out += n;
        first += qsizetype(n);
        count -= qsizetype(n);
    }
}

qint64 CodeTextBuffer::maxLineColumns() const
{
    // Kept as a high-water mark between full scans: the horizontal range may stay wider than
    // needed after a long line shrinks, never narrower.
    if (m_maxColumns < 0) {
        qint64 best = 0;
        for (const Block& block : m_blocks)
            best = std::max<qint64>(best, block.widest);
        m_maxColumns = best;
    }
    return m_maxColumns;
}

qint64 CodeTextBuffer::columnOf(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_length);
    const qsizetype line = lineAt(position);
    const size_t b = blockAtLine(line);
    const Block& block = m_blocks[b];
    const qsizetype start = lineStart(line);
    return block.columnAt(start - m_blockStart[b], position - m_blockStart[b]);
}

qsizetype CodeTextBuffer::positionAtColumn(qsizetype line, qint64 column, bool nearest) const
{
    line = std::clamp<qsizetype>(line, 0, m_lineCount - 1);
    const size_t b = blockAtLine(line);
    const Block& block = m_blocks[b];
    const qsizetype start = lineStart(line);
    const qsizetype length = lineLength(line);
    return start + block.positionAtColumn(start - m_blockStart[b], length, column, nearest);
}

void CodeTextBuffer::forgetBorrowed(const Block& block)
{
    if (block.borrowed && --m_borrowedBlocks == 0)
        m_borrowed = QString();
}

qsizetype CodeTextBuffer::replace(qsizetype position, qsizetype length, QStringView text)
{
    position = std::clamp<qsizetype>(position, 0, m_length);
    length = std::clamp<qsizetype>(length, 0, m_length - position);
    QString normal;
    if (text.contains(QLatin1Char('\r'))) {
        normal = TextHelpers::normalizedLineBreaks(text);
        text = normal;
    }
    if (length == 0 && text.isEmpty())
        return 0;
    beginEdit();
    size_t b0 = blockAtPosition(position);
    size_t b1 = blockAtPosition(position + length);
    if (length > 0 && b1 > b0 && position + length == m_blockStart[b1])
        --b1;
    const QChar lf(QLatin1Char('\n'));
    if (b0 == b1 && !m_blocks[b0].checkpoints.empty() && !text.contains(lf)) {
        const qsizetype local = position - m_blockStart[b0];
        Block& block = m_blocks[b0];
        const bool gone = block.isNarrow ? QByteArrayView(block.narrow.constData() + local, length).contains('\n')
                                         : QStringView(block.text).mid(local, length).contains(lf);
        if (!gone) {
            const bool borrowed = block.borrowed;
            if (!block.editLongLine(local, length, text))
                m_maxColumns = -1;
            else if (m_maxColumns >= 0)
                m_maxColumns = std::max<qint64>(m_maxColumns, block.widest);
            // Let go of the borrowed text only now: the edit copied the line from it.
            if (borrowed && --m_borrowedBlocks == 0)
                m_borrowed = QString();
            refreshFrom(b0);
            return text.size();
        }
    }
    // Re-cut the blocks the edit touches; the piece must end with a line feed or the document.
    // Built once with room to spare, so that when it is one long line its block can keep it.
    qsizetype pieceSize = text.size() - length;
    for (size_t b = b0; b <= b1; ++b)
        pieceSize += m_blocks[b].size();
    QString piece(pieceSize + Block::longLine, Qt::Uninitialized);
    piece.truncate(0);
    const qsizetype local = position - m_blockStart[b0];
    for (size_t b = b0; b <= b1; ++b) {
        const Block& block = m_blocks[b];
        const qsizetype at = m_blockStart[b] - m_blockStart[b0];
        const qsizetype keepTo = std::clamp<qsizetype>(local - at, 0, block.size());
        const qsizetype keepFrom = std::max(keepTo, std::clamp<qsizetype>(local + length - at, 0, block.size()));
        block.appendUnits(piece, 0, keepTo);
        if (b == b0)
            piece.append(text);
        block.appendUnits(piece, keepFrom, block.size() - keepFrom);
    }
    while (b1 + 1 < m_blocks.size() && !piece.endsWith(lf)) {
        ++b1;
        m_blocks[b1].appendUnits(piece, 0, m_blocks[b1].size());
    }
    std::vector<Block> rebuilt;
    // A large paste is split as it comes: narrowing it here would lengthen the paste's stall.
    constexpr qsizetype kNarrowedPiece = qsizetype(1) << 20;
    CodeTextBlockCutter::append(rebuilt, piece, b1 + 1 == m_blocks.size(), &piece, false, piece.size() < kNarrowedPiece);
    splice(b0, b1 - b0 + 1, std::move(rebuilt));
    return text.size();
}

qsizetype CodeTextBuffer::replace(qsizetype position, qsizetype length, const QString& text)
{
    const bool everything = position <= 0 && length >= m_length;
    // A large paste over everything reads the pasted string in place, as a new text does: a copy
    // would write every page of it fresh while the GUI thread waits. It may be narrowed later.
    // Building from it normalises its line breaks, so it is not scanned for CR here as well.
    constexpr qsizetype kReadInPlace = qsizetype(1) << 20;
    if (everything && text.size() >= kReadInPlace) {
        const quint64 version = m_version + 1;
        *this = narrowedLater(text);
        m_version = version;
        return text.size();
    }
    const bool whole = everything && !text.contains(QLatin1Char('\r'));
    const qsizetype added = replace(position, length, QStringView(text));
    if (whole) {
        m_textCache = text;
        m_textCached = true;
    }
    return added;
}

CodeTextBuffer::Replacement CodeTextBuffer::prepareReplace(qsizetype position, qsizetype length, const QString& text) const
{
    Replacement job;
    position = std::clamp<qsizetype>(position, 0, m_length);
    length = std::clamp<qsizetype>(length, 0, m_length - position);
    job.m_version = m_version;
    job.m_position = position;
    job.m_length = length;
    job.m_given = text;
    job.m_whole = position == 0 && length == m_length;
    if (job.m_whole) {
        // As `replace` does with a large text over everything: read in place, narrowed later.
        job.m_makeWhole = [](const QString& text) { return std::make_shared<CodeTextBuffer>(narrowedLater(text)); };
        job.m_region = snapshot();
        job.m_local = 0;
        return job;
    }
    // The blocks `replace` would cut again, found the same way.
    const size_t b0 = blockAtPosition(position);
    size_t b1 = blockAtPosition(position + length);
    if (length > 0 && b1 > b0 && position + length == m_blockStart[b1])
        --b1;
    const size_t last = std::min(b1 + 1, m_blocks.size() - 1);
    job.m_first = b0;
    job.m_touched = b1 - b0 + 1;
    job.m_hasNext = last > b1;
    job.m_nextIsLast = last + 1 == m_blocks.size();
    job.m_touchedReachEnd = b1 + 1 == m_blocks.size();
    job.m_local = position - m_blockStart[b0];
    job.m_touchedEnd = m_blockStart[b1 + 1] - m_blockStart[b0];
    CodeTextSnapshot& region = job.m_region;
    for (size_t b = b0; b <= last; ++b) {
        if (m_blocks[b].isNarrow)
            region.appendPart(m_blocks[b].narrow);
        else
            region.appendPart(m_blocks[b].text);
    }
    // Blocks read in place keep reading what they read while the job holds them.
    region.m_storage = m_borrowed;
    region.m_byteStorage = m_borrowedBytes;
    return job;
}

qsizetype CodeTextBuffer::apply(Replacement& done)
{
    if (!done.m_ran || done.m_version != m_version)
        return -1;
    if (done.m_whole) {
        const quint64 version = m_version + 1;
        // The old blocks go with the job, whose snapshot holds their texts anyway.
        auto old = std::make_shared<CodeTextBuffer>(std::move(*this));
        *this = std::move(*done.m_built);
        done.m_built = std::move(old);
        m_version = version;
        return m_length;
    }
    beginEdit();
    // Blocks taken out are moved into the job, their vectors freed with it.
    done.m_rebuilt = splice(done.m_first, done.m_replaced, std::move(done.m_rebuilt));
    return done.m_text.size();
}

void CodeTextBuffer::beginEdit()
{
    m_textCache = QString();
    m_textCached = false;
    ++m_version;
    if (std::exchange(m_borrowedIsText, false) && m_borrowedBlocks == 0)
        m_borrowed = QString(); // its one block shares it: let that block be the only holder
}

std::vector<CodeTextBlock> CodeTextBuffer::splice(size_t b0, size_t count, std::vector<Block>&& rebuilt)
{
    const auto from = m_blocks.begin() + qsizetype(b0);
    const auto to = from + qsizetype(count);
    for (auto it = from; it != to; ++it)
        forgetBorrowed(*it);
    if (m_maxColumns >= 0)
        for (const Block& block : rebuilt)
            m_maxColumns = std::max<qint64>(m_maxColumns, block.widest);
    std::vector<Block> taken(std::make_move_iterator(from), std::make_move_iterator(to));
    const auto at = m_blocks.erase(from, to);
    m_blocks.insert(at, std::make_move_iterator(rebuilt.begin()), std::make_move_iterator(rebuilt.end()));
    if (m_blocks.empty())
        m_blocks.push_back(Block::empty());
    refreshFrom(b0);
    return taken;
}
