/*
 * Text helpers for large editor texts. They count lines, replace lone UTF-16 surrogates with
 * U+FFFD, and turn CR and CRLF into LF. They also measure UTF-8 length, find the span where two
 * texts differ, and spot right-to-left characters. The slow paths are shaped for size: the
 * surrogate scan skips surrogate-free runs of 64 units, the carriage-return search splits the text
 * into spans of 4 Mi units, and the difference search compares 4096-unit blocks before stepping
 * unit by unit.
 */
#include "kit/TextHelpers.h"

#include "formats/LineCounter.h"
#include "formats/RunParts.h"
#include "formats/Utf8Encoder.h"

#include <atomic>
#include <cstring>

#include <algorithm>

namespace TextHelpers {

qsizetype lineCount(QStringView text)
{
    return LineCounter::lines(text);
}

namespace {

// The first unit that is half of no surrogate pair, or `n`.
qsizetype firstLoneSurrogate(const char16_t* units, qsizetype n)
{
    constexpr qsizetype kRun = 64;
    qsizetype i = 0;
    while (i < n) {
        // Runs without surrogates, nearly all of a large text, are skipped in a loop the compiler
        // vectorises.
        if (i + kRun <= n) {
            unsigned surrogates = 0;
            for (qsizetype k = 0; k < kRun; ++k)
                surrogates |= unsigned((units[i + k] & 0xF800) == 0xD800);
            if (!surrogates) {
                i += kRun;
                continue;
            }
        }
        for (const qsizetype end = std::min(n, i + kRun); i < end; ++i) {
            if ((units[i] & 0xF800) != 0xD800)
                continue;
            // A high surrogate (below DC00) directly followed by a low one is a valid pair, and
            // both units are stepped over.
            if (units[i] < 0xDC00 && i + 1 < n && (units[i + 1] & 0xFC00) == 0xDC00) {
                ++i;
                continue;
            }
            return i;
        }
    }
    return n;
}

} // namespace

QString repairedUTF16(const QString& text)
{
    const qsizetype n = text.size();
    // A copy is made only when a lone surrogate exists, and the writing loop starts at that index.
    qsizetype i = firstLoneSurrogate(reinterpret_cast<const char16_t*>(text.constData()), n);
    if (i == n)
        return text;
    QString out = text;
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    for (; i < n; ++i) {
        const char16_t c = w[i];
        if ((c & 0xF800) != 0xD800)
            continue;
        if (c < 0xDC00 && i + 1 < n && (w[i + 1] & 0xFC00) == 0xDC00) {
            ++i;
            continue;
        }
        w[i] = 0xFFFD;
    }
    return out;
}

bool containsCarriageReturn(QStringView text)
{
    std::atomic_bool found{false};
    runSpans(text.size(), qsizetype(4) << 20, [&](qsizetype begin, qsizetype end) {
        // Each span checks the flag first, so spans that start after a carriage-return was found
        // do no search.
        if (!found.load(std::memory_order_relaxed) && text.sliced(begin, end - begin).contains(QLatin1Char('\r')))
            found.store(true, std::memory_order_relaxed);
    });
    return found.load();
}

QString normalizedLineBreaks(const QString& text)
{
    // Text without a carriage-return is returned as is, sharing its data instead of being rebuilt.
    if (!containsCarriageReturn(text))
        return text;
    return normalizedLineBreaks(QStringView(text));
}

QString normalizedLineBreaks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // CRLF collapses to one LF and a lone CR becomes LF, so "a\r\n\rb" gives "a\n\nb".
        if (c == QLatin1Char('\r')) {
            out.append(QLatin1Char('\n'));
            if (i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

qint64 utf8Length(QStringView text)
{
    return Utf8Encoder::encodedLength(text);
}

std::pair<TextRange, TextRange> changedRanges(const QString& oldText, const QString& newText)
{
    const char16_t* a = reinterpret_cast<const char16_t*>(oldText.constData());
    const char16_t* b = reinterpret_cast<const char16_t*>(newText.constData());
    const qsizetype na = oldText.size(), nb = newText.size();
    const qsizetype m = std::min(na, nb);
    constexpr qsizetype chunk = 4096;
    qsizetype p = 0;
    while (p < m) {
        const qsizetype len = std::min(chunk, m - p);
        // Once a block differs, the unit loop below must stop inside it, so it needs no bound
        // check.
        if (std::memcmp(a + p, b + p, size_t(len) * 2) != 0) {
            while (a[p] == b[p])
                ++p;
            break;
        }
        p += len;
    }
    // The common suffix may not overlap the prefix: for "abab" against "ab", p is 2 and s stays 0,
    // giving old {2, 2} and new {2, 0}.
    const qsizetype limit = m - p;
    qsizetype s = 0;
    while (s < limit) {
        const qsizetype len = std::min(chunk, limit - s);
        if (std::memcmp(a + na - s - len, b + nb - s - len, size_t(len) * 2) != 0) {
            while (a[na - s - 1] == b[nb - s - 1])
                ++s;
            break;
        }
        s += len;
    }
    // Each range is the shared start p and the length left between the common prefix and suffix.
    return {{p, na - p - s}, {p, nb - p - s}};
}

bool holdsRightToLeft(QStringView text)
{
    for (QChar c : text) {
        // Units below 0x590 skip the direction lookup, which keeps mostly-Latin text fast.
        if (c.unicode() < 0x590)
            continue;
        switch (c.direction()) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace TextHelpers
