#include "formats/JSONShape.h"

namespace {

// An editor reads a run of ASCII lines in place from this many units on; a shorter run between
// lines beyond ASCII is decoded with them.
constexpr qint64 kInPlaceRun = 256;

// Lines as an editor holds them, fed one at a time: the units it decodes.
class DecodedLines {
public:
    void line(qint64 units, bool wide)
    {
        if (wide) {
            m_decoded += (m_run < kInPlaceRun ? m_run : 0) + units;
            m_run = 0;
            m_afterWide = true;
        } else {
            m_run += units;
        }
    }
    qint64 decoded() const { return m_decoded + (m_afterWide && m_run < kInPlaceRun ? m_run : 0); }

private:
    qint64 m_decoded = 0;
    qint64 m_run = 0;
    bool m_afterWide = false;
};

// One pass for both encodings: `Unit` is a byte of UTF-8 or a unit of UTF-16.
template <class Unit>
JSONShape measure(const Unit* p, qsizetype n, int indentUnits)
{
    JSONShape s;
    s.indentUnits = indentUnits;
    qint64 depth = 0;
    bool inString = false;
    bool escaped = false;
    // Whether a scalar may start here: after a bracket, a comma or a colon (or at the start).
    bool valueNext = true;
    // Whether the last token opened a container (its close then writes no line of its own).
    bool justOpened = false;
    // A key was read: its value goes on the key's line.
    bool keyLine = false;
    // The source line and the printed line being read: units, and whether beyond ASCII.
    qint64 sourceUnits = 0, printedUnits = 0;
    bool sourceWide = false, printedWide = false;
    DecodedLines source, printed;
    const auto valueLine = [&] {
        justOpened = false;
        if (std::exchange(keyLine, false))
            return;
        if (s.lines > 0)
            printed.line(printedUnits + 1, printedWide);
        ++s.lines;
        s.indentSum += depth;
        printedUnits = depth * indentUnits;
        printedWide = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const uint c = uint(p[i]);
        qint64 unitsHere = 1;
        if constexpr (sizeof(Unit) == 1) {
            // A lead byte: one unit, of a 4-byte sequence two units.
            unitsHere = ((c & 0xC0) != 0x80) + ((c & 0xF8) == 0xF0);
            s.units += unitsHere;
            s.wideUnits += c >= 0x80 ? unitsHere : 0;
        } else {
            s.bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c & 0xF800) == 0xD800 ? 2 : 3;
            s.wideUnits += c >= 0x80;
        }
        if (c == '\n') {
            source.line(sourceUnits + 1, sourceWide);
            sourceUnits = 0;
            sourceWide = false;
        } else {
            sourceUnits += unitsHere;
            sourceWide |= c >= 0x80;
        }
        if (inString) {
            printedUnits += unitsHere;
            printedWide |= c >= 0x80;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            ++s.strings;
            valueLine();
            valueNext = false;
            break;
        case '{':
        case '[':
            ++s.containers;
            valueLine();
            ++depth;
            valueNext = true;
            justOpened = true;
            break;
        case '}':
        case ']':
            depth = depth > 0 ? depth - 1 : 0;
            if (!justOpened)
                valueLine();
            justOpened = false;
            valueNext = false;
            break;
        case ':':
            ++s.keys;
            keyLine = true;
            printedUnits += 1;
            valueNext = true;
            break;
        case ',':
            valueNext = true;
            break;
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            ++s.blanks;
            continue;
        default:
            if (valueNext) {
                ++s.scalars;
                valueLine();
                valueNext = false;
            }
        }
        printedUnits += 1;
    }
    if constexpr (sizeof(Unit) == 1)
        s.bytes = n;
    else
        s.units = n;
    source.line(sourceUnits, sourceWide);
    printed.line(printedUnits, printedWide);
    s.decodedUnits = source.decoded();
    s.printedDecodedUnits = printed.decoded();
    return s;
}

} // namespace

JSONShape JSONShape::of(QByteArrayView utf8, int indentUnits)
{
    return measure(reinterpret_cast<const uchar*>(utf8.data()), utf8.size(), indentUnits);
}

JSONShape JSONShape::of(QStringView text, int indentUnits)
{
    return measure(text.utf16(), text.size(), indentUnits);
}

qint64 JSONShape::printingBytes(bool pretty, bool sorted) const
{
    // The minified text is one line, held whole as UTF-16 when any of it is beyond ASCII, and
    // laid out in pieces that hold it again.
    const qint64 printed = pretty ? prettyBytes() : minifiedBytes();
    const double copies = pretty ? 2.0 : 3.5;
    const qint64 decoded = pretty ? printedDecodedUnits : wideUnits > 0 ? printed - (bytes - units) : 0;
    // A sort holds each key's place and text besides.
    const qint64 sorting = sorted ? 24 * keys : 0;
    return printed + qint64(copies * double(decoded)) + sorting;
}

qint64 JSONShape::openingBytes(bool pretty, bool sorted) const
{
    // The window's caches for a large text, whatever it holds.
    constexpr qint64 kViews = qint64(7) << 20;
    return bytes + 2 * decodedUnits + printingBytes(pretty, sorted) + kViews;
}
