#pragma once

#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Searches of UTF-16 text for a few ASCII units, several units a step. Each vector loop has a
// plain twin for processors without it and for the tail; the environment variable of
// CpuFeatures keeps them to their narrow form.
class Utf16Search {
public:
    Utf16Search() = delete;

    // Up to eight ASCII characters (no U+0000) looked for at once, bit k standing for chars[k];
    // made when compiled, with the tables of the look-ups.
    struct AsciiSet {
        char16_t chars[8] = {};
        // For a unit's low and high four bits, the characters that have them.
        alignas(16) unsigned char low[16] = {};
        alignas(16) unsigned char high[16] = {};
        // For each ASCII unit, the characters it is.
        unsigned char of[128] = {};

        template<size_t N>
        consteval AsciiSet(const char16_t (&set)[N])
        {
            static_assert(N >= 2 && N <= 9, "up to eight characters");
            for (size_t k = 0; k + 1 < N; ++k) {
                const char16_t c = set[k];
                if (c == 0 || c >= 0x80)
                    throw "an ASCII character other than U+0000";
                chars[k] = c;
                low[c & 0xF] |= (unsigned char)(1u << k);
                high[c >> 4] |= (unsigned char)(1u << k);
                of[c] |= (unsigned char)(1u << k);
            }
            // Unused bits repeat the first character, which the comparisons then find again.
            for (size_t k = N - 1; k < 8; ++k)
                chars[k] = set[0];
        }
    };

    // The first unit from p on that is a or b, or end; eight units at a time. Inline: short
    // texts are searched very often.
    static const char16_t* findEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b)
    {
#if defined(__SSE2__)
        const __m128i wantA = _mm_set1_epi16(short(a));
        const __m128i wantB = _mm_set1_epi16(short(b));
        for (; end - p >= 8; p += 8) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(u, wantA), _mm_cmpeq_epi16(u, wantB));
            if (const unsigned mask = unsigned(_mm_movemask_epi8(hit)))
                return p + __builtin_ctz(mask) / 2;
        }
#endif
        for (; p < end; ++p) {
            if (*p == a || *p == b)
                return p;
        }
        return end;
    }

    // s.indexOf(unit, from) for from >= 0, inline.
    static qsizetype indexOfUnit(QStringView s, char16_t unit, qsizetype from = 0)
    {
        if (from >= s.size())
            return -1;
        const char16_t* const base = s.utf16();
        const char16_t* const hit = findEither(base + from, base + s.size(), unit, unit);
        return hit == base + s.size() ? -1 : hit - base;
    }

    // Whether the text holds "://".
    static bool containsSchemeSeparator(QStringView text);

    // The first unit from p on that is a, b, c or d, or end; sixteen units at a time.
    static const char16_t* findAnyOf(const char16_t* p, const char16_t* end, char16_t a, char16_t b, char16_t c, char16_t d);

    // The first of "&", "<", ">" and `also` from p on, or end.
    static const char16_t* findEscapable(const char16_t* p, const char16_t* end, char16_t also = u'&');

    // Bit k set when set.chars[k] occurs in the text (only for the characters given).
    static unsigned presentAmong(QStringView text, const AsciiSet& set);
};
