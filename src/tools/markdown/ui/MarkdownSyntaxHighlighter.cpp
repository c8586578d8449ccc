/*
 * Computes Markdown style bytes for single lines and keeps them in m_entries, one entry per line,
 * sorted by start and never overlapping, which every lookup relies on through binary search. Cheap
 * character checks decide which regex passes run on a line. Short lines are styled on the spot. A
 * line of longLine units or more gets a serial and a Pending copy of its text, and keeps zero or
 * shifted bytes until takeStyled stores a result with a matching serial. Edits erase the touched
 * entries and their pending work, shift later offsets and restyle the touched lines.
 */
#include "tools/markdown/ui/MarkdownSyntaxHighlighter.h"

#include "kit/Palette.h"
#include "tools/markdown/MarkdownSyntaxPatterns.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using Colour = MarkdownSyntaxHighlighter::Colour;
using Font = MarkdownSyntaxHighlighter::Font;

// One capture group of a pattern and the style it paints; without a font, the unit keeps the font
// an earlier pass gave it.
struct Rule {
    int group;
    Colour colour;
    std::optional<Font> font;
};

// The characters of "\h".
bool isHorizontalSpace(char16_t c)
{
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Colour and font share one byte. Accent (3) with heading (1) packs to 10, and runs reads back 10
// / 3 = 3 and 10 % 3 = 1. Zero is label with base, the unstyled value.
constexpr uchar pack(Colour colour, Font font) { return uchar(int(colour) * 3 + int(font)); }

// Each pass overwrites what earlier passes wrote on the same units, so the call order in
// packedStyles decides which style wins. The limit is the line's own length, so matches reaching
// into the subject's extra line feed are cut off.
void applyPass(const QRegularExpression& expression, const QString& subject, uchar* styles, qsizetype limit,
               std::initializer_list<Rule> rules)
{
    QRegularExpressionMatchIterator it = expression.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        for (const Rule& rule : rules) {
            const qsizetype start = match.capturedStart(rule.group);
            const qsizetype length = match.capturedLength(rule.group);
            if (start < 0 || length <= 0)
                continue;
            const qsizetype end = std::min(start + length, limit);
            for (qsizetype i = start; i < end; ++i) {
                const Font font = rule.font ? *rule.font : Font(styles[i] % 3);
                styles[i] = pack(rule.colour, font);
            }
        }
    }
}

// Lines edited beyond this many units at once (a large paste) are left to be styled when they
// come into view.
constexpr qsizetype editStyleLimit = 1 << 16;
// Styled lines kept before those far from view are dropped.
constexpr size_t keptEntries = 4000;

} // namespace

MarkdownSyntaxHighlighter::MarkdownSyntaxHighlighter() = default;

QColor MarkdownSyntaxHighlighter::colour(Colour colour) const
{
    switch (colour) {
    case Colour::label:
        return {};
    case Colour::secondary:
        return Palette::dim().resolved(m_dark);
    case Colour::tertiary:
        return Palette::muted().resolved(m_dark);
    case Colour::accent:
        return Palette::copper().resolved(m_dark);
    case Colour::link:
        return Palette::blue().resolved(m_dark);
    }
    return {};
}

QByteArray MarkdownSyntaxHighlighter::packedStyles(const QString& line, const std::atomic_bool* cancelled)
{
    // One zero byte per unit: an empty line yields an empty array, and a cancelled call returns
    // what the passes done so far wrote.
    QByteArray packed(line.size(), '\0');
    if (line.isEmpty())
        return packed;
    auto stop = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    // The line break the line leaves out, so "\s" at the end of a line matches as it does in
    // the whole text.
    const QString subject = MarkdownSyntaxPatterns::matchable(line) + QLatin1Char('\n');
    const QString masked = MarkdownSyntaxPatterns::maskingCodeSpans(subject);
    uchar* styles = reinterpret_cast<uchar*>(packed.data());
    const qsizetype n = packed.size();
    using namespace MarkdownSyntaxPatterns;
    // Line-start constructs can only match at the start of the line: a search over a long line
    // that holds none would still walk all of it.
    const QChar first = [&] {
        qsizetype i = 0;
        while (i < line.size() && isHorizontalSpace(line.at(i).unicode()))
            ++i;
        return i < line.size() ? line.at(i) : QChar();
    }();
    // A heading or quote needs its marker in the very first unit, while a list marker may follow
    // leading horizontal space.
    if (line.startsWith(u'#'))
        applyPass(heading(), subject, styles, n, {{1, Colour::secondary, {}}, {3, Colour::accent, Font::heading}});
    if (line.startsWith(u'>'))
        applyPass(blockquote(), subject, styles, n, {{1, Colour::tertiary, {}}});
    if (first == u'-' || first == u'*' || first == u'+' || first.isDigit())
        applyPass(listMarker(), subject, styles, n, {{2, Colour::secondary, {}}});
    if (stop())
        return packed;
    if (line.contains(u'*')) {
        applyPass(strong(), masked, styles, n, {{1, Colour::tertiary, {}}, {3, Colour::tertiary, {}}});
        if (stop())
            return packed;
        applyPass(emphasisAsterisk(), masked, styles, n, {{1, Colour::tertiary, {}}, {3, Colour::tertiary, {}}});
    }
    if (stop())
        return packed;
    if (line.contains(u'_'))
        applyPass(emphasisUnderscore(), masked, styles, n, {{1, Colour::tertiary, {}}, {3, Colour::tertiary, {}}});
    if (stop())
        return packed;
    // Inline code runs last, so its colours replace any emphasis colours on the same units.
    if (line.contains(u'`'))
        applyPass(inlineCode(), subject, styles, n,
                  {{1, Colour::tertiary, {}}, {2, Colour::link, Font::mono}, {3, Colour::tertiary, {}}});
    return packed;
}

// ---- stored styles ----

std::vector<MarkdownSyntaxHighlighter::Entry>::iterator MarkdownSyntaxHighlighter::firstEndingAtOrAfter(qsizetype position)
{
    // The previous line's entry ends at least one unit before the next line's start. Looking up a
    // line start therefore finds that line's entry if one is stored.
    return std::lower_bound(m_entries.begin(), m_entries.end(), position,
                            [](const Entry& e, qsizetype p) { return e.end() < p; });
}

std::vector<MarkdownSyntaxHighlighter::Entry>::const_iterator
MarkdownSyntaxHighlighter::firstEndingAtOrAfter(qsizetype position) const
{
    return std::lower_bound(m_entries.cbegin(), m_entries.cend(), position,
                            [](const Entry& e, qsizetype p) { return e.end() < p; });
}

void MarkdownSyntaxHighlighter::eraseEntry(std::vector<Entry>::iterator it)
{
    // Dropping the pending work with the same serial keeps a late result from being stored.
    if (it->serial) {
        const quint64 serial = it->serial;
        m_pending.removeIf([serial](const Pending& p) { return p.serial == serial; });
    }
    m_entries.erase(it);
}

void MarkdownSyntaxHighlighter::styleLine(const CodeTextLines& lines, qsizetype line, QByteArray* shifted)
{
    const qsizetype start = lines.lineStart(line);
    const qsizetype length = lines.lineLength(line);
    auto it = firstEndingAtOrAfter(start);
    // An entry with the same start and length is kept unless shifted bytes are offered. A changed
    // length means the line was edited, so the entry is replaced and the search redone.
    if (it != m_entries.end() && it->start == start) {
        if (it->styles.size() == length && !shifted)
            return;
        eraseEntry(it);
        it = firstEndingAtOrAfter(start);
    }
    Entry entry;
    entry.start = start;
    if (length < longLine) {
        entry.styles = packedStyles(lines.lineText(line));
    } else {
        // Shifted bytes are used only if they fit the line exactly; otherwise the line shows plain
        // until its styles arrive. The fresh serial makes any result for the old serial find no
        // entry.
        entry.styles = shifted && shifted->size() == length ? std::move(*shifted) : QByteArray(length, '\0');
        entry.serial = m_nextSerial++;
        m_pending.append(Pending{start, lines.lineText(line), entry.serial});
    }
    m_entries.insert(it, std::move(entry));
}

bool MarkdownSyntaxHighlighter::styleLines(const CodeTextLines& lines, qsizetype from, qsizetype to)
{
    const qsizetype length = lines.length();
    from = std::clamp<qsizetype>(from, 0, length);
    to = std::clamp<qsizetype>(to, from, length);
    const qsizetype first = lines.lineAt(from);
    const qsizetype last = lines.lineAt(to);
    bool changed = false;
    for (qsizetype line = first; line <= last; ++line) {
        const qsizetype start = lines.lineStart(line);
        const auto it = firstEndingAtOrAfter(start);
        // Lines already stored with their current length are skipped, including long ones still
        // waiting; true tells the caller to repaint.
        if (it != m_entries.end() && it->start == start && it->styles.size() == lines.lineLength(line))
            continue;
        styleLine(lines, line);
        changed = true;
    }
    return changed;
}

void MarkdownSyntaxHighlighter::applyEdit(const CodeTextLines& lines, qsizetype location, qsizetype length,
                                          qsizetype changeInLength)
{
    // The end of the edited range in the old text. Typing 3 units at 10 gives 10 + 3 - 3 = 10;
    // deleting 5 units at 10 gives 10 + 0 + 5 = 15.
    const qsizetype oldEnd = location + length - changeInLength;
    // The styles of a long line edited within itself, moved with the edit, shown until its new
    // styles come.
    std::optional<QByteArray> shifted;
    qsizetype shiftedStart = -1;
    const auto first = firstEndingAtOrAfter(location);
    auto last = first;
    while (last != m_entries.end() && last->start <= oldEnd)
        ++last;
    // Only when the edit lies inside one stored long line. For a 5000-unit line at 0 with 2 units
    // typed at 100: 100 old bytes, 2 zero bytes, then the 4900 bytes after the old end, giving
    // 5002.
    if (last - first == 1 && first->styles.size() >= longLine && first->start <= location && oldEnd <= first->end()) {
        QByteArray s = first->styles.left(location - first->start);
        s.append(QByteArray(length, '\0'));
        s.append(QByteArrayView(first->styles).sliced(oldEnd - first->start));
        shifted = std::move(s);
        shiftedStart = first->start;
    }
    for (auto e = first; e != last; ++e) {
        if (e->serial)
            m_pending.removeIf([serial = e->serial](const Pending& p) { return p.serial == serial; });
    }
    // Later entries and pending lines move by the change in length, so their starts match the new
    // text and the order holds.
    auto it = m_entries.erase(first, last);
    for (; it != m_entries.end(); ++it)
        it->start += changeInLength;
    for (Pending& p : m_pending) {
        if (p.start > oldEnd)
            p.start += changeInLength;
    }
    // An edit larger than editStyleLimit leaves its lines unstyled until styleLines meets them in
    // view.
    if (lines.length() == 0 || length > editStyleLimit)
        return;
    const qsizetype firstLine = lines.lineAt(std::min(location, lines.length()));
    const qsizetype lastLine = lines.lineAt(std::min(location + length, lines.length()));
    for (qsizetype line = firstLine; line <= lastLine; ++line) {
        const bool own = shifted && lines.lineStart(line) == shiftedStart;
        // The shifted bytes go only to the line that still starts where the edited long line
        // started.
        styleLine(lines, line, own ? &*shifted : nullptr);
    }
}

void MarkdownSyntaxHighlighter::clear()
{
    m_entries.clear();
    m_pending.clear();
}

bool MarkdownSyntaxHighlighter::takeStyled(const Pending& line, const QByteArray& styles)
{
    // Searched by serial, not start, since the line may have moved. A size mismatch refuses the
    // result, and serial zero then marks the styles as current.
    for (Entry& e : m_entries) {
        if (e.serial != line.serial)
            continue;
        if (e.styles.size() != styles.size())
            return false;
        e.styles = styles;
        e.serial = 0;
        m_pending.removeIf([&](const Pending& p) { return p.serial == line.serial; });
        return true;
    }
    return false;
}

void MarkdownSyntaxHighlighter::forgetOutside(qsizetype from, qsizetype to)
{
    // Nothing is dropped until more than keptEntries are stored. Then only entries meeting [from,
    // to], both ends included, survive in their order.
    if (m_entries.size() <= keptEntries)
        return;
    std::vector<Entry> kept;
    for (Entry& e : m_entries) {
        if (e.end() >= from && e.start <= to)
            kept.push_back(std::move(e));
        else if (e.serial)
            m_pending.removeIf([serial = e.serial](const Pending& p) { return p.serial == serial; });
    }
    m_entries = std::move(kept);
}

void MarkdownSyntaxHighlighter::runs(const CodeTextLines&, qsizetype from, qsizetype to, QList<CodeTextRun>& out) const
{
    // Equal neighbouring bytes become one run, and zero bytes make none, leaving the view's
    // default look. Of the fonts, only heading is reported, as bold.
    for (auto it = firstEndingAtOrAfter(from); it != m_entries.cend() && it->start < to; ++it) {
        const uchar* styles = reinterpret_cast<const uchar*>(it->styles.constData());
        const qsizetype a = std::max(from, it->start);
        const qsizetype b = std::min(to, it->end());
        qsizetype i = a;
        while (i < b) {
            const uchar style = styles[i - it->start];
            qsizetype j = i + 1;
            while (j < b && styles[j - it->start] == style)
                ++j;
            if (style != 0) {
                CodeTextRun run;
                run.from = i;
                run.to = j;
                run.foreground = colour(Colour(style / 3));
                run.bold = Font(style % 3) == Font::heading;
                out.append(run);
            }
            i = j;
        }
    }
}
