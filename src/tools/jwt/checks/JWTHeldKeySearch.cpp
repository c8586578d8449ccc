#include "tools/jwt/checks/JWTHeldKeySearch.h"

#include "formats/Encodings.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>

using JWTVerifier::HeldKey;

namespace {

// Base64 digits of the fewest bytes that hold a key.
constexpr qsizetype fewestDigits = (JWTKeyMaterial::fewestKeyBytes * 4 + 2) / 3;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
bool isHex(char c) { return hexValue(c) >= 0; }

// Text, perhaps after a few stray bytes; bytes of decoded binary have many controls.
bool isText(const QByteArray& bytes)
{
    qsizetype controls = 0;
    for (char c : bytes)
        controls += (quint8(c) < 0x20 && !isBlank(c)) || c == 0x7F;
    return controls * 16 <= bytes.size();
}

void appendUtf8(QByteArray& out, char32_t c) { out.append(QString::fromUcs4(&c, 1).toUtf8()); }

// The first `count` hex digits at `at` as a number, or -1.
qint64 hexNumber(const QByteArray& t, qsizetype at, int count)
{
    if (t.size() - at < count)
        return -1;
    qint64 value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hexValue(t[at + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isUnreserved(char c) { return isWordChar(c) || c == '-' || c == '.' || c == '~'; }

// The text with its percent-escapes read, and apart each run of escapes and unreserved
// characters (a URL's component, without the delimiters around it) that holds an escape.
QList<QByteArray> percentDecodings(const QByteArray& t)
{
    if (!t.contains('%'))
        return {};
    QByteArray whole;
    whole.reserve(t.size());
    QList<QByteArray> runs{QByteArray()};
    bool escapes = false;
    bool runEscapes = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const qint64 byte = t[i] == '%' ? hexNumber(t, i + 1, 2) : -1;
        const char c = byte < 0 ? t[i] : char(byte);
        whole.append(c);
        if (byte >= 0 || isUnreserved(c)) {
            runs.back().append(c);
            runEscapes = runEscapes || byte >= 0;
        } else if (!runs.back().isEmpty()) {
            if (runEscapes && runs.back().size() >= JWTKeyMaterial::fewestKeyBytes)
                runs.append(QByteArray());
            else
                runs.back().clear();
            runEscapes = false;
        }
        if (byte >= 0) {
            i += 2;
            escapes = true;
        }
    }
    if (!escapes)
        return {};
    if (!runEscapes)
        runs.removeLast();
    runs.append(whole);
    return runs;
}

std::optional<QByteArray> entitiesDecoded(const QByteArray& t)
{
    if (!t.contains('&') || !t.contains(';'))
        return std::nullopt;
    const QString text = QString::fromUtf8(t);
    const QString decoded = Encodings::htmlUnescape(text);
    return decoded.size() != text.size() ? std::optional(decoded.toUtf8()) : std::nullopt;
}

// C, JSON, JavaScript, Python and shell escapes; a byte escape gives that byte.
std::optional<QByteArray> backslashDecoded(const QByteArray& t)
{
    if (!t.contains('\\'))
        return std::nullopt;
    QByteArray out;
    out.reserve(t.size());
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (t[i] != '\\' || i + 1 == n) {
            out.append(t[i]);
            continue;
        }
        const char d = t[++i];
        switch (d) {
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'f': out.append('\f'); break;
        case 'v': out.append('\v'); break;
        case 'a': out.append('\a'); break;
        case 'b': out.append('\b'); break;
        case '\n': break; // a line continued
        case '\r':
            if (i + 1 < n && t[i + 1] == '\n')
                ++i;
            break;
        case 'x': {
            int count = 0;
            while (count < 2 && i + 1 + count < n && isHex(t[i + 1 + count]))
                ++count;
            if (count == 0) {
                out.append(d);
                break;
            }
            out.append(char(hexNumber(t, i + 1, count)));
            i += count;
            break;
        }
        case 'u':
        case 'U': {
            const int count = d == 'u' ? 4 : 8;
            qint64 c = hexNumber(t, i + 1, count);
            if (c < 0 || c > 0x10FFFF) {
                out.append(d);
                break;
            }
            i += count;
            // A surrogate pair written as two escapes.
            const qint64 low = c >= 0xD800 && c < 0xDC00 && i + 2 < n && t[i + 1] == '\\' && t[i + 2] == 'u'
                                   ? hexNumber(t, i + 3, 4)
                                   : -1;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            appendUtf8(out, char32_t(c));
            break;
        }
        default:
            if (d >= '0' && d <= '7') {
                int value = d - '0';
                for (int k = 0; k < 2 && i + 1 < n && t[i + 1] >= '0' && t[i + 1] <= '7'; ++k)
                    value = value * 8 + (t[++i] - '0');
                out.append(char(value & 0xFF));
            } else {
                out.append(d);
            }
            break;
        }
    }
    return out;
}

// Hyphens, dashes and minus signs that a word processor or a font put in place of "-".
std::optional<QByteArray> dashesStraightened(const QByteArray& t)
{
    static const std::array<QByteArrayView, 10> lookAlikes = {
        "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x92", "\xE2\x80\x93", "\xE2\x80\x94",
        "\xE2\x80\x95", "\xE2\x88\x92", "\xEF\xB9\x98", "\xEF\xB9\xA3", "\xEF\xBC\x8D"};
    QByteArray out;
    bool changed = false;
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 c = quint8(t[i]);
        if ((c == 0xE2 || c == 0xEF) && i + 3 <= n) {
            const QByteArrayView three(t.constData() + i, 3);
            if (std::find(lookAlikes.begin(), lookAlikes.end(), three) != lookAlikes.end()) {
                if (!changed)
                    out = t.first(i);
                changed = true;
                out.append('-');
                i += 2;
                continue;
            }
        }
        if (changed)
            out.append(char(c));
    }
    return changed ? std::optional(out) : std::nullopt;
}

// The index of the quote closing the literal opened at `open`, or -1.
qsizetype literalEnd(const QByteArray& t, qsizetype open)
{
    const char quote = t[open];
    for (qsizetype k = open + 1; k < t.size(); ++k) {
        if (t[k] == '\\')
            ++k;
        else if (t[k] == quote)
            return k;
    }
    return -1;
}

// Between adjacent literals that make one value: blanks, "+" or "." (concatenation), a line
// continued, or a blank written as an escape, once or more (the literals sit in strings of their
// own).
qsizetype literalGap(const QByteArray& t, qsizetype k)
{
    const qsizetype n = t.size();
    while (k < n) {
        if (isBlank(t[k]) || t[k] == '+' || t[k] == '.') {
            ++k;
            continue;
        }
        qsizetype e = k;
        while (e < n && t[e] == '\\')
            ++e;
        if (e == k || e == n || !(isBlank(t[e]) || t[e] == 'n' || t[e] == 'r' || t[e] == 't'))
            break;
        k = e + 1;
    }
    return k;
}

// The contents of the string literals of one quote character, adjacent ones written as one
// value ('a' + 'b', "a" "b", b'a' b'b', "a" . "b") joined, escapes left for their own decoding;
// and the text with each such joined value in place of its literals. Each quote character is
// read on its own, so that a literal holding the other quotes unescaped is still found.
QList<QByteArray> literalContents(const QByteArray& t, char quote)
{
    QList<QByteArray> contents;
    QByteArray out;
    qsizetype copied = 0;
    const qsizetype n = t.size();
    qsizetype i = t.indexOf(quote);
    while (i >= 0) {
        const qsizetype close = literalEnd(t, i);
        if (close < 0)
            break;
        QByteArray content = t.sliced(i + 1, close - i - 1);
        int count = 1;
        qsizetype end = close + 1;
        for (;;) {
            const qsizetype k = literalGap(t, end);
            qsizetype p = k;
            while (p < n && p - k < 2 && isLetter(t[p])) // b'', u'', r'', L""
                ++p;
            const qsizetype next = p < n && t[p] == quote ? literalEnd(t, p) : -1;
            if (next < 0)
                break;
            content.append(t.sliced(p + 1, next - p - 1));
            ++count;
            end = next + 1;
        }
        if (count >= 2) {
            out.append(t.sliced(copied, i - copied));
            out.append(content);
            copied = end;
        }
        if (content.size() >= JWTKeyMaterial::fewestKeyBytes)
            contents.append(std::move(content));
        i = t.indexOf(quote, end);
    }
    if (copied > 0) {
        out.append(t.sliced(copied));
        contents.append(std::move(out));
    }
    return contents;
}

QList<QByteArray> literalContents(const QByteArray& t)
{
    QList<QByteArray> contents;
    for (char quote : {'"', '\'', '`'})
        contents.append(literalContents(t, quote));
    return contents;
}

bool startsWithCaseless(const QByteArray& t, qsizetype at, QByteArrayView word)
{
    return t.size() - at >= word.size()
           && QByteArrayView(t).sliced(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// PEM blocks: a BEGIN line, a body of Base64 (after any "Name: value" header lines) and an END
// line of the same label. Framing lines have three or more dashes in any case; each run of
// dashes is tried as a framing's start once and a label is short, so the scan is linear.
HeldKey pemBlocks(const QByteArray& t)
{
    struct Framing {
        bool begin;
        QByteArray label;
        qsizetype start, end;
    };
    QList<Framing> framings;
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = t.indexOf('-', i);
        if (start < 0)
            break;
        qsizetype k = start;
        while (k < n && t[k] == '-')
            ++k;
        i = k;
        if (k - start < 3)
            continue;
        for (int blanks = 0; blanks < 4 && k < n && (t[k] == ' ' || t[k] == '\t'); ++blanks)
            ++k;
        const bool begin = startsWithCaseless(t, k, "BEGIN");
        if (!begin && !startsWithCaseless(t, k, "END"))
            continue;
        k += begin ? 5 : 3;
        const qsizetype labelStart = k;
        while (k < n && k - labelStart < 72 && (isLetter(t[k]) || isDigit(t[k]) || t[k] == ' ' || t[k] == '\t'))
            ++k;
        const QByteArray label = t.sliced(labelStart, k - labelStart).simplified().toUpper();
        if (k == labelStart || !isBlank(t[labelStart]) || label.isEmpty() || n - k < 3 || t[k + 1] != '-'
            || t[k + 2] != '-' || t[k] != '-')
            continue;
        qsizetype end = k;
        while (end < n && t[end] == '-')
            ++end;
        framings.append({begin, label, start, end});
        i = k; // the closing dashes may open the next framing
    }
    HeldKey held = HeldKey::none;
    for (qsizetype f = 0; f + 1 < framings.size() && held != HeldKey::privateKey; ++f) {
        const Framing& open = framings[f];
        const Framing& close = framings[f + 1];
        if (!open.begin || close.begin || open.label != close.label)
            continue;
        QList<QByteArray> lines = t.sliced(open.end, close.start - open.end).split('\n');
        // Header lines ("Proc-Type: 4,ENCRYPTED", "Comment: ...") come before the Base64.
        qsizetype first = 0;
        for (; first < lines.size(); ++first) {
            const QByteArray line = lines[first].trimmed();
            if (!line.isEmpty() && !line.contains(':') && !line.endsWith('\\'))
                break;
        }
        QByteArray digits;
        bool base64 = true;
        for (qsizetype l = first; l < lines.size() && base64; ++l) {
            for (char c : lines[l])
                base64 = base64 && (JWTKeyMaterial::isBase64Digit(c) || c == '=' || isBlank(c));
            digits.append(lines[l]);
        }
        if (!base64)
            continue;
        const HeldKey block = JWTKeyMaterial::pemBlock(open.label, JWTKeyMaterial::base64Digits(digits));
        if (block != HeldKey::none)
            held = block;
    }
    return held;
}

// The values of JWK members written in any syntax: "n": "…" (JSON), n: … (YAML, a JavaScript
// object), 'n': '…' (a Python dict), n = "…" (TOML, INI, keyword arguments), <n>…</n>.
JWTKeyMaterial::JWKMembers jwkMembers(const QByteArray& t)
{
    constexpr qsizetype valuesPerName = 16;
    constexpr qsizetype longestValue = 4096; // a 16,384-bit modulus in Base64
    JWTKeyMaterial::JWKMembers members;
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isWordChar(t[i])) {
            ++i;
            continue;
        }
        const qsizetype nameStart = i;
        while (i < n && isWordChar(t[i]))
            ++i;
        const QByteArrayView name(t.constData() + nameStart, i - nameStart);
        QList<QByteArray>* values = name == "n" ? &members.n : name == "e" ? &members.e : name == "x" ? &members.x
                                  : name == "y" ? &members.y : name == "crv" ? &members.crv : nullptr;
        if (!values && name != "d")
            continue;
        qsizetype k = i;
        if (k < n && isQuote(t[k]))
            ++k;
        for (int blanks = 0; blanks < 8 && k < n && (t[k] == ' ' || t[k] == '\t'); ++blanks)
            ++k;
        if (k < n && (t[k] == ':' || t[k] == '=')) {
            ++k;
            if (k < n && t[k - 1] == '=' && t[k] == '>')
                ++k;
        } else if (k < n && t[k] == '>' && nameStart > 0 && t[nameStart - 1] == '<') {
            ++k;
        } else {
            continue;
        }
        for (int blanks = 0; blanks < 8 && k < n && (t[k] == ' ' || t[k] == '\t'); ++blanks)
            ++k;
        if (k < n && isQuote(t[k]))
            ++k;
        const qsizetype valueStart = k;
        while (k < n && k - valueStart < longestValue && (JWTKeyMaterial::isBase64Digit(t[k]) || t[k] == '='))
            ++k;
        if (k == valueStart)
            continue;
        if (!values)
            members.d = members.d || k - valueStart >= 16;
        else if (values->size() < valuesPerName)
            values->append(t.sliced(valueStart, k - valueStart));
        i = k;
    }
    return members;
}

} // namespace

JWTHeldKeySearch::JWTHeldKeySearch(const QByteArray& secret)
    : m_budget(bytesPerSecretByte * secret.size() + spareBytes)
{
    push(secret, 0);
}

HeldKey JWTHeldKeySearch::run()
{
    while (!m_queue.empty()) {
        const Item item = std::move(m_queue.front());
        m_queue.pop_front();
        if (const HeldKey held = look(item.bytes, item.exact); held != HeldKey::none)
            return held;
        if (item.depth < maxDepth)
            pushDecodings(item.bytes, item.depth + 1);
    }
    return HeldKey::none;
}

HeldKey JWTHeldKeySearch::look(const QByteArray& bytes, bool exact)
{
    if (const HeldKey held = pemBlocks(bytes); held != HeldKey::none)
        return held;
    if (const HeldKey held = m_material.within(bytes); held != HeldKey::none)
        return held;
    if (exact && m_material.isECPoint(bytes))
        return HeldKey::publicKey;
    const JWTKeyMaterial::JWKMembers members = jwkMembers(bytes);
    return members.isEmpty() ? HeldKey::none : m_material.jwk(members);
}

void JWTHeldKeySearch::pushDecodings(const QByteArray& bytes, int depth)
{
    if (isText(bytes)) {
        for (const auto decode : {entitiesDecoded, backslashDecoded, dashesStraightened})
            if (std::optional<QByteArray> decoded = decode(bytes))
                push(std::move(*decoded), depth);
        for (const auto decodings : {percentDecodings, literalContents})
            for (QByteArray& decoded : decodings(bytes))
                push(std::move(decoded), depth);
    }
    pushBase64Runs(bytes, depth);
    pushHexRuns(bytes, depth);
    pushByteLists(bytes, depth);
}

// A run of Base64 digits and blanks, up to its "=" padding, may start with stray words
// ("KEY-----" before a PEM's body, "ssh-rsa" before a blob): it is read at each of the four digit
// offsets, and whatever starts after the stray digits is found inside one of the four.
void JWTHeldKeySearch::pushBase64Runs(const QByteArray& bytes, int depth)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (!JWTKeyMaterial::isBase64Digit(bytes[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        qsizetype digits = 0;
        int words = 1;
        bool padded = false; // "=" ends an encoding: a digit after it starts another run
        while (i < n && (JWTKeyMaterial::isBase64Digit(bytes[i]) || bytes[i] == '=' || isBlank(bytes[i]))) {
            const bool digit = JWTKeyMaterial::isBase64Digit(bytes[i]);
            if (digit && padded)
                break;
            padded = padded || bytes[i] == '=';
            digits += digit;
            words += digit && i > start && !JWTKeyMaterial::isBase64Digit(bytes[i - 1]);
            ++i;
        }
        if (digits < fewestDigits)
            continue;
        const QByteArrayView run(bytes.constData() + start, i - start);
        for (int skip = 0; skip < 4; ++skip)
            push(JWTKeyMaterial::base64Digits(run, skip), depth, skip == 0 && words == 1);
        if (words > 1)
            pushPiecesOfRun(run, depth);
    }
}

// The pieces of a run of several words read whole, so that neither stray words before nor after
// spoil what they hold: each long word, each block of lines wrapped at one width (all but the
// last of that width, a multiple of four), and, where their digits make a point's size, spans of
// such lines (a bare point is recognised only whole). Points are checked with OpenSSL, so a secret
// gets at most `pointCandidates` of them.
void JWTHeldKeySearch::pushPiecesOfRun(QByteArrayView run, int depth)
{
    static constexpr std::array<qsizetype, 9> pointSizes = {33, 49, 64, 65, 67, 96, 97, 132, 133};
    constexpr qsizetype mostDigits = (133 * 4 + 2) / 3;
    const auto decoded = [&run](qsizetype from, qsizetype to) {
        return JWTKeyMaterial::base64Digits(run.sliced(from, to - from));
    };
    struct Piece {
        qsizetype start, end, digits;
    };
    QList<Piece> lines{Piece{0, 0, 0}};
    for (qsizetype w = 0; w < run.size();) {
        const qsizetype wordStart = w;
        while (w < run.size() && JWTKeyMaterial::isBase64Digit(run[w]))
            ++w;
        if (w > wordStart) {
            if (w - wordStart >= fewestDigits)
                push(decoded(wordStart, w), depth);
            lines.back().end = w;
            lines.back().digits += w - wordStart;
        }
        for (; w < run.size() && !JWTKeyMaterial::isBase64Digit(run[w]); ++w)
            if (run[w] == '\n' && lines.back().digits > 0)
                lines.append({w + 1, w + 1, 0});
        if (lines.back().digits == 0)
            lines.back().start = w;
    }
    for (qsizetype first = 0; first + 1 < lines.size();) {
        const qsizetype width = lines[first].digits;
        qsizetype last = first;
        while (last + 1 < lines.size() && lines[last + 1].digits == width)
            ++last;
        if (last + 1 < lines.size() && lines[last + 1].digits < width)
            ++last;
        if (last > first && width % 4 == 0)
            push(decoded(lines[first].start, lines[last].end), depth);
        first = last > first ? last + 1 : first + 1;
    }
    for (qsizetype first = 0; first + 1 < lines.size() && m_pointCandidates > 0; ++first) {
        const qsizetype width = lines[first].digits;
        qsizetype digits = width;
        for (qsizetype last = first + 1; last < lines.size() && digits <= mostDigits && width % 4 == 0; ++last) {
            digits += lines[last].digits;
            const bool pointSize = std::find(pointSizes.begin(), pointSizes.end(), digits * 3 / 4) != pointSizes.end();
            if (pointSize && m_pointCandidates > 0) {
                --m_pointCandidates;
                push(decoded(lines[first].start, lines[last].end), depth);
            }
            if (lines[last].digits != width)
                break;
        }
    }
}

// Hex digits in one run or in bytes apart ("30:82", "30 82", "0x30, 0x82," over lines), each
// token a word of its own of one, two or an even count of digits, and all of a run's tokens
// bytes apart or groups of one width: "auth" after a run of hex, "102" in a list of decimals or
// the "8" of "utf-8," before a run of digits is no part of it.
void JWTHeldKeySearch::pushHexRuns(const QByteArray& bytes, int depth)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isHex(bytes[i]) || (i > 0 && isWordChar(bytes[i - 1]))) {
            ++i;
            continue;
        }
        QByteArray out;
        qsizetype width = 0; // of the run's tokens: bytes apart (two digits at most) or groups of one width
        for (;;) {
            const qsizetype wordStart = i;
            if (bytes[i] == '0' && i + 2 < n && (bytes[i + 1] == 'x' || bytes[i + 1] == 'X') && isHex(bytes[i + 2]))
                i += 2;
            const qsizetype tokenStart = i;
            while (i < n && isHex(bytes[i]))
                ++i;
            const qsizetype length = i - tokenStart;
            const qsizetype tokenWidth = qMax(length, qsizetype(2));
            if ((i < n && isWordChar(bytes[i])) || (length > 2 && length % 2) || (width && tokenWidth != width)) {
                i = wordStart;
                break;
            }
            width = tokenWidth;
            qsizetype at = tokenStart;
            if (length == 1)
                out.append(char(hexValue(bytes[at])));
            for (; at + 1 < i; at += 2)
                out.append(char(hexValue(bytes[at]) * 16 + hexValue(bytes[at + 1])));
            qsizetype k = i;
            while (k < n && k - i < 16
                   && (isBlank(bytes[k]) || bytes[k] == ',' || bytes[k] == ':' || bytes[k] == ';' || bytes[k] == '-'))
                ++k;
            if (k == i || k == n || !isHex(bytes[k]))
                break;
            i = k;
        }
        if (out.isEmpty()) {
            while (i < n && isWordChar(bytes[i]))
                ++i;
        }
        push(std::move(out), depth);
    }
}

// Bytes written as decimal numbers in a list (C, Java's signed bytes, a Python list).
void JWTHeldKeySearch::pushByteLists(const QByteArray& bytes, int depth)
{
    const qsizetype n = bytes.size();
    const auto numberAt = [&bytes, n](qsizetype k) {
        return k < n && (isDigit(bytes[k]) || (bytes[k] == '-' && k + 1 < n && isDigit(bytes[k + 1])));
    };
    qsizetype i = 0;
    while (i < n) {
        if (!numberAt(i) || (i > 0 && isWordChar(bytes[i - 1]))) {
            ++i;
            continue;
        }
        QByteArray out;
        for (;;) {
            const bool negative = bytes[i] == '-';
            i += negative;
            const qsizetype digitsStart = i;
            int value = 0;
            while (i < n && isDigit(bytes[i]) && i - digitsStart < 4)
                value = value * 10 + (bytes[i++] - '0');
            if (negative)
                value = -value;
            if (i - digitsStart > 3 || (i < n && isWordChar(bytes[i])) || value < -128 || value > 255)
                break;
            out.append(char(value & 0xFF));
            qsizetype k = i;
            while (k < n && k - i < 16 && (isBlank(bytes[k]) || bytes[k] == ','))
                ++k;
            if (k == i || !numberAt(k))
                break;
            i = k;
        }
        while (i < n && isWordChar(bytes[i]))
            ++i;
        push(std::move(out), depth);
    }
}

void JWTHeldKeySearch::push(QByteArray bytes, int depth, bool exact)
{
    if (bytes.size() < JWTKeyMaterial::fewestKeyBytes || bytes.size() > m_budget)
        return;
    // The same bytes read whole after being read from a stray digit on are looked at again.
    const std::pair<size_t, size_t> digest{qHash(bytes, 0x9E3779B9u), qHash(bytes, 0x85EBCA6Bu) ^ size_t(exact)};
    if (m_seen.contains(digest))
        return;
    m_seen.insert(digest);
    m_budget -= bytes.size();
    m_queue.push_back(Item{std::move(bytes), depth, exact});
}
