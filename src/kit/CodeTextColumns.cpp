/*
 * Counts display columns over runs of UTF-16 or Latin-1 units, and maps a column back to an
 * offset; both templates read each unit widened to char16_t, so one body serves both kinds of
 * storage. Measuring skips printable ASCII sixteen units at a time, with SSE2 compares when built
 * for them and a scalar loop otherwise, then sorts the next unit into tab, surrogate pair, lone
 * surrogate or other code point. The width of one code point comes from codePointColumns: a short
 * zero-width list, then the Unicode category, then a binary search of the wide ranges.
 */
#include "kit/CodeTextColumns.h"

#include "kit/CodeTextUnitScan.h"

#include <QChar>

#include <algorithm>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Code points of East Asian width Wide or Fullwidth (Unicode 14), emoji shown as pictures
// included; gaps of a few unassigned code points inside a range are bridged.
struct WideRange {
    char32_t first;
    char32_t last;
};
// Kept in ascending order of first, which the upper_bound lookup in codePointColumns relies on.
constexpr WideRange kWide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3},
    {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA},
    {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B},
    {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x2E80, 0x2FD5},
    {0x2FF0, 0x303E}, {0x3041, 0x3247}, {0x3250, 0x4DBF}, {0x4E00, 0xA4C6}, {0xA960, 0xA97C}, {0xAC00, 0xD7A3},
    {0xF900, 0xFAD9}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6B}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6},
    {0x16FE0, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1B122}, {0x1B150, 0x1B152}, {0x1B164, 0x1B2FB},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F265},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAF6}, {0x20000, 0x3FFFD},
};

bool isPrintableAscii(char16_t c) { return CodeTextUnitScan::isPrintableAscii(c); }

// Whether the 16 units at `p` are all printable ASCII, one at a time.
template<class Unit> bool sixteenPrintablePlain(const Unit* p)
{
    unsigned bad = 0;
    for (int k = 0; k < 16; ++k)
        bad |= !isPrintableAscii(p[k]);
    return !bad;
}

// The same in two or one vector compares: a unit less 0x20, saturated less 0x5E, is 0 only
// for printable ASCII.
#if defined(__SSE2__)
bool sixteenPrintable(const char16_t* p)
{
    const __m128i space = _mm_set1_epi16(0x20), last = _mm_set1_epi16(0x5E);
    // Example: 'A' (0x41) less 0x20 is 0x21, and 0x21 saturated less 0x5E is 0; 0x7F gives 0x5F
    // and then 1, and 0x1F wraps to 0xFFFF and stays nonzero, so only 0x20 to 0x7E pass.
    const __m128i a = _mm_subs_epu16(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), space), last);
    const __m128i b = _mm_subs_epu16(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), space), last);
    // The halves are ORed into one vector; comparing it with zero sets every byte, and so makes
    // the byte mask 0xFFFF, only when all eight lanes of both halves are zero.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(a, b), _mm_setzero_si128())) == 0xFFFF;
}
bool sixteenPrintable(const unsigned char* p)
{
    const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(0x20));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x5E)), _mm_setzero_si128())) == 0xFFFF;
}
#else
template<class Unit> bool sixteenPrintable(const Unit* p) { return sixteenPrintablePlain(p); }
#endif

// `vector`: the runs of printable ASCII are tested by sixteenPrintable, else by its plain twin.
template<bool vector, class Unit> qint64 measureUnits(const Unit* p, qsizetype n, qint64 column, bool* sawTab)
{
    constexpr int tabWidth = CodeTextColumns::tabWidth;
    qsizetype i = 0;
    bool tab = false;
    while (i < n) {
        // Runs of printable ASCII are the common case: test 16 units at a time.
        while (i + 16 <= n) {
            // Each block of sixteen counts one column a unit; at the first block holding any other
            // unit, the per-unit cases below take one character before blocks are tried again.
            if (!(vector ? sixteenPrintable(p + i) : sixteenPrintablePlain(p + i)))
                break;
            i += 16;
            column += 16;
        }
        if (i >= n)
            break;
        // A Latin-1 byte widens to the same code point, so byte storage goes through the same
        // tests and never forms a surrogate.
        const char16_t c = p[i];
        if (isPrintableAscii(c)) {
            ++column;
            ++i;
        } else if (c == u'\t') {
            // A tab moves to the next multiple of tabWidth: from column 5 it reaches 8, and from 8
            // it reaches 12, never staying put.
            column = (column / tabWidth + 1) * tabWidth;
            tab = true;
            ++i;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            column += CodeTextColumns::codePointColumns(QChar::surrogateToUcs4(c, char16_t(p[i + 1])));
            i += 2;
        } else {
            column += QChar::isSurrogate(c) ? 1 : CodeTextColumns::codePointColumns(c);
            ++i;
        }
    }
    if (sawTab)
        *sawTab = tab;
    return column;
}

// Steps one character at a time from offset i at column col, each width found as measureUnits
// finds it, and stops at the first character whose end column passes `column`.
template<class Unit> qsizetype positionInUnits(const Unit* p, qsizetype length, qsizetype i, qint64 col, qint64 column,
                                               bool nearest)
{
    constexpr int tabWidth = CodeTextColumns::tabWidth;
    while (i < length) {
        qsizetype width = 1;
        qint64 next;
        const char16_t c = p[i];
        if (isPrintableAscii(c)) {
            next = col + 1;
        } else if (c == u'\t') {
            next = (col / tabWidth + 1) * tabWidth;
        } else if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(p[i + 1])) {
            next = col + CodeTextColumns::codePointColumns(QChar::surrogateToUcs4(c, char16_t(p[i + 1])));
            width = 2;
        } else {
            next = col + (QChar::isSurrogate(c) ? 1 : CodeTextColumns::codePointColumns(c));
        }
        // Zero-width marks stay with the character before them.
        while (i + width < length) {
            const char16_t m = p[i + width];
            if (isPrintableAscii(m) || m == u'\t' || QChar::isSurrogate(m) || CodeTextColumns::codePointColumns(m) != 0)
                break;
            ++width;
        }
        if (next > column) {
            // With `nearest`, a tie goes to the far edge: a wide character spanning columns 4 to
            // 6, asked for column 5, gives 5 - 4 >= 6 - 5 and returns the offset after it; column
            // 4 returns its start.
            if (nearest && column - col >= next - column)
                return i + width;
            return i;
        }
        col = next;
        i += width;
    }
    // A column at or past the line's end column answers the line length.
    return length;
}

} // namespace

int CodeTextColumns::codePointColumns(char32_t c)
{
    // Below 0x300 every code point is one column, without a category lookup.
    if (c < 0x300)
        return 1;
    if ((c >= 0x1160 && c <= 0x11FF) || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF)
        return 0;
    const auto category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
        return 0;
    // This also keeps std::prev below valid: once c is at least the first range's start,
    // upper_bound cannot return the table's beginning.
    if (c < kWide[0].first)
        return 1;
    // The last range starting at or before c.
    const auto* it = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                      [](char32_t v, const WideRange& r) { return v < r.first; });
    // A c past its range's last lies in a gap between ranges and takes one column.
    return c <= std::prev(it)->last ? 2 : 1;
}

qint64 CodeTextColumns::measure(const char16_t* p, qsizetype n, qint64 column, bool* sawTab)
{
    return measureUnits<true>(p, n, column, sawTab);
}

qint64 CodeTextColumns::measure(const unsigned char* p, qsizetype n, qint64 column, bool* sawTab)
{
    return measureUnits<true>(p, n, column, sawTab);
}

// measure and measurePlain give the same column; the template flag only picks how printable runs
// are tested.
qint64 CodeTextColumns::measurePlain(const char16_t* p, qsizetype n, qint64 column, bool* sawTab)
{
    return measureUnits<false>(p, n, column, sawTab);
}

qint64 CodeTextColumns::measurePlain(const unsigned char* p, qsizetype n, qint64 column, bool* sawTab)
{
    return measureUnits<false>(p, n, column, sawTab);
}

qsizetype CodeTextColumns::positionAt(const char16_t* p, qsizetype length, qsizetype i, qint64 col, qint64 column,
                                      bool nearest)
{
    return positionInUnits(p, length, i, col, column, nearest);
}

qsizetype CodeTextColumns::positionAt(const unsigned char* p, qsizetype length, qsizetype i, qint64 col,
                                      qint64 column, bool nearest)
{
    return positionInUnits(p, length, i, col, column, nearest);
}

qsizetype CodeTextColumns::safeCut(QStringView s, qsizetype offset)
{
    // Example: for "a" followed by a surrogate pair in units 1 and 2, offset 2 would split the
    // pair and becomes 3; offset 0 and the length come back unchanged.
    if (offset > 0 && offset < s.size() && QChar::isLowSurrogate(s[offset].unicode())
        && QChar::isHighSurrogate(s[offset - 1].unicode()))
        return offset + 1;
    return offset;
}
