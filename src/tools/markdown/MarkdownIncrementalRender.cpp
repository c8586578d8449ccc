#include "tools/markdown/MarkdownIncrementalRender.h"

#include "tools/markdown/MarkdownBodyBlocks.h"
#include "tools/markdown/MarkdownHTML.h"

#include <QStringView>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// One top-level element of a rendering's HTML.
struct Block {
    qsizetype htmlStart = 0; // its opening tag; for the first, the start of the HTML
    qint64 line = -1;        // data-line, -1 without one
    qint64 end = -1;         // data-end, -1 without one
    // A paragraph, heading, rule, code block or quote: the converter ends it on its data-end
    // line without reading past it, and it leaves nothing that decides how the next block reads.
    bool ends = false;
};

using Blocks = std::vector<Block>;
using Starts = std::vector<qsizetype>;

// The converter's account of its blocks, as the cuts need them.
Blocks blocksOf(const MarkdownHTML::Blocks& written)
{
    Blocks blocks;
    blocks.reserve(written.size());
    for (const MarkdownHTML::Block& block : written)
        blocks.push_back({block.htmlStart, block.line, block.end, block.closed && block.end > block.line});
    return blocks;
}

Starts lineStarts(const QString& text)
{
    Starts starts{0};
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        starts.push_back(at + 1);
    return starts;
}

// Appends a line value as the converter writes it.
void appendNumber(QString& out, qint64 n)
{
    char16_t digits[24];
    char16_t* const last = digits + std::size(digits);
    char16_t* d = last;
    quint64 v = n < 0 ? 0 - quint64(n) : quint64(n);
    do {
        *--d = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (n < 0)
        *--d = u'-';
    out.append(QStringView(d, last - d));
}

// The block starts of a rendering and where its line values start, as the preview takes them.
std::shared_ptr<const MarkdownBodyBlocks> bodyOf(const QString& html, const Blocks& blocks, MarkdownHTML::LineValueStarts values)
{
    std::vector<qsizetype> starts;
    starts.reserve(blocks.size());
    for (const Block& block : blocks)
        starts.push_back(block.htmlStart);
    std::optional<MarkdownBodyBlocks> body = MarkdownBodyBlocks::written(html, starts, std::move(values));
    return body ? std::make_shared<const MarkdownBodyBlocks>(std::move(*body)) : nullptr;
}

} // namespace

struct MarkdownIncrementalRender::State {
    QString text;
    QString html;
    qsizetype utf8Length = -1;
    // Read and forgotten by the owner's thread only; a next rendering never reads it.
    mutable std::optional<Change> change;

    Blocks blocks;
    // The same blocks with where their line values start; none without a block.
    std::shared_ptr<const MarkdownBodyBlocks> body;
    // Made when the next rendering first needs them.
    mutable std::once_flag made;
    mutable Starts starts;

    void make() const
    {
        std::call_once(made, [this] {
            if (starts.empty())
                starts = lineStarts(text);
        });
    }
};

MarkdownIncrementalRender::MarkdownIncrementalRender() : MarkdownIncrementalRender(QString())
{
}

MarkdownIncrementalRender::MarkdownIncrementalRender(const QString& text)
{
    auto state = std::make_shared<State>();
    state->text = text;
    MarkdownHTML::Blocks written;
    MarkdownHTML::LineValueStarts values;
    state->html = renderMarkdownHTML(text, &state->utf8Length, &written, &values);
    state->blocks = blocksOf(written);
    state->body = bodyOf(state->html, state->blocks, std::move(values));
    m_state = std::move(state);
}

MarkdownIncrementalRender::MarkdownIncrementalRender(std::shared_ptr<const State> state) : m_state(std::move(state))
{
}

const QString& MarkdownIncrementalRender::html() const
{
    return m_state->html;
}

qsizetype MarkdownIncrementalRender::htmlUtf8Length() const
{
    return m_state->utf8Length;
}

const std::shared_ptr<const MarkdownBodyBlocks>& MarkdownIncrementalRender::blocks() const
{
    return m_state->body;
}

const std::optional<MarkdownIncrementalRender::Change>& MarkdownIncrementalRender::change() const
{
    return m_state->change;
}

void MarkdownIncrementalRender::forgetChange() const
{
    m_state->change.reset();
}

MarkdownIncrementalRender MarkdownIncrementalRender::next(const QString& text) const
{
    const State& old = *m_state;
    if (text.size() == old.text.size() && text == old.text)
        return *this;
    // Nothing rendered before (an open): nothing to keep, and nothing to look for either.
    if (old.text.isEmpty())
        return MarkdownIncrementalRender(text);
    // The converter counts CR and CR LF as breaks too; the cuts here count LF only.
    if (text.contains(u'\r') || old.text.contains(u'\r'))
        return MarkdownIncrementalRender(text);
    old.make();
    if (old.blocks.empty())
        return MarkdownIncrementalRender(text);
    const Blocks& blocks = old.blocks;
    const Starts& oldStarts = old.starts;

    // Lines [0, changedFrom) and, from unchangedFrom on, the old lines are the new text's too.
    const qsizetype limit = std::min(text.size(), old.text.size());
    const QChar* a = old.text.constData();
    const QChar* b = text.constData();
    qsizetype prefix = std::mismatch(a, a + limit, b).first - a;
    qsizetype suffix = 0;
    while (suffix < limit - prefix && a[old.text.size() - 1 - suffix] == b[text.size() - 1 - suffix])
        ++suffix;
    const qsizetype changedFrom = qsizetype(std::upper_bound(oldStarts.begin(), oldStarts.end(), prefix) - oldStarts.begin()) - 1;
    const qsizetype oldEnd = old.text.size() - suffix;
    const qsizetype unchangedFrom = qsizetype(std::lower_bound(oldStarts.begin(), oldStarts.end(), oldEnd + 1) - oldStarts.begin());
    Starts starts = lineStarts(text);
    const qint64 shift = qint64(starts.size()) - qint64(oldStarts.size());

    // A cut before block k, where the converter starts afresh: the block before ends on its own
    // line and a blank line follows it.
    const qsizetype count = qsizetype(blocks.size());
    const auto cutBefore = [&](qsizetype k) {
        return k == 0 || k == count || (blocks[size_t(k - 1)].ends && blocks[size_t(k - 1)].end < blocks[size_t(k)].line);
    };
    // The first cut: the last one at or before the first changed line, a few blocks back at most.
    qsizetype first = qsizetype(std::upper_bound(blocks.begin(), blocks.end(), qint64(changedFrom),
                                                 [](qint64 line, const Block& block) { return line < block.line; })
                                - blocks.begin());
    first = std::min(first, count - 1);
    while (first > 0 && (blocks[size_t(first)].line > changedFrom || blocks[size_t(first)].line < 0 || !cutBefore(first)))
        --first;
    const qint64 from = first == 0 ? 0 : blocks[size_t(first)].line;

    // The last cut: the first one at or after the first unchanged line; a block the edit reached
    // may end later in the new text than it did, so the window grows until it ends between blocks.
    qsizetype last = first + 1;
    while (last < count && (blocks[size_t(last)].line < unchangedFrom || !cutBefore(last)))
        ++last;
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const qint64 until = last == count ? qint64(starts.size()) : blocks[size_t(last)].line + shift;
        if (until <= from || until > qint64(starts.size()))
            break;
        const qsizetype windowStart = starts[size_t(from)];
        const qsizetype windowEnd = until == qint64(starts.size()) ? text.size() : starts[size_t(until)] - 1;
        MarkdownHTML::Blocks written;
        MarkdownHTML::LineValueStarts windowValues;
        const QString window = renderMarkdownHTML(text.sliced(windowStart, windowEnd - windowStart), nullptr, &written, &windowValues);
        const Blocks windowBlocks = blocksOf(written);
        bool fits = true;
        if (last < count && !windowBlocks.empty()) {
            const Block& end = windowBlocks.back();
            fits = end.ends && from + end.end < until;
        }
        if (!fits) {
            if (last == count)
                break;
            do
                ++last;
            while (last < count && !cutBefore(last));
            continue;
        }

        auto state = std::make_shared<State>();
        state->text = text;
        QString& html = state->html;
        const qsizetype keptBefore = first == 0 ? 0 : blocks[size_t(first)].htmlStart;
        const qsizetype keptAfter = last == count ? old.html.size() : blocks[size_t(last)].htmlStart;
        // Room for the moved line numbers too: a value is at least 13 units long with its name,
        // and grows by at most as many digits as the shift has.
        const qsizetype moved = window.size() + old.html.size() - keptAfter;
        const qsizetype growth = shift == 0 && from == 0 ? 0 : moved / 13 * QString::number(std::max<qint64>({shift, -shift, from})).size();
        html = QString(keptBefore + moved + growth + 64, Qt::Uninitialized);
        html.resize(0);
        html.append(QStringView(old.html).first(keptBefore));
        Blocks made;
        made.reserve(blocks.size() + windowBlocks.size());
        made.assign(blocks.begin(), blocks.begin() + first);
        static const MarkdownHTML::LineValueStarts none;
        const MarkdownHTML::LineValueStarts& oldValues = old.body ? old.body->lineValueStarts() : none;
        MarkdownHTML::LineValueStarts values;
        values.reserve(oldValues.size() + windowValues.size());
        values.assign(oldValues.begin(), std::lower_bound(oldValues.begin(), oldValues.end(), keptBefore));
        // Each block is shifted on its own, so its new start is known; its line values are where
        // the converter noted them.
        const auto append = [&](QStringView from, const Blocks& source, size_t begin, size_t end, qint64 by,
                                const MarkdownHTML::LineValueStarts& sourceValues) {
            if (begin == end)
                return;
            const qsizetype base = source[begin].htmlStart;
            auto value = std::lower_bound(sourceValues.begin(), sourceValues.end(), base);
            if (by == 0) {
                const qsizetype at = html.size();
                html.append(from.sliced(base));
                for (size_t k = begin; k < end; ++k) {
                    made.push_back(source[k]);
                    made.back().htmlStart = at + source[k].htmlStart - base;
                }
                for (; value != sourceValues.end(); ++value)
                    values.push_back(at + *value - base);
                return;
            }
            for (size_t k = begin; k < end; ++k) {
                const qsizetype at = source[k].htmlStart;
                const qsizetype next = k + 1 < source.size() ? source[k + 1].htmlStart : from.size();
                Block block = source[k];
                block.htmlStart = html.size();
                if (block.line >= 0)
                    block.line += by;
                if (block.end >= 0)
                    block.end += by;
                qsizetype copied = at;
                for (; value != sourceValues.end() && *value < next; ++value) {
                    qsizetype digitsEnd = *value;
                    qint64 n = 0;
                    while (digitsEnd < from.size() && from[digitsEnd] >= u'0' && from[digitsEnd] <= u'9')
                        n = n * 10 + (from[digitsEnd++].unicode() - u'0');
                    html.append(from.sliced(copied, *value - copied));
                    values.push_back(html.size());
                    appendNumber(html, n + by);
                    copied = digitsEnd;
                }
                html.append(from.sliced(copied, next - copied));
                made.push_back(block);
            }
        };
        append(window, windowBlocks, 0, windowBlocks.size(), from, windowValues);
        append(old.html, blocks, size_t(last), blocks.size(), shift, oldValues);
        Change change;
        change.before = old.html;
        change.beforeCount = count;
        change.patch.start = first;
        change.patch.removeCount = last - first;
        change.patch.insertCount = qsizetype(windowBlocks.size());
        change.patch.lineShift = shift;
        if (!windowBlocks.empty()) {
            const size_t after = size_t(first) + windowBlocks.size();
            const qsizetype sliceStart = made[size_t(first)].htmlStart;
            change.patch.html = html.sliced(sliceStart, (after < made.size() ? made[after].htmlStart : html.size()) - sliceStart);
        }
        state->change = std::move(change);
        state->body = bodyOf(html, made, std::move(values));
        state->blocks = std::move(made);
        state->starts = std::move(starts);
        return MarkdownIncrementalRender(std::shared_ptr<const State>(std::move(state)));
    }
    return MarkdownIncrementalRender(text);
}
