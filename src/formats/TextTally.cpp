/*
 * Counts line breaks, carriage returns and word starts of UTF-16 text. ofStretch counts unit 0
 * alone, then takes as many 16-unit AVX2 steps and 8-unit SSE2 steps as fit, and counts the rest
 * one unit at a time; the vector steps test the same things as tallyUnits. of cuts the text into
 * stretches, counts them side by side with runParts, and adds the results once all have ended. A
 * word is counted where it starts and a CR LF at its LF, reading across the stretch's edges, so
 * the stretch tallies add up to the whole.
 */
#include "formats/TextTally.h"

#include "formats/CpuFeatures.h"
#include "formats/RunParts.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The four units that separate words; any other unit, a surrogate too, belongs to a word.
inline bool isBlank(char16_t u) { return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r'; }

// One unit at a time; i > 0 reads the unit before i, and the one after a CR is read when there is one.
void tallyUnits(const char16_t* s, qsizetype n, qsizetype i, qsizetype to, TextTally& tally)
{
    for (; i < to; ++i) {
        const char16_t u = s[i];
        // A CR LF pair counts once, at its LF; a CR at the text's end or before any other unit is
        // a break of its own. "a\r\nb\rc" gives 2 breaks and 2 carriage returns.
        if (u == u'\n' || (u == u'\r' && (i + 1 == n || s[i + 1] != u'\n')))
            ++tally.breaks;
        if (u == u'\r')
            ++tally.carriageReturns;
        // A word starts at a non-blank unit at the text's start or after a blank: "a  bc" gives 2
        // words, at units 0 and 3.
        if (!isBlank(u) && (i == 0 || isBlank(s[i - 1])))
            ++tally.words;
    }
}

#if defined(QUORRIX_AVX2_LOOPS)
QUORRIX_AVX2 inline __m256i blank16(__m256i v)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(u' ')), _mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'\t'))),
                           _mm256_or_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'\n')), _mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'\r'))));
}

// Sixteen units a step from i > 0 while the unit after the sixteen exists; answers where it stopped.
QUORRIX_AVX2 qsizetype tallyAvx2(const char16_t* s, qsizetype i, qsizetype to, qsizetype n, TextTally& tally)
{
    const __m256i lf = _mm256_set1_epi16(u'\n');
    const __m256i cr = _mm256_set1_epi16(u'\r');
    const __m256i ones = _mm256_set1_epi16(1);
    // Stopping one unit short of n keeps the load at s + i + 1 inside the text: a step reads up to
    // unit i + 16, and i + 16 <= last <= n - 1. The text's last unit is left to tallyUnits, which
    // checks for the end.
    const qsizetype last = std::min(to, n - 1);
    while (last - i >= 16) {
        // Each lane counts down at most once a step: flushed before it could overflow.
        const qsizetype stop = i + std::min<qsizetype>((last - i) / 16, 0x7FFF) * 16;
        __m256i breaks = _mm256_setzero_si256();
        __m256i words = _mm256_setzero_si256();
        __m256i returns = _mm256_setzero_si256();
        for (; i < stop; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i - 1));
            const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
            const __m256i isCr = _mm256_cmpeq_epi16(v, cr);
            // The after load puts each unit's successor in the same lane, so a CR not followed by
            // LF is found without a branch.
            const __m256i lone = _mm256_andnot_si256(_mm256_cmpeq_epi16(after, lf), isCr);
            // A compare sets a hit lane to -1, so subtracting the mask adds one per hit.
            breaks = _mm256_sub_epi16(breaks, _mm256_or_si256(_mm256_cmpeq_epi16(v, lf), lone));
            returns = _mm256_sub_epi16(returns, isCr);
            // Blank before and not blank here marks a word start; the before load from s + i - 1
            // is why i must be above 0.
            words = _mm256_sub_epi16(words, _mm256_andnot_si256(blank16(v), blank16(before)));
        }
        alignas(32) qint32 b[8];
        alignas(32) qint32 w[8];
        alignas(32) qint32 r[8];
        // madd with ones adds neighbouring 16-bit lanes into 32-bit sums; each lane holds at most
        // 0x7FFF, so a pair is at most 65534.
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), _mm256_madd_epi16(breaks, ones));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w), _mm256_madd_epi16(words, ones));
        _mm256_store_si256(reinterpret_cast<__m256i*>(r), _mm256_madd_epi16(returns, ones));
        for (int k = 0; k < 8; ++k) {
            tally.breaks += b[k];
            tally.words += w[k];
            tally.carriageReturns += r[k];
        }
    }
    // Fewer than 16 units are left before last, for the narrower loops to take.
    return i;
}
#endif

#if defined(__SSE2__)
inline __m128i blank8(__m128i v)
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u' ')), _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\t'))),
                        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'\n')), _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\r'))));
}

// Eight units a step, as tallyAvx2.
qsizetype tallySse2(const char16_t* s, qsizetype i, qsizetype to, qsizetype n, TextTally& tally)
{
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i ones = _mm_set1_epi16(1);
    const qsizetype last = std::min(to, n - 1);
    while (last - i >= 8) {
        const qsizetype stop = i + std::min<qsizetype>((last - i) / 8, 0x7FFF) * 8;
        __m128i breaks = _mm_setzero_si128();
        __m128i words = _mm_setzero_si128();
        __m128i returns = _mm_setzero_si128();
        for (; i < stop; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 1));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            const __m128i isCr = _mm_cmpeq_epi16(v, cr);
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi16(after, lf), isCr);
            breaks = _mm_sub_epi16(breaks, _mm_or_si128(_mm_cmpeq_epi16(v, lf), lone));
            returns = _mm_sub_epi16(returns, isCr);
            words = _mm_sub_epi16(words, _mm_andnot_si128(blank8(v), blank8(before)));
        }
        alignas(16) qint32 b[4];
        alignas(16) qint32 w[4];
        alignas(16) qint32 r[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_madd_epi16(breaks, ones));
        _mm_store_si128(reinterpret_cast<__m128i*>(w), _mm_madd_epi16(words, ones));
        _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_madd_epi16(returns, ones));
        for (int k = 0; k < 4; ++k) {
            tally.breaks += b[k];
            tally.words += w[k];
            tally.carriageReturns += r[k];
        }
    }
    return i;
}
#endif

// Counting a large text in stretches side by side pays from half a megabyte on: by then a
// render has the pool's threads at work.
constexpr qsizetype countStretch = qsizetype(512) << 10;

} // namespace

TextTally TextTally::ofStretch(QStringView text, qsizetype from, qsizetype to, [[maybe_unused]] Loop loop)
{
    const char16_t* const s = text.utf16();
    const qsizetype n = text.size();
    TextTally tally;
    qsizetype i = from;
    // The first unit has no unit before it to load.
    if (i == 0 && to > 0) {
        // Unit 0 has no unit before it for the vector loads to read, so it is counted alone.
        tallyUnits(s, n, 0, 1, tally);
        i = 1;
    }
#if defined(QUORRIX_AVX2_LOOPS)
    if (loop == Loop::widest && CpuFeatures::hasAvx2())
        i = tallyAvx2(s, i, to, n, tally);
#endif
#if defined(__SSE2__)
    // After AVX2 this takes the 8 to 15 units it left; without AVX2 it takes the whole stretch.
    if (loop != Loop::plain)
        i = tallySse2(s, i, to, n, tally);
#endif
    // Fewer than 8 units before min(to, n - 1) remain, plus the text's last unit when the stretch
    // holds it.
    tallyUnits(s, n, i, to, tally);
    return tally;
}

TextTally TextTally::of(QStringView text)
{
    const qsizetype n = text.size();
    const qsizetype parts = WorkPool::parts(n, countStretch);
    // Each part writes only its own slot, so no lock is needed; the slots are read only after
    // runParts returns, when every part has ended.
    std::vector<TextTally> tallies(static_cast<size_t>(parts));
    runParts(parts, [&](qsizetype k) {
        // The last span takes the remainder: n = 10 in 3 parts gives [0,3), [3,6) and [6,10).
        tallies[size_t(k)] = ofStretch(text, n / parts * k, k + 1 == parts ? n : n / parts * (k + 1));
    });
    TextTally all;
    for (const TextTally& t : tallies)
        all += t;
    return all;
}

TextTally& TextTally::operator+=(const TextTally& other)
{
    breaks += other.breaks;
    words += other.words;
    carriageReturns += other.carriageReturns;
    return *this;
}
