/*
 * Gives each UTF-16 unit of a JSON range a token kind for highlighting, by one of two routes.
 * `tokens` first tries `scannedTokens`, a hand-written scan that marks strings, then the
 * punctuation, numbers and keywords between them, and finally keys. If that scan refuses the text,
 * `patternTokens` runs the `rules` expressions over the whole text in list order, and each later
 * rule overwrites earlier marks. `IndexSet` keeps sorted, disjoint ranges that can be added,
 * removed, shifted and queried for gaps. `LongLines` keeps per-line token arrays sorted by
 * position and moves or drops them after edits.
 */
#include "formats/JSONSyntaxTokens.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace JSONSyntaxTokens {

namespace {

// A rule marks every unit of each of its matches with `kind`; rules later in the list win where
// matches overlap.
struct Rule {
    QRegularExpression pattern;
    Token kind;
};

// The dot of the escape pairs stops at every line terminator, not only at LF; the key's gap
// before its colon is White_Space without LF. Both quantifiers over string bodies are possessive:
// the alternatives are disjoint, so this changes no match and keeps long strings linear.
const std::vector<Rule>& rules()
{
    // Built once, on the first call, and shared by every later call.
    static const std::vector<Rule> list = [] {
        const auto options = QRegularExpression::UseUnicodePropertiesOption;
        const QString escape = QStringLiteral("\\\\[^\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]");
        const QString gap = QStringLiteral(
            "[\\t\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]");
        std::vector<Rule> r;
        // The order matters: strings come after punctuation, numbers and keywords, so a string's
        // inner digits or brackets end up as string, and keys overwrite the quotes of strings.
        r.push_back({QRegularExpression(QStringLiteral("[\\{\\}\\[\\],:]"), options), Token::punctuation});
        // The lookbehind and lookahead keep numbers out of words. In "12x", "12" fails the
        // lookahead, so the match backtracks to "1", which is followed by a digit, not a letter;
        // only "1" is marked.
        r.push_back({QRegularExpression(
                         QStringLiteral("(?<![A-Za-z_\"])-?\\d+(?:\\.\\d+)?(?:[eE][+\\-]?\\d+)?(?![A-Za-z_])"), options),
                     Token::number});
        // No match when a word character touches either side, so "nullx" and "null1" stay plain.
        r.push_back({QRegularExpression(QStringLiteral("\\b(?:true|false|null)\\b"), options), Token::keyword});
        // The body may hold a raw LF, so a string can span lines; the key pattern below excludes
        // LF, so a key cannot.
        r.push_back({QRegularExpression(QStringLiteral("\"(?:[^\"\\\\]|%1)*+\"").arg(escape), options), Token::string});
        r.push_back({QRegularExpression(QStringLiteral("\"(?:[^\"\\\\\\n]|%1)*+\"(?=%2*+:)").arg(escape, gap), options),
                     Token::key});
        // An invalid pattern aborts the program with its error on first use.
        for (const Rule& rule : r)
            if (!rule.pattern.isValid())
                qFatal("%s:%d: invalid highlight pattern: %s", __FILE__, __LINE__,
                       qPrintable(rule.pattern.errorString()));
        return r;
    }();
    return list;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Word characters as `\b` sees them within ASCII, which is all the scanner lets through outside
// strings.
bool isWordUnit(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_'; }

// The same set as the `gap` pattern, with U+2000 through U+200A handled by the range check below.
bool isWhiteSpaceButLineFeed(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Overwrites [from, to) whatever was marked there before.
void mark(TokenArray& out, qsizetype from, qsizetype to, Token kind)
{
    std::fill(out.begin() + from, out.begin() + to, kind);
}

// End of the number the pattern matches at p, or -1: greedy, then given back in the order a
// backtracking matcher gives it back, until the unit after it is no letter or underscore.
qsizetype numberAt(const char16_t* u, qsizetype n, qsizetype p)
{
    // Mirrors the pattern's lookbehind. A closing quote counts too, so in "a"5 the digit is not a
    // number.
    if (p > 0 && (isAsciiLetter(u[p - 1]) || u[p - 1] == u'_' || u[p - 1] == u'"'))
        return -1;
    qsizetype i = p;
    if (i < n && u[i] == u'-')
        ++i;
    const qsizetype intStart = i;
    while (i < n && isAsciiDigit(u[i]))
        ++i;
    const qsizetype intEnd = i;
    if (intEnd == intStart)
        return -1;
    qsizetype fracStart = -1, fracEnd = -1;
    // A dot needs a digit after it: "1." yields just "1".
    if (i + 1 < n && u[i] == u'.' && isAsciiDigit(u[i + 1])) {
        fracStart = i + 1;
        i = fracStart;
        while (i < n && isAsciiDigit(u[i]))
            ++i;
        fracEnd = i;
    }
    qsizetype expStart = -1, expEnd = -1;
    // An "e" with no digit after its optional sign adds no exponent; the fit check then sees the
    // letter and rejects the number.
    if (i < n && (u[i] == u'e' || u[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (u[j] == u'+' || u[j] == u'-'))
            ++j;
        if (j < n && isAsciiDigit(u[j])) {
            expStart = j;
            while (j < n && isAsciiDigit(u[j]))
                ++j;
            expEnd = j;
        }
    }
    // Mirrors the lookahead: text end, or a unit that is neither an ASCII letter nor an
    // underscore.
    auto fits = [&](qsizetype end) { return end >= n || !(isAsciiLetter(u[end]) || u[end] == u'_'); };
    if (expStart >= 0)
        for (qsizetype e = expEnd; e > expStart; --e)
            if (fits(e))
                return e;
    if (fracStart >= 0) {
        for (qsizetype f = fracEnd; f > fracStart; --f)
            if (fits(f))
                return f;
    }
    for (qsizetype e = intEnd; e > intStart; --e)
        if (fits(e))
            return e;
    return -1;
}

// Classifies text between strings in the same order as `rules`. `n` rather than `b` bounds the
// look-around, so the units just outside the segment are tested as the patterns would test them.
void classifySegment(const char16_t* u, qsizetype n, qsizetype a, qsizetype b, TokenArray& out)
{
    for (qsizetype p = a; p < b; ++p) {
        switch (u[p]) {
        case u'{': case u'}': case u'[': case u']': case u',': case u':': out[size_t(p)] = Token::punctuation; break;
        default: break;
        }
    }
    for (qsizetype p = a; p < b;) {
        // After a failed start only one unit is skipped, so the digit after a rejected "-" gets
        // its own try, as a pattern match restarting one unit later would.
        if (u[p] == u'-' || isAsciiDigit(u[p])) {
            const qsizetype end = numberAt(u, n, p);
            if (end > p) {
                mark(out, p, end, Token::number);
                p = end;
                continue;
            }
        }
        ++p;
    }
    static const QStringView words[] = {u"true", u"false", u"null"};
    for (qsizetype p = a; p < b;) {
        qsizetype matched = 0;
        if (u[p] == u't' || u[p] == u'f' || u[p] == u'n') {
            for (QStringView w : words) {
                // `memcmp` compares UTF-16 units, two bytes each. The neighbour tests stand in for
                // `\b`.
                if (n - p >= w.size() && std::memcmp(u + p, w.utf16(), size_t(w.size()) * 2) == 0
                    && !(p > 0 && isWordUnit(u[p - 1])) && !(p + w.size() < n && isWordUnit(u[p + w.size()]))) {
                    matched = w.size();
                    break;
                }
            }
        }
        if (matched) {
            mark(out, p, p + matched, Token::keyword);
            p += matched;
        } else {
            ++p;
        }
    }
}

// Runs over the whole text after strings are marked. It marks a quoted run as a key when the run
// has no raw LF and only white space other than LF lies between its closing quote and a colon.
void keyStep(const char16_t* u, qsizetype n, TokenArray& out)
{
    qsizetype p = 0;
    while (p < n) {
        // A quote at the last unit cannot start a quoted run.
        if (u[p] != u'"' || p + 1 >= n) {
            ++p;
            continue;
        }
        qsizetype i = p + 1;
        qsizetype close = -1;
        while (i < n) {
            const char16_t c = u[i];
            if (c == u'\\') {
                if (i + 1 >= n)
                    break;
                const char16_t d = u[i + 1];
                // The same line terminators that the escape pattern excludes after a backslash;
                // such an escape ends the attempt.
                if (d == 10 || d == 11 || d == 12 || d == 13 || d == 133 || d == 8232 || d == 8233)
                    break;
                i += 2;
                continue;
            }
            if (c == u'\n')
                break;
            if (c == u'"') {
                close = i;
                break;
            }
            ++i;
        }
        if (close < 0) {
            // No closing quote: the next attempt starts where this scan stopped, and always at
            // least one unit further on.
            p = std::max(i, p + 1);
            continue;
        }
        qsizetype j = close + 1;
        while (j < n && isWhiteSpaceButLineFeed(u[j]))
            ++j;
        if (j < n && u[j] == u':') {
            // Overwrites the string marks on the key's quotes and body, but not on the gap or the
            // colon.
            mark(out, p, close + 1, Token::key);
            p = close + 1;
        } else {
            p = close; // a closing quotation mark may open the next attempt
        }
    }
}

} // namespace

// Refuses, with nullopt, an unclosed string, a backslash followed by anything but printable ASCII,
// and any unit outside strings other than tab, LF, CR or printable ASCII. The ASCII-only helpers
// can then stand in for the Unicode-aware patterns.
std::optional<TokenArray> scannedTokens(QStringView units)
{
    const char16_t* u = units.utf16();
    const qsizetype n = units.size();
    TokenArray out(size_t(n), Token::plain);
    qsizetype segment = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = u[i];
        if (c == 9 || c == 10 || c == 13) {
            ++i;
            continue;
        }
        if (c == u'"') {
            // The segment before this quote is classified now; its end is fixed at the quote.
            classifySegment(u, n, segment, i, out);
            const qsizetype open = i++;
            for (;;) {
                if (i >= n)
                    return std::nullopt;
                const char16_t d = u[i];
                if (d == u'\\') {
                    if (i + 1 >= n || u[i + 1] < 32 || u[i + 1] > 126)
                        return std::nullopt;
                    i += 2;
                    continue;
                }
                if (d == u'"')
                    break;
                ++i;
            }
            mark(out, open, i + 1, Token::string);
            // The next segment starts just past the closing quote.
            segment = ++i;
            continue;
        }
        if (c < 32 || c > 126 || c == u'\\')
            return std::nullopt;
        ++i;
    }
    // The text after the last string, or all of it if there are none.
    classifySegment(u, n, segment, n, out);
    keyStep(u, n, out);
    return out;
}

TokenArray patternTokens(QStringView units)
{
    // The matcher refuses text with a lone surrogate; U+FFFD has the same length.
    QString subject = units.toString();
    char16_t* s = reinterpret_cast<char16_t*>(subject.data());
    for (qsizetype i = 0; i < subject.size(); ++i) {
        // A valid pair is stepped over whole. Each lone surrogate becomes U+FFFD, so positions
        // stay the same.
        if (QChar::isHighSurrogate(s[i]) && i + 1 < subject.size() && QChar::isLowSurrogate(s[i + 1]))
            ++i;
        else if (QChar::isSurrogate(s[i]))
            s[i] = 0xFFFD;
    }
    TokenArray out(size_t(subject.size()), Token::plain);
    for (const Rule& rule : rules()) {
        auto it = rule.pattern.globalMatch(subject);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Only non-empty matches mark anything.
            if (m.capturedLength() > 0)
                mark(out, m.capturedStart(), m.capturedEnd(), rule.kind);
        }
    }
    return out;
}

TokenArray tokens(const QString& text, TextRange range)
{
    // Clamps the range into the text. With text of size 10, range {8, 5} becomes from 8, length 2;
    // a negative location becomes 0.
    const qsizetype from = qBound(qsizetype(0), range.location, text.size());
    const qsizetype length = qBound(qsizetype(0), range.length, text.size() - from);
    const QStringView units = QStringView(text).mid(from, length);
    if (auto scanned = scannedTokens(units))
        return std::move(*scanned);
    return patternTokens(units);
}

// --- IndexSet

void IndexSet::insert(TextRange range)
{
    // Empty or negative ranges change nothing.
    if (range.length <= 0)
        return;
    qsizetype lo = range.location, hi = range.end();
    // First range that ends at or after lo (touching ranges merge).
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), lo,
                                  [](const TextRange& r, qsizetype v) { return r.end() < v; });
    auto last = first;
    // Absorbs every range that starts at or before `hi`, touching ones included: with {[0,5)}
    // present, inserting [5,8) gives [0,8).
    while (last != m_ranges.end() && last->location <= hi) {
        lo = std::min(lo, last->location);
        hi = std::max(hi, last->end());
        ++last;
    }
    const qsizetype at = first - m_ranges.begin();
    m_ranges.erase(first, last);
    m_ranges.insert(at, TextRange{lo, hi - lo});
}

void IndexSet::remove(TextRange range)
{
    if (range.length <= 0)
        return;
    const qsizetype lo = range.location, hi = range.end();
    QList<TextRange> out;
    out.reserve(m_ranges.size() + 1);
    for (const TextRange& r : std::as_const(m_ranges)) {
        // Ranges that only touch [lo, hi) are kept whole; overlapping ones keep their parts
        // outside it.
        if (r.end() <= lo || r.location >= hi) {
            out.append(r);
            continue;
        }
        if (r.location < lo)
            out.append({r.location, lo - r.location});
        if (r.end() > hi)
            out.append({hi, r.end() - hi});
    }
    m_ranges = std::move(out);
}

void IndexSet::shift(qsizetype from, qsizetype delta)
{
    if (delta == 0)
        return;
    QList<TextRange> out;
    out.reserve(m_ranges.size() + 1);
    for (const TextRange& r : std::as_const(m_ranges)) {
        // A range straddling `from` is split and only its tail moves. Shifting {[0,10)} by 3 at 5
        // gives [0,5) and [8,13).
        if (r.end() <= from) {
            out.append(r);
        } else if (r.location >= from) {
            out.append({r.location + delta, r.length});
        } else {
            out.append({r.location, from - r.location});
            out.append({from + delta, r.end() - from});
        }
    }
    m_ranges.clear();
    // Rebuilds the set, dropping empty pieces and merging any that now overlap or touch. With a
    // delta of -2 at 5, the pieces [0,5) and [3,8) merge into [0,8).
    for (const TextRange& r : std::as_const(out))
        if (r.length > 0) {
            if (!m_ranges.isEmpty() && m_ranges.last().end() >= r.location) {
                TextRange& l = m_ranges.last();
                l.length = std::max(l.end(), r.end()) - l.location;
            } else {
                m_ranges.append(r);
            }
        }
}

bool IndexSet::containsRange(TextRange range) const
{
    // Every set contains an empty range.
    if (range.length <= 0)
        return true;
    // The first range ending after `location` is the only one that can hold it. With
    // {[0,5),[7,10)}, {3,2} is contained and {4,4} is not.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), range.location,
                               [](qsizetype v, const TextRange& r) { return v < r.end(); });
    return it != m_ranges.end() && it->location <= range.location && it->end() >= range.end();
}

QList<TextRange> IndexSet::missing(TextRange range) const
{
    QList<TextRange> out;
    if (range.length <= 0)
        return out;
    qsizetype cursor = range.location;
    const qsizetype end = range.end();
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), cursor,
                               [](qsizetype v, const TextRange& r) { return v < r.end(); });
    // Each gap before the next range becomes a missing piece. With {[2,4)}, asking for {0,6}
    // yields [0,2) and [4,6).
    for (; it != m_ranges.end() && it->location < end && cursor < end; ++it) {
        if (it->location > cursor)
            out.append({cursor, it->location - cursor});
        cursor = std::max(cursor, it->end());
    }
    if (cursor < end)
        out.append({cursor, end - cursor});
    return out;
}

// --- LongLines

void LongLines::shift(TextRange editedRange, qsizetype changeInLength)
{
    // Where the edited range ended before the edit. For an edit {10,5} that grew the text by 3,
    // oldEnd is 12, and an entry at [12,20) moves to [15,23).
    const qsizetype oldEnd = editedRange.end() - changeInLength;
    std::vector<Entry> kept;
    kept.reserve(lines.size());
    for (Entry& e : lines) {
        // Entries overlapping the replaced text fit neither branch and are dropped.
        if (e.range.end() <= editedRange.location) {
            kept.push_back(std::move(e));
        } else if (e.range.location >= oldEnd) {
            e.range.location += changeInLength;
            kept.push_back(std::move(e));
        }
    }
    lines = std::move(kept);
}

void LongLines::removeLines(TextRange intersecting)
{
    const qsizetype lo = intersecting.location, hi = intersecting.end();
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const Entry& e) {
                                   // Drops only entries with a positive overlap; touching entries
                                   // stay.
                                   return std::min(hi, e.range.end()) - std::max(lo, e.range.location) > 0;
                               }),
                lines.end());
}

void LongLines::insert(TextRange range, TokenArray tokens)
{
    // Keeps entries sorted by location; an entry with an equal location goes after the existing
    // ones.
    auto it = std::upper_bound(lines.begin(), lines.end(), range.location,
                               [](qsizetype v, const Entry& e) { return v < e.range.location; });
    lines.insert(it, Entry{range, std::move(tokens)});
}

} // namespace JSONSyntaxTokens
