#pragma once

#include "formats/CpuFeatures.h"

// The line feeds of UTF-16 text, found many units a step, up to the first unit that a reader
// normalizing line breaks would change or has to look at. Each vector step has a plain twin for
// processors without it and for the tail; CpuFeatures' variable keeps the steps narrow.
class LineFeedScan {
public:
    LineFeedScan() = delete;

    // A unit the scan stops at: U+0000, U+0001, CR or a surrogate.
    static bool isOdd(char16_t u) { return u <= 1 || u == u'\r' || (u & 0xF800) == 0xD800; }

    // Calls lineFeed(at) for every line feed of [p, end) in order, and answers false at the first
    // unit that normalizing would change (U+0000, U+0001, CR, a lone surrogate); paired surrogates
    // are passed over.
    template<typename LineFeed>
    static bool forEach(const char16_t* p, const char16_t* end, LineFeed&& lineFeed)
    {
        const char16_t* feeds[room];
        for (;;) {
            int count = 0;
            bool odd = false;
#if defined(QUORRIX_AVX2_LOOPS)
            if (CpuFeatures::hasAvx2())
                p = stepsAvx2(p, end, feeds, &count, &odd);
#endif
#if defined(__SSE2__)
            if (!odd && count <= room - 64)
                p = stepsSse2(p, end, feeds, &count, &odd);
            // The steps stop with fewer than eight units left, or with less room than a step needs.
            const bool tail = end - p < 8;
#else
            const bool tail = true;
#endif
            if (!odd && tail) {
                for (; p < end && count < room && !isOdd(*p); ++p) {
                    if (*p == u'\n')
                        feeds[count++] = p;
                }
                odd = p < end && isOdd(*p);
            }
            for (int k = 0; k < count; ++k)
                lineFeed(feeds[k]);
            if (odd) {
                // Only a pair passes.
                if (*p < 0xD800 || *p >= 0xDC00 || end - p < 2 || p[1] < 0xDC00 || p[1] >= 0xE000)
                    return false;
                p += 2;
            } else if (p == end) {
                return true;
            }
        }
    }

private:
    // Line feeds a scan step gathers before they are handed on, so that the scanning loop holds
    // no call: a step stops while a step's worth of room is left.
    static constexpr int room = 256;

    // Each gathers line feeds of [p, end) into feeds from *count on, while a step's room is left;
    // stops before an odd unit, setting `odd` when it stands at the stop; answers where it stopped.
#if defined(QUORRIX_AVX2_LOOPS)
    QUORRIX_AVX2 static const char16_t* stepsAvx2(const char16_t* p, const char16_t* end, const char16_t** feeds, int* count, bool* odd);
#endif
#if defined(__SSE2__)
    static const char16_t* stepsSse2(const char16_t* p, const char16_t* end, const char16_t** feeds, int* count, bool* odd);
#endif
};
