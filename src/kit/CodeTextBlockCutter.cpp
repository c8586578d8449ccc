#include "kit/CodeTextBlockCutter.h"

#include "formats/RunParts.h"
#include "formats/WorkPool.h"
#include "kit/CodeTextLineFeeds.h"
#include "kit/CodeTextUnitScan.h"

#include <algorithm>
#include <atomic>
#include <iterator>

void CodeTextBlockCutter::append(std::vector<CodeTextBlock>& out, QStringView text, bool tail, QString* owner, bool borrow,
                                 bool narrow, bool* sawCarriageReturn, bool oneLine)
{
    // `text` is whole lines ending with a line feed, or, with `tail`, the end of the document,
    // whose last line (maybe empty) is kept too.
    const auto* all = reinterpret_cast<const char16_t*>(text.utf16());
    // Stores units [from, to), whose `count` line starts from `from` are at `starts`, in a block
    // and appends it.
    auto make = [&](const uint16_t* starts, size_t count, qsizetype from, qsizetype to, CodeTextUnitScan::Kinds kinds) {
        CodeTextBlock block;
        // A long line gets room to type in, so its first keystroke does not move it.
        const qsizetype size = to - from;
        const bool longLine = count == 1 && size >= CodeTextBlock::longLine;
        if (narrow && kinds.latin1) {
            block.narrow = CodeTextUnitScan::narrowed(all + from, size, longLine ? CodeTextBlock::longLine : 0);
            block.isNarrow = true;
        } else if (borrow) {
            // Any change to such a string copies it first, so the borrowed text is never written.
            block.text = QString::fromRawData(text.data() + from, size);
            block.borrowed = true;
        } else if (longLine && owner && from == 0 && size == text.size() && owner->isDetached()
                   && owner->capacity() >= size + CodeTextBlock::longLine) {
            block.text = std::move(*owner); // same storage: `text` stays valid
        } else if (longLine) {
            block.text = QString(size + CodeTextBlock::longLine, Qt::Uninitialized);
            std::copy_n(text.data() + from, size, block.text.data());
            block.text.truncate(size);
        } else {
            block.text = text.mid(from, size).toString();
        }
        // Latin-1 without a tab has a column a unit too (every code point below U+0300 is one
        // wide): its lines need not be measured.
        const bool sameColumns = kinds.plain || (kinds.latin1 && !QStringView(all + from, size).contains(u'\t'));
        block.setLines(starts, count, sameColumns);
        out.push_back(std::move(block));
    };
    // The line starts of the block being gathered, from its start; the block keeps its marks.
    std::vector<uint16_t> starts;
    starts.reserve(size_t(CodeTextBlock::target) + 2);
    // A block of short lines with characters beyond Latin-1 is kept as UTF-16 whole: its runs of
    // Latin-1 lines long enough to pay for a block of their own get one, so that a document of
    // mostly Latin-1 text with some lines in other scripts is held mostly as Latin-1.
    auto makeMixed = [&](qsizetype from, qsizetype to) {
        constexpr qsizetype kLatin1Run = 512; // a block's 250 bytes or so against a byte a unit
        const size_t count = starts.size();
        const auto lineEnd = [&](size_t i) { return i + 1 < count ? qsizetype(starts[i + 1]) : to - from; };
        std::vector<uint16_t> partStarts;
        const auto piece = [&](size_t first, size_t last, bool latin1) {
            partStarts.clear();
            for (size_t i = first; i < last; ++i)
                partStarts.push_back(uint16_t(starts[i] - starts[first]));
            const qsizetype begin = from + starts[first], end = from + lineEnd(last - 1);
            make(partStarts.data(), partStarts.size(), begin, end,
                 latin1 ? CodeTextUnitScan::kinds(all + begin, end - begin) : CodeTextUnitScan::Kinds{false, false});
        };
        size_t pieceFirst = 0;
        for (size_t i = 0; i < count;) {
            size_t j = i;
            while (j < count && CodeTextUnitScan::allLatin1(all + from + starts[j], lineEnd(j) - starts[j]))
                ++j;
            if (j > i && lineEnd(j - 1) - starts[i] >= kLatin1Run) {
                if (i > pieceFirst)
                    piece(pieceFirst, i, false);
                piece(i, j, true);
                pieceFirst = j;
            }
            i = j + 1; // past the line beyond Latin-1
        }
        if (pieceFirst < count)
            piece(pieceFirst, count, false);
    };
    qsizetype blockFrom = 0;
    bool oneLineCR = false;
    auto flush = [&](qsizetype to) {
        if (to > blockFrom || !starts.empty()) {
            const CodeTextUnitScan::Kinds kinds = oneLine ? CodeTextUnitScan::kindsSideBySide(all + blockFrom, to - blockFrom, &oneLineCR)
                                            : CodeTextUnitScan::kinds(all + blockFrom, to - blockFrom);
            if (kinds.latin1 || starts.size() == 1) {
                make(starts.data(), starts.size(), blockFrom, to, kinds);
            } else {
                makeMixed(blockFrom, to);
            }
            starts.clear();
        }
        blockFrom = to;
    };
    qsizetype pos = 0;
    const qsizetype n = text.size();
    CodeTextLineFeeds feeds(all, n);
    while (pos < n || (tail && pos == n)) {
        qsizetype lf = oneLine ? n : feeds.next(pos);
        if (lf == n)
            lf = -1;
        const qsizetype end = lf < 0 ? n : lf + 1;
        const qsizetype length = end - pos;
        if (length >= CodeTextBlock::longLine) {
            flush(pos);
            starts.push_back(0);
            flush(end);
        } else {
            if (pos - blockFrom + length > CodeTextBlock::target && !starts.empty())
                flush(pos);
            starts.push_back(uint16_t(pos - blockFrom));
        }
        pos = end;
        if (lf < 0)
            break;
    }
    flush(n);
    if (sawCarriageReturn)
        *sawCarriageReturn = oneLine ? oneLineCR : feeds.sawCarriageReturn();
}


bool CodeTextBlockCutter::cutSideBySide(std::vector<CodeTextBlock>& out, QStringView all, bool borrow, bool narrowLater)
{
    // A large text is cut at line feeds into parts whose blocks are built side by side.
    constexpr qsizetype kPartMinimum = qsizetype(1) << 21;
    const int parts = int(WorkPool::parts(all.size(), kPartMinimum));
    if (parts == 1) {
        bool sawCR = false;
        append(out, all, true, nullptr, borrow, !narrowLater, &sawCR);
        return !sawCR;
    }
    // Each part's first line feed is looked for side by side, within the part: one long line
    // would otherwise be read from end to end here before any block is built.
    std::vector<qsizetype> firstFeeds(size_t(parts), -1);
    runParts(parts - 1, [&](qsizetype k) {
        const qsizetype from = all.size() * (k + 1) / parts, to = all.size() * (k + 2) / parts;
        const qsizetype lf = all.first(to).indexOf(QLatin1Char('\n'), from);
        firstFeeds[size_t(k) + 1] = lf;
    });
    std::vector<qsizetype> cuts{0};
    for (int i = 1; i < parts; ++i)
        if (firstFeeds[size_t(i)] >= 0)
            cuts.push_back(firstFeeds[size_t(i)] + 1);
    cuts.push_back(all.size());
    if (cuts.size() == 2) {
        // No line feed past the first part (a pasted line of Base64, say): the lines before the
        // first part's last line feed are built as usual, and the rest is one line.
        const qsizetype lastFeed = all.first(all.size() / parts).lastIndexOf(QLatin1Char('\n'));
        bool sawCR = false;
        append(out, all.first(lastFeed + 1), false, nullptr, borrow, !narrowLater, &sawCR);
        if (!sawCR)
            append(out, all.sliced(lastFeed + 1), true, nullptr, borrow, !narrowLater, &sawCR, true);
        return !sawCR;
    }
    std::vector<std::vector<CodeTextBlock>> built(cuts.size() - 1);
    std::atomic_bool sawCR = false;
    runParts(qsizetype(built.size()), [&](qsizetype i) {
        const size_t k = size_t(i);
        bool saw = false;
        append(built[k], all.mid(cuts[k], cuts[k + 1] - cuts[k]), k + 2 == cuts.size(), nullptr, borrow,
                     !narrowLater, &saw);
        if (saw)
            sawCR = true;
    });
    if (sawCR)
        return false;
    size_t total = 0;
    for (const std::vector<CodeTextBlock>& part : built)
        total += part.size();
    out.reserve(total);
    for (std::vector<CodeTextBlock>& part : built)
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return true;
}

