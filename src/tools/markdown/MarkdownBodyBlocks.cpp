/*
 * Cuts an HTML body fragment into its top-level element blocks and records where every data-line /
 * data-end value starts, then compares two such cuts to build a patch. split() finds both lists by
 * scanning tags with a nesting depth, while written() derives the same lists from offsets the
 * converter supplies. sameShape() and linesShifted() compare one block of each side, the text
 * apart from its values and the values under a shift. patch() uses them to find the blocks shared
 * at the front and the back of the two cuts.
 */
#include "tools/markdown/MarkdownBodyBlocks.h"

#include <QStringView>

#include <algorithm>
#include <cstring>

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isTagNameChar(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-';
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Tag names are ASCII letters, digits and '-' here; lowered into `out` when they fit.
bool lowered(QStringView name, char (&out)[10])
{
    // The name plus its terminating zero must fit in ten chars, so at most nine units pass; only
    // letters get the 0x20 bit, which leaves digits and '-' as they are.
    if (name.size() >= qsizetype(sizeof out))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        out[i] = char(name[i].unicode() | (isAsciiLetter(name[i].unicode()) ? 0x20 : 0));
    out[name.size()] = 0;
    return true;
}

bool isVoidElement(QStringView name)
{
    static const char* const names[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                        "link", "meta", "source", "track", "wbr"};
    char low[10];
    // No listed void name is longer than six units, so longer names are rejected before lowering.
    if (name.size() > 6 || !lowered(name, low))
        return false;
    for (const char* n : names) {
        if (std::strcmp(low, n) == 0)
            return true;
    }
    return false;
}

bool isLineAttribute(QStringView name)
{
    char low[10];
    // "data-end" has eight units and "data-line" nine, so any other length cannot match either.
    if ((name.size() != 8 && name.size() != 9) || !lowered(name, low))
        return false;
    return std::strcmp(low, "data-line") == 0 || std::strcmp(low, "data-end") == 0;
}

} // namespace

std::optional<MarkdownBodyBlocks> MarkdownBodyBlocks::split(const QString& html)
{
    MarkdownBodyBlocks result;
    result.m_html = html;
    const char16_t* s = reinterpret_cast<const char16_t*>(html.constData());
    const qsizetype n = html.size();
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != u'<') {
            // Text between tags is skipped whole; only '<' positions are examined.
            i = QStringView(html).indexOf(u'<', i);
            if (i < 0)
                break;
        }
        // A closing tag is '</', a name starting with a letter, optional spaces, then '>'; a depth
        // falling below zero means a closing tag with no open element.
        if (i + 1 < n && s[i + 1] == u'/') {
            qsizetype j = i + 2;
            if (j >= n || !isAsciiLetter(s[j]))
                return std::nullopt;
            while (j < n && isTagNameChar(s[j]))
                ++j;
            while (j < n && isSpace(s[j]))
                ++j;
            if (j >= n || s[j] != u'>' || --depth < 0)
                return std::nullopt;
            i = j + 1;
            continue;
        }
        // Escaped text never holds "<", so anything but a tag here is markup we do not follow.
        if (i + 1 >= n || !isAsciiLetter(s[i + 1]))
            return std::nullopt;
        // Only an opening tag at depth 0 starts a block; its m_lineStarts entry is the number of
        // line values seen so far, which is the index of its first value.
        if (depth == 0) {
            result.m_htmlStarts.push_back(i);
            result.m_lineStarts.push_back(qsizetype(result.m_valueStarts.size()));
        }
        qsizetype j = i + 1;
        while (j < n && isTagNameChar(s[j]))
            ++j;
        const QStringView name(s + i + 1, j - i - 1);
        bool selfClosing = false;
        bool closed = false;
        // Each pass reads one attribute, or stops at '>' or '/>'; running out of input leaves
        // closed false.
        while (j < n) {
            while (j < n && isSpace(s[j]))
                ++j;
            if (j >= n)
                break;
            if (s[j] == u'>') {
                closed = true;
                ++j;
                break;
            }
            if (s[j] == u'/' && j + 1 < n && s[j + 1] == u'>') {
                selfClosing = closed = true;
                j += 2;
                break;
            }
            const qsizetype nameStart = j;
            while (j < n && !isSpace(s[j]) && s[j] != u'=' && s[j] != u'>' && s[j] != u'/' && s[j] != u'"' && s[j] != u'\'')
                ++j;
            if (j == nameStart)
                return std::nullopt;
            const QStringView attribute(s + nameStart, j - nameStart);
            while (j < n && isSpace(s[j]))
                ++j;
            // An attribute with no '=' has no value; the loop moves on to the next attribute from
            // here.
            if (j >= n || s[j] != u'=')
                continue;
            ++j;
            while (j < n && isSpace(s[j]))
                ++j;
            if (j >= n)
                break;
            qsizetype valueStart = 0;
            qsizetype valueEnd = 0;
            bool quoted = false;
            if (s[j] == u'"' || s[j] == u'\'') {
                const char16_t quote = s[j];
                valueStart = j + 1;
                valueEnd = valueStart;
                while (valueEnd < n && s[valueEnd] != quote)
                    ++valueEnd;
                // A quoted value whose quote never closes reaches the end of input, which counts
                // as a cut-off tag.
                if (valueEnd >= n)
                    return std::nullopt;
                j = valueEnd + 1;
                quoted = true;
            } else {
                valueStart = j;
                while (j < n && !isSpace(s[j]) && s[j] != u'>')
                    ++j;
                valueEnd = j;
            }
            if (isLineAttribute(attribute)) {
                // The page shifts these by number; any other value would not come back the same.
                const std::optional<qint64> value = lineValue(QStringView(s + valueStart, valueEnd - valueStart));
                // Unquoted line values are refused, so each recorded value start sits just after a
                // quote.
                if (!quoted || !value)
                    return std::nullopt;
                result.m_valueStarts.push_back(valueStart);
            }
        }
        if (!closed)
            return std::nullopt;
        // Void elements such as br or img never get a closing tag, so they must not raise the
        // depth.
        if (!selfClosing && !isVoidElement(name))
            ++depth;
        i = j;
    }
    // A nonzero depth here means an element was left open.
    if (depth != 0 || result.m_htmlStarts.empty())
        return std::nullopt;
    // Text before the first element belongs to the first block.
    result.m_htmlStarts.front() = 0;
    // The sentinel end makes block(k) and count() work for the last block too.
    result.m_htmlStarts.push_back(n);
    result.m_lineStarts.push_back(qsizetype(result.m_valueStarts.size()));
    return result;
}

std::optional<MarkdownBodyBlocks> MarkdownBodyBlocks::written(const QString& html, const std::vector<qsizetype>& blockStarts,
                                                              std::vector<qsizetype> valueStarts)
{
    if (blockStarts.empty())
        return std::nullopt;
    MarkdownBodyBlocks result;
    result.m_html = html;
    result.m_htmlStarts.reserve(blockStarts.size() + 1);
    result.m_htmlStarts.assign(blockStarts.begin(), blockStarts.end());
    // As in split(), block 0 absorbs any text before the first element.
    result.m_htmlStarts.front() = 0;
    result.m_htmlStarts.push_back(html.size());
    result.m_valueStarts = std::move(valueStarts);
    // Both lists are in order, so one walk tells which values each block holds.
    result.m_lineStarts.reserve(result.m_htmlStarts.size());
    size_t v = 0;
    for (const qsizetype start : result.m_htmlStarts) {
        // Example: values at 5, 12 and 40, with blocks starting at 0 and 30 and an end of 50, give
        // entries 0, 2 and 3, so block 0 holds values 0 and 1.
        while (v < result.m_valueStarts.size() && result.m_valueStarts[v] < start)
            ++v;
        result.m_lineStarts.push_back(qsizetype(v));
    }
    // The final entry is the total number of values, so the last block owns every value not yet
    // assigned.
    result.m_lineStarts.back() = qsizetype(result.m_valueStarts.size());
    return result;
}

qint64 MarkdownBodyBlocks::lineValueAt(qsizetype at, qsizetype* end) const
{
    const char16_t* const s = reinterpret_cast<const char16_t*>(m_html.constData());
    const qsizetype n = m_html.size();
    qint64 value = 0;
    qsizetype i = at;
    // Digits are read up to the first non-digit, which is the closing quote for values recorded by
    // split().
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i)
        value = value * 10 + (s[i] - u'0');
    if (end)
        *end = i;
    return value;
}

QStringView MarkdownBodyBlocks::block(qsizetype k) const
{
    // k must lie in [0, count()); the sentinel in m_htmlStarts gives the end of the last block.
    return QStringView(m_html).sliced(m_htmlStarts[k], m_htmlStarts[k + 1] - m_htmlStarts[k]);
}

bool MarkdownBodyBlocks::sameShape(qsizetype k, const MarkdownBodyBlocks& other, qsizetype j) const
{
    const qsizetype values = m_lineStarts[k + 1] - m_lineStarts[k];
    if (values != other.m_lineStarts[j + 1] - other.m_lineStarts[j])
        return false;
    const QStringView a(m_html);
    const QStringView b(other.m_html);
    // The stretches between the line values must match; the values themselves are compared apart.
    qsizetype at = m_htmlStarts[k];
    qsizetype otherAt = other.m_htmlStarts[j];
    // A block with v values has v + 1 stretches around them. For example, '<p data-line="3"
    // data-end="4">x</p>' has two values and three stretches.
    for (qsizetype v = 0; v <= values; ++v) {
        const bool last = v == values;
        const qsizetype until = last ? m_htmlStarts[k + 1] : m_valueStarts[size_t(m_lineStarts[k] + v)];
        const qsizetype otherUntil = last ? other.m_htmlStarts[j + 1] : other.m_valueStarts[size_t(other.m_lineStarts[j] + v)];
        // The lengths are compared first, so slicing b with a's length stays within range.
        if (until - at != otherUntil - otherAt || a.sliced(at, until - at) != b.sliced(otherAt, until - at))
            return false;
        if (!last) {
            // Each cursor moves past the digits of its value, so the two blocks may hold values of
            // different lengths.
            lineValueAt(until, &at);
            other.lineValueAt(otherUntil, &otherAt);
        }
    }
    return true;
}

bool MarkdownBodyBlocks::linesShifted(qsizetype k, const MarkdownBodyBlocks& other, qsizetype j, qint64 shift) const
{
    const qsizetype count = m_lineStarts[k + 1] - m_lineStarts[k];
    if (count != other.m_lineStarts[j + 1] - other.m_lineStarts[j])
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        if (value(m_lineStarts[k] + i) != other.value(other.m_lineStarts[j] + i) + shift)
            return false;
    }
    return true;
}

std::optional<MarkdownBodyBlocks::Patch> MarkdownBodyBlocks::patch(const MarkdownBodyBlocks& from, const MarkdownBodyBlocks& to)
{
    const qsizetype oldCount = from.count();
    const qsizetype newCount = to.count();
    const qsizetype common = std::min(oldCount, newCount);
    qsizetype prefix = 0;
    // Leading blocks must match exactly, values included, since nothing before them has moved.
    while (prefix < common && to.sameShape(prefix, from, prefix) && to.linesShifted(prefix, from, prefix, 0))
        ++prefix;
    qsizetype suffix = 0;
    std::optional<qint64> shift;
    // The suffix is limited to the blocks left after the prefix, so the two never overlap.
    while (suffix < common - prefix) {
        const qsizetype a = oldCount - 1 - suffix;
        const qsizetype b = newCount - 1 - suffix;
        if (!to.sameShape(b, from, a))
            break;
        // The shift comes from the last-matching block that has any line value; every earlier
        // suffix block must share it. Example: an old value of 10 and a new one of 12 give a shift
        // of 2.
        if (!shift && to.m_lineStarts[b + 1] > to.m_lineStarts[b])
            shift = to.value(to.m_lineStarts[b]) - from.value(from.m_lineStarts[a]);
        if (!to.linesShifted(b, from, a, shift.value_or(0)))
            break;
        ++suffix;
    }
    // With no block shared at either end, the patch would replace the whole body.
    if (prefix == 0 && suffix == 0)
        return std::nullopt;
    Patch patch;
    patch.start = prefix;
    patch.removeCount = oldCount - prefix - suffix;
    patch.insertCount = newCount - prefix - suffix;
    const qsizetype begin = to.m_htmlStarts[prefix];
    // The inserted html runs from the first changed new block to the start of the new suffix.
    patch.html = to.m_html.mid(begin, to.m_htmlStarts[newCount - suffix] - begin);
    // Without a suffix, no block follows the change, so no value needs shifting.
    patch.lineShift = suffix > 0 ? shift.value_or(0) : 0;
    return patch;
}

std::optional<qint64> MarkdownBodyBlocks::lineValue(QStringView value)
{
    // The value must be nonempty with no leading zero except a lone "0". The limit of 15 digits
    // keeps the number well inside qint64.
    if (value.isEmpty() || value.size() > 15 || (value.size() > 1 && value[0] == u'0'))
        return std::nullopt;
    qint64 n = 0;
    for (QChar c : value) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}
