#include "formats/LineFeedScan.h"

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Writes the line feeds of a step of two bytes a unit (`found`, one bit pair a unit) that come
// before its first odd unit, if any (`oddMask`); at an odd unit, moves `p` to it, sets `odd` and
// answers true.
inline bool takeStep(unsigned found, unsigned oddMask, const char16_t*& p, const char16_t** feeds, int& n, bool* odd)
{
    if (oddMask)
        found &= (1u << __builtin_ctz(oddMask)) - 1;
    for (; found; found &= found - 1)
        feeds[n++] = p + __builtin_ctz(found) / 2;
    if (!oddMask)
        return false;
    *odd = true;
    p += __builtin_ctz(oddMask) / 2;
    return true;
}

#if defined(QUORRIX_AVX2_LOOPS)
// One bit a unit for 32 units: where a comparison of each half held.
QUORRIX_AVX2 inline unsigned bitsOf(__m256i low, __m256i high)
{
    return unsigned(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8)));
}

QUORRIX_AVX2 inline __m256i oddUnits(__m256i v)
{
    const __m256i one = _mm256_set1_epi16(1);
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(_mm256_max_epu16(v, one), one), _mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'\r'))),
                           _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(short(0xF800))), _mm256_set1_epi16(short(0xD800))));
}
#endif

} // namespace

#if defined(QUORRIX_AVX2_LOOPS)
// Gathers the line feeds of [p, end) into feeds, 64 units a step, while 64 remain and there is
// room; stops before a step that holds an odd unit, sets `odd` when the unit is at the stop, and
// answers where it stopped. A step's line feeds are written four at a time without a test (most
// steps hold fewer), so that where they fall decides no branch.
QUORRIX_AVX2 const char16_t* LineFeedScan::stepsAvx2(const char16_t* p, const char16_t* end, const char16_t** feeds, int* count, bool* odd)
{
    const __m256i lf = _mm256_set1_epi16(u'\n');
    int n = *count;
    for (; end - p >= 64 && n <= room - 64; p += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 48));
        const __m256i odds = _mm256_or_si256(_mm256_or_si256(oddUnits(a), oddUnits(b)), _mm256_or_si256(oddUnits(c), oddUnits(d)));
        if (!_mm256_testz_si256(odds, odds))
            break;
        quint64 found = quint64(bitsOf(_mm256_cmpeq_epi16(a, lf), _mm256_cmpeq_epi16(b, lf)))
                      | quint64(bitsOf(_mm256_cmpeq_epi16(c, lf), _mm256_cmpeq_epi16(d, lf))) << 32;
        const int many = __builtin_popcountll(found);
        for (int k = 0; k < 4; ++k) {
            feeds[n + k] = p + __builtin_ctzll(found | (quint64(1) << 63));
            found &= found - 1;
        }
        for (int k = 4; k < many; ++k) {
            feeds[n + k] = p + __builtin_ctzll(found);
            found &= found - 1;
        }
        n += many;
    }
    // Out of room: the caller hands the line feeds on and comes back.
    if (end - p >= 64 && n > room - 64) {
        *count = n;
        return p;
    }
    // Sixteen units a step for the rest, and for a step that holds an odd unit.
    for (; end - p >= 16 && n <= room - 16; p += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const unsigned found = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, lf))) & 0x55555555u;
        if (takeStep(found, unsigned(_mm256_movemask_epi8(oddUnits(v))), p, feeds, n, odd))
            break;
    }
    *count = n;
    return p;
}
#endif

#if defined(__SSE2__)
const char16_t* LineFeedScan::stepsSse2(const char16_t* p, const char16_t* end, const char16_t** feeds, int* count, bool* odd)
{
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i one = _mm_set1_epi16(1);
    const __m128i high = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    int n = *count;
    for (; end - p >= 8 && n <= room - 16; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // U+0000 and U+0001: the signed minimum with 1, kept at 0 or above, equals the unit.
        const __m128i small = _mm_cmpeq_epi16(_mm_max_epi16(_mm_min_epi16(v, one), _mm_setzero_si128()), v);
        const __m128i odds = _mm_or_si128(_mm_or_si128(small, _mm_cmpeq_epi16(v, cr)),
                                          _mm_cmpeq_epi16(_mm_and_si128(v, high), surrogate));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, lf))) & 0x5555u;
        if (takeStep(found, unsigned(_mm_movemask_epi8(odds)), p, feeds, n, odd))
            break;
    }
    *count = n;
    return p;
}
#endif
