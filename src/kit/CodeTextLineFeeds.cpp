/*
 * Fills the 64-unit window of the line-feed mask that CodeTextLineFeeds::next reads, bit k
 * standing for a line feed at from + k, and folds any carriage return into a flag that stays set
 * once seen.
 */
#include "kit/CodeTextLineFeeds.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void CodeTextLineFeeds::load(qsizetype from)
{
    const char16_t* p = m_p + from;
    const qsizetype n = std::min<qsizetype>(64, m_n - from);
    quint64 mask = 0;
    bool cr = false;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i crs = _mm_set1_epi16(u'\r');
    __m128i sawCR = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        const __m128i a = _mm_cmpeq_epi16(x, lf);
        const __m128i b = _mm_cmpeq_epi16(y, lf);
        // packs_epi16 turns each 0xFFFF lane into an 0xFF byte, so movemask yields 16 bits, one
        // per unit, shifted to that unit's place in the window.
        mask |= quint64(quint32(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << i;
        sawCR = _mm_or_si128(sawCR, _mm_or_si128(_mm_cmpeq_epi16(x, crs), _mm_cmpeq_epi16(y, crs)));
    }
    cr = _mm_movemask_epi8(sawCR) != 0;
#endif
    // The plain loop: the tail of a step, and all of it without vector instructions.
    for (; i < n; ++i) {
        mask |= quint64(p[i] == u'\n') << i;
        cr = cr || p[i] == u'\r';
    }
    m_base = from;
    m_mask = mask;
    m_sawCR = m_sawCR || cr;
}
