#include "formats/JSONSearch.h"


#include <QLocale>

#include <algorithm>
#include <memory>
#include <vector>

namespace JSONSearch {

namespace {

struct Token {
    TextRange range;
    enum class Kind { key, value } kind;
};

// The tokens of a text one after another, so that a large text's tokens are never all held.
class TokenCursor {
public:
    explicit TokenCursor(QStringView text) : u(text.utf16()), n(text.size()) {}

    std::optional<Token> next()
    {
        auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
        auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
        while (i < n) {
            const char16_t c = u[i];
            if (c == u'-' || isDigit(c)) {
                const qsizetype s = i++;
                while (i < n && (isDigit(u[i]) || u[i] == u'+' || u[i] == u'-' || u[i] == u'.' || u[i] == u'e' || u[i] == u'E'))
                    ++i;
                return Token{{s, i - s}, Token::Kind::value};
            } else if (c == u'"') {
                const qsizetype s = i++;
                while (i < n) {
                    const char16_t d = u[i];
                    if (d == u'\\') {
                        i += (i + 1 < n && (u[i + 1] == u'\n' || u[i + 1] == u'\r')) ? 1 : 2;
                        continue;
                    }
                    if (d == u'\n' || d == u'\r')
                        break;
                    ++i;
                    if (d == u'"')
                        break;
                }
                i = std::min(i, n);
                const qsizetype e = i;
                qsizetype j = i;
                while (j < n && (u[j] == u' ' || u[j] == u'\t' || u[j] == u'\n' || u[j] == u'\r'))
                    ++j;
                return Token{{s, e - s}, j < n && u[j] == u':' ? Token::Kind::key : Token::Kind::value};
            } else if (isLetter(c)) {
                const qsizetype s = i;
                while (i < n && isLetter(u[i]))
                    ++i;
                const QStringView word(u + s, i - s);
                if (word == u"true" || word == u"false" || word == u"null")
                    return Token{{s, i - s}, Token::Kind::value};
            } else {
                ++i;
            }
        }
        return std::nullopt;
    }

private:
    const char16_t* u;
    qsizetype n;
    qsizetype i = 0;
};

// The same tokens from a text given in parts, unit by unit: each token is handed to `hand` once
// its kind is known (a string's, at the first unit after it that is not a blank).
class TokenStream {
public:
    template <class Hand>
    void feed(QStringView part, qsizetype offset, Hand&& hand)
    {
        for (qsizetype k = 0; k < part.size(); ++k)
            step(part[k].unicode(), offset + k, hand);
    }
    template <class Hand>
    void finish(qsizetype length, Hand&& hand)
    {
        switch (m_state) {
        case State::number:
        case State::string:
        case State::escape:
            hand(Token{{m_start, length - m_start}, Token::Kind::value});
            break;
        case State::afterString:
            hand(Token{{m_start, m_end - m_start}, Token::Kind::value});
            break;
        case State::word:
            emitWord(length, hand);
            break;
        case State::outside:
            break;
        }
        m_state = State::outside;
    }

private:
    enum class State { outside, number, string, escape, afterString, word };

    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    static bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

    template <class Hand>
    void emitWord(qsizetype end, Hand&& hand)
    {
        // A word longer than five letters is counted as six.
        const QStringView word(m_word, std::min(m_wordLength, 5));
        if (m_wordLength <= 5 && end - m_start == m_wordLength && (word == u"true" || word == u"false" || word == u"null"))
            hand(Token{{m_start, end - m_start}, Token::Kind::value});
    }

    template <class Hand>
    void step(char16_t c, qsizetype at, Hand&& hand)
    {
        switch (m_state) {
        case State::number:
            if (isDigit(c) || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E')
                return;
            hand(Token{{m_start, at - m_start}, Token::Kind::value});
            break;
        case State::escape:
            // A backslash before a line break skips the backslash only.
            m_state = State::string;
            if (c != u'\n' && c != u'\r')
                return;
            [[fallthrough]];
        case State::string:
            if (c == u'\\') {
                m_state = State::escape;
                return;
            }
            if (c == u'\n' || c == u'\r') {
                m_end = at;
                m_state = State::afterString;
                break; // the break is read again below, as a blank
            }
            if (c == u'"') {
                m_end = at + 1;
                m_state = State::afterString;
            }
            return;
        case State::word:
            if (isLetter(c)) {
                if (m_wordLength < 5)
                    m_word[m_wordLength] = c;
                m_wordLength = std::min(m_wordLength + 1, 6);
                return;
            }
            emitWord(at, hand);
            break;
        case State::afterString:
        case State::outside:
            break;
        }
        if (m_state == State::afterString) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
                return;
            hand(Token{{m_start, m_end - m_start}, c == u':' ? Token::Kind::key : Token::Kind::value});
        }
        m_state = State::outside;
        if (c == u'-' || isDigit(c)) {
            m_start = at;
            m_state = State::number;
        } else if (c == u'"') {
            m_start = at;
            m_state = State::string;
        } else if (isLetter(c)) {
            m_start = at;
            m_word[0] = c;
            m_wordLength = 1;
            m_state = State::word;
        }
    }

    State m_state = State::outside;
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    char16_t m_word[5] = {};
    int m_wordLength = 0;
};

// Case and diacritic folding, one code point to at most one: marks vanish, a precomposed letter
// becomes its base letter, case is folded. Table of the Basic Multilingual Plane filled lazily.
class Folder {
public:
    static constexpr char32_t dropped = 0xFFFFFFFF;

    char32_t fold(char32_t c)
    {
        if (c < 0x80)
            return (c >= u'A' && c <= u'Z') ? c + 32 : c;
        if (c < 0x10000) {
            char32_t& slot = m_bmp[c];
            if (slot == 0)
                slot = compute(c) + 1; // store +1 so that 0 means "not yet"
            return slot - 1;
        }
        return compute(c);
    }

private:
    std::vector<char32_t> m_bmp = std::vector<char32_t>(0x10000, 0);

    static char32_t compute(char32_t c)
    {
        if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_Enclosing)
            return dropped;
        for (int guard = 0; guard < 8 && QChar::decompositionTag(c) == QChar::Canonical; ++guard) {
            const QString d = QChar::decomposition(c);
            if (d.isEmpty())
                break;
            c = d.at(0).isHighSurrogate() && d.size() > 1 ? QChar::surrogateToUcs4(d.at(0), d.at(1)) : d.at(0).unicode();
        }
        return QChar::toCaseFolded(c);
    }
};

// Folded units and, for each, where its character starts in the original text.
struct Folded {
    QString units;
    std::unique_ptr<qint32[]> start; // absent when the folding kept every position (ASCII text)
};

template <class Emit>
void foldUnits(QStringView text, Folder& folder, Emit&& sink)
{
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = u[i];
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), u[i + 1]);
            len = 2;
        }
        const char32_t f = folder.fold(c);
        if (f != Folder::dropped) {
            if (QChar::requiresSurrogates(f)) {
                sink(QChar::highSurrogate(f), i);
                sink(QChar::lowSurrogate(f), i);
            } else {
                sink(char16_t(f), i);
            }
        }
        i += len;
    }
}

// Folds units [0, n) of `u` into `w`, each with where its character starts (`offset` + its
// index) in `at`; answers how many were written, never more than `n`: a character that would
// fold to more units than it has keeps its unit.
template <class Start>
qsizetype foldInto(const char16_t* u, qsizetype n, Folder& folder, char16_t* w, Start* at, qsizetype offset)
{
    qsizetype k = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = u[i];
        if (c < 0x80) {
            w[k] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            at[k++] = Start(offset + i++);
            continue;
        }
        char32_t cp = c;
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            cp = QChar::surrogateToUcs4(c, u[i + 1]);
            len = 2;
        }
        const char32_t f = folder.fold(cp);
        if (f != Folder::dropped) {
            if (QChar::requiresSurrogates(f) && len == 2) {
                w[k] = QChar::highSurrogate(f);
                at[k++] = Start(offset + i);
                w[k] = QChar::lowSurrogate(f);
                at[k++] = Start(offset + i);
            } else {
                w[k] = QChar::requiresSurrogates(f) ? c : char16_t(f);
                at[k++] = Start(offset + i);
            }
        }
        i += len;
    }
    return k;
}

Folded foldText(QStringView text, Folder& folder)
{
    Folded out;
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = u[i] < 0x80;
    if (ascii) {
        out.units = QString(n, Qt::Uninitialized);
        char16_t* w = reinterpret_cast<char16_t*>(out.units.data());
        for (qsizetype i = 0; i < n; ++i)
            w[i] = (u[i] >= u'A' && u[i] <= u'Z') ? char16_t(u[i] + 32) : u[i];
        return out;
    }
    // Folding never lengthens the text: a character folds to at most as many units as it has.
    out.units = QString(n, Qt::Uninitialized);
    out.start.reset(new qint32[size_t(n) + 1]); // written before read, so left uninitialised
    char16_t* w = reinterpret_cast<char16_t*>(out.units.data());
    qint32* at = out.start.get();
    const qsizetype k = foldInto(u, n, folder, w, at, 0);
    at[k] = qint32(n);
    out.units.truncate(k);
    return out;
}

// Folds a text piece by piece and finds the query in what is folded so far, keeping only the
// folded units a match not yet found could start at: the whole text is never folded at once.
// Finds what a search of the whole folded text finds.
class Finder {
public:
    Finder(QStringView query, Folder& folder, MatchList& found, const std::atomic_bool* cancelled, qsizetype mostMatches)
        : m_query(query), m_folder(folder), m_found(found), m_cancelled(cancelled), m_mostMatches(mostMatches)
    {
    }

    // Units [offset, offset + units.size()) of the text, ending between two characters; false
    // once cancelled.
    bool feed(QStringView units, qsizetype offset)
    {
        const char16_t* u = units.utf16();
        const qsizetype n = units.size();
        // Folding never lengthens the text: room for every unit, cut to what was written.
        const size_t kept = m_units.size();
        m_units.resize(kept + size_t(n));
        m_starts.resize(kept + size_t(n));
        char16_t* w = m_units.data() + kept;
        qsizetype* at = m_starts.data() + kept;
        const qsizetype k = foldInto(u, n, m_folder, w, at, offset);
        m_units.resize(kept + size_t(k));
        m_starts.resize(kept + size_t(k));
        return find(std::nullopt);
    }

    // The text ends after `length` units.
    bool finish(qsizetype length) { return find(length); }

private:
    bool find(std::optional<qsizetype> end)
    {
        const QStringView window(m_units.data(), qsizetype(m_units.size()));
        const qsizetype q = m_query.size();
        qsizetype from = m_from;
        while (true) {
            const qsizetype at = window.indexOf(m_query, from);
            // A match's end is where the character after it starts: the text that follows tells.
            if (at < 0 || (at + q == window.size() && !end))
                break;
            const qsizetype location = m_starts[size_t(at)];
            const qsizetype stop = at + q < window.size() ? m_starts[size_t(at + q)] : *end;
            const TextRange r{location, stop - location};
            if (r.length > 0 && (m_found.isEmpty() || r.location >= m_found.last().end())) {
                m_found.append(r);
                if (m_found.size() > m_mostMatches)
                    return false;
            }
            from = at + q;
            if ((++m_steps & 0x3FF) == 0 && cancelled())
                return false;
        }
        const qsizetype keep = std::max(from, window.size() - q);
        if (keep > 0) {
            m_units.erase(m_units.begin(), m_units.begin() + std::min(keep, window.size()));
            m_starts.erase(m_starts.begin(), m_starts.begin() + std::min(keep, window.size()));
        }
        m_from = std::max<qsizetype>(0, from - keep);
        return !cancelled();
    }

    bool cancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }

    QStringView m_query;
    Folder& m_folder;
    MatchList& m_found;
    const std::atomic_bool* m_cancelled;
    qsizetype m_mostMatches;
    std::vector<char16_t> m_units;
    std::vector<qsizetype> m_starts;
    qsizetype m_from = 0;
    quint32 m_steps = 0;
};

// The matches within tokens of the wanted kind.
MatchList inScope(const MatchList& found, QStringView text, Scope scope)
{
    if (scope == Scope::all)
        return found;
    const Token::Kind wanted = scope == Scope::keys ? Token::Kind::key : Token::Kind::value;
    TokenCursor tokens(text);
    std::optional<Token> t = tokens.next();
    MatchList kept;
    for (const TextRange& m : found) {
        while (t && (t->kind != wanted || t->range.end() <= m.location))
            t = tokens.next();
        if (!t)
            break;
        if (t->range.location <= m.location && t->range.end() >= m.end())
            kept.append(m);
    }
    return kept;
}

QString foldedQuery(const QString& query, Folder& folder)
{
    QString folded;
    foldUnits(query, folder, [&](char16_t c, qsizetype) { folded.append(QChar(c)); });
    return folded;
}

} // namespace

QString rawValue(Scope scope)
{
    switch (scope) {
    case Scope::keys: return QStringLiteral("keys");
    case Scope::values: return QStringLiteral("values");
    case Scope::all: break;
    }
    return QStringLiteral("all");
}

std::optional<Scope> scopeFromRawValue(const QString& raw)
{
    for (Scope s : allScopes)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

MatchList matches(const QString& query, const QString& text, Scope scope, const std::atomic_bool* cancelled)
{
    return matches(query, PartReader([&text](const std::function<bool(QStringView)>& part) { part(text); }), scope,
                   cancelled);
}

MatchList matches(const QString& query, const PartReader& parts, Scope scope, const std::atomic_bool* cancelled,
                  qsizetype pieceUnits, qsizetype mostMatches)
{
    MatchList found;
    if (query.isEmpty())
        return found;
    Folder folder;
    const QString folded = foldedQuery(query, folder);
    if (folded.isEmpty())
        return found;
    Finder finder(folded, folder, found, cancelled, mostMatches);
    qsizetype offset = 0;
    int partCount = 0;
    // A high surrogate ending a part waits for the low one that may begin the next.
    QString pending;
    bool going = true;
    const auto feed = [&](QStringView units) {
        for (qsizetype at = 0; going && at < units.size();) {
            qsizetype take = std::min(pieceUnits, units.size() - at);
            if (at + take < units.size() && QChar::isHighSurrogate(units[at + take - 1].unicode())
                && QChar::isLowSurrogate(units[at + take].unicode()))
                ++take;
            going = finder.feed(units.sliced(at, take), offset);
            offset += take;
            at += take;
        }
    };
    parts([&](QStringView part) {
        ++partCount;
        if (part.isEmpty())
            return going;
        if (!pending.isEmpty()) {
            if (QChar::isLowSurrogate(part.front().unicode())) {
                pending.append(part.front());
                part = part.sliced(1);
            }
            feed(std::exchange(pending, QString()));
        }
        if (QChar::isHighSurrogate(part.back().unicode())) {
            pending = part.back();
            part.chop(1);
        }
        feed(part);
        return going;
    });
    feed(std::exchange(pending, QString()));
    if (!going || !finder.finish(offset) || found.size() > mostMatches)
        return found;
    if (scope == Scope::all || found.isEmpty())
        return found;
    // Keys and values: the tokens read in a second pass over the parts.
    const Token::Kind wanted = scope == Scope::keys ? Token::Kind::key : Token::Kind::value;
    MatchList kept;
    qsizetype next = 0; // the first match not yet kept or passed over
    const auto take = [&](const Token& t) {
        if (t.kind != wanted)
            return;
        // Matches ending before this token can lie in no later one of the kind.
        while (next < found.size() && found[next].location < t.range.location)
            ++next;
        while (next < found.size() && found[next].end() <= t.range.end()) {
            kept.append(found[next]);
            ++next;
        }
    };
    TokenStream tokens;
    qsizetype at = 0;
    parts([&](QStringView part) {
        tokens.feed(part, at, take);
        at += part.size();
        return next < found.size();
    });
    tokens.finish(at, take);
    return kept;
}

MatchList plainMatches(const QString& query, const QString& text, Scope scope)
{
    MatchList found;
    if (query.isEmpty() || text.isEmpty())
        return found;
    if (text.size() >= std::numeric_limits<qint32>::max())
        return found;
    Folder folder;
    const QString foldedQuery = JSONSearch::foldedQuery(query, folder);
    if (foldedQuery.isEmpty())
        return found;
    const Folded folded = foldText(text, folder);
    const QStringView haystack(folded.units);
    const bool identity = !folded.start;
    qsizetype from = 0;
    while (from < haystack.size()) {
        const qsizetype at = haystack.indexOf(foldedQuery, from);
        if (at < 0)
            break;
        const qsizetype endFolded = at + foldedQuery.size();
        TextRange r;
        if (identity) {
            r = {at, foldedQuery.size()};
        } else {
            r.location = folded.start[at];
            r.length = folded.start[endFolded] - r.location;
        }
        if (r.length > 0 && (found.isEmpty() || r.location >= found.last().end()))
            found.append(r);
        from = endFolded;
    }
    return inScope(found, text, scope);
}

std::optional<TextRange> target(TextRange selection, const MatchList& list, bool forward)
{
    if (list.isEmpty())
        return std::nullopt;
    if (forward) {
        const auto it = std::lower_bound(list.begin(), list.end(), selection.end(),
                                         [](const TextRange& m, qsizetype v) { return m.location < v; });
        return it == list.end() ? list.first() : *it;
    }
    // Ends ascend with locations, since matches never overlap.
    const auto it = std::upper_bound(list.begin(), list.end(), selection.location,
                                     [](qsizetype v, const TextRange& m) { return v < m.end(); });
    return it == list.begin() ? list.last() : *(it - 1);
}

QString statusText(const MatchList& list, TextRange current)
{
    if (list.isEmpty())
        return QStringLiteral("No matches");
    const QLocale locale;
    const QString noun = list.size() == 1 ? QStringLiteral("match") : QStringLiteral("matches");
    const QString count = locale.toString(qlonglong(list.size()));
    if (const auto i = index(current, list))
        return locale.toString(qlonglong(*i + 1)) + QStringLiteral(" of ") + count + u' ' + noun;
    return count + u' ' + noun;
}

std::optional<qsizetype> index(TextRange range, const MatchList& list)
{
    const auto it = std::lower_bound(list.begin(), list.end(), range.location,
                                     [](const TextRange& m, qsizetype v) { return m.location < v; });
    if (it != list.end() && *it == range)
        return qsizetype(it - list.begin());
    return std::nullopt;
}

} // namespace JSONSearch
