/*
 * Builds benchmark inputs from a QRandomGenerator that each entry point seeds, so one seed and
 * size always give the same bytes. Every generator appends whole pieces until the output reaches
 * the requested size, so it can end up to one piece past it, and it reserves spare room for that
 * overshoot. The helpers in the anonymous namespace supply the pieces: words, numbers in four
 * notations, JSON escapes, and nesting that alternates objects and arrays. markdownLeftOpen places
 * markdownOfManyFiles behind a construct that it opens and never closes.
 */
#include "support/Shapes.h"

#include <QList>
#include <QRandomGenerator>

#include <iterator>

namespace bench {
namespace {

template <size_t N>
QByteArray pick(QRandomGenerator& rng, const char* const (&from)[N])
{
    // N is deduced from the array, so every entry can be picked, each with equal odds.
    return QByteArray(from[rng.bounded(int(N))]);
}

// Some words are multibyte UTF-8, stored as the bytes written here.
const char* const kWords[] = {"time", "value", "Grüße", "river", "данные", "東京", "quick", "señal", "network", "café",
                              "build", "user", "résumé", "ledger", "μέτρο", "window", "record", "λόγος", "yield", "index"};

QByteArray words(QRandomGenerator& rng, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        // Single spaces go between words and none at the ends; a count of 0 gives an empty array.
        if (i)
            out += ' ';
        out += pick(rng, kWords);
    }
    return out;
}

QByteArray number(QRandomGenerator& rng)
{
    // Each notation is chosen one time in four.
    switch (rng.bounded(4)) {
    case 0:
        // A shift of 1 to 62 bits varies the integer's size widely. At 62 only 0 to 3 remain, so
        // subtracting 1 << 20 makes the result negative.
        return QByteArray::number(qint64(rng.generate64() >> rng.bounded(1, 63)) - (1LL << 20));
    case 1:
        return QByteArray::number(rng.generateDouble() * 1000 - 500, 'g', 17);
    case 2:
        return QByteArray::number(rng.generateDouble() * 1e-5, 'e', 6);
    default:
        return QByteArray::number(rng.bounded(1000));
    }
}

QByteArray escapedText(QRandomGenerator& rng)
{
    // The pieces are already escaped as JSON text. The doubled backslashes of the C++ literals
    // come out as single ones, so a piece can go between quotes unchanged.
    static const char* const pieces[] = {"\\\"quoted\\\"", "\\\\path\\\\to", "line\\nbreak", "tab\\there", "\\u00e9t\\u00e9",
                                         "\\ud83d\\ude00", "\\/slash\\/", "\\u4e2d\\u6587", "\\r\\n", "\\b\\f"};
    QByteArray out;
    // bounded(5) answers 0 to 4, which gives 2 to 6 pieces, each followed by a space.
    const int n = 2 + rng.bounded(5);
    for (int i = 0; i < n; ++i)
        out += pick(rng, pieces) + ' ';
    return out;
}

// A record nested `depth` deep: {"k": [{"k": [ ... ]}]}.
void nested(QRandomGenerator& rng, QByteArray& out, int depth)
{
    if (depth == 0) {
        out += number(rng);
        return;
    }
    // Odd depths open an object and even depths an array, so the levels alternate. Each level adds
    // members after its child, so closing brackets never pile up bare. The recursion goes as deep
    // as depth.
    if (depth % 2) {
        out += "{\"" + pick(rng, kWords) + "\": ";
        nested(rng, out, depth - 1);
        out += ", \"n\": " + number(rng) + "}";
    } else {
        out += "[";
        nested(rng, out, depth - 1);
        out += ", true, null]";
    }
}

} // namespace

std::vector<JSONShape> allJSONShapes() { return {JSONShape::numbers, JSONShape::strings, JSONShape::nesting, JSONShape::escapes}; }

QString jsonShapeName(JSONShape shape)
{
    switch (shape) {
    case JSONShape::numbers:
        return QStringLiteral("JSON of numbers");
    case JSONShape::strings:
        return QStringLiteral("JSON of strings");
    case JSONShape::nesting:
        return QStringLiteral("deeply nested JSON");
    case JSONShape::escapes:
        return QStringLiteral("JSON full of escapes");
    }
    // Reached only for a value outside the enum's named ones.
    return {};
}

QByteArray jsonShaped(JSONShape shape, qint64 bytes, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(bytes + 4096);
    out += "[";
    bool firstValue = true;
    // firstValue ensures at least one value even when bytes is 1 or less. Otherwise the loop stops
    // at the first check that finds the output at or past bytes.
    while (firstValue || out.size() < bytes) {
        // Numbers share one line, while the other shapes put each value on its own line.
        if (!firstValue)
            out += shape == JSONShape::numbers ? "," : ",\n";
        firstValue = false;
        switch (shape) {
        case JSONShape::numbers:
            out += number(rng);
            break;
        case JSONShape::strings:
            out += "\"" + words(rng, 1 + rng.bounded(12)) + "\"";
            break;
        case JSONShape::nesting:
            // The depth is 40 to 99, one call frame per level.
            nested(rng, out, 40 + rng.bounded(60));
            break;
        case JSONShape::escapes:
            out += "{\"" + escapedText(rng) + "\": \"" + escapedText(rng) + "\"}";
            break;
        }
    }
    out += "]\n";
    return out;
}

QByteArray csvTable(int columns, CSVCells cells, qint64 bytes, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(bytes + 4096);
    for (int c = 0; c < columns; ++c)
        out += (c ? ",column " : "column ") + QByteArray::number(c + 1);
    out += '\n';
    // Only whole rows are added, so a bytes value smaller than the header gives the header alone.
    while (out.size() < bytes) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                out += ',';
            if (cells == CSVCells::numeric) {
                out += number(rng);
                continue;
            }
            // Quoted cells come in four kinds: an embedded comma; quotes doubled as CSV escapes
            // them, so case 1 reads as word "word"; an embedded line break; and plain words.
            switch (rng.bounded(4)) {
            case 0:
                out += "\"" + words(rng, 2) + ", " + words(rng, 1) + "\"";
                break;
            case 1:
                out += "\"" + words(rng, 1) + " \"\"" + words(rng, 1) + "\"\"\"";
                break;
            case 2:
                out += "\"" + words(rng, 2) + "\n" + words(rng, 1) + "\"";
                break;
            default:
                out += "\"" + words(rng, 1 + rng.bounded(3)) + "\"";
            }
        }
        out += '\n';
    }
    return out;
}

QByteArray markdownOfManyFiles(qint64 bytes, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(bytes + 8192);
    int file = 0;
    while (out.size() < bytes) {
        // Each file its own mix, as a folder of notes, READMEs and chapters has.
        const int prose = 1 + rng.bounded(8), lists = rng.bounded(4), tables = rng.bounded(2), fences = rng.bounded(3);
        out += "# " + words(rng, 3) + " " + QByteArray::number(++file) + "\n\n";
        const int sections = 1 + rng.bounded(5);
        for (int s = 0; s < sections; ++s) {
            // 2 + bounded(3) gives 2 to 4 hashes, which makes level 2 to 4 headings beneath the
            // file's level 1 heading.
            out += QByteArray(2 + rng.bounded(3), '#') + " " + words(rng, 2 + rng.bounded(4)) + "\n\n";
            for (int p = 0; p < prose; ++p)
                out += words(rng, 20 + rng.bounded(60)) + " *" + words(rng, 2) + "* and **" + words(rng, 1) + "**, `"
                       + words(rng, 1) + "` [" + words(rng, 2) + "](https://example.org/" + QByteArray::number(rng.bounded(9999)) + ").\n\n";
            for (int l = 0; l < lists; ++l) {
                const bool ordered = rng.bounded(2);
                for (int i = 0, n = 2 + rng.bounded(6); i < n; ++i)
                    out += (ordered ? QByteArray::number(i + 1) + ". " : QByteArray(rng.bounded(3) ? "- " : "- [x] ")) + words(rng, 3 + rng.bounded(10))
                           + "\n";
                out += '\n';
            }
            for (int t = 0; t < tables; ++t) {
                // The table has three columns: default, left-aligned and right-aligned, and the
                // last one holds a number.
                out += "| " + words(rng, 1) + " | " + words(rng, 1) + " | n |\n|---|:--|--:|\n";
                for (int r = 0, n = 2 + rng.bounded(10); r < n; ++r)
                    out += "| " + words(rng, 2) + " | " + words(rng, 1) + " | " + number(rng) + " |\n";
                out += '\n';
            }
            for (int f = 0; f < fences; ++f) {
                // Half the fences carry an info string.
                out += "```" + QByteArray(rng.bounded(2) ? "rust" : "") + "\n";
                for (int i = 0, n = 3 + rng.bounded(15); i < n; ++i)
                    out += "    let " + pick(rng, kWords) + " = " + number(rng) + "; // <" + words(rng, 1) + ">\n";
                out += "```\n\n";
            }
            // About one section in three ends with a quote.
            if (rng.bounded(3) == 0)
                out += "> " + words(rng, 15) + "\n> " + words(rng, 10) + "\n\n";
        }
    }
    return out;
}

QString leftOpenName(LeftOpen what)
{
    switch (what) {
    case LeftOpen::fence:
        return QStringLiteral("a fence left open");
    case LeftOpen::htmlBlock:
        return QStringLiteral("an HTML block left open");
    case LeftOpen::list:
        return QStringLiteral("a list left open");
    }
    return {};
}

QByteArray markdownLeftOpen(LeftOpen what, qint64 bytes, quint32 seed)
{
    // The opener follows a heading and a paragraph, so it sits near the start but not at it.
    QByteArray out = "# Notes\n\nA first paragraph.\n\n";
    // rest alone reaches bytes, so the whole document exceeds bytes by the prefix.
    QByteArray rest = markdownOfManyFiles(bytes, seed);
    switch (what) {
    case LeftOpen::fence:
        out += "```\n" + rest;
        break;
    case LeftOpen::htmlBlock:
        // Only its end tag closes it, which never comes.
        out += "<pre>\n" + rest;
        break;
    case LeftOpen::list:
        // Every line after the first item is indented under it: the list runs to the end.
        out += "- the first item\n\n";
        // Blank lines stay blank and every other line gains two spaces. The empty piece after the
        // final newline adds one more newline.
        for (const QByteArray& line : rest.split('\n'))
            out += (line.isEmpty() ? QByteArray() : "  " + line) + '\n';
        break;
    }
    return out;
}

} // namespace bench
