#include "tools/csv/CSVParser.h"

#include "formats/ByteBlockMasks.h"
#include "formats/CpuFeatures.h"
#include "formats/RunParts.h"
#include "formats/Utf8Decoder.h"
#include "formats/Utf8Encoder.h"

#include <QStringView>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>


namespace CSVParser {

// The cells are read where they stand in the parsed text, which the table shares with its
// caller instead of copying: each cell keeps only where its stretch of the text ends, relative
// to its row. In most rows how a cell's text follows from its stretch shows in the stretch
// itself (an opening quote), and a byte a cell does; other rows spend two bytes a cell, with two
// bits saying how. Cells whose text is no stretch of the text (doubled quotes, CR inside quotes,
// text after a closing quote) are copied aside.

enum CellKind : quint8 {
    stretch = 0,   // the text between the separators
    unquoted = 1,  // the same without its first and last byte, the quotes
    rewritten = 2, // copied aside
    empty = 3,
};
constexpr int kKindBits = 2;

// How a row keeps its cells' records.
enum RowRecords : quint8 {
    byteEnds = 0,   // a byte per cell, its end; its text is its stretch, less the quotes if it opens with one
    shortKinded = 1, // two bytes per cell (low first): end << kKindBits | kind
    wideKinded = 2,  // none in `records`: 64-bit ones in the table's wide rows
};
constexpr quint64 kByteRowBytes = 256;
constexpr quint64 kShortRowBytes = quint64(1) << (16 - kKindBits);

// The text of a cell in a byteEnds row.
inline QByteArrayView byteEndsCell(QByteArrayView stretch)
{
    return stretch.size() >= 2 && stretch[0] == '"' ? stretch.sliced(1, stretch.size() - 2) : stretch;
}

// Per stored row: where it starts in the text, the offset of its first record and how it keeps
// its records. Rows come in groups of 64 with full values for the group's first row; the rest
// take 16-bit differences from those, unless the group's rows are too long for them: then the
// whole group takes full values.
class RowIndex {
public:
    void reserve(qsizetype rows)
    {
        m_rows.reserve(size_t(rows) + 1);
        m_groups.reserve(size_t(rows) / kGroup + 2);
    }
    void push(quint64 start, quint64 record, RowRecords how)
    {
        m_pending[m_pendingCount++] = {start, record << 2 | how};
        if (m_pendingCount == kGroup)
            flush();
    }
    // After the last push.
    void finish()
    {
        if (m_pendingCount > 0)
            flush();
    }
    qsizetype size() const { return qsizetype(m_rows.size()) + m_pendingCount; }
    quint64 start(qsizetype i) const
    {
        const Group& g = m_groups[size_t(i) / kGroup];
        return g.wide < 0 ? g.start + m_rows[size_t(i)].start : m_wide[size_t(g.wide) + size_t(i) % kGroup].start;
    }
    // record(i) << 2 | how(i)
    quint64 recordAndHow(qsizetype i) const
    {
        const Group& g = m_groups[size_t(i) / kGroup];
        if (g.wide >= 0)
            return m_wide[size_t(g.wide) + size_t(i) % kGroup].recordAndHow;
        const quint16 delta = m_rows[size_t(i)].record;
        return (g.record + (delta >> 2)) << 2 | (delta & 3);
    }
    void squeeze()
    {
        m_rows.shrink_to_fit();
        m_groups.shrink_to_fit();
    }

private:
    static constexpr size_t kGroup = 64;
    struct Full {
        quint64 start;
        quint64 recordAndHow; // record << 2 | how
    };
    struct Group {
        quint64 start;
        quint64 record;
        qint64 wide; // index of the group's first row in m_wide, or -1
    };

    void flush()
    {
        const Full& first = m_pending[0];
        Group g{first.start, first.recordAndHow >> 2, -1};
        bool fits = true;
        for (int k = 0; k < m_pendingCount; ++k)
            fits = fits && m_pending[k].start - g.start <= 0xFFFF && (m_pending[k].recordAndHow >> 2) - g.record <= 0x3FFF;
        if (!fits)
            g.wide = qint64(m_wide.size());
        for (int k = 0; k < m_pendingCount; ++k) {
            const Full& f = m_pending[k];
            if (fits)
                m_rows.push_back({quint16(f.start - g.start), quint16(((f.recordAndHow >> 2) - g.record) << 2 | (f.recordAndHow & 3))});
            else
                m_rows.push_back({0, 0});
            if (!fits)
                m_wide.push_back(f);
        }
        m_groups.push_back(g);
        m_pendingCount = 0;
    }

    struct Short {
        quint16 start;
        quint16 record; // record << 2 | how
    };
    std::vector<Short> m_rows;
    std::vector<Group> m_groups;
    std::vector<Full> m_wide;
    Full m_pending[kGroup];
    int m_pendingCount = 0;
};

// Cells whose text is no stretch of the parsed text, by the offset of their record.
struct RewrittenCells {
    struct Entry {
        quint64 record;
        quint64 end; // in `text`; the cell begins where the one before ends
    };
    std::vector<Entry> entries;
    std::vector<char> text;

    void add(quint64 record, QByteArrayView cell)
    {
        text.insert(text.end(), cell.begin(), cell.end());
        entries.push_back({record, quint64(text.size())});
    }
    // The first entry at or after `record`: where a walk through a row's cells in order starts.
    const Entry* from(quint64 record) const
    {
        return entries.data() + (std::lower_bound(entries.begin(), entries.end(), record,
                                                  [](const Entry& e, quint64 r) { return e.record < r; })
                                 - entries.begin());
    }
    QByteArrayView textOf(const Entry* e) const
    {
        const quint64 begin = e == entries.data() ? 0 : (e - 1)->end;
        return QByteArrayView(text.data() + begin, qsizetype(e->end - begin));
    }
    QByteArrayView find(quint64 record) const
    {
        const auto it = std::lower_bound(entries.begin(), entries.end(), record,
                                         [](const Entry& e, quint64 r) { return e.record < r; });
        if (it == entries.end() || it->record != record)
            return {};
        const quint64 begin = it == entries.begin() ? 0 : (it - 1)->end;
        return QByteArrayView(text.data() + begin, qsizetype(it->end - begin));
    }
};

// The rows one pass of the tokenizer stored. A large text is read in parts side by side, each
// into a part of its own, which the table then keeps as they are rather than copying them into one.
struct TablePart {
    struct WideRow {
        qsizetype row;
        qsizetype first; // in wideEnds
    };

    const char* text = nullptr; // the table's
    qsizetype delimiterLength = 1;
    qsizetype firstRow = 0; // the table's stored row that is this part's first
    // Per stored row of the part and one past its last.
    RowIndex rows;
    std::vector<uchar> records;
    std::vector<WideRow> wideRows;
    std::vector<quint64> wideEnds;
    RewrittenCells shortRewritten, wideRewritten;

    qsizetype storedRows() const { return rows.size() - 1; }
    QByteArrayView storedCell(qsizetype row, qsizetype column) const
    {
        const quint64 here = rows.recordAndHow(row);
        const quint64 first = here >> 2;
        const qsizetype bytes = qsizetype((rows.recordAndHow(row + 1) >> 2) - first);
        const uchar* at = records.data() + first;
        switch (RowRecords(here & 3)) {
        case byteEnds: {
            if (column < 0 || column >= bytes)
                return {};
            const quint64 rowStart = rows.start(row);
            const quint64 begin = rowStart + (column ? at[column - 1] + quint64(delimiterLength) : 0);
            return byteEndsCell(QByteArrayView(text + begin, qsizetype(rowStart + at[column] - begin)));
        }
        case shortKinded: {
            if (column < 0 || column >= bytes / 2)
                return {};
            const auto recordAt = [at](qsizetype c) { return quint64(at[2 * c] | at[2 * c + 1] << 8); };
            return cellText(row, column, recordAt(column), column ? recordAt(column - 1) >> kKindBits : 0, shortRewritten,
                            first + 2 * quint64(column));
        }
        default:
            return wideCell(row, column);
        }
    }

    // Every stored cell of `row` in order into `out`, resized to their count, at most `limit`.
    // The row's records are found once; each cell then follows from the one before.
    void storedRow(qsizetype row, qsizetype limit, std::vector<QByteArrayView>& out) const
    {
        const quint64 here = rows.recordAndHow(row);
        const quint64 first = here >> 2;
        const qsizetype bytes = qsizetype((rows.recordAndHow(row + 1) >> 2) - first);
        const uchar* at = records.data() + first;
        const char* rowText = text + rows.start(row);
        switch (RowRecords(here & 3)) {
        case byteEnds: {
            const qsizetype n = std::min(bytes, limit);
            out.resize(size_t(n));
            QByteArrayView* cell = out.data();
            quint64 begin = 0;
            for (qsizetype c = 0; c < n; ++c) {
                const quint64 end = at[c];
                cell[c] = byteEndsCell(QByteArrayView(rowText + begin, qsizetype(end - begin)));
                begin = end + quint64(delimiterLength);
            }
            return;
        }
        case shortKinded: {
            const qsizetype n = std::min(bytes / 2, limit);
            out.resize(size_t(n));
            walkKinded(rowText, n, [at](qsizetype c) { return quint64(qFromLittleEndian<quint16>(at + 2 * c)); },
                       shortRewritten, first, 2, out.data());
            return;
        }
        default: {
            const auto it = std::lower_bound(wideRows.begin(), wideRows.end(), row,
                                             [](const WideRow& w, qsizetype r) { return w.row < r; });
            if (it == wideRows.end() || it->row != row) {
                out.clear();
                return;
            }
            const qsizetype end = it + 1 == wideRows.end() ? qsizetype(wideEnds.size()) : (it + 1)->first;
            const qsizetype n = std::min(end - it->first, limit);
            out.resize(size_t(n));
            const quint64* ends = wideEnds.data() + it->first;
            walkKinded(rowText, n, [ends](qsizetype c) { return ends[c]; }, wideRewritten, quint64(it->first), 1, out.data());
            return;
        }
        }
    }

private:
    // The cells of a row whose records carry kinds; cell c's record is `recordAt(c)`, and its
    // copied text, if any, is filed under firstIndex + step * c, so the row's copied cells are
    // the entries from the first at or after firstIndex, one after another.
    template <class RecordAt>
    void walkKinded(const char* rowText, qsizetype n, const RecordAt& recordAt, const RewrittenCells& rewrittenCells,
                    quint64 firstIndex, quint64 step, QByteArrayView* out) const
    {
        const RewrittenCells::Entry* copied = nullptr;
        quint64 begin = 0;
        for (qsizetype c = 0; c < n; ++c) {
            const quint64 record = recordAt(c);
            const quint64 end = record >> kKindBits;
            switch (record & ((1u << kKindBits) - 1)) {
            case stretch:
                out[c] = QByteArrayView(rowText + begin, qsizetype(end - begin));
                break;
            case unquoted:
                out[c] = QByteArrayView(rowText + begin + 1, qsizetype(end - begin) - 2);
                break;
            case rewritten: {
                const quint64 index = firstIndex + step * quint64(c);
                const RewrittenCells::Entry* const last = rewrittenCells.entries.data() + rewrittenCells.entries.size();
                if (!copied)
                    copied = rewrittenCells.from(index);
                while (copied != last && copied->record < index)
                    ++copied;
                out[c] = copied != last && copied->record == index ? rewrittenCells.textOf(copied++) : QByteArrayView();
                break;
            }
            default:
                out[c] = QByteArrayView();
            }
            begin = end + quint64(delimiterLength);
        }
    }

    QByteArrayView cellText(qsizetype row, qsizetype column, quint64 record, quint64 previousEnd,
                            const RewrittenCells& rewrittenCells, quint64 index) const
    {
        const quint64 rowStart = rows.start(row);
        const quint64 begin = rowStart + (column ? previousEnd + quint64(delimiterLength) : 0);
        const quint64 end = rowStart + (record >> kKindBits);
        switch (record & ((1u << kKindBits) - 1)) {
        case stretch:
            return QByteArrayView(text + begin, qsizetype(end - begin));
        case unquoted:
            return QByteArrayView(text + begin + 1, qsizetype(end - begin) - 2);
        case rewritten:
            return rewrittenCells.find(index);
        default:
            return {};
        }
    }
    QByteArrayView wideCell(qsizetype row, qsizetype column) const
    {
        const auto it = std::lower_bound(wideRows.begin(), wideRows.end(), row,
                                         [](const WideRow& w, qsizetype r) { return w.row < r; });
        if (it == wideRows.end() || it->row != row)
            return {};
        const qsizetype end = it + 1 == wideRows.end() ? qsizetype(wideEnds.size()) : (it + 1)->first;
        if (column < 0 || column >= end - it->first)
            return {};
        const quint64* ends = wideEnds.data() + it->first;
        return cellText(row, column, ends[column], column ? ends[column - 1] >> kKindBits : 0, wideRewritten,
                        quint64(it->first + column));
    }
};

struct Table {
    QUuid id = QUuid::createUuid();
    QList<Column> columns;
    char32_t delimiter = U',';
    QByteArray source;          // holds `text`
    const char* text = nullptr; // the parsed text, its byte-order mark dropped
    std::vector<TablePart> parts; // in the text's order, at least one
    qsizetype firstDataRow = 0;   // 1 when the first stored row was the header

    qsizetype storedRows() const { return parts.back().firstRow + parts.back().storedRows(); }
    QByteArrayView storedCell(qsizetype row, qsizetype column) const
    {
        if (parts.size() == 1)
            return parts.front().storedCell(row, column);
        const auto after = std::upper_bound(parts.begin(), parts.end(), row,
                                            [](qsizetype r, const TablePart& p) { return r < p.firstRow; });
        const TablePart& part = *(after - 1);
        return part.storedCell(row - part.firstRow, column);
    }
    void storedRow(qsizetype row, qsizetype limit, std::vector<QByteArrayView>& out) const
    {
        if (parts.size() == 1)
            return parts.front().storedRow(row, limit, out);
        const auto after = std::upper_bound(parts.begin(), parts.end(), row,
                                            [](qsizetype r, const TablePart& p) { return r < p.firstRow; });
        const TablePart& part = *(after - 1);
        part.storedRow(row - part.firstRow, limit, out);
    }
};

namespace {

constexpr qsizetype kSqueezeBelow = qsizetype(1) << 18;

const std::shared_ptr<const Table>& emptyTable()
{
    static const std::shared_ptr<const Table> table = [] {
        auto t = std::make_shared<Table>();
        t->id = QUuid();
        t->parts.resize(1);
        t->parts.front().rows.push(0, 0, byteEnds);
        t->parts.front().rows.finish();
        return t;
    }();
    return table;
}

int utf8Encode(char32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// Decodes the scalar at i of valid UTF-8; `length` gets its byte count.
char32_t decodeAt(const uchar* s, qsizetype n, qsizetype i, int& length)
{
    const uchar b = s[i];
    if (b < 0x80 || i + 1 >= n) {
        length = 1;
        return b;
    }
    if (b < 0xE0) {
        length = 2;
        return char32_t(b & 0x1F) << 6 | (s[i + 1] & 0x3F);
    }
    if (b < 0xF0 || i + 3 >= n) {
        length = std::min<qsizetype>(3, n - i);
        return length < 3 ? b : char32_t(b & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
    }
    length = 4;
    return char32_t(b & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
}

// Byte length of the blank that starts at i, 0 when none does.
int blankLengthAt(const uchar* s, qsizetype n, qsizetype i)
{
    const uchar b = s[i];
    if (b == ' ' || b == '\t')
        return 1;
    if (b < 0x80)
        return 0;
    int length = 1;
    const char32_t c = decodeAt(s, n, i, length);
    return isBlank(c) ? length : 0;
}

// Byte length of the blank that ends at `end`, 0 when none does.
int blankLengthBefore(const uchar* s, qsizetype end)
{
    if (end <= 0)
        return 0;
    const uchar b = s[end - 1];
    if (b == ' ' || b == '\t')
        return 1;
    if (b < 0x80)
        return 0;
    qsizetype start = end - 1;
    while (start > 0 && end - start < 4 && (s[start] & 0xC0) == 0x80)
        --start;
    int length = 1;
    const char32_t c = decodeAt(s, end, start, length);
    return start + length == end && isBlank(c) ? length : 0;
}

// Ill-formed sequences replaced, a U+FEFF at the start kept.
QByteArray repairedText(QByteArrayView text)
{
    return Utf8Encoder::toUtf8(Utf8Decoder::decodeReplacing(text, Utf8Decoder::ByteOrderMark::keep));
}

QByteArrayView withoutBom(QByteArrayView text)
{
    return text.startsWith("\xEF\xBB\xBF") ? text.sliced(3) : text;
}

// --- numbers

bool asciiEqualsNoCase(const uchar* s, qsizetype n, const char* word)
{
    const qsizetype len = qsizetype(std::strlen(word));
    if (n != len)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if ((s[i] | 0x20) != uchar(word[i]))
            return false;
    }
    return true;
}

bool isDigit(uchar c) { return c >= '0' && c <= '9'; }
bool isHexDigit(uchar c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

enum class NumberShape { none, plain, needsCheck };

// The strtod grammar, whole text. `plain`: decimal well inside the double range.
NumberShape numberShape(QByteArrayView text)
{
    const uchar* s = reinterpret_cast<const uchar*>(text.data());
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i >= n)
        return NumberShape::none;
    const uchar* rest = s + i;
    const qsizetype restLength = n - i;
    if ((rest[0] | 0x20) == 'i')
        return asciiEqualsNoCase(rest, restLength, "inf") || asciiEqualsNoCase(rest, restLength, "infinity")
            ? NumberShape::plain
            : NumberShape::none;
    if ((rest[0] | 0x20) == 'n') {
        if (asciiEqualsNoCase(rest, restLength, "nan"))
            return NumberShape::plain;
        if (restLength >= 5 && asciiEqualsNoCase(rest, 3, "nan") && rest[3] == '(' && rest[restLength - 1] == ')') {
            for (qsizetype k = 4; k < restLength - 1; ++k) {
                const uchar c = rest[k];
                if (!(isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'))
                    return NumberShape::none;
            }
            return NumberShape::plain;
        }
        return NumberShape::none;
    }
    if (restLength >= 2 && rest[0] == '0' && (rest[1] | 0x20) == 'x') {
        qsizetype k = 2;
        int digits = 0;
        while (k < restLength && isHexDigit(rest[k]))
            ++k, ++digits;
        if (k < restLength && rest[k] == '.') {
            ++k;
            while (k < restLength && isHexDigit(rest[k]))
                ++k, ++digits;
        }
        if (digits == 0)
            return NumberShape::none;
        if (k < restLength && (rest[k] | 0x20) == 'p') {
            ++k;
            if (k < restLength && (rest[k] == '+' || rest[k] == '-'))
                ++k;
            if (k >= restLength || !isDigit(rest[k]))
                return NumberShape::none;
            while (k < restLength && isDigit(rest[k]))
                ++k;
        }
        return k == restLength ? NumberShape::needsCheck : NumberShape::none;
    }
    // Decimal: where the first significant digit sits tells whether the value can leave the range.
    qsizetype k = 0;
    int digits = 0;
    qint64 magnitude = 0; // decimal exponent of the first non-zero digit, roughly
    bool seenNonZero = false;
    while (k < restLength && isDigit(rest[k])) {
        if (rest[k] != '0' && !seenNonZero)
            seenNonZero = true;
        if (seenNonZero)
            ++magnitude;
        ++k, ++digits;
    }
    if (k < restLength && rest[k] == '.') {
        ++k;
        while (k < restLength && isDigit(rest[k])) {
            if (!seenNonZero) {
                if (rest[k] != '0')
                    seenNonZero = true;
                else
                    --magnitude;
            }
            ++k, ++digits;
        }
    }
    if (digits == 0)
        return NumberShape::none;
    qint64 exponent = 0;
    if (k < restLength && (rest[k] | 0x20) == 'e') {
        ++k;
        bool negative = false;
        if (k < restLength && (rest[k] == '+' || rest[k] == '-'))
            negative = rest[k++] == '-';
        if (k >= restLength || !isDigit(rest[k]))
            return NumberShape::none;
        while (k < restLength && isDigit(rest[k])) {
            if (exponent < 100000)
                exponent = exponent * 10 + (rest[k] - '0');
            ++k;
        }
        if (negative)
            exponent = -exponent;
    }
    if (k != restLength)
        return NumberShape::none;
    if (!seenNonZero)
        return NumberShape::plain; // zero is never out of range
    const qint64 at = magnitude + exponent;
    return at > -300 && at < 300 ? NumberShape::plain : NumberShape::needsCheck;
}

locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

std::optional<double> strtodWhole(QByteArrayView text)
{
    char small[64];
    std::string large;
    const char* z;
    if (text.size() < qsizetype(sizeof small)) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = 0;
        z = small;
    } else {
        large.assign(text.data(), text.size());
        z = large.c_str();
    }
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(z, &end, cLocale());
    if (end != z + text.size())
        return std::nullopt;
    if (errno == ERANGE && (std::isinf(value) || value == 0))
        return std::nullopt;
    return value;
}

// --- tokenising

// Cells of one 64-byte block of the text, bit k standing for byte base + k: each is its own
// stretch of the text, holds no quote, and ends at a one-byte delimiter or a line feed.
struct CellBlock {
    qsizetype base;
    int first;          // the first cell's start
    quint64 ends;       // where each cell ends, the last of them included
    quint64 lineFeeds;  // the ends that end a row too
    quint64 digits, points, signs; // of the whole block

    // The ends of the cells that are short plain decimals ([+-]digits[.digits] or [+-].digits),
    // told for all of them at once; a cell left out may still be a number. Each cell's bits
    // [start, end] borrow only among themselves when the starts are taken from them, so
    // r & ~(r - starts) keeps the lowest bit of r in every cell.
    quint64 plainNumberEnds() const
    {
        const quint64 starts = ends << 1 | quint64(1) << first;
        const auto lowest = [starts](quint64 r) { return r & ~(r - starts); };
        const quint64 other = ~(digits | points) & ~(signs & starts);
        const quint64 clean = lowest(other | ends) & ends;
        const quint64 digitless = lowest(digits | ends) & ends;
        const quint64 firstPoint = lowest(points | ends);
        const quint64 onePointAtMost = lowest(((points | ends) & ~firstPoint) | ends) & ends;
        return clean & ~digitless & onePointAtMost;
    }

    // Each cell as cell(start, end), each row end as endRow() after its last cell; endRow()
    // answers whether to go on. `at`: the next cell's start, as far as they went.
    template <class Cell, class EndRow>
    bool forEach(qsizetype& at, Cell&& cell, EndRow&& endRow) const
    {
        int start = int(at - base);
        quint64 left = ends;
        while (left) {
            const int end = __builtin_ctzll(left);
            const quint64 bit = left & (0 - left);
            left ^= bit;
            cell(base + start, base + end);
            start = end + 1;
            at = base + start;
            if ((lineFeeds & bit) && !endRow())
                return false;
        }
        return true;
    }
};

// Finds the next byte the tokenizer stops at: outside quotes a quote, a line break or the
// delimiter's first byte; inside them a quote or a CR. A byte at a time.
struct NarrowScan {
    const uchar* s;
    qsizetype n;
    uchar delimiter;

    qsizetype plain(qsizetype i) const
    {
        while (i < n && s[i] != '"' && s[i] != '\n' && s[i] != '\r' && s[i] != delimiter)
            ++i;
        return i;
    }
    qsizetype quoted(qsizetype i) const
    {
        while (i < n && s[i] != '"' && s[i] != '\r')
            ++i;
        return i;
    }
};

#ifdef QUORRIX_AVX2_LOOPS
// The same, 64 bytes at a time: both kinds of stop of a block are found at once and kept as bit
// masks, so the many short fields of a block cost a shift and a count each.
struct WideScan {
    const uchar* s;
    qsizetype n;
    uchar delimiter;
    qsizetype base = -128; // start of the block the masks describe; none yet
    quint64 plainStops = 0;
    quint64 quotedStops = 0;

    // With `Cells`, the masks plainCells() reads too.
    template <bool Cells = false>
    QUORRIX_AVX2 void load(qsizetype at)
    {
        base = at;
        if constexpr (Cells) {
            ByteBlockMasks::Numbers numbers;
            const ByteBlockMasks::Stops stops = ByteBlockMasks::stopsAvx2<true>(s + at, delimiter, &numbers);
            takeNumbers(numbers);
            quotedStops = stops.quoted;
            plainStops = stops.plain;
        } else {
            const ByteBlockMasks::Stops stops = ByteBlockMasks::stopsAvx2(s + at, delimiter);
            quotedStops = stops.quoted;
            plainStops = stops.plain;
        }
    }
    template <bool Quoted>
    QUORRIX_AVX2 qsizetype next(qsizetype i)
    {
        for (;;) {
            if (i < base || i >= base + 64) {
                if (i + 64 > n)
                    return Quoted ? NarrowScan{s, n, delimiter}.quoted(i) : NarrowScan{s, n, delimiter}.plain(i);
                load(i);
            }
            const quint64 stops = (Quoted ? quotedStops : plainStops) >> (i - base);
            if (stops)
                return i + __builtin_ctzll(stops);
            i = base + 64;
        }
    }
    QUORRIX_AVX2 qsizetype plain(qsizetype i) { return next<false>(i); }
    QUORRIX_AVX2 qsizetype quoted(qsizetype i) { return next<true>(i); }

    // Cells that are their own stretch of the text, one after another, as most cells of a large
    // table are: from a cell's start, while each next stop is the one-byte delimiter or a line
    // feed. A quote or CR hands back to the byte-wise rules at the start of its cell. The masks of
    // a block also tell most numbers, so that a cell of digits costs a few bit operations.
    quint64 lineFeeds = 0, digits = 0, points = 0, signs = 0;
    qsizetype cellsBase = -128; // the block these masks describe, which plain() may have left

    // The masks below for the block loaded.
    void takeNumbers(const ByteBlockMasks::Numbers& numbers)
    {
        lineFeeds = numbers.lineFeeds;
        digits = numbers.digits;
        points = numbers.points;
        signs = numbers.signs;
        cellsBase = base;
    }
    // The cell masks alone, for the block plain() loaded.
    QUORRIX_AVX2 void loadCells() { takeNumbers(ByteBlockMasks::numbersAvx2(s + base)); }

    // Hands the cells from `i`, a cell's start, to the sink a block at a time, and answers where
    // it stopped, a cell's start: at a cell it leaves to the byte-wise rules, near the text's end,
    // or at the first row start at or past `stopAt` (then `atStop` is set) or past `pause`.
    template <class Sink>
    QUORRIX_AVX2 qsizetype plainCells(qsizetype i, Sink& sink, qsizetype& fieldsInRow, qsizetype stopAt, qsizetype pause,
                                      bool& atStop)
    {
        for (;;) {
            if (i < base || i >= base + 64) {
                if (i + 64 > n)
                    return i;
                load<true>(i);
            }
            const int at = int(i - base);
            quint64 ends = plainStops >> at << at;
            if (!ends) {
                // The cell runs on past the block: read it from its start, unless it has 64 bytes.
                if (at == 0 || i + 64 > n)
                    return i;
                load<true>(i);
                continue;
            }
            const quint64 exits = quotedStops & ends; // a quote or CR
            if (exits) {
                ends &= (exits & (0 - exits)) - 1;
                // One cell between quoted ones costs less the byte-wise way.
                if ((ends & (ends - 1)) == 0)
                    return i;
            }
            if (cellsBase != base)
                loadCells();
            const CellBlock block{base, at, ends, lineFeeds & ends, digits, points, signs};
            if (!sink.plainCells(block, i, fieldsInRow, stopAt, pause, atStop) || exits)
                return i;
        }
    }
};
#endif

// Receives fields and row ends, and answers where it stopped: at the end of the text, or at the
// first row start at or past `stopAt`.
template <class Sink, class Scan>
qsizetype tokenizeWith(QByteArrayView text, char32_t delimiter, Sink& sink, const std::atomic_bool* cancelled,
                       qsizetype stopAt)
{
    const uchar* s = reinterpret_cast<const uchar*>(text.data());
    const qsizetype n = text.size();
    char delimiterBytes[4];
    const int delimiterLength = utf8Encode(delimiter, delimiterBytes);
    Scan scan{s, n, uchar(delimiterBytes[0])};

    qsizetype fieldStart = 0, fieldEnd = 0;
    bool copying = false;
    std::string scratch;
    qsizetype blankCheckedUpTo = 0;
    bool hasNonBlank = false;
    qsizetype fieldsInRow = 0;

    auto fieldView = [&]() -> QByteArrayView {
        return copying ? QByteArrayView(scratch.data(), qsizetype(scratch.size()))
                       : QByteArrayView(s + fieldStart, fieldEnd - fieldStart);
    };
    auto beginField = [&](qsizetype at) {
        fieldStart = fieldEnd = at;
        copying = false;
        scratch.clear();
        blankCheckedUpTo = 0;
        hasNonBlank = false;
    };
    auto appendRange = [&](qsizetype a, qsizetype b) {
        if (a == b)
            return;
        if (!copying) {
            if (fieldEnd == a) {
                fieldEnd = b;
                return;
            }
            if (fieldStart == fieldEnd) {
                fieldStart = a, fieldEnd = b;
                return;
            }
            copying = true;
            scratch.assign(reinterpret_cast<const char*>(s + fieldStart), fieldEnd - fieldStart);
        }
        scratch.append(reinterpret_cast<const char*>(s + a), b - a);
    };
    auto appendLineFeed = [&] {
        if (!copying) {
            copying = true;
            scratch.assign(reinterpret_cast<const char*>(s + fieldStart), fieldEnd - fieldStart);
        }
        scratch.push_back('\n');
    };
    // Looked at lazily and from where it stopped, so a long field with many quotes stays linear.
    auto fieldIsBlank = [&] {
        if (hasNonBlank)
            return false;
        const QByteArrayView field = fieldView();
        const uchar* f = reinterpret_cast<const uchar*>(field.data());
        while (blankCheckedUpTo < field.size()) {
            const int length = blankLengthAt(f, field.size(), blankCheckedUpTo);
            if (!length) {
                hasNonBlank = true;
                return false;
            }
            blankCheckedUpTo += length;
        }
        return true;
    };
    // Where the field's text begins, before any blanks or opening quote: the separator's end.
    qsizetype rawStart = 0;
    auto endField = [&](qsizetype rawEnd) {
        sink.field(fieldView(), rawStart, rawEnd);
        ++fieldsInRow;
    };
    auto endRow = [&] {
        sink.endRow();
        fieldsInRow = 0;
    };

    bool inQuotes = false;
    qsizetype i = 0;
    qsizetype nextCancelCheck = 1 << 22;
    while (i < n) {
        if (i >= nextCancelCheck) {
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                return n;
            nextCancelCheck = i + (1 << 22);
        }
        if (!inQuotes) {
            if constexpr (requires(bool flag) { scan.plainCells(i, sink, fieldsInRow, stopAt, nextCancelCheck, flag); }) {
                // Cells ended by a line feed or a one-byte delimiter other than a quote.
                if (delimiterLength == 1 && delimiterBytes[0] != '"' && i < n && s[i] != '"' && i == rawStart
                    && i == fieldStart && i == fieldEnd && !copying) {
                    bool atStop = false;
                    i = scan.plainCells(i, sink, fieldsInRow, stopAt, nextCancelCheck, atStop);
                    beginField(i);
                    rawStart = i;
                    if (atStop)
                        return i;
                    if (i >= nextCancelCheck)
                        continue;
                }
            }
            // A quoted cell closed right before the delimiter or a line break, as nearly all are:
            // one scan to its closing quote.
            if (delimiterLength == 1 && delimiterBytes[0] != '"' && i < n && s[i] == '"' && i == rawStart && i == fieldStart
                && i == fieldEnd && !copying) {
                const qsizetype close = scan.quoted(i + 1);
                const uchar after = close + 1 < n && s[close] == '"' ? s[close + 1] : uchar('"');
                const bool rowEnds = after == '\n' || after == '\r';
                if (rowEnds || after == uchar(delimiterBytes[0])) {
                    fieldStart = i + 1;
                    fieldEnd = close;
                    endField(close + 1);
                    i = close + 1;
                    if (rowEnds) {
                        endRow();
                        i += (after == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
                    } else {
                        ++i;
                    }
                    beginField(i);
                    rawStart = i;
                    if (rowEnds && i >= stopAt)
                        return i;
                    continue;
                }
                // Otherwise the quoted rules go on from the stop found, as they would have.
                beginField(i + 1);
                inQuotes = true;
                appendRange(i + 1, close);
                i = close;
                continue;
            }
            const qsizetype j = scan.plain(i);
            appendRange(i, j);
            i = j;
            if (i >= n)
                break;
            const uchar c = s[i];
            if (c == '"' && !(delimiterLength == 1 && delimiterBytes[0] == '"')) {
                if (fieldIsBlank()) {
                    ++i;
                    beginField(i);
                    inQuotes = true;
                } else {
                    appendRange(i, i + 1);
                    ++i;
                }
            } else if (c == '\n' || c == '\r') {
                endField(i);
                endRow();
                i += (c == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
                beginField(i);
                rawStart = i;
                if (i >= stopAt)
                    return i;
            } else if (delimiterLength == 1
                       || (i + delimiterLength <= n && std::memcmp(s + i, delimiterBytes, delimiterLength) == 0)) {
                endField(i);
                i += delimiterLength;
                beginField(i);
                rawStart = i;
            } else {
                appendRange(i, i + 1);
                ++i;
            }
        } else {
            const qsizetype j = scan.quoted(i);
            appendRange(i, j);
            i = j;
            if (i >= n)
                break;
            if (s[i] == '\r') {
                appendLineFeed();
                i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
            } else if (i + 1 < n && s[i + 1] == '"') {
                appendRange(i, i + 1);
                i += 2;
            } else {
                inQuotes = false;
                ++i;
            }
        }
    }
    if (!fieldView().isEmpty() || fieldsInRow > 0) {
        endField(n);
        endRow();
    }
    return n;
}

#ifdef QUORRIX_AVX2_LOOPS
// The whole tokenizer compiled for AVX2, so that the scans are inlined into it.
template <class Sink>
QUORRIX_AVX2 __attribute__((flatten)) qsizetype tokenizeWide(QByteArrayView text, char32_t delimiter, Sink& sink,
                                                             const std::atomic_bool* cancelled, qsizetype stopAt)
{
    return tokenizeWith<Sink, WideScan>(text, delimiter, sink, cancelled, stopAt);
}
#endif

template <class Sink>
qsizetype tokenize(QByteArrayView text, char32_t delimiter, Sink& sink, const std::atomic_bool* cancelled,
                   qsizetype stopAt = std::numeric_limits<qsizetype>::max())
{
#ifdef QUORRIX_AVX2_LOOPS
    if (CpuFeatures::hasAvx2())
        return tokenizeWide(text, delimiter, sink, cancelled, stopAt);
#endif
    return tokenizeWith<Sink, NarrowScan>(text, delimiter, sink, cancelled, stopAt);
}

// A short plain decimal ([+-]digits[.digits], or [+-].digits): a number well inside the double
// range, which is what most cells of a numeric column are. False says nothing.
inline bool isShortPlainDecimal(const char* p, qsizetype n)
{
    if (n > 64)
        return false;
    qsizetype i = (p[0] == '-' || p[0] == '+') ? 1 : 0;
    int digits = 0;
    while (i < n && uchar(p[i] - '0') < 10)
        ++i, ++digits;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && uchar(p[i] - '0') < 10)
            ++i, ++digits;
    }
    return i == n && digits > 0;
}

#if defined(__SSE2__)
// The same test on the n (1 to 16) bytes at p, 16 of which may be read: the byte loop's exits
// are mispredicted on nearly every cell of a numeric table, whose lengths vary.
inline bool isShortPlainDecimal16(const char* p, qsizetype n)
{
    const ByteBlockMasks::Numbers masks = ByteBlockMasks::numbersSse2(p);
    const unsigned digits = unsigned(masks.digits);
    const unsigned points = unsigned(masks.points);
    const unsigned sign = unsigned(masks.signs) & 1u;
    const unsigned inCell = (1u << n) - 1;
    const unsigned point = points & inCell;
    return ((digits | point | sign) & inCell) == inCell && (point & (point - 1)) == 0 && (digits & inCell) != 0;
}
#endif

// Whether a non-empty cell leaves its column numeric: blank, or a number once trimmed. A cell
// that starts and ends with neither a blank nor a non-ASCII byte is its own trimmed text.
// `readable` is where the memory the cell lies in ends, or null when it is not known.
enum class NumericCell { blank, number, text };
inline NumericCell numericCell(QByteArrayView cell, const char* readable)
{
    const auto bare = [](uchar b) { return b != ' ' && b != '\t' && b < 0x80; };
    if (!bare(uchar(cell.front())) || !bare(uchar(cell.back()))) {
        cell = trimmedBlanks(cell);
        if (cell.isEmpty())
            return NumericCell::blank;
    }
#if defined(__SSE2__)
    const bool plain = cell.size() <= 16 && readable && readable - cell.data() >= 16
        ? isShortPlainDecimal16(cell.data(), cell.size())
        : isShortPlainDecimal(cell.data(), cell.size());
#else
    Q_UNUSED(readable);
    const bool plain = isShortPlainDecimal(cell.data(), cell.size());
#endif
    return plain || isNumberText(cell) ? NumericCell::number : NumericCell::text;
}

// Records where each cell ends in the text and how its text follows from that. Columns are told
// numeric or not on the way, while each cell's bytes are at hand, rather than in a second pass
// over the store.
struct TableSink {
    // In order: a later state outweighs an earlier one, whichever part of the text saw it.
    enum : uchar { noNumberYet, numbers, notNumeric };

    TablePart& part;
    const char* text; // where the tokenized text begins
    bool headerPending = false; // the first stored row is the header: its cells say nothing
    const char* textEnd = nullptr;
    quint64 base = 0; // the tokenized text's offset in the table's
    qsizetype fieldsInRow = 0;
    bool lastFieldEmpty = false;
    qsizetype width = 0;
    quint64 rowStart = 0;
    quint64 rowEnd = 0;
    size_t rowFirstRecord = 0; // in records, or in wideEnds for a wide row
    bool wideRow = false;
    bool byteEndsFit = true; // every cell so far reads right from its stretch alone
    std::vector<uchar> numeric{}; // per column met in a data row

    void field(QByteArrayView v, qsizetype rawStart, qsizetype rawEnd)
    {
        if (fieldsInRow == 0) {
            rowStart = quint64(rawStart);
            rowFirstRecord = part.records.size();
            wideRow = false;
            byteEndsFit = true;
        }
        const quint64 end = quint64(rawEnd) - rowStart;
        rowEnd = end;
        if (!wideRow && end >= kShortRowBytes)
            widenRow();
        CellKind kind;
        if (v.isEmpty()) {
            kind = empty;
        } else if (v.data() == text + rawStart && v.size() == rawEnd - rawStart) {
            kind = stretch;
        } else if (v.data() == text + rawStart + 1 && v.size() == rawEnd - rawStart - 2) {
            kind = unquoted;
        } else {
            kind = rewritten;
            if (wideRow)
                part.wideRewritten.add(part.wideEnds.size(), v);
            else
                part.shortRewritten.add(part.records.size(), v);
        }
        // Past kByteRowBytes the row keeps its two-byte records whatever its cells are.
        if (byteEndsFit && end >= kByteRowBytes) {
            byteEndsFit = false;
        } else if (byteEndsFit) {
            const QByteArrayView read = byteEndsCell(QByteArrayView(text + rawStart, rawEnd - rawStart));
            byteEndsFit = v.isEmpty() ? read.isEmpty() : read.data() == v.data() && read.size() == v.size();
        }
        const quint64 record = end << kKindBits | kind;
        if (wideRow) {
            part.wideEnds.push_back(record);
        } else {
            part.records.push_back(uchar(record));
            part.records.push_back(uchar(record >> 8));
        }
        if (!v.isEmpty() && !headerPending) {
            if (size_t(fieldsInRow) >= numeric.size())
                numeric.resize(size_t(fieldsInRow) + 1, noNumberYet);
            uchar& state = numeric[size_t(fieldsInRow)];
            if (state != notNumeric) {
                // A rewritten cell lies in a buffer of its own.
                const NumericCell cell = numericCell(v, kind == rewritten ? nullptr : textEnd);
                if (cell != NumericCell::blank)
                    state = cell == NumericCell::number ? numbers : notNumeric;
            }
        }
        ++fieldsInRow;
        lastFieldEmpty = v.isEmpty();
    }
    // A cell that is its own stretch of the text and holds no quote.
    void plainCell(qsizetype rawStart, qsizetype rawEnd, bool plainNumber)
    {
        if (fieldsInRow == 0) {
            rowStart = quint64(rawStart);
            rowFirstRecord = part.records.size();
            wideRow = false;
            byteEndsFit = true;
        }
        const quint64 end = quint64(rawEnd) - rowStart;
        rowEnd = end;
        if (!wideRow && end >= kShortRowBytes) [[unlikely]]
            widenRow();
        const bool isEmpty = rawEnd == rawStart;
        // Its text is its stretch, as a byte end says, unless past the 256th byte.
        byteEndsFit = byteEndsFit && end < kByteRowBytes;
        const quint64 record = end << kKindBits | (isEmpty ? empty : stretch);
        if (wideRow) {
            part.wideEnds.push_back(record);
        } else {
            part.records.push_back(uchar(record));
            part.records.push_back(uchar(record >> 8));
        }
        if (!isEmpty && !headerPending) {
            if (size_t(fieldsInRow) >= numeric.size()) [[unlikely]]
                numeric.resize(size_t(fieldsInRow) + 1, noNumberYet);
            uchar& state = numeric[size_t(fieldsInRow)];
            if (plainNumber) {
                state = state == notNumeric ? notNumeric : numbers;
            } else if (state != notNumeric) {
                const NumericCell cell = numericCell(QByteArrayView(text + rawStart, rawEnd - rawStart), textEnd);
                if (cell != NumericCell::blank)
                    state = cell == NumericCell::number ? numbers : notNumeric;
            }
        }
        ++fieldsInRow;
        lastFieldEmpty = isEmpty;
    }
#ifdef QUORRIX_AVX2_LOOPS
    // The cells of a block, as plainCell() and endRow() would take them one by one, a row's
    // stretch of the block at a time: its records written at once, and its numbers told from the
    // block's masks, the few cells these leave in doubt afterwards. Kept out of the tokenizer, in
    // which the many live values would crowd these out of the registers.
    QUORRIX_AVX2 __attribute__((noinline)) bool plainCells(const CellBlock& block, qsizetype& at, qsizetype& fields,
                                                           qsizetype stopAt, qsizetype pause, bool& atStop)
    {
        const CellBlock b = block;
        int start = int(at - b.base);
        quint64 left = b.ends;
        const quint64 plainNumbers = b.plainNumberEnds();
        while (left) {
            // The cells up to the next row end, or to the block's last.
            const quint64 rowEnds = b.lineFeeds & left;
            const quint64 run = rowEnds ? left & (((rowEnds & (0 - rowEnds)) << 1) - 1) : left;
            left &= ~run;
            const int last = 63 - __builtin_clzll(run);
            if (fieldsInRow == 0 && rowEnds) {
                // The whole row lies in this block, as the rows of narrow tables do.
                shortRow(b, run, start, last, plainNumbers);
                start = last + 1;
                at = b.base + start;
                if (at >= stopAt || at >= pause) {
                    atStop = at >= stopAt;
                    fields = 0;
                    return false;
                }
                continue;
            }
            if (fieldsInRow == 0) {
                rowStart = quint64(b.base + start);
                rowFirstRecord = part.records.size();
                wideRow = false;
                byteEndsFit = true;
            }
            const quint64 lastEnd = quint64(b.base + last) - rowStart;
            if (wideRow || lastEnd >= kShortRowBytes) [[unlikely]] {
                for (quint64 cells = run; cells;) {
                    const int stop = __builtin_ctzll(cells);
                    cells &= cells - 1;
                    plainCell(b.base + start, b.base + stop, (plainNumbers >> stop) & 1);
                    start = stop + 1;
                }
            } else {
                const int count = __builtin_popcountll(run);
                const size_t first = part.records.size();
                part.records.resize(first + 2 * size_t(count));
                uchar* out = part.records.data() + first;
                const qsizetype column = fieldsInRow;
                const bool counting = !headerPending;
                if (counting && numeric.size() < size_t(column + count))
                    numeric.resize(size_t(column + count), noNumberYet);
                uchar* states = numeric.data() + column;
                const qsizetype offset = b.base - qsizetype(rowStart);
                quint64 doubtful = 0;
                bool isEmpty = false;
                int from = start;
                for (quint64 cells = run; cells; ++out, ++states) {
                    const int stop = __builtin_ctzll(cells);
                    const quint64 bit = cells & (0 - cells);
                    cells ^= bit;
                    isEmpty = stop == from;
                    const quint16 record = quint16(quint64(offset + stop) << kKindBits | (isEmpty ? empty : stretch));
                    *out++ = uchar(record);
                    *out = uchar(record >> 8);
                    if (counting && !isEmpty) {
                        const uchar state = *states;
                        if (plainNumbers & bit)
                            *states = state | uchar(state == noNumberYet);
                        else if (state != notNumeric)
                            doubtful |= bit;
                    }
                    from = stop + 1;
                }
                while (doubtful) {
                    const int stop = __builtin_ctzll(doubtful);
                    const quint64 bit = doubtful & (0 - doubtful);
                    doubtful ^= bit;
                    const quint64 before = run & (bit - 1);
                    const int cellStart = before ? 64 - __builtin_clzll(before) : start;
                    uchar& state = numeric[size_t(column + __builtin_popcountll(before))];
                    const NumericCell cell =
                        numericCell(QByteArrayView(text + b.base + cellStart, stop - cellStart), textEnd);
                    if (cell != NumericCell::blank)
                        state = cell == NumericCell::number ? numbers : notNumeric;
                }
                fieldsInRow = column + count;
                rowEnd = lastEnd;
                lastFieldEmpty = isEmpty;
                start = last + 1;
            }
            at = b.base + start;
            if (run & b.lineFeeds) {
                endRow();
                if (at >= stopAt || at >= pause) {
                    atStop = at >= stopAt;
                    fields = 0;
                    return false;
                }
            }
        }
        fields = fieldsInRow;
        return true;
    }
    // A row of plain cells from `start` to `last`, a line feed, within one block, hence short
    // enough for byte ends: written as bytes at once and indexed, as plainCell() and endRow()
    // would, without records narrowed afterwards.
    QUORRIX_AVX2 void shortRow(const CellBlock& b, quint64 run, int start, int last, quint64 plainNumbers)
    {
        const int count = __builtin_popcountll(run);
        if (count == 1 && last == start)
            return; // an empty line: not a row
        const size_t first = part.records.size();
        part.records.resize(first + size_t(count));
        uchar* out = part.records.data() + first;
        const bool counting = !headerPending;
        if (counting && numeric.size() < size_t(count))
            numeric.resize(size_t(count), noNumberYet);
        uchar* states = numeric.data();
        quint64 doubtful = 0;
        int from = start;
        for (quint64 cells = run; cells; ++out, ++states) {
            const int stop = __builtin_ctzll(cells);
            const quint64 bit = cells & (0 - cells);
            cells ^= bit;
            *out = uchar(stop - start);
            if (counting && stop != from) {
                const uchar state = *states;
                if (plainNumbers & bit)
                    *states = state | uchar(state == noNumberYet);
                else if (state != notNumeric)
                    doubtful |= bit;
            }
            from = stop + 1;
        }
        while (doubtful) {
            const int stop = __builtin_ctzll(doubtful);
            const quint64 bit = doubtful & (0 - doubtful);
            doubtful ^= bit;
            const quint64 before = run & (bit - 1);
            const int cellStart = before ? 64 - __builtin_clzll(before) : start;
            uchar& state = numeric[size_t(__builtin_popcountll(before))];
            const NumericCell cell = numericCell(QByteArrayView(text + b.base + cellStart, stop - cellStart), textEnd);
            if (cell != NumericCell::blank)
                state = cell == NumericCell::number ? numbers : notNumeric;
        }
        width = std::max(width, qsizetype(count));
        part.rows.push(base + quint64(b.base + start), quint64(first), byteEnds);
        headerPending = false;
    }
#endif
    // The row's records so far move to the wide ones.
    void widenRow()
    {
        const size_t first = part.wideEnds.size();
        part.wideRows.push_back({part.rows.size(), qsizetype(first)});
        for (size_t i = rowFirstRecord; i < part.records.size(); i += 2)
            part.wideEnds.push_back(quint64(part.records[i] | part.records[i + 1] << 8));
        part.records.resize(rowFirstRecord);
        RewrittenCells& narrow = part.shortRewritten;
        size_t k = narrow.entries.size();
        while (k > 0 && narrow.entries[k - 1].record >= rowFirstRecord)
            --k;
        const quint64 kept = k ? narrow.entries[k - 1].end : 0;
        for (size_t j = k; j < narrow.entries.size(); ++j) {
            const quint64 begin = j ? narrow.entries[j - 1].end : 0;
            part.wideRewritten.add((narrow.entries[j].record - rowFirstRecord) / 2 + first,
                                    QByteArrayView(narrow.text.data() + begin, qsizetype(narrow.entries[j].end - begin)));
        }
        narrow.entries.resize(k);
        narrow.text.resize(size_t(kept));
        rowFirstRecord = first;
        wideRow = true;
    }
    void endRow()
    {
        if (fieldsInRow == 1 && lastFieldEmpty) {
            // An empty line, or one empty quoted field: not a row.
            if (wideRow) {
                part.wideEnds.resize(rowFirstRecord);
                part.wideRows.pop_back();
            } else {
                part.records.resize(rowFirstRecord);
            }
        } else {
            width = std::max(width, fieldsInRow);
            if (wideRow) {
                part.rows.push(base + rowStart, quint64(part.records.size()), wideKinded);
            } else if (byteEndsFit && rowEnd < kByteRowBytes) {
                // Each two-byte record becomes its end's byte, in place: no fresh memory. Four at a
                // time in a word's lanes; each write lands where every read is done.
                uchar* at = part.records.data() + rowFirstRecord;
                qsizetype c = 0;
                for (; c + 4 <= fieldsInRow; c += 4) {
                    const quint64 lanes = (qFromLittleEndian<quint64>(at + 2 * c) >> kKindBits) & 0x00FF00FF00FF00FFull;
                    const quint64 pairs = (lanes | lanes >> 8) & 0x0000FFFF0000FFFFull;
                    qToLittleEndian<quint32>(quint32(pairs | pairs >> 16), at + c);
                }
                for (; c < fieldsInRow; ++c)
                    at[c] = uchar((at[2 * c] | at[2 * c + 1] << 8) >> kKindBits);
                part.records.resize(rowFirstRecord + size_t(fieldsInRow));
                part.rows.push(base + rowStart, quint64(rowFirstRecord), byteEnds);
            } else {
                part.rows.push(base + rowStart, quint64(rowFirstRecord), shortKinded);
            }
            headerPending = false;
        }
        fieldsInRow = 0;
    }
    bool isNumeric(qsizetype column) const { return size_t(column) < numeric.size() && numeric[size_t(column)] == numbers; }
};

// What the store will hold, from the parse of a sample, so that its arrays rarely grow by
// copying (each copy writes fresh pages) and are not sized for the worst case either.
struct Estimate {
    qsizetype cells = 0;
    qsizetype rows = 0;
    qsizetype rewrittenCells = 0;
    qsizetype rewrittenBytes = 0;

    const char* text = nullptr;
    void field(QByteArrayView v, qsizetype rawStart, qsizetype rawEnd)
    {
        ++cells;
        if (v.isEmpty())
            return;
        const bool stretch = v.data() == text + rawStart && v.size() == rawEnd - rawStart;
        const bool unquoted = v.data() == text + rawStart + 1 && v.size() == rawEnd - rawStart - 2;
        if (!stretch && !unquoted) {
            ++rewrittenCells;
            rewrittenBytes += v.size();
        }
    }
    bool plainCells(const CellBlock& block, qsizetype& at, qsizetype& fields, qsizetype stopAt, qsizetype pause, bool& atStop)
    {
        return block.forEach(
            at, [&](qsizetype, qsizetype) { ++cells, ++fields; },
            [&] {
                ++rows;
                fields = 0;
                atStop = at >= stopAt;
                return !atStop && at < pause;
            });
    }
    void endRow() { ++rows; }
};
Estimate estimatedSize(QByteArrayView text, char32_t delimiter)
{
    Estimate sample;
    sample.text = text.data();
    const qsizetype length = std::min<qsizetype>(text.size(), 1 << 16);
    if (length == 0)
        return sample;
    tokenize(text.first(length), delimiter, sample, nullptr);
    const double scale = double(text.size()) / double(length);
    const auto scaled = [scale](qsizetype count, double margin) { return qsizetype(double(count) * scale * margin) + 64; };
    return {scaled(sample.cells, 1.05), scaled(sample.rows, 1.05), scaled(sample.rewrittenCells, 1.5),
            scaled(sample.rewrittenBytes, 1.5) + 4096};
}

} // namespace

// --- Document

Document::Document() : m_table(emptyTable()) {}
Document::Document(std::shared_ptr<const Table> table) : m_table(std::move(table)) {}

const QUuid& Document::id() const { return m_table->id; }
const QList<Column>& Document::columns() const { return m_table->columns; }
qsizetype Document::rowCount() const { return m_table->storedRows() - m_table->firstDataRow; }
char32_t Document::delimiter() const { return m_table->delimiter; }

QByteArrayView Document::cellUtf8(qsizetype row, qsizetype column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return m_table->storedCell(row + m_table->firstDataRow, column);
}

void Document::rowUtf8(qsizetype row, std::vector<QByteArrayView>& cells) const
{
    if (row < 0 || row >= rowCount()) {
        cells.clear();
        return;
    }
    m_table->storedRow(row + m_table->firstDataRow, columnCount(), cells);
}

// --- parsing

bool isBlank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    const uchar* s = reinterpret_cast<const uchar*>(text.data());
    qsizetype begin = 0, end = text.size();
    while (begin < end) {
        const int length = blankLengthAt(s, end, begin);
        if (!length)
            break;
        begin += length;
    }
    while (end > begin) {
        const int length = blankLengthBefore(s, end);
        if (!length || end - length < begin)
            break;
        end -= length;
    }
    return text.sliced(begin, end - begin);
}

QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    auto scalarAt = [&](qsizetype i) { return char32_t(text.at(i).unicode()); };
    while (begin < end && isBlank(scalarAt(begin)))
        ++begin;
    while (end > begin && isBlank(scalarAt(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

bool isShortAscii(QByteArrayView utf8)
{
    if (utf8.size() > kShortAsciiCell)
        return false;
    const char* p = utf8.data();
    const qsizetype n = utf8.size();
    quint64 high = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        high |= qFromUnaligned<quint64>(p + i);
    for (; i < n; ++i)
        high |= uchar(p[i]);
    return (high & 0x8080808080808080ull) == 0;
}

} // namespace

QString textFromUtf8(QByteArrayView utf8)
{
    // Nearly every cell a screen shows is a few ASCII bytes, which widen one to one; the
    // decoder's own set-up would cost more than the cell.
    if (isShortAscii(utf8))
        return QString::fromLatin1(utf8);
    return textFromUtf8Decoded(utf8);
}

QString textFromUtf8Decoded(QByteArrayView utf8)
{
    // QString::fromUtf8 would take a leading EF BB BF for a byte-order mark and drop it.
    return Utf8Decoder::decodeReplacing(utf8, Utf8Decoder::ByteOrderMark::keep);
}

QByteArray repairedUtf8(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (Utf8Decoder::isWellFormed(bytes))
        return bytes;
    return repairedText(bytes);
}

QList<QByteArrayView> sampleLines(QByteArrayView text, int limit)
{
    QList<QByteArrayView> lines;
    if (limit <= 0)
        return lines;
    bool inQuotes = false;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if ((c == '\n' || c == '\r') && !inQuotes) {
            if (i > lineStart) {
                lines.append(text.sliced(lineStart, i - lineStart));
                if (lines.size() >= limit)
                    return lines;
            }
            lineStart = i + 1;
        }
    }
    if (text.size() > lineStart && lines.size() < limit)
        lines.append(text.sliced(lineStart));
    return lines;
}

int countDelimiter(QByteArrayView line, char32_t delimiter)
{
    char bytes[4];
    const int length = utf8Encode(delimiter, bytes);
    const QByteArrayView needle(bytes, length);
    bool inQuotes = false;
    int count = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && delimiter != U'"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == bytes[0] && line.sliced(i).startsWith(needle)) {
            ++count;
            i += length - 1;
        }
    }
    return count;
}

char32_t detectDelimiter(QByteArrayView text)
{
    text = withoutBom(text);
    const QList<QByteArrayView> sample = sampleLines(text, 5);
    char32_t best = U',';
    if (sample.isEmpty())
        return best;
    qint64 bestScore = -1;
    for (const char32_t candidate : {U',', U'\t', U';', U'|'}) {
        QList<int> counts;
        for (const QByteArrayView line : sample) {
            const int count = countDelimiter(line, candidate);
            if (count > 0)
                counts.append(count);
        }
        if (counts.isEmpty())
            continue;
        const int first = counts.first();
        const qint64 score = qint64(counts.count(first)) * 1000 + first;
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

QString columnLetterName(qint64 index)
{
    if (index < 0)
        return QString();
    QString name;
    qint64 n = index;
    name.prepend(QChar(u'A' + char16_t(n % 26)));
    while (n > 25) {
        n = n / 26 - 1;
        name.prepend(QChar(u'A' + char16_t(n % 26)));
    }
    return name;
}

bool isNumberText(QByteArrayView text)
{
    switch (numberShape(text)) {
    case NumberShape::none:
        return false;
    case NumberShape::plain:
        return true;
    case NumberShape::needsCheck:
        return strtodWhole(text).has_value();
    }
    return false;
}

std::optional<double> doubleFromString(QByteArrayView text)
{
    const NumberShape shape = numberShape(text);
    if (shape == NumberShape::none)
        return std::nullopt;
    // Plain decimals well inside the range: the library's correctly rounded reader, which is
    // many times faster than strtod and gives the same double.
    if (shape == NumberShape::plain && !text.isEmpty() && text[0] != '+') {
        const char last = text.back();
        if (last >= '0' && last <= '9') {
            double value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size())
                return value;
        }
    }
    return strtodWhole(text);
}

namespace {

// One part of the text as read, and what its reading learnt of the columns.
struct ReadPart {
    TablePart part;
    qsizetype start = 0;    // the row start its reading began at
    qsizetype stopped = -1; // the row start its reading ended at; -1 when it read to the end of
                            // what it was shown before the text's end, and is of no use
    bool headerPending = false;      // whether its first row was taken for the header
    bool headerPendingAfter = false; // whether the header was still to come where it ended
    qsizetype width = 0;
    std::vector<uchar> numeric; // TableSink's states
};

// Reads `input` from `start`, a row start, until the first row start at or past `stopAt`, seeing
// the text only up to `shownEnd`.
void readPart(ReadPart& read, const Table& table, QByteArrayView input, qsizetype start, qsizetype stopAt,
              qsizetype shownEnd, char32_t delimiter, qsizetype delimiterLength, bool headerPending,
              const std::atomic_bool* cancelled)
{
    read = ReadPart();
    read.start = start;
    read.headerPending = headerPending;
    TablePart& part = read.part;
    part.text = table.text;
    part.delimiterLength = delimiterLength;
    const QByteArrayView shown = input.sliced(start, shownEnd - start);
    const qsizetype stopIn = stopAt - start;
    const Estimate guess = estimatedSize(shown.first(std::min(shown.size(), stopIn)), delimiter);
    // Two bytes a cell at most, while a row is being read.
    part.records.reserve(size_t(guess.cells) * 2);
    part.rows.reserve(guess.rows);
    part.shortRewritten.entries.reserve(size_t(guess.rewrittenCells));
    part.shortRewritten.text.reserve(size_t(guess.rewrittenBytes));
    TableSink sink{part, shown.data(), headerPending, input.data() + input.size(), quint64(start)};
    const qsizetype stopped = start + tokenize(shown, delimiter, sink, cancelled, stopIn);
    read.stopped = stopped < shownEnd || shownEnd == input.size() ? stopped : -1;
    read.headerPendingAfter = sink.headerPending;
    read.width = sink.width;
    read.numeric = std::move(sink.numeric);
}

// A large text is read in parts side by side. Where a part begins is a guess, the first line feed
// past an even cut, which is wrong when that line feed lies within quotes: every part is then
// checked, in order, against where the part before it truly ended, and read again from there
// when they differ. A part sees no more than its own length past its end, so a wrong guess that
// takes the rest of the text for one quoted cell costs no more than that.
std::vector<ReadPart> readParts(const Table& table, QByteArrayView input, char32_t delimiter, qsizetype delimiterLength,
                                bool hasHeader, const std::atomic_bool* cancelled)
{
    const qsizetype n = input.size();
    constexpr qsizetype kNoStop = std::numeric_limits<qsizetype>::max();
    std::vector<qsizetype> starts{0};
    const qsizetype count = n < WorkPool::kSplitText ? 1 : WorkPool::parts(n, WorkPool::kSplitText / 2);
    for (qsizetype k = 1; k < count; ++k) {
        const qsizetype from = std::max(starts.back(), n / count * k);
        const void* feed = std::memchr(input.data() + from, '\n', size_t(n - from));
        if (!feed)
            break;
        const qsizetype start = static_cast<const char*>(feed) - input.data() + 1;
        if (start >= n)
            break;
        if (start > starts.back())
            starts.push_back(start);
    }
    const qsizetype parts = qsizetype(starts.size());
    const auto stopOf = [&](qsizetype k) { return k + 1 < parts ? starts[size_t(k) + 1] : kNoStop; };
    std::vector<ReadPart> reads(static_cast<size_t>(parts));
    runParts(parts, [&](qsizetype k) {
        const qsizetype end = k + 1 < parts ? starts[size_t(k) + 1] : n;
        const qsizetype shownEnd = std::min(n, end + (end - starts[size_t(k)]));
        readPart(reads[size_t(k)], table, input, starts[size_t(k)], stopOf(k), shownEnd, delimiter, delimiterLength,
                 k == 0 && hasHeader, cancelled);
    });
    if (parts == 1)
        return reads;
    std::vector<ReadPart> kept;
    kept.reserve(reads.size());
    qsizetype at = 0;
    bool headerPending = hasHeader;
    for (qsizetype k = 0; k < parts && at < n; ++k) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return {};
        // The part before ended past all of this one.
        if (k + 1 < parts && at >= stopOf(k))
            continue;
        ReadPart& read = reads[size_t(k)];
        if (read.stopped < 0 || read.start != at || read.headerPending != headerPending)
            readPart(read, table, input, at, stopOf(k), n, delimiter, delimiterLength, headerPending, cancelled);
        at = read.stopped;
        headerPending = read.headerPendingAfter;
        kept.push_back(std::move(read));
    }
    return kept;
}

// `input` lies inside `source`, which the table keeps.
Document parseShared(QByteArray source, QByteArrayView input, std::optional<char32_t> delimiterChoice, bool hasHeader,
                     const std::atomic_bool* cancelled)
{
    const char32_t delimiter = delimiterChoice.value_or(detectDelimiter(input));

    auto table = std::make_shared<Table>();
    table->delimiter = delimiter;
    char delimiterBytes[4];
    const qsizetype delimiterLength = utf8Encode(delimiter, delimiterBytes);
    table->source = std::move(source);
    table->text = input.data();
    std::vector<ReadPart> reads = readParts(*table, input, delimiter, delimiterLength, hasHeader, cancelled);
    if (reads.empty() || (cancelled && cancelled->load()))
        return Document();
    qsizetype width = 0;
    std::vector<uchar> numeric;
    table->parts.reserve(reads.size());
    for (ReadPart& read : reads) {
        TablePart& part = read.part;
        part.rows.push(quint64(read.stopped), quint64(part.records.size()), byteEnds);
        part.rows.finish();
        part.firstRow = table->parts.empty() ? 0 : table->parts.back().firstRow + table->parts.back().storedRows();
        // Room past what was written was never touched and holds no memory; squeezing the store
        // of a large text would copy it into fresh pages, each a fault.
        if (input.size() < kSqueezeBelow
            && part.records.capacity() > part.records.size() + part.records.size() / 4 + 1024) {
            part.records.shrink_to_fit();
            part.rows.squeeze();
        }
        width = std::max(width, read.width);
        // A column is numeric unless a part found text in it, and only when a part found a number.
        if (numeric.size() < read.numeric.size())
            numeric.resize(read.numeric.size(), TableSink::noNumberYet);
        for (size_t c = 0; c < read.numeric.size(); ++c)
            numeric[c] = std::max(numeric[c], read.numeric[c]);
        table->parts.push_back(std::move(part));
    }

    const qsizetype stored = table->storedRows();
    if (stored == 0)
        return Document(table);
    table->firstDataRow = hasHeader ? 1 : 0;
    table->columns.resize(width);
    for (qsizetype i = 0; i < width; ++i) {
        Column& column = table->columns[i];
        column.id = i;
        QString name;
        if (hasHeader) {
            const QByteArrayView header = table->storedCell(0, i);
            if (!trimmedBlanks(header).isEmpty())
                name = textFromUtf8(header);
        }
        column.name = name.isEmpty() ? columnLetterName(i) : name;
        column.isNumeric = size_t(i) < numeric.size() && numeric[size_t(i)] == TableSink::numbers;
    }
    return Document(table);
}

} // namespace

Document parseCSV(const QByteArray& text, std::optional<char32_t> delimiter, bool hasHeader,
                  const std::atomic_bool* cancelled, TextState state)
{
    QByteArrayView input(text);
    // Repaired text has lost its byte-order mark already; a U+FEFF left at its start is text.
    if (state == TextState::asRead) {
        input = withoutBom(input);
        if (!Utf8Decoder::isWellFormed(input)) {
            QByteArray repaired = repairedText(input);
            const QByteArrayView view(repaired);
            return parseShared(std::move(repaired), view, delimiter, hasHeader, cancelled);
        }
    }
    return parseShared(text, input, delimiter, hasHeader, cancelled);
}

} // namespace CSVParser
