#include "formats/JSONTokenScan.h"

#include <bit>
#include <cstring>

namespace JSONTokenScan {

#if defined(QUORRIX_AVX2_LOOPS)
QUORRIX_AVX2 const char* plainRunEndAvx2(const char* p, const char* end)
{
    while (end - p >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Bytes of 0x20 and above are the ones where max(v, 0x20) is v.
        const unsigned printable = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(0x20)), v)));
        const unsigned stop = unsigned(_mm256_movemask_epi8(_mm256_or_si256(
                                  _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')))))
                              | ~printable;
        if (stop)
            return p + __builtin_ctz(stop);
        p += 32;
    }
    while (p < end && !endsPlainRun(*p))
        ++p;
    return p;
}
#endif

// The rest of a string literal from p, a run at a time: the plain twin of scanStringRest.
StringScan scanStringRestPlain(const char* open, const char* p, const char* end)
{
    quint8 flags = 0;
    while (true) {
        if (p >= end)
            return StringScan{open, StringFault::unterminated, flags};
        const char c = *p;
        if (c == '"')
            break;
        if (byteAt(p) < 0x20)
            return StringScan{p, StringFault::control, flags};
        if (c != '\\') {
            p = plainRunEnd(p + 1, end);
            continue;
        }
        flags = JSONDocument::Node::escaped;
        if (p + 1 >= end)
            return StringScan{open, StringFault::unterminated, flags};
        const char e = p[1];
        switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': p += 2; continue;
        case 'u': {
            // Any four digits: an escaped lone surrogate is printed as an escape again.
            if (end - p < 6 || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5]))
                return StringScan{p, StringFault::unicodeEscape, flags};
            p += 6;
            continue;
        }
        default:
            return StringScan{p, StringFault::escape, flags};
        }
    }
    return StringScan{p, StringFault::none, flags};
}

namespace {

// The escape at p (a backslash) when it is whole and allowed: its length; else 0, with `fault`
// set.
[[gnu::always_inline]] inline int escapeLength(const char* p, const char* end, StringFault& fault)
{
    if (end - p < 2) {
        fault = StringFault::unterminated;
        return 0;
    }
    switch (p[1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return 2;
    case 'u':
        if (end - p < 6 || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5])) {
            fault = StringFault::unicodeEscape;
            return 0;
        }
        return 6;
    default:
        fault = StringFault::escape;
        return 0;
    }
}

} // namespace

#if defined(__SSE2__)
// What a window of thirty-two bytes of a string body holds, bit i for byte i.
struct Window {
    quint64 backslash, quote, control, validEscape, u, hex;
};

[[gnu::always_inline]] inline void classifySse2(__m128i v, Window& w, int shift)
{
    auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    auto bits = [&](__m128i m) { return quint64(quint32(_mm_movemask_epi8(m))) << shift; };
    auto atMost = [](__m128i a, char n) { return _mm_cmpeq_epi8(_mm_subs_epu8(a, _mm_set1_epi8(n)), _mm_setzero_si128()); };
    // Bytes up to 9 above '0', or up to 5 above 'a' once folded to lower case.
    const __m128i hex = _mm_or_si128(atMost(_mm_sub_epi8(v, _mm_set1_epi8('0')), 9),
                                     atMost(_mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 5));
    const __m128i u = is('u');
    const __m128i valid = _mm_or_si128(_mm_or_si128(_mm_or_si128(is('"'), is('\\')), _mm_or_si128(is('/'), is('b'))),
                                       _mm_or_si128(_mm_or_si128(is('f'), is('n')), _mm_or_si128(_mm_or_si128(is('r'), is('t')), u)));
    w.backslash |= bits(is('\\'));
    w.quote |= bits(is('"'));
    w.control |= bits(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), v));
    w.validEscape |= bits(valid);
    w.u |= bits(u);
    w.hex |= bits(hex);
}

[[gnu::always_inline]] inline Window windowSse2(const char* p)
{
    Window w{};
    classifySse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), w, 0);
    classifySse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), w, 16);
    w.control = ~w.control & 0xFFFFFFFFull; // printable, so far
    return w;
}

#if defined(QUORRIX_AVX2_LOOPS)
// The same, thirty-two bytes in one vector; an escape's letters and hex digits are looked up
// by each byte's two halves (bits 0-3: a letter that may follow a backslash; 4: a digit; 5: a
// hex letter).
QUORRIX_AVX2 inline Window windowAvx2(const char* p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i lowHalf = _mm256_setr_epi8(0x10, 0x30, 0x3D, 0x30, 0x38, 0x38, 0x34, 0x10, 0x10, 0x10, 0, 0, 0x02, 0, 0x04, 0x01,
                                             0x10, 0x30, 0x3D, 0x30, 0x38, 0x38, 0x34, 0x10, 0x10, 0x10, 0, 0, 0x02, 0, 0x04, 0x01);
    const __m256i highHalf = _mm256_setr_epi8(0, 0, 0x01, 0x10, 0x20, 0x02, 0x24, 0x08, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0x01, 0x10, 0x20, 0x02, 0x24, 0x08, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(lowHalf, _mm256_and_si256(v, nibble)),
                                             _mm256_shuffle_epi8(highHalf, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
#define QUORRIX_BITS(m) quint64(quint32(_mm256_movemask_epi8(m)))
#define QUORRIX_NONE(bits) _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(bits)), _mm256_setzero_si256())
    Window w;
    w.backslash = QUORRIX_BITS(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
    w.quote = QUORRIX_BITS(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')));
    w.control = ~QUORRIX_BITS(_mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(0x20)), v)) & 0xFFFFFFFFull;
    w.validEscape = ~QUORRIX_BITS(QUORRIX_NONE(0x0F)) & 0xFFFFFFFFull;
    w.u = QUORRIX_BITS(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('u')));
    w.hex = ~QUORRIX_BITS(QUORRIX_NONE(0x30)) & 0xFFFFFFFFull;
#undef QUORRIX_NONE
#undef QUORRIX_BITS
    return w;
}
#endif

// The bytes escaped by a backslash: those just past a run of an odd count of them.
inline quint64 escapedBytes(quint64 backslash)
{
    constexpr quint64 even = 0x5555555555555555ull;
    const quint64 starts = backslash & ~(backslash << 1);
    const quint64 evenEnds = (backslash + (starts & even)) & ~backslash;
    const quint64 oddEnds = (backslash + (starts & ~even)) & ~backslash;
    return (evenEnds & ~even) | (oddEnds & even);
}

// The rest of a string literal from p, where its first plain run ends. Texts full of escapes
// have a stop every few bytes: a window of thirty-two bytes is judged from masks at once, all
// its escapes and its closing quotation mark; a window with a fault, or escapes end to end
// through it, is read sixteen bytes a stop at a time, as are the last bytes.
template <Window (*windowAt)(const char*)>
inline StringScan scanStringRestWide(const char* open, const char* p, const char* end)
{
    quint8 flags = 0;
    while (end - p >= 16) {
        if (end - p >= 32) {
            const Window w = windowAt(p);
            if (!(w.backslash | w.quote | w.control)) {
                p = plainRunEnd(p + 32, end);
                continue;
            }
            const quint64 escaped = escapedBytes(w.backslash);
            const quint64 closing = w.quote & ~escaped & 0xFFFFFFFFull;
            const quint64 u = escaped & w.u;
            // The bytes judged: up to the closing mark, else up to the last byte that is part of
            // no escape (so none runs on past the window).
            qsizetype judged = 0;
            if (closing) {
                judged = std::countr_zero(closing);
            } else {
                const quint64 covered = w.backslash | escaped | (u << 1) | (u << 2) | (u << 3) | (u << 4);
                const quint64 free = ~covered & 0xFFFFFFFEull;
                judged = free ? 63 - std::countl_zero(free) : 0;
            }
            if (judged > 0) {
                const quint64 below = (quint64(1) << judged) - 1;
                const quint64 judgedU = u & below;
                const quint64 digits = (judgedU << 1) | (judgedU << 2) | (judgedU << 3) | (judgedU << 4);
                if (!(w.control & below) && !(escaped & below & ~w.validEscape) && !(digits & ~w.hex)) {
                    if (w.backslash & below)
                        flags = JSONDocument::Node::escaped;
                    p += judged;
                    if (closing)
                        return StringScan{p, StringFault::none, flags};
                    continue;
                }
            }
        }
        // Sixteen bytes a stop at a time: where a fault stands, or escapes run through the window.
        unsigned stops = plainRunStops16(p);
        if (!stops) {
            p += 16;
            continue;
        }
        const char* next = p + 16;
        while (stops) {
            const char* q = p + __builtin_ctz(stops);
            if (*q == '"')
                return StringScan{q, StringFault::none, flags};
            if (*q != '\\')
                return StringScan{q, StringFault::control, flags};
            flags = JSONDocument::Node::escaped;
            StringFault fault = StringFault::none;
            const int length = escapeLength(q, end, fault);
            if (!length)
                return StringScan{fault == StringFault::unterminated ? open : q, fault, flags};
            next = q + length;
            if (next - p >= 16)
                break;
            stops &= ~0u << (next - p);
            next = p + 16;
        }
        p = next;
    }
    const StringScan rest = scanStringRestPlain(open, p, end);
    return StringScan{rest.at, rest.fault, quint8(rest.flags | flags)};
}

#if defined(QUORRIX_AVX2_LOOPS)
// Flattened, so that the window's loads and compares are AVX2 ones, inline.
QUORRIX_AVX2 [[gnu::flatten]] StringScan scanStringRestAvx2(const char* open, const char* p, const char* end)
{
    return scanStringRestWide<windowAvx2>(open, p, end);
}
#endif
#endif

[[gnu::noinline]] StringScan scanStringRest(const char* open, const char* p, const char* end)
{
#if defined(QUORRIX_AVX2_LOOPS)
    if (CpuFeatures::hasAvx2())
        return scanStringRestAvx2(open, p, end);
#endif
#if defined(__SSE2__)
    return scanStringRestWide<windowSse2>(open, p, end);
#else
    return scanStringRestPlain(open, p, end);
#endif
}

const char* nextStringStopPlain(const char* p, const char* end)
{
    while (p < end) {
        if (*p == '"')
            return p;
        if (*p != '\\') {
            ++p;
            continue;
        }
        // A checked string ends with its quotation mark: a backslash is never last.
        if (p[1] == '/' || p[1] == 'u')
            return p;
        p += 2;
    }
    return end;
}

#if defined(__SSE2__)
namespace {

struct StopWindow {
    quint64 backslash, quote, slashOrU;
};

[[gnu::always_inline]] inline StopWindow stopWindowSse2(const char* p)
{
    StopWindow w{};
    for (int half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        auto bits = [&](__m128i m) { return quint64(quint32(_mm_movemask_epi8(m))) << (16 * half); };
        w.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        w.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        w.slashOrU |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8('u'))));
    }
    return w;
}

#if defined(QUORRIX_AVX2_LOOPS)
QUORRIX_AVX2 inline StopWindow stopWindowAvx2(const char* p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return StopWindow{quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))))),
                      quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))))),
                      quint64(quint32(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('/')),
                                                                           _mm256_cmpeq_epi8(v, _mm256_set1_epi8('u'))))))};
}
#endif

inline StringStops stopsOf(const StopWindow& w)
{
    const quint64 escaped = escapedBytes(w.backslash);
    return StringStops{quint32((w.quote & ~escaped) | ((escaped & w.slashOrU) >> 1)), (escaped >> 32) & 1 ? 31 : 32};
}

#if defined(QUORRIX_AVX2_LOOPS)
QUORRIX_AVX2 StringStops stringStopsAvx2(const char* p)
{
    return stopsOf(stopWindowAvx2(p));
}
#endif

} // namespace
#endif

StringStops stringStops(const char* p)
{
#if defined(QUORRIX_AVX2_LOOPS)
    if (CpuFeatures::hasAvx2())
        return stringStopsAvx2(p);
#endif
#if defined(__SSE2__)
    return stopsOf(stopWindowSse2(p));
#else
    return stringStopsPlain(p);
#endif
}

StringStops stringStopsPlain(const char* p)
{
    StringStops r{0, 32};
    for (int i = 0; i < 32;) {
        if (p[i] == '"') {
            r.stops |= 1u << i;
        } else if (p[i] == '\\') {
            if (i == 31) {
                r.length = 31;
                break;
            }
            if (p[i + 1] == '/' || p[i + 1] == 'u')
                r.stops |= 1u << i;
            i += 2;
            continue;
        }
        ++i;
    }
    return r;
}

// The same a byte at a time.
[[gnu::noinline]] NumberScan scanNumberPlain(const char* p, const char* end)
{
    auto digit = [&](const char* q) { return q < end && *q >= '0' && *q <= '9'; };
    NumberScan r{p, NumberFault::none, true, nullptr, nullptr};
    if (*p == '-')
        ++p;
    if (!digit(p)) {
        r.fault = NumberFault::minus;
        return r;
    }
    if (*p == '0') {
        ++p;
        if (digit(p)) {
            r.fault = NumberFault::leadingZero;
            return r;
        }
    } else {
        while (digit(p))
            ++p;
    }
    r.point = p;
    if (p < end && *p == '.') {
        r.integer = false;
        ++p;
        if (!digit(p)) {
            r.fault = NumberFault::point;
            return r;
        }
        while (digit(p))
            ++p;
    }
    r.mark = p;
    if (p < end && (*p == 'e' || *p == 'E')) {
        r.integer = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!digit(p)) {
            r.fault = NumberFault::exponent;
            return r;
        }
        while (digit(p))
            ++p;
    }
    r.stop = p;
    return r;
}

#if defined(QUORRIX_AVX2_LOOPS)
QUORRIX_AVX2 const char* blankRunEndAvx2(const char* p, const char* end)
{
    while (end - p >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i blank = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
            _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'))));
        const unsigned other = ~unsigned(_mm256_movemask_epi8(blank));
        if (other)
            return p + __builtin_ctz(other);
        p += 32;
    }
    while (p < end && isBlankByte(*p))
        ++p;
    return p;
}
#endif

// Where a run of blanks ends. Indentation makes long runs: they go sixteen or thirty-two bytes a step.
[[gnu::noinline]] const char* blankRunEnd(const char* p, const char* end)
{
#if defined(QUORRIX_AVX2_LOOPS)
    if (CpuFeatures::hasAvx2())
        return blankRunEndAvx2(p, end);
#endif
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned other = notBlank16(v);
        if (other)
            return p + __builtin_ctz(other);
        p += 16;
    }
#endif
    while (p < end && isBlankByte(*p))
        ++p;
    return p;
}

} // namespace JSONTokenScan
