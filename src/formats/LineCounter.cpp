#include "formats/LineCounter.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

qsizetype LineCounter::breaks(QStringView text)
{
    const char16_t* const s = text.utf16();
    const qsizetype n = text.size();
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units a step, each LF and each CR not followed by an LF counted in its 16-bit lane;
    // the lanes are summed before they could overflow. The unit after the eight is read too.
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i ones = _mm_set1_epi16(1);
    while (n - i > 8) {
        const qsizetype stop = i + std::min<qsizetype>((n - i - 1) / 8, 0x7FFF) * 8;
        __m128i lanes = _mm_setzero_si128();
        for (; i < stop; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi16(next, lf), _mm_cmpeq_epi16(v, cr));
            lanes = _mm_sub_epi16(lanes, _mm_or_si128(_mm_cmpeq_epi16(v, lf), lone));
        }
        // Lanes hold at most 0x7FFF, so they read the same signed.
        const __m128i sums = _mm_madd_epi16(lanes, ones);
        alignas(16) qint32 four[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(four), sums);
        count += qsizetype(four[0]) + four[1] + four[2] + four[3];
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == u'\n' || (s[i] == u'\r' && (i + 1 == n || s[i + 1] != u'\n')))
            ++count;
    }
    return count;
}

qsizetype LineCounter::breaks(QByteArrayView utf8)
{
    const char* const s = utf8.data();
    const qsizetype n = utf8.size();
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // The same sixteen bytes a step, in 8-bit lanes summed every 255 steps.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (n - i > 16) {
        const qsizetype stop = i + std::min<qsizetype>((n - i - 1) / 16, 255) * 16;
        __m128i lanes = _mm_setzero_si128();
        for (; i < stop; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
            lanes = _mm_sub_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(v, lf), lone));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += qsizetype(_mm_cvtsi128_si32(sums)) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == n || s[i + 1] != '\n')))
            ++count;
    }
    return count;
}

qsizetype LineCounter::lines(QStringView text, EmptyText empty)
{
    if (text.isEmpty())
        return empty == EmptyText::oneLine ? 1 : 0;
    return breaks(text) + 1;
}

qsizetype LineCounter::lines(QByteArrayView utf8, EmptyText empty)
{
    if (utf8.isEmpty())
        return empty == EmptyText::oneLine ? 1 : 0;
    return breaks(utf8) + 1;
}
