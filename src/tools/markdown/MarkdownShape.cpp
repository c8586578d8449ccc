#include "tools/markdown/MarkdownShape.h"

#include "formats/LineFeedScan.h"

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Whether the line (its indentation skipped) begins a list item: a bullet, or digits with a
// point or parenthesis, then a blank or the line's end.
bool startsListItem(QStringView line)
{
    qsizetype i = 0;
    if (i < line.size() && (line[i] == u'-' || line[i] == u'*' || line[i] == u'+'))
        ++i;
    else {
        while (i < line.size() && i < 9 && line[i].isDigit())
            ++i;
        if (i == 0 || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return false;
        ++i;
    }
    return i == line.size() || isBlank(line[i]);
}

} // namespace

MarkdownShape MarkdownShape::of(QStringView text)
{
    MarkdownShape s;
    s.units = text.size();
    bool afterBlank = true;
    enum class Kind { none, paragraph, list, quote, table, other };
    Kind previous = Kind::none;
    auto count = [&](QStringView line) {
        ++s.lines;
        qsizetype i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        line = line.sliced(i);
        if (line.isEmpty() || line == u"\r") {
            afterBlank = true;
            return;
        }
        const QChar c = line.front();
        Kind kind = Kind::paragraph;
        if (startsListItem(line)) {
            ++s.listItems;
            kind = Kind::list;
        } else if (c == u'>') {
            kind = Kind::quote;
            for (qsizetype k = 0; k < line.size() && (line[k] == u'>' || isBlank(line[k])); ++k)
                s.quoteMarks += line[k] == u'>';
        } else if (c == u'#' || c == u'`' || c == u'~') {
            kind = Kind::other;
        } else if (c == u'|') {
            kind = Kind::table;
            s.tableCells += line.count(u'|');
        }
        // A heading is one line: a line after it starts a block.
        const bool starts = afterBlank || kind != Kind::paragraph || previous == Kind::other;
        s.blocks += starts;
        // Lines that go on the block above: a paragraph's next line, the next item or row.
        const bool goesOn = kind == previous && (kind == Kind::list || kind == Kind::table || (!afterBlank && kind != Kind::other));
        s.topBlocks += starts && !goesOn;
        previous = kind;
        afterBlank = false;
    };
    // The line feeds found many units a step up to the first unit the scan stops at (a CR, say);
    // from there on, one line feed looked for after another.
    const char16_t* const base = text.utf16();
    qsizetype at = 0;
    LineFeedScan::forEach(base, base + text.size(), [&](const char16_t* lf) {
        count(text.sliced(at, lf - base - at));
        at = lf - base + 1;
    });
    while (at < text.size()) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        count(text.sliced(at, end - at));
        at = end + 1;
    }
    return s;
}

qint64 MarkdownShape::renderingBytes() const
{
    // Measured over dense shapes (one-letter list items, paragraphs, headings, quotes, tables,
    // nested lists, prose and their mixtures): the text and its HTML as UTF-16, a top-level
    // block's piece of HTML and its place in the line map, an item's or a cell's elements.
    // Mixtures of kinds hold about a fifth more than the pure shapes the figures fit.
    const double fitted = 4.9 * double(units) + 175.0 * double(listItems) + 49.0 * double(tableCells)
                          + 140.0 * double(quoteMarks) + 204.0 * double(topBlocks);
    return qint64(1.2 * fitted);
}

qint64 MarkdownShape::pageBytes() const
{
    // A page holds about a kilobyte for each element it lays out (a one-letter list item's
    // element, its box and its text), besides its HTML.
    constexpr qint64 kPerElement = 1024;
    return kPerElement * (blocks + tableCells + quoteMarks) + 4 * units;
}

qint64 MarkdownShape::mostRenderingBytes(qint64 units)
{
    // A line that counts holds a unit and a break (the last may have none), and each cell or
    // quote mark is a character of its own, the quote mark the heavier.
    MarkdownShape most;
    most.units = units;
    most.listItems = most.topBlocks = (units + 1) / 2 + 1;
    most.quoteMarks = units;
    return most.renderingBytes();
}

qint64 MarkdownShape::mostPageBytes(qint64 units)
{
    // A block is counted at its line's break (or the text's end), a cell or a mark at its own
    // character: one element a unit, and one more.
    MarkdownShape most;
    most.units = units;
    most.blocks = 1;
    most.tableCells = units;
    return most.pageBytes();
}
