#pragma once

#include "formats/CpuFeatures.h"

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit masks of the bytes of a block of text that a delimited-table reader stops at or reads
// numbers from: bit i stands for byte i. The vector forms are inline, as the readers call them
// for every block; each has a plain twin, for processors without it and for the tests.
class ByteBlockMasks {
public:
    ByteBlockMasks() = delete;

    // Of 64 bytes: the quotes and CRs, and every stop of an unquoted field (those, line feeds
    // and the delimiter).
    struct Stops {
        quint64 quoted = 0;
        quint64 plain = 0;
    };
    // Of 64 (or 16) bytes: line feeds, ASCII digits, '.' and the signs '+' and '-'.
    struct Numbers {
        quint64 lineFeeds = 0;
        quint64 digits = 0;
        quint64 points = 0;
        quint64 signs = 0;
    };

    static Stops stopsPlain(const uchar* p, uchar delimiter, Numbers* numbers = nullptr);
    static Numbers numbersPlain(const uchar* p, int size = 64);

#if defined(QUORRIX_AVX2_LOOPS)
    // The stops of the 64 bytes at p, and with `WithNumbers` their numbers too, from the same loads.
    template<bool WithNumbers = false>
    QUORRIX_AVX2 static Stops stopsAvx2(const uchar* p, uchar delimiter, Numbers* numbers = nullptr)
    {
        const __m256i quote = _mm256_set1_epi8('"'), cr = _mm256_set1_epi8('\r');
        const __m256i lf = _mm256_set1_epi8('\n'), delim = _mm256_set1_epi8(char(delimiter));
        quint64 plainMask = 0, quotedMask = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
            const __m256i q = _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, cr));
            const __m256i feeds = _mm256_cmpeq_epi8(v, lf);
            const __m256i s = _mm256_or_si256(q, _mm256_or_si256(feeds, _mm256_cmpeq_epi8(v, delim)));
            quotedMask |= quint64(quint32(_mm256_movemask_epi8(q))) << (32 * half);
            plainMask |= quint64(quint32(_mm256_movemask_epi8(s))) << (32 * half);
            if constexpr (WithNumbers)
                addNumbers(*numbers, v, feeds, half);
        }
        return {quotedMask, plainMask};
    }

    // The numbers of the 64 bytes at p.
    QUORRIX_AVX2 static Numbers numbersAvx2(const uchar* p)
    {
        Numbers numbers;
        for (int half = 0; half < 2; ++half) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
            addNumbers(numbers, v, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')), half);
        }
        return numbers;
    }
#endif

#if defined(__SSE2__)
    // The numbers of the 16 bytes at p.
    static Numbers numbersSse2(const char* p)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const auto bits = [](__m128i m) { return quint64(unsigned(_mm_movemask_epi8(m))); };
        return {bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))), bits(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)),
                bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))),
                bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('+'))))};
    }
#endif

private:
#if defined(QUORRIX_AVX2_LOOPS)
    QUORRIX_AVX2 static void addNumbers(Numbers& numbers, __m256i v, __m256i feeds, int half)
    {
        const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        const auto bits = [half](__m256i m) QUORRIX_AVX2 { return quint64(quint32(_mm256_movemask_epi8(m))) << (32 * half); };
        numbers.lineFeeds |= bits(feeds);
        numbers.digits |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d));
        numbers.points |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('.')));
        numbers.signs |= bits(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('+')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'))));
    }
#endif
};
