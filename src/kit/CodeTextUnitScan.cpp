/*
 * Scans runs of UTF-16 units or bytes for two kinds: Latin-1 (every unit at most 0xFF) and plain
 * (each unit printable ASCII 0x20 to 0x7E or a line feed). The same module also copies between the
 * two widths. `kinds` uses SSE2 over whole 64-unit runs and hands the rest to the plain loop. The
 * `SideBySide` and `InParts` forms and the copies split large inputs across threads with
 * `runSpans` or `runParts`, and each span combines its result through atomics or a disjoint output
 * range.
 */
#include "kit/CodeTextUnitScan.h"

#include "formats/RunParts.h"
#include "formats/WorkPool.h"

#include <QStringView>

#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Units are tested 64 at a time, so the test for a unit above 0xFF is a single branch per run, and
// a scan that finds one stops within that run.
constexpr qsizetype kRun = 64;

// Latin-1 bytes of units known to be Latin-1; restrict-qualified so the loop vectorises.
void narrowUnits(const char16_t* __restrict from, qsizetype n, unsigned char* __restrict to)
{
    // Only the low byte is kept, so a unit above 0xFF would be truncated; callers must have
    // checked first.
    for (qsizetype k = 0; k < n; ++k)
        to[k] = static_cast<unsigned char>(from[k]);
}

// The plain loop from unit `i` on, adding to `kinds`.
CodeTextUnitScan::Kinds kindsFrom(const char16_t* p, qsizetype i, qsizetype n, CodeTextUnitScan::Kinds kinds)
{
    for (; i < n; i += kRun) {
        const qsizetype end = std::min(n, i + kRun);
        char16_t high = 0;
        unsigned other = 0;
        for (qsizetype k = i; k < end; ++k) {
            high |= p[k];
            // `p[k] - 0x20` wraps in char16_t, so a unit below 0x20 becomes large: a tab (0x09)
            // gives 0xFFE9, which is flagged, while `~` (0x7E) gives 0x5E, which is not. A line
            // feed is then exempted.
            other |= unsigned(char16_t(p[k] - 0x20) >= 0x5F) & unsigned(p[k] != u'\n');
        }
        // A unit above 0xFF rules out both kinds, since plain units are ASCII.
        if (high > 0xFF)
            return {false, false};
        kinds.plain = kinds.plain && !other;
    }
    return kinds;
}

} // namespace

CodeTextUnitScan::Kinds CodeTextUnitScan::kindsPlain(const char16_t* p, qsizetype n)
{
    return kindsFrom(p, 0, n, Kinds{});
}

CodeTextUnitScan::Kinds CodeTextUnitScan::kinds(const char16_t* p, qsizetype n)
{
    Kinds kinds;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units a step: the plain loop ran at a third of the memory's speed, and a large paste
    // waits for it.
    const __m128i space = _mm_set1_epi16(0x20), printableSpan = _mm_set1_epi16(0x5E), lf = _mm_set1_epi16(u'\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i unprintable = zero;
    // Only whole 64-unit runs go through the vector loop; the remaining units from `i` go to
    // `kindsFrom` along with the result so far.
    for (; i + kRun <= n; i += kRun) {
        __m128i high = zero;
        for (qsizetype k = i; k < i + kRun; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            high = _mm_or_si128(high, v);
            // After subtracting 0x20, the saturating subtract of 0x5E leaves zero only for lanes
            // that held 0x20 to 0x7E, so the comparison sets all bits in the printable lanes.
            const __m128i printable = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, space), printableSpan), zero);
            // The andnot against all ones inverts the mask, leaving set lanes that are neither
            // printable nor a line feed; it accumulates over every run.
            unprintable = _mm_or_si128(unprintable, _mm_andnot_si128(_mm_or_si128(printable, _mm_cmpeq_epi16(v, lf)),
                                                                     _mm_cmpeq_epi16(v, v)));
        }
        // Every lane of `high >> 8` is zero only if no unit in the run exceeded 0xFF, and then all
        // 16 mask bits are set.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(high, 8), zero)) != 0xFFFF)
            return {false, false};
    }
    kinds.plain = _mm_movemask_epi8(unprintable) == 0;
#endif
    return kindsFrom(p, i, n, kinds);
}

CodeTextUnitScan::Kinds CodeTextUnitScan::kindsSideBySide(const char16_t* p, qsizetype n, bool* sawCarriageReturn)
{
    // Spans run concurrently, so the flags are atomic; each span only ever moves a flag away from
    // its starting value.
    std::atomic_bool latin1{true}, plain{true}, cr{false};
    runSpans(n, qsizetype(1) << 21, [&](qsizetype begin, qsizetype end) {
        const Kinds found = kinds(p + begin, end - begin);
        if (!found.latin1)
            latin1 = false;
        // A CR is not plain: only a part that is not plain may hold one.
        if (!found.plain) {
            plain = false;
            if (QStringView(p + begin, end - begin).contains(u'\r'))
                cr = true;
        }
    });
    *sawCarriageReturn = cr;
    return {latin1, plain};
}

CodeTextUnitScan::ByteKinds CodeTextUnitScan::byteKinds(const char* p, qsizetype n)
{
    unsigned char high = 0;
    unsigned other = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        high |= c;
        other |= unsigned(static_cast<unsigned char>(c - 0x20) >= 0x5F) & unsigned(c != '\n');
    }
    // Plain bytes must also be ASCII: byte 0xE9 clears both kinds.
    return ByteKinds{high < 0x80, high < 0x80 && !other};
}

bool CodeTextUnitScan::allLatin1(const char16_t* p, qsizetype n)
{
    qsizetype i = 0;
    for (; i + kRun <= n; i += kRun) {
        char16_t high = 0;
        for (qsizetype k = 0; k < kRun; ++k)
            high |= p[i + k];
        if (high > 0xFF)
            return false;
    }
    char16_t high = 0;
    for (; i < n; ++i)
        high |= p[i];
    // The last fewer than 64 units are checked on their own.
    return high <= 0xFF;
}

bool CodeTextUnitScan::allLatin1InParts(const char16_t* p, qsizetype n)
{
    std::atomic_bool latin1{true};
    runSpans(n, qsizetype(1) << 21, [&](qsizetype begin, qsizetype end) {
        // A span that starts after another has found a unit above 0xFF skips its scan; spans only
        // store false, so their order does not matter.
        if (latin1.load(std::memory_order_relaxed) && !allLatin1(p + begin, end - begin))
            latin1.store(false, std::memory_order_relaxed);
    });
    return latin1.load();
}

QByteArray CodeTextUnitScan::narrowed(const char16_t* p, qsizetype n, qsizetype spare, int workers)
{
    QByteArray out;
    // `out` has size `n`, with capacity for `spare` more bytes, so a block can later grow by that
    // much in place.
    out.reserve(n + spare);
    out.resize(n);
    auto* w = reinterpret_cast<unsigned char*>(out.data());
    const qsizetype parts = WorkPool::parts(n, qsizetype(1) << 21);
    runParts(parts, [&](qsizetype i) {
        // Parts are cut at multiples of `n / parts`, and the last takes the remainder: with n = 10
        // and 3 parts, they are [0, 3), [3, 6) and [6, 10).
        const qsizetype begin = n / parts * i;
        const qsizetype end = i + 1 == parts ? n : n / parts * (i + 1);
        narrowUnits(p + begin, end - begin, w + begin);
    }, workers);
    return out;
}

void CodeTextUnitScan::widenUnits(const unsigned char* from, qsizetype n, char16_t* to)
{
    // Each byte is zero-extended into one unit.
    runSpans(n, qsizetype(1) << 21, [&](qsizetype begin, qsizetype end) { std::copy(from + begin, from + end, to + begin); });
}

void CodeTextUnitScan::copyUnits(const QChar* from, qsizetype n, QChar* to)
{
    runSpans(n, qsizetype(1) << 21, [&](qsizetype begin, qsizetype end) { std::copy(from + begin, from + end, to + begin); });
}

void CodeTextUnitScan::copyBytes(const char* from, qsizetype n, char* to)
{
    // Bytes are split into spans of `1 << 22`, which is 4 MiB, the same size in bytes as `1 << 21`
    // two-byte units.
    runSpans(n, qsizetype(1) << 22, [&](qsizetype begin, qsizetype end) { std::copy(from + begin, from + end, to + begin); });
}
