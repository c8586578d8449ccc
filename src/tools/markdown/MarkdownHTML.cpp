#include "tools/markdown/MarkdownHTML.h"

#include "formats/LineFeedScan.h"
#include "formats/RunParts.h"
#include "formats/Utf16Search.h"
#include "formats/Utf8Encoder.h"

#include "tools/markdown/MarkdownInline.h"
#include "tools/markdown/MarkdownLists.h"
#include "tools/markdown/MarkdownTables.h"
#include "tools/markdown/MarkdownText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace MarkdownText;

namespace {

// Line breaks become LF; U+0000 and U+0001 (the inline markers) and lone surrogates become U+FFFD.
// Paired surrogates (emoji) stay as they are.
QString normalized(QStringView text)
{
    const qsizetype n = text.size();
    const char16_t* const units = text.utf16();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (u <= 1) {
            out += QChar(0xFFFD);
        } else if (u == u'\r') {
            out += u'\n';
            if (i + 1 < n && units[i + 1] == u'\n')
                ++i;
        } else if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                out += QChar(u);
                out += QChar(units[++i]);
            } else {
                out += QChar(0xFFFD);
            }
        } else if (u >= 0xDC00 && u < 0xE000) {
            out += QChar(0xFFFD);
        } else {
            out += QChar(u);
        }
    }
    return out;
}

// s.startsWith(prefix), inline: asked of many lines.
bool startsWithUnits(QStringView s, QStringView prefix)
{
    return s.size() >= prefix.size() && std::equal(prefix.utf16(), prefix.utf16() + prefix.size(), s.utf16());
}

bool isTableStart(Lines lines, const MarkdownText::TrimmedLines& trimmed, qsizetype i)
{
    // The next line's test first: it rejects most lines at their first character, here inline.
    if (i + 1 >= qsizetype(lines.size()) || lines[i + 1].isEmpty())
        return false;
    const char16_t first = lines[i + 1].front().unicode();
    if (first < 0x80 && first != u'|' && first != u'-' && first != u':' && first != u' ' && first != u'\t')
        return false;
    return MarkdownTables::isTableDelimiterRow(lines[i + 1]) && MarkdownText::indexOfUnit(trimmed[i], u'|') >= 0;
}

// Whether a trimmed line that starts with c may start a block that ends a paragraph (a fence, a
// heading, a rule, a quote or a list item); a table is told by the line after.
inline bool mayEndParagraph(char16_t c)
{
    switch (c) {
    case u'`':
    case u'~':
    case u'#':
    case u'-':
    case u'*':
    case u'_':
    case u'>':
    case u'+':
        return true;
    default:
        return (c >= u'0' && c <= u'9') || c >= 0x80;
    }
}

// Whether lines[from, to) lie one after another in one text with a line feed between each two:
// then they are that text's own stretch.
bool isOneStretch(Lines lines, qsizetype from, qsizetype to)
{
    for (qsizetype k = from; k + 1 < to; ++k) {
        const QStringView line = lines[k];
        if (lines[k + 1].utf16() != line.utf16() + line.size() + 1 || line.utf16()[line.size()] != u'\n')
            return false;
    }
    return true;
}

// The same, each line whole (trimming takes nothing from it).
bool isOwnStretch(Lines lines, const MarkdownText::TrimmedLines& trimmed, qsizetype from, qsizetype to)
{
    for (qsizetype k = from; k < to; ++k) {
        if (trimmed[k].size() != lines[k].size())
            return false;
    }
    return isOneStretch(lines, from, to);
}

} // namespace

namespace MarkdownHTML {

void appendDataLineAttributes(MarkdownOutput& out, qint64 start, qint64 end)
{
    // Written in place, each number from its last digit back: ' data-line="S" data-end="E"'.
    constexpr qsizetype most = 64;
    char16_t* const begin = out.appendUninitialized(most);
    char16_t* p = begin;
    auto put = [&p](QStringView text) {
        std::copy(text.utf16(), text.utf16() + text.size(), p);
        p += text.size();
    };
    auto number = [&p](qint64 n) {
        quint64 v = n < 0 ? 0 - quint64(n) : quint64(n);
        if (n < 0)
            *p++ = u'-';
        int digits = 1;
        for (quint64 rest = v / 10; rest > 0; rest /= 10)
            ++digits;
        p += digits;
        char16_t* d = p;
        do {
            *--d = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v > 0);
    };
    put(u" data-line=\"");
    const qsizetype startAt = p - begin;
    number(start);
    put(u"\" data-end=\"");
    const qsizetype endAt = p - begin;
    number(end);
    put(u"\"");
    const qsizetype at = out.size() - most;
    out.truncate(at + (p - begin));
    if (LineValueStarts* values = out.lineValueStarts()) {
        values->push_back(at + startAt);
        values->push_back(at + endAt);
    }
}

QStringView fenceMarker(QStringView t)
{
    if (t.size() < 3 || t[0] != t[1] || t[0] != t[2])
        return {};
    if (t[0] == u'`')
        return u"```";
    if (t[0] == u'~')
        return u"~~~";
    return {};
}

Heading parseHeading(QStringView t)
{
    qsizetype k = 0;
    while (k < t.size() && isCharacterAt(t, k, u'#'))
        ++k;
    if (k == 0 || k > 6)
        return {};
    const QStringView rest = t.sliced(k);
    if (!rest.isEmpty() && !startsWithCharacter(rest, u' '))
        return {};
    QStringView title = trimmed(rest);
    qsizetype r = title.size();
    while (r > 0 && title[r - 1].unicode() == u'#')
        --r;
    if (r == 0) {
        title = {};
    } else if (r < title.size()) {
        const char16_t before = title[r - 1].unicode();
        if (before == u' ' || before == u'\t')
            title = trimmed(title.first(r));
    }
    return Heading{int(k), title};
}

bool isHorizontalRule(QStringView t)
{
    if (t.isEmpty())
        return false;
    char16_t kind = 0;
    qsizetype count = 0;
    for (const QChar ch : t) {
        const char16_t u = ch.unicode();
        if (u == u' ')
            continue;
        if (kind == 0) {
            if (u != u'-' && u != u'*' && u != u'_')
                return false;
            kind = u;
        } else if (u != kind) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

int indentWidth(QStringView line)
{
    int width = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (isCharacterAt(line, i, u' '))
            width += 1;
        else if (isCharacterAt(line, i, u'\t'))
            width += 4;
        else
            break;
    }
    return width;
}

void appendEscapedSideBySide(QStringView text, MarkdownOutput& out, qsizetype pieces)
{
    pieces = std::clamp<qsizetype>(pieces, 1, std::max<qsizetype>(1, text.size()));
    // Escaping goes unit by unit, so a piece may end anywhere. Each piece's escaped length is
    // counted first; then each writes straight into its place.
    std::vector<qsizetype> place(size_t(pieces) + 1, 0);
    const auto piece = [&](qsizetype k) { return text.sliced(text.size() / pieces * k, (k + 1 == pieces ? text.size() : text.size() / pieces * (k + 1)) - text.size() / pieces * k); };
    runParts(pieces, [&](qsizetype k) {
        const QStringView units = piece(k);
        qsizetype length = units.size();
        const char16_t* const end = units.utf16() + units.size();
        for (const char16_t* hit = Utf16Search::findEscapable(units.utf16(), end); hit != end;
             hit = Utf16Search::findEscapable(hit + 1, end))
            length += *hit == u'&' ? 4 : 3;
        place[size_t(k) + 1] = length;
    });
    for (qsizetype k = 0; k < pieces; ++k)
        place[size_t(k) + 1] += place[size_t(k)];
    char16_t* const at = out.appendUninitialized(place.back());
    runParts(pieces, [&](qsizetype k) {
        MarkdownOutput into(at + place[size_t(k)], place[size_t(k) + 1] - place[size_t(k)]);
        MarkdownInline::appendEscapedHTML(piece(k), into);
    });
}

namespace {

// A code block's text escaped, side by side when it is large and there are cores for it: a fence
// left open early runs on to the end of the document, the one block it then has.
constexpr qsizetype escapePieceUnits = qsizetype(256) << 10;

void appendEscapedCode(QStringView code, MarkdownOutput& out)
{
    const qsizetype pieces = code.size() >= 2 * escapePieceUnits ? WorkPool::parts(code.size(), escapePieceUnits) : 1;
    if (pieces > 1)
        appendEscapedSideBySide(code, out, pieces);
    else
        MarkdownInline::appendEscapedHTML(code, out);
}

// Renders, or only measures (no output, nothing below the top level): the blocks are found by the
// same steps either way, so a measure tells exactly where the rendering's blocks go.
template<bool Render>
void blocks(Lines lines, qint64 baseLine, int depth, MarkdownOutput& out, BlocksEnd* blocksEnd, Blocks* written)
{
    const qsizetype count = qsizetype(lines.size());
    const TrimmedLines trimmedLines{lines};

    // Kept after a list through blank lines; decides where a following paragraph ends.
    MarkdownLists::ListBlock listContext;
    bool hasListContext = false;
    const bool quotesOpen = depth < maxQuoteDepth;
    qsizetype i = 0;
    while (i < count) {
        const QStringView t = trimmedLines[i];
        if (t.isEmpty()) {
            if (blocksEnd && i == count - 1)
                blocksEnd->between = true;
            ++i;
            continue;
        }
        const qint64 start = baseLine + i;
        const qsizetype at = out.size();
        const auto record = [&](qint64 end, bool closed) {
            if (written)
                written->push_back({at, out.size(), start, end, closed});
        };
        // Most blocks are paragraphs that start with a letter: no other block starts so, but a table.
        const bool mayBeOther = mayEndParagraph(t.front().unicode());

        if (const QStringView marker = mayBeOther ? fenceMarker(t) : QStringView(); !marker.isEmpty()) {
            const QStringView info = trimmed(t.sliced(3));
            qsizetype j = i + 1;
            while (j < count && !startsWithUnits(trimmedLines[j], marker))
                ++j;
            const qsizetype end = j < count ? j + 1 : count;
            if (blocksEnd && j == count) {
                blocksEnd->fenceLine = i;
                blocksEnd->fence = marker.front().unicode();
            }
            if constexpr (!Render) {
                i = end;
                hasListContext = false;
                continue;
            }
            appendLiteral(out, u"<pre");
            appendDataLineAttributes(out, start, baseLine + end);
            appendLiteral(out, u"><code");
            if (!info.isEmpty()) {
                appendLiteral(out, u" class=\"language-");
                appendView(out, MarkdownInline::escapeHTML(info).replace(u'"', QLatin1StringView("&quot;")));
                appendUnit(out, u'"');
            }
            appendUnit(out, u'>');
            const qsizetype last = std::min(j, count);
            if (last > i + 1 && isOneStretch(lines, i + 1, last)) {
                // The code's lines lie one after another in the text, line feeds between them.
                appendEscapedCode(QStringView(lines[i + 1].utf16(), lines[last - 1].utf16() + lines[last - 1].size()), out);
            } else {
                for (qsizetype k = i + 1; k < last; ++k) {
                    if (k > i + 1)
                        appendUnit(out, u'\n');
                    MarkdownInline::appendEscapedHTML(lines[k], out);
                }
            }
            appendLiteral(out, u"</code></pre>\n");
            record(baseLine + end, true);
            hasListContext = false;
            i = end;
            continue;
        }

        if (const Heading heading = mayBeOther ? parseHeading(t) : Heading(); heading.level > 0) {
            if constexpr (Render) {
                const char16_t digit = char16_t(u'0' + heading.level);
                appendLiteral(out, u"<h");
                appendUnit(out, digit);
                appendDataLineAttributes(out, start, start + 1);
                appendUnit(out, u'>');
                MarkdownInline::appendInline(heading.title, out);
                appendLiteral(out, u"</h");
                appendUnit(out, digit);
                appendLiteral(out, u">\n");
                record(start + 1, true);
            }
            hasListContext = false;
            ++i;
            continue;
        }

        if (mayBeOther && isHorizontalRule(t)) {
            if constexpr (Render) {
                appendLiteral(out, u"<hr");
                appendDataLineAttributes(out, start, start + 1);
                appendLiteral(out, u">\n");
                record(start + 1, true);
            }
            hasListContext = false;
            ++i;
            continue;
        }

        if (mayBeOther && quotesOpen && startsWithCharacter(t, u'>')) {
            // One list of quoted lines for each depth, kept from quote to quote: quotes nested deep
            // would otherwise take fresh memory at every level, over and over. Inside a quote of
            // no more lines than are kept, room for all of them is taken at once.
            constexpr qsizetype keptLines = qsizetype(1) << 14;
            thread_local std::array<QList<QStringView>, maxQuoteDepth> quoteLines;
            QList<QStringView>& content = quoteLines[size_t(depth)];
            content.clear();
            if (depth > 0 && count - i <= keptLines && content.capacity() < count - i)
                content.reserve(count - i);
            QStringView openFence;
            qsizetype j = i;
            for (; j < count; ++j) {
                const QStringView u = trimmedLines[j];
                QStringView piece;
                if (startsWithCharacter(u, u'>')) {
                    piece = u.sliced(1);
                    if (startsWithCharacter(piece, u' '))
                        piece = piece.sliced(1);
                } else {
                    if (u.isEmpty())
                        break;
                    if (openFence.isEmpty() && indentWidth(lines[j]) < 4 && MarkdownLists::isListItem(u))
                        break;
                    piece = u;
                }
                const QStringView c = trimmed(piece);
                if (openFence.isEmpty())
                    openFence = fenceMarker(c);
                else if (startsWithUnits(c, openFence))
                    openFence = {};
                if constexpr (Render)
                    content.append(piece);
            }
            if constexpr (Render) {
                appendLiteral(out, u"<blockquote");
                appendDataLineAttributes(out, start, baseLine + j);
                appendLiteral(out, u">\n");
                blocks<true>(content, start, depth + 1, out, nullptr, nullptr);
                if (content.capacity() > keptLines)
                    content = QList<QStringView>();
                appendLiteral(out, u"</blockquote>\n");
                record(baseLine + j, true);
            }
            hasListContext = false;
            i = j;
            continue;
        }

        if (isTableStart(lines, trimmedLines, i)) {
            if constexpr (Render) {
                i += MarkdownTables::renderTable(lines, trimmedLines, i, baseLine, out);
                record(-1, false);
            } else
                i += MarkdownTables::tableLength(trimmedLines, i, count);
            hasListContext = false;
            continue;
        }

        if (mayBeOther && MarkdownLists::isListItem(t)) {
            const MarkdownLists::ListBlock list = MarkdownLists::renderList(lines, trimmedLines, i, baseLine, Render ? &out : nullptr);
            if constexpr (Render)
                record(-1, false);
            listContext = list;
            hasListContext = true;
            i += list.consumedLines;
            continue;
        }

        // Paragraph. After a list, an item line ends it only in list mode.
        bool listMode = false;
        if (hasListContext) {
            const int w = indentWidth(lines[i]);
            if (i == listContext.endIndex)
                listMode = w >= listContext.topContentColumn || listContext.lastLineHasContent;
            else
                listMode = listContext.topHasContent && w >= listContext.topContentColumn;
        }
        qsizetype j = i + 1;
        for (; j < count; ++j) {
            const QStringView u = trimmedLines[j];
            if (u.isEmpty())
                break;
            if (mayEndParagraph(u.front().unicode())) {
                if (!fenceMarker(u).isEmpty() || parseHeading(u).level > 0 || isHorizontalRule(u)
                    || (quotesOpen && startsWithCharacter(u, u'>')))
                    break;
                if (listMode ? MarkdownLists::isListItem(u) : MarkdownLists::canInterruptParagraph(lines[j]))
                    break;
            }
            if (isTableStart(lines, trimmedLines, j))
                break;
        }
        if constexpr (!Render) {
            hasListContext = false;
            i = j;
            continue;
        }
        appendLiteral(out, u"<p");
        appendDataLineAttributes(out, start, baseLine + j);
        appendUnit(out, u'>');
        if (j == i + 1) {
            MarkdownInline::appendInline(t, out);
        } else if (isOwnStretch(lines, trimmedLines, i, j)) {
            // The lines joined are the text's own.
            MarkdownInline::appendInline(QStringView(lines[i].utf16(), lines[j - 1].utf16() + lines[j - 1].size()), out);
        } else {
            // One buffer per thread for the joined lines: the inline step keeps no view of it.
            thread_local MarkdownOutput text;
            clearUnits(text);
            for (qsizetype k = i; k < j; ++k) {
                if (k > i)
                    appendUnit(text, u'\n');
                appendView(text, trimmedLines[k]);
            }
            MarkdownInline::appendInline(text, out);
            if (text.capacity() > (qsizetype(1) << 20))
                text = MarkdownOutput();
        }
        appendLiteral(out, u"</p>\n");
        record(baseLine + j, true);
        hasListContext = false;
        i = j;
    }
}

} // namespace

void renderBlocks(Lines lines, qint64 baseLine, int depth, MarkdownOutput& out)
{
    blocks<true>(lines, baseLine, depth, out, nullptr, nullptr);
}

void renderBlocks(Lines lines, qint64 baseLine, int depth, MarkdownOutput& out, BlocksEnd* end, Blocks* written)
{
    blocks<true>(lines, baseLine, depth, out, end, written);
}

BlocksEnd measureBlocks(Lines lines)
{
    MarkdownOutput none;
    BlocksEnd end;
    blocks<false>(lines, 0, 0, none, &end, nullptr);
    return end;
}

} // namespace MarkdownHTML

namespace {

constexpr qsizetype parallelMinimum = qsizetype(1) << 16;
constexpr qsizetype workerUnits = qsizetype(256) << 10;
// One worker renders its document in parts of about this many units, cut as the parts side by
// side are: a part's lines and text stay in the cache while it renders, and the list of lines
// stays small.
constexpr qsizetype alonePartUnits = qsizetype(1) << 16;

// A worker per 256 Ki units of document, up to the cores the process may use. A pool thread that
// a fresh process starts may take milliseconds to begin; the caller never waits for one, and
// writes the parts it takes from the front as one worker would, so a helper that starts late
// only takes fewer parts from the back.
int workerCount(qsizetype size)
{
    return WorkPool::workersFor(size, workerUnits);
}

// Appends the lines of [from, to) of a normalized text (no line breaks inside); the empty line
// after a final line feed only when the stretch ends the document.
void appendLines(const char16_t* from, const char16_t* to, bool last, std::vector<QStringView>& lines)
{
    const char16_t* start = from;
    LineFeedScan::forEach(from, to, [&](const char16_t* lf) {
        lines.emplace_back(start, lf - start);
        start = lf + 1;
    });
    if (last || start < to)
        lines.emplace_back(start, to - start);
}

// A list of lines a thread keeps from part to part and call to call, dropped when it grew large.
std::vector<QStringView>& threadLines()
{
    thread_local std::vector<QStringView> lines;
    lines.clear();
    return lines;
}

void releaseIfLarge(std::vector<QStringView>& lines)
{
    if (lines.capacity() > (size_t(1) << 16))
        std::vector<QStringView>().swap(lines);
}

// A large document is rendered in parts, cut before headings that start a line after a blank one.
// Such a heading begins a block of its own, and what comes after it does not depend on what came
// before, provided that the part before ends between blocks: its last line, the blank one, is
// reached as no block's content. Only a fence runs on past a blank line, so whether a cut may go
// before a heading is told by measuring the blocks since the last cut (the steps of rendering,
// without the rendering), and a fence that the measure finds running past the heading is followed
// to its closing line, after which the blocks start afresh. Each line is measured once, and each
// part is rendered once: no cut is tried that has to be undone.

// Where and how parts are cut.
struct Split {
    qsizetype partUnits = 0;             // a part's length at least, but the last
    MarkdownPartsCount* count = nullptr; // when given, counts the parts
    // When set, the least length instead within four times this of the text's ends: a stretch
    // walked side by side is checked from the last cut before it to its first, best both near.
    qsizetype nearEnds = 0;
};

// A heading at a line's start: a cut before it is tried when the line before is blank.
inline bool startsHeading(QStringView line)
{
    return !line.isEmpty() && line.front().unicode() == u'#' && MarkdownHTML::parseHeading(MarkdownText::trimmed(line)).level > 0;
}

// Whether a line closes a fence of `fence` characters, as the renderer tells it.
inline bool closesFence(QStringView line, char16_t fence)
{
    const QStringView t = MarkdownText::trimmed(line);
    return t.size() >= 3 && t[0].unicode() == fence && t[1].unicode() == fence && t[2].unicode() == fence;
}

// Walks a normalized text's lines and hands each part to onPart(lines, first line, first unit, end
// unit, last) in order, the last with the empty line after a final line feed. False, having handed
// on nothing, when the text is not normalized. A text walked as if a fence of `inFence` were open
// at its start follows that fence to its closing line first.
template<typename OnPart>
bool forEachPart(QStringView text, const Split& split, std::vector<QStringView>& lines, OnPart&& onPart, char16_t inFence = 0)
{
    const char16_t* const base = text.utf16();
    const char16_t* const end = base + text.size();
    qint64 partLine = 0;
    const char16_t* partStart = base;
    const char16_t* lineStart = base;
    size_t measured = 0;      // the part's line from which the next measure starts afresh
    char16_t fence = inFence; // a fence the measure found open, followed to its end
    qsizetype partUnits = split.partUnits;
    qsizetype nearUnits = split.nearEnds > 0 ? split.nearEnds : split.partUnits;
    auto line = [&](const char16_t* stop) {
        const QStringView current(lineStart, stop - lineStart);
        const bool near = lineStart - base < 4 * split.nearEnds || end - lineStart < 4 * split.nearEnds;
        if (fence) {
            if (closesFence(current, fence)) {
                fence = 0;
                measured = lines.size() + 1;
            }
        } else if (lineStart - partStart >= (near ? nearUnits : partUnits) && lines.size() > measured && startsHeading(current)
                   && MarkdownText::trimmed(lines.back()).isEmpty()) {
            const MarkdownHTML::BlocksEnd blocksEnd = MarkdownHTML::measureBlocks(MarkdownText::Lines(lines).subspan(measured));
            if (blocksEnd.between) {
                onPart(MarkdownText::Lines(lines), partLine, partStart - base, lineStart - base, false);
                partLine += qint64(lines.size());
                partStart = lineStart;
                partUnits = split.partUnits;
                nearUnits = split.nearEnds > 0 ? split.nearEnds : split.partUnits;
                measured = 0;
                lines.clear();
            } else if (blocksEnd.fenceLine >= 0) {
                fence = blocksEnd.fence;
            } else {
                // Not reached: a blank line ends every other block. Measured again, at the latest
                // at twice the length, so that the measuring stays linear.
                partUnits = nearUnits = 2 * (lineStart - partStart);
            }
        }
        lines.push_back(current);
        lineStart = stop + 1;
    };
    if (!LineFeedScan::forEach(base, end, line))
        return false;
    lines.emplace_back(lineStart, end - lineStart);
    onPart(MarkdownText::Lines(lines), partLine, partStart - base, text.size(), true);
    return true;
}

// The UTF-8 size of what out holds from `mark` on, read while it is still in the cache. A part
// ends a block, so no surrogate pair is split between two counts.
qsizetype utf8LengthSince(const MarkdownOutput& out, qsizetype mark)
{
    return Utf8Encoder::encodedLength(out.view().sliced(mark));
}

// Renders a normalized text on the calling thread into out, part by part as the parts are found:
// a part's lines and text stay in the cache while it renders. Answers false, having written
// nothing, when the text is not normalized.
bool renderAlone(QStringView text, const Split& split, MarkdownOutput& out, qsizetype* utf8Length, MarkdownHTML::Blocks* written)
{
    const size_t blocksStart = written ? written->size() : 0;
    MarkdownHTML::LineValueStarts* const values = out.lineValueStarts();
    const size_t valuesStart = values ? values->size() : 0;
    std::vector<QStringView>& lines = threadLines();
    const qsizetype outStart = out.size();
    const bool normal = forEachPart(text, split, lines, [&](MarkdownText::Lines part, qint64 firstLine, qsizetype, qsizetype, bool) {
        const qsizetype mark = out.size();
        MarkdownHTML::renderBlocks(part, firstLine, 0, out, nullptr, written);
        if (utf8Length)
            *utf8Length += utf8LengthSince(out, mark);
        if (split.count)
            ++split.count->rendered;
    });
    if (!normal) {
        out.truncate(outStart);
        if (written)
            written->resize(blocksStart);
        if (values)
            values->resize(valuesStart);
    }
    releaseIfLarge(lines);
    return normal;
}

struct Cut {
    qsizetype unit;
    qint64 line;
};

// Where parts begin, and last the document's end; nothing when the text is not normalized. The
// plain walk, one line after another from the start.
std::optional<std::vector<Cut>> partCuts(QStringView text, const Split& split)
{
    if (split.count)
        ++split.count->walked;
    std::vector<QStringView>& lines = threadLines();
    std::vector<Cut> cuts;
    qint64 lastLine = 0;
    const bool normal = forEachPart(text, split, lines, [&](MarkdownText::Lines part, qint64 firstLine, qsizetype from, qsizetype, bool last) {
        cuts.push_back({from, firstLine});
        if (last)
            lastLine = firstLine + qint64(part.size()) - 1;
    });
    releaseIfLarge(lines);
    if (!normal)
        return std::nullopt;
    cuts.push_back({text.size(), lastLine});
    return cuts;
}

// What the blocks of a normalized text's lines [from, to) tell at their end; `to` starts a line.
MarkdownHTML::BlocksEnd measureBetween(QStringView text, qsizetype from, qsizetype to)
{
    std::vector<QStringView>& lines = threadLines();
    appendLines(text.utf16() + from, text.utf16() + to, false, lines);
    const MarkdownHTML::BlocksEnd end = lines.empty() ? MarkdownHTML::BlocksEnd() : MarkdownHTML::measureBlocks(lines);
    releaseIfLarge(lines);
    return end;
}

// The line after the one that closes a fence of `fence` characters, looked for from the line at
// `from` on; nothing when no line closes it.
std::optional<Cut> afterFence(QStringView text, Cut from, char16_t fence)
{
    for (Cut at = from; at.unit < text.size(); ++at.line) {
        const qsizetype lf = text.indexOf(u'\n', at.unit);
        const qsizetype end = lf < 0 ? text.size() : lf;
        if (closesFence(text.sliced(at.unit, end - at.unit), fence))
            return lf < 0 ? std::nullopt : std::optional<Cut>(Cut{lf + 1, at.line + 1});
        if (lf < 0)
            break;
        at.unit = lf + 1;
    }
    return std::nullopt;
}

// Where stretches of a text walked side by side begin, at line starts, and last its end.
std::vector<qsizetype> stretchStarts(QStringView text, qsizetype stretches)
{
    const qsizetype size = text.size();
    std::vector<qsizetype> starts{0};
    for (qsizetype k = 1; k < stretches; ++k) {
        const qsizetype lf = text.indexOf(u'\n', std::max(starts.back(), size / stretches * k));
        if (lf < 0 || lf + 1 >= size)
            break;
        if (lf + 1 > starts.back())
            starts.push_back(lf + 1);
    }
    starts.push_back(size);
    return starts;
}

// What a quick look at a stretch's lines guesses, before any block is measured: where fences run
// (a line whose trimmed text starts with three backticks or tildes opens one, and one starting
// with the same three closes it), and, outside them, where the headings after a blank line are,
// the only places a part may begin. It is a guess: a fence line inside a list item or a quote is
// the item's or the quote's. The stretch is looked at from each state it may start in (outside
// a fence, inside one of backticks, inside one of tildes), so that stretches are looked at side
// by side and then joined in order.
struct StretchLook {
    struct From {
        char16_t fence = 0;      // the fence open at the stretch's end
        qsizetype headings = 0;  // the headings where a part may begin
        qsizetype first = 0;     // the unit of the first of them
        qsizetype last = 0;      // and of the last
        qsizetype widest = 0;    // the longest span between two of them
    };
    std::array<From, 3> from;
};

constexpr std::array<char16_t, 3> fenceStates{0, u'`', u'~'};

int fenceState(char16_t fence)
{
    return fence == u'`' ? 1 : fence == u'~' ? 2 : 0;
}

// The look goes from one backtick, tilde or number sign to the next, many units a step: only a
// line that starts with one of them (after spaces, for a fence) opens or closes a fence or is a
// heading; every other line is passed over unseen.
StretchLook lookAt(QStringView text, qsizetype begin, qsizetype end)
{
    StretchLook look;
    const char16_t* const base = text.utf16();
    const char16_t* const stop = base + end;
    std::array<char16_t, 3> fence = fenceStates;
    // The start of the line that holds p when only spaces come before p on it, or null.
    const auto lineStart = [base](const char16_t* p) -> const char16_t* {
        while (p > base && MarkdownText::isTrimSpace(p[-1]))
            --p;
        return p == base || p[-1] == u'\n' ? p : nullptr;
    };
    for (const char16_t* p = base + begin; (p = Utf16Search::findAnyOf(p, stop, u'`', u'~', u'#', u'#')) < stop;) {
        const char16_t* const start = lineStart(p);
        if (!start) {
            ++p;
            continue;
        }
        const char16_t* const lineEnd = Utf16Search::findEither(p, stop, u'\n', u'\n');
        char16_t mark = 0;
        bool heading = false;
        if (*p != u'#') {
            if (lineEnd - p >= 3 && p[1] == *p && p[2] == *p)
                mark = *p;
        } else if (start == p && p > base) {
            // After a blank line: the line before holds nothing but spaces.
            const char16_t* const before = lineStart(p - 1);
            heading = before && startsHeading(QStringView(p, lineEnd - p));
        }
        for (size_t k = 0; k < fence.size(); ++k) {
            if (fence[k]) {
                if (mark == fence[k])
                    fence[k] = 0;
            } else if (mark) {
                fence[k] = mark;
            } else if (heading) {
                StretchLook::From& from = look.from[k];
                const qsizetype at = p - base;
                if (from.headings++ == 0)
                    from.first = at;
                else
                    from.widest = std::max(from.widest, at - from.last);
                from.last = at;
            }
        }
        p = lineEnd;
    }
    for (size_t k = 0; k < fence.size(); ++k)
        look.from[k].fence = fence[k];
    return look;
}

// The stretches' looks joined in order: the fence guessed open at each stretch's start, and whether
// the parts can pay for the walk that finds their cuts. They cannot when no heading may start a
// part, or when one part would hold more than three quarters of the text: the walk costs about a
// fifth to a half of a rendering on one core, and such a part is rendered on one core anyway.
struct Outlook {
    std::vector<char16_t> fences;
    bool pays = false;
};

Outlook lookAhead(QStringView text, const std::vector<qsizetype>& starts, int workers)
{
    const size_t count = starts.size() - 1;
    std::vector<StretchLook> looks(count);
    runParts(qsizetype(count), [&](qsizetype k) { looks[size_t(k)] = lookAt(text, starts[size_t(k)], starts[size_t(k) + 1]); }, workers);
    Outlook outlook;
    char16_t fence = 0;
    qsizetype headings = 0, last = 0, widest = 0;
    for (const StretchLook& look : looks) {
        outlook.fences.push_back(fence);
        const StretchLook::From& from = look.from[size_t(fenceState(fence))];
        if (from.headings > 0) {
            widest = std::max({widest, from.first - last, from.widest});
            last = from.last;
            headings += from.headings;
        }
        fence = from.fence;
    }
    widest = std::max(widest, text.size() - last);
    outlook.pays = headings > 0 && widest <= text.size() / 4 * 3;
    return outlook;
}

// The same cuts found side by side: the text is split into stretches at line starts, and each
// stretch is walked as if a part began where it does, a guess about the text before it. The guess
// is checked before any part is rendered, each stretch's first cut measured from the last cut
// of the stretch before, also side by side. A stretch whose check fails is walked again from the
// last sure cut until a cut of its own measures right from there; every cut of it after that one
// depends on nothing before it. Such a walk follows a fence that runs on to its closing line, and
// measures again only at twice the length when a block runs past a blank line otherwise, as the
// plain walk does, so that no line is measured over and over. The cuts may differ from the plain
// walk's, each one where the blocks before it end.
//
// A stretch starts inside the fence that the quick look guessed open at its start, if any (see
// lookAhead): a fence left open runs on past every heading, and a stretch walked as if its lines
// were not code would find cuts that are all wrong, only to be walked again one line after another.
std::optional<std::vector<Cut>> partCutsSideBySide(QStringView text, const Split& split, const std::vector<qsizetype>& starts,
                                                   const std::vector<char16_t>& fences, int workers)
{
    const qsizetype size = text.size();
    const size_t count = starts.size() - 1;
    struct Stretch {
        std::vector<Cut> cuts; // its own, after its start; lines counted from its start
        qint64 lineFeeds = 0;
        bool normal = true;
        bool checked = false;  // its first cut measured right from the last cut before it
    };
    std::vector<Stretch> walked(count);
    if (split.count)
        split.count->walked += qsizetype(count);
    Split nearEnds = split;
    nearEnds.nearEnds = std::max<qsizetype>(1, split.partUnits / 16);
    runParts(qsizetype(count), [&](qsizetype k) {
        Stretch& stretch = walked[size_t(k)];
        const qsizetype begin = starts[size_t(k)];
        std::vector<QStringView>& lines = threadLines();
        stretch.normal = forEachPart(text.sliced(begin, starts[size_t(k) + 1] - begin), nearEnds, lines,
                                     [&](MarkdownText::Lines part, qint64 firstLine, qsizetype from, qsizetype, bool last) {
            if (from > 0)
                stretch.cuts.push_back({begin + from, firstLine});
            if (last)
                stretch.lineFeeds = firstLine + qint64(part.size()) - 1;
        }, fences[size_t(k)]);
        releaseIfLarge(lines);
    }, workers);
    qint64 lineBase = 0;
    for (Stretch& stretch : walked) {
        if (!stretch.normal)
            return std::nullopt;
        for (Cut& cut : stretch.cuts)
            cut.line += lineBase;
        lineBase += stretch.lineFeeds;
    }
    // Each stretch's first cut against the last cut of the stretches before it.
    std::vector<Cut> before(count, Cut{0, 0});
    for (size_t k = 1; k < count; ++k)
        before[k] = walked[k - 1].cuts.empty() ? before[k - 1] : walked[k - 1].cuts.back();
    runParts(qsizetype(count) - 1, [&](qsizetype j) {
        Stretch& stretch = walked[size_t(j) + 1];
        if (!stretch.cuts.empty())
            stretch.checked = measureBetween(text, before[size_t(j) + 1].unit, stretch.cuts.front().unit).between;
    }, workers);

    std::vector<Cut> cuts{Cut{0, 0}};
    cuts.insert(cuts.end(), walked[0].cuts.begin(), walked[0].cuts.end());
    Cut last = cuts.back(); // the last sure cut
    Cut from = last;        // where the blocks are measured from: the last cut, or past a fence
    qsizetype least = 0;    // the least unit of the next cut tried, when a measure ran past it
    bool open = false;      // a fence runs on to the end: no cut after it
    for (size_t k = 1; k < count && !open; ++k) {
        const std::vector<Cut>& own = walked[k].cuts;
        if (own.empty())
            continue;
        size_t first = 0;
        if (!(walked[k].checked && from.unit == last.unit && last.unit == before[k].unit)) {
            for (first = 0; first < own.size(); ++first) {
                const Cut cut = own[first];
                if (cut.unit <= from.unit || cut.unit < least)
                    continue;
                const MarkdownHTML::BlocksEnd end = measureBetween(text, from.unit, cut.unit);
                if (split.count)
                    ++split.count->remeasured;
                if (end.between)
                    break;
                if (end.fenceLine >= 0) {
                    const std::optional<Cut> after = afterFence(text, cut, end.fence);
                    if (!after) {
                        open = true;
                        break;
                    }
                    from = *after;
                } else {
                    least = last.unit + 2 * (cut.unit - last.unit);
                }
            }
            if (open || first == own.size())
                continue;
        }
        cuts.insert(cuts.end(), own.begin() + qsizetype(first), own.end());
        last = from = cuts.back();
        least = 0;
    }
    cuts.push_back({size, lineBase});
    return cuts;
}

// HTML takes about twice the room of its Markdown, up to three times: room for the first is taken
// up front, and only what is written gets pages.
qsizetype likelyFor(qsizetype units)
{
    return 2 * units + 64;
}

constexpr qsizetype kNoLimit = std::numeric_limits<qsizetype>::max();

// Room for a part's HTML: a block's tags and line attributes add to each line what its text does
// not; a part that needs more than this moves to room of its own.
qsizetype windowFor(const Cut& from, const Cut& until)
{
    return 2 * (until.unit - from.unit) + 8 * qsizetype(until.line - from.line);
}

// Renders the parts side by side into out. Each part writes into a window of out's room, where its
// HTML nearly always fits, and the parts are then moved together in order: the helpers take no
// memory of their own that would be paged in, copied from and given back. False, out as it was,
// when a part but the last does not end between blocks.
bool renderParts(QStringView text, const std::vector<Cut>& cuts, int workers, MarkdownPartsCount* count, MarkdownOutput& out,
                 qsizetype* utf8Length, MarkdownHTML::Blocks* blockList)
{
    const qsizetype parts = qsizetype(cuts.size()) - 1;
    const qsizetype outStart = out.size();
    std::vector<qsizetype> window(static_cast<size_t>(parts) + 1, 0);
    for (qsizetype p = 0; p < parts; ++p)
        window[size_t(p) + 1] = window[size_t(p)] + windowFor(cuts[size_t(p)], cuts[size_t(p) + 1]);
    out.reserve(outStart + window.back());
    char16_t* const room = out.appendUninitialized(window.back());
    std::vector<MarkdownOutput> written(static_cast<size_t>(parts));
    // Each part's blocks, at offsets in its own output until the parts are joined.
    std::vector<MarkdownHTML::Blocks> partBlocks(blockList ? static_cast<size_t>(parts) : 0);
    MarkdownHTML::LineValueStarts* const valueList = out.lineValueStarts();
    std::vector<MarkdownHTML::LineValueStarts> partValues(valueList ? static_cast<size_t>(parts) : 0);
    std::atomic_bool apart{true};
    std::atomic<qsizetype> utf8{0};
    std::atomic<qsizetype> rendered{0};
    runParts(parts, [&](qsizetype p) {
        if (!apart.load(std::memory_order_relaxed))
            return;
        const Cut& from = cuts[size_t(p)];
        const Cut& until = cuts[size_t(p) + 1];
        MarkdownOutput& into = written[size_t(p)];
        into = MarkdownOutput(room + window[size_t(p)], window[size_t(p) + 1] - window[size_t(p)]);
        if (valueList)
            into.noteLineValuesIn(&partValues[size_t(p)]);
        std::vector<QStringView>& lines = threadLines();
        appendLines(text.utf16() + from.unit, text.utf16() + until.unit, p + 1 == parts, lines);
        MarkdownHTML::BlocksEnd blocksEnd;
        MarkdownHTML::renderBlocks(lines, from.line, 0, into, &blocksEnd, blockList ? &partBlocks[size_t(p)] : nullptr);
        rendered.fetch_add(1, std::memory_order_relaxed);
        releaseIfLarge(lines);
        if (!blocksEnd.between && p + 1 < parts)
            apart = false;
        else if (utf8Length)
            utf8.fetch_add(utf8LengthSince(into, 0), std::memory_order_relaxed);
    }, workers);
    if (count)
        count->rendered += rendered.load(std::memory_order_relaxed);
    if (!apart) {
        if (count)
            count->discarded += rendered.load(std::memory_order_relaxed);
        out.truncate(outStart);
        return false;
    }
    // In order, each part's place ends at or before the next one's window, so no part is written
    // over before it is moved; parts past their windows can break that, and then all are copied
    // to new room.
    qsizetype total = 0;
    bool inOrder = true;
    for (qsizetype p = 0; p < parts; ++p) {
        inOrder = inOrder && total <= window[size_t(p)];
        total += written[size_t(p)].size();
    }
    // And all of them end within the room.
    inOrder = inOrder && total <= window.back();
    if (inOrder) {
        // Part p goes to [place[p], place[p + 1]), below its window and over those of the parts
        // before it only. It moves in steps, each once the parts whose text lies where it goes
        // have read that text (each publishes how far it has read), so that the parts move side
        // by side even where each goes a little below its window, over the last one's text.
        std::vector<qsizetype> place(static_cast<size_t>(parts) + 1, 0);
        for (qsizetype p = 0; p < parts; ++p)
            place[size_t(p) + 1] = place[size_t(p)] + written[size_t(p)].size();
        auto lies = [&](qsizetype p) { return written[size_t(p)].view().utf16() == room + window[size_t(p)]; };
        std::unique_ptr<std::atomic<qsizetype>[]> read(new std::atomic<qsizetype>[size_t(parts)]);
        for (qsizetype p = 0; p < parts; ++p)
            read[size_t(p)].store(lies(p) && place[size_t(p)] != window[size_t(p)] ? window[size_t(p)] : kNoLimit, std::memory_order_relaxed);
        runParts(parts, [&](qsizetype p) {
            if (read[size_t(p)].load(std::memory_order_relaxed) == kNoLimit && lies(p))
                return;
            const char16_t* const from = written[size_t(p)].view().utf16();
            const qsizetype size = written[size_t(p)].size();
            constexpr qsizetype step = qsizetype(1) << 16;
            for (qsizetype done = 0; done < size;) {
                const qsizetype n = std::min(step, size - done);
                const qsizetype to = place[size_t(p)] + done;
                for (qsizetype q = p - 1; q >= 0 && window[size_t(q)] + written[size_t(q)].size() > to; --q) {
                    const qsizetype needed = std::min(to + n, window[size_t(q)] + written[size_t(q)].size());
                    for (int spins = 0; read[size_t(q)].load(std::memory_order_acquire) < needed; ++spins) {
                        if (spins > 64)
                            std::this_thread::yield();
                    }
                }
                std::memmove(room + to, from + done, size_t(n) * sizeof(char16_t));
                done += n;
                if (lies(p))
                    read[size_t(p)].store(window[size_t(p)] + done, std::memory_order_release);
            }
            read[size_t(p)].store(kNoLimit, std::memory_order_release);
        }, workers);
        out.truncate(outStart + total);
    } else {
        MarkdownOutput joined(outStart + total);
        joined.append(out.view().utf16(), outStart);
        for (const MarkdownOutput& part : written)
            joined.append(part.view().utf16(), part.size());
        joined.noteLineValuesIn(valueList);
        out = std::move(joined);
    }
    if (blockList) {
        // Either way the parts lie one after another from outStart.
        qsizetype base = outStart;
        for (qsizetype p = 0; p < parts; ++p) {
            for (MarkdownHTML::Block block : partBlocks[size_t(p)]) {
                block.htmlStart += base;
                block.htmlEnd += base;
                blockList->push_back(block);
            }
            base += written[size_t(p)].size();
        }
    }
    if (valueList) {
        qsizetype base = outStart;
        for (qsizetype p = 0; p < parts; ++p) {
            for (const qsizetype at : partValues[size_t(p)])
                valueList->push_back(base + at);
            base += written[size_t(p)].size();
        }
    }
    if (utf8Length)
        *utf8Length += utf8.load(std::memory_order_relaxed);
    return true;
}

// The HTML of the last two large renderings, kept so that the next one writes into the pages of
// one its caller has let go of (a large document rendered again: an edit that reaches every
// block, a file opened again) instead of fresh ones the system has to clear and map. The caller
// holds the latest rendering meanwhile, so the older one is the one taken; keeping it costs the
// memory the caller held between the two renderings. A small rendering (another document, or a
// few blocks of an edited one) lets them go.
class KeptRoom {
public:
    // A string of at least `least` units' room that no one else holds, or a null one.
    QString take(qsizetype least)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (QString* kept : {&m_older, &m_latest}) {
            if (!kept->isNull() && kept->isDetached() && kept->capacity() >= least)
                return std::exchange(*kept, QString());
        }
        return QString();
    }

    void keep(const QString& html)
    {
        QString dropped;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            dropped = std::exchange(m_older, std::exchange(m_latest, html));
        }
        m_holding.store(true, std::memory_order_relaxed);
        // Given back, when no one holds it, outside the lock.
    }

    void clear()
    {
        if (!m_holding.exchange(false, std::memory_order_relaxed))
            return;
        QString latest, older;
        const std::lock_guard<std::mutex> lock(m_mutex);
        latest = std::exchange(m_latest, QString());
        older = std::exchange(m_older, QString());
    }

private:
    std::mutex m_mutex;
    std::atomic_bool m_holding{false};
    QString m_latest;
    QString m_older;
};

KeptRoom& keptRoom()
{
    static KeptRoom room;
    return room;
}

// Renderings from this size on keep their room for the next.
constexpr qsizetype keptFrom = qsizetype(1) << 20;

MarkdownOutput outputFor(qsizetype textUnits)
{
    const qsizetype room = likelyFor(textUnits);
    if (textUnits >= keptFrom / 2) {
        // The HTML of the text before an edit is about as long; what more it needs grows the
        // string in place, its pages kept.
        if (QString kept = keptRoom().take(textUnits); !kept.isNull())
            return MarkdownOutput(std::move(kept), room);
    }
    return MarkdownOutput(room);
}

// The empty text is no other document: a rendering's starting state renders it.
QString finished(QString html, qsizetype textUnits)
{
    if (html.size() >= keptFrom)
        keptRoom().keep(html);
    else if (textUnits > 0)
        keptRoom().clear();
    return html;
}

// How a text is cut into parts and spread over threads; by default as its size asks.
struct Plan {
    qsizetype partUnits = 0; // the parts' least length, when set
    int workers = 0;         // when set, the threads used from any size on
    MarkdownPartsCount* count = nullptr;
    qsizetype stretches = 0; // when set, the stretches the cuts are looked for in side by side
};

// The cuts of a large text are looked for side by side in stretches of at least this many units.
constexpr qsizetype walkStretchUnits = qsizetype(256) << 10;

QString renderNormalized(QStringView text, qsizetype* utf8Length, const Plan& plan, MarkdownHTML::Blocks* blocks = nullptr,
                         MarkdownHTML::LineValueStarts* values = nullptr)
{
    if (blocks)
        blocks->clear();
    if (values)
        values->clear();
    const int workers = plan.workers > 0 ? plan.workers : workerCount(text.size());
    MarkdownOutput out = outputFor(text.size());
    out.noteLineValuesIn(values);
    if (utf8Length)
        *utf8Length = 0;
    if ((plan.workers > 0 || text.size() >= parallelMinimum) && workers >= 2) {
        const Split split{plan.partUnits > 0 ? plan.partUnits : std::max<qsizetype>(parallelMinimum / 4, text.size() / (4 * workers)), plan.count};
        const qsizetype stretches = plan.stretches > 0 ? plan.stretches : std::min<qsizetype>(workers, text.size() / walkStretchUnits);
        const std::vector<qsizetype> starts = stretchStarts(text, std::max<qsizetype>(1, stretches));
        const Outlook outlook = lookAhead(text, starts, workers);
        std::optional<std::vector<Cut>> cuts;
        if (outlook.pays)
            cuts = starts.size() > 2 ? partCutsSideBySide(text, split, starts, outlook.fences, workers) : partCuts(text, split);
        if (outlook.pays && !cuts)
            return renderNormalized(normalized(text), utf8Length, plan, blocks, values);
        // One part is rendered as the text is walked again, without windows.
        if (cuts && cuts->size() > 2 && renderParts(text, *cuts, workers, plan.count, out, utf8Length, blocks)) {
            // The parts' windows paged in room past the HTML's end: it is given back.
            QString html = out.take();
            html.squeeze();
            return finished(std::move(html), text.size());
        }
        // Only for one part: the cuts are where the rendering ends its blocks.
        if (utf8Length)
            *utf8Length = 0;
    }
    const Split split{plan.partUnits > 0 ? plan.partUnits : alonePartUnits, plan.count};
    if (!renderAlone(text, split, out, utf8Length, blocks))
        return renderNormalized(normalized(text), utf8Length, plan, blocks, values);
    return finished(out.take(), text.size());
}

} // namespace

QString renderMarkdownHTML(const QString& source)
{
    return renderNormalized(source, nullptr, Plan());
}

QString renderMarkdownHTML(const QString& source, qsizetype* utf8Length)
{
    return renderNormalized(source, utf8Length, Plan());
}

QString renderMarkdownHTML(const QString& source, qsizetype* utf8Length, MarkdownHTML::Blocks* blocks,
                           MarkdownHTML::LineValueStarts* values)
{
    return renderNormalized(source, utf8Length, Plan(), blocks, values);
}

QString renderMarkdownHTMLInParts(const QString& source, qsizetype partUnits, int workers, MarkdownPartsCount* count,
                                  MarkdownHTML::Blocks* blocks, MarkdownHTML::LineValueStarts* values, qsizetype stretches)
{
    return renderNormalized(source, nullptr, Plan{std::max<qsizetype>(1, partUnits), std::max(1, workers), count, std::max<qsizetype>(1, stretches)},
                            blocks, values);
}
