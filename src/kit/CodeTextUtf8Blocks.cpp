#include "kit/CodeTextUtf8Blocks.h"

#include "formats/Utf8Decoder.h"
#include "kit/CodeTextBlockCutter.h"
#include "kit/CodeTextUnitScan.h"

#include <cstring>

void CodeTextUtf8Blocks::append(std::vector<CodeTextBlock>& out, const char* all, qsizetype n)
{
    // Cut as CodeTextBlockCutter cuts a text, at line feeds. Where a block is ASCII its bytes are its
    // units; a block beyond ASCII is decoded and cut again as a text.
    std::vector<uint16_t> starts;
    starts.reserve(size_t(CodeTextBlock::target) + 2);
    qsizetype blockFrom = 0;
    // The text's last line is empty when it ends with a line feed (or is empty).
    const bool emptyLast = n == 0 || all[n - 1] == '\n';
    // A block of lines [from, to) read in place; `lineStarts` from `from`.
    auto inPlace = [&](qsizetype from, qsizetype to, const std::vector<uint16_t>& lineStarts, bool plain) {
        CodeTextBlock block;
        block.narrow = QByteArray::fromRawData(all + from, to - from);
        block.isNarrow = true;
        block.setLines(lineStarts.data(), lineStarts.size(), plain);
        out.push_back(std::move(block));
    };
    auto flush = [&](qsizetype to, bool last) {
        const qsizetype size = to - blockFrom;
        const char* p = all + blockFrom;
        const CodeTextUnitScan::ByteKinds kinds = CodeTextUnitScan::byteKinds(p, size);
        const bool addEmpty = last && emptyLast;
        if (kinds.ascii) {
            if (addEmpty)
                starts.push_back(uint16_t(size));
            if (!starts.empty())
                inPlace(blockFrom, to, starts, kinds.plain);
        } else {
            // Runs of ASCII lines long enough for a block of their own are read in place too:
            // only the lines beyond ASCII around them are decoded. A block costs about 250 bytes,
            // what decoding 125 units adds: from 256 units on a run of its own is the smaller.
            constexpr qsizetype kAsciiRun = 256;
            const size_t count = starts.size();
            const auto lineEnd = [&](size_t k) { return k + 1 < count ? qsizetype(starts[k + 1]) : size; };
            const auto decoded = [&](size_t first, size_t end) {
                const qsizetype from = starts[first], upTo = lineEnd(end - 1);
                // Decoded as every reader of ours does: a U+FEFF that begins a piece stays.
                const QString piece = Utf8Decoder::decodeReplacing(QByteArrayView(p + from, upTo - from),
                                                                   Utf8Decoder::ByteOrderMark::keep);
                CodeTextBlockCutter::append(out, piece, (last && end == count) || p[upTo - 1] != '\n', nullptr, false, true);
            };
            size_t pieceFirst = 0;
            for (size_t i = 0; i < count;) {
                size_t j = i;
                while (j < count && CodeTextUnitScan::byteKinds(p + starts[j], lineEnd(j) - starts[j]).ascii)
                    ++j;
                if (j > i && lineEnd(j - 1) - starts[i] >= kAsciiRun) {
                    if (i > pieceFirst)
                        decoded(pieceFirst, i);
                    std::vector<uint16_t> run;
                    run.reserve(j - i + 1);
                    for (size_t k = i; k < j; ++k)
                        run.push_back(uint16_t(starts[k] - starts[i]));
                    if (addEmpty && j == count)
                        run.push_back(uint16_t(size - starts[i]));
                    const qsizetype from = blockFrom + starts[i], upTo = blockFrom + lineEnd(j - 1);
                    inPlace(from, upTo, run, CodeTextUnitScan::byteKinds(all + from, upTo - from).plain);
                    pieceFirst = j;
                }
                i = j + 1; // past the line beyond ASCII
            }
            if (pieceFirst < count)
                decoded(pieceFirst, count);
        }
        starts.clear();
        blockFrom = to;
    };
    qsizetype pos = 0;
    while (pos < n) {
        const void* feed = std::memchr(all + pos, '\n', size_t(n - pos));
        const qsizetype end = feed ? static_cast<const char*>(feed) - all + 1 : n;
        const qsizetype length = end - pos;
        if (length >= CodeTextBlock::longLine) {
            flush(pos, false);
            starts.push_back(0);
            flush(end, false);
        } else {
            if (pos - blockFrom + length > CodeTextBlock::target && !starts.empty())
                flush(pos, false);
            starts.push_back(uint16_t(pos - blockFrom));
        }
        pos = end;
    }
    flush(n, true);
}

