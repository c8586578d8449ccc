#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <algorithm>

// What a JSON text is made of, counted in one pass without parsing it, and what working on it
// holds: that grows with these (the printed text with its lines and their depth, an editor's
// copy with the lines beyond ASCII), not with the text's size in bytes alone. Text that is not
// valid JSON is counted the same way, as far as its brackets and quotes go.
struct JSONShape {
    qint64 bytes = 0; // UTF-8
    qint64 units = 0; // UTF-16
    qint64 wideUnits = 0; // beyond ASCII
    qint64 containers = 0;
    qint64 strings = 0; // keys included
    qint64 keys = 0;
    qint64 scalars = 0; // numbers, true, false, null
    qint64 blanks = 0; // white space between tokens
    // The lines a pretty print writes (one a value with its key, one a non-empty container's
    // close) and their indent levels summed.
    qint64 lines = 0;
    qint64 indentSum = 0;
    // The units an editor holds as UTF-16 (it reads runs of ASCII lines in place): of the text
    // as it is, and of its pretty print at `indentUnits` a level.
    qint64 decodedUnits = 0;
    qint64 printedDecodedUnits = 0;
    int indentUnits = 2;

    static JSONShape of(QByteArrayView utf8, int indentUnits = 2);
    static JSONShape of(QStringView text, int indentUnits = 2);

    qint64 values() const { return containers + strings + scalars; }
    // The UTF-8 bytes of the pretty print (a key and its value joined by " : ") and of the
    // minified one.
    qint64 prettyBytes() const { return minifiedBytes() + std::max<qint64>(0, lines - 1) + 2 * keys + indentSum * indentUnits; }
    qint64 minifiedBytes() const { return bytes - blanks; }
    // What printing it (pretty, or minified), its keys `sorted`, adds at its peak beside the
    // text: the printed text and what its editor holds of it.
    qint64 printingBytes(bool pretty, bool sorted) const;
    // What opening it holds in all: the text, what its editor holds of it, and the printing.
    qint64 openingBytes(bool pretty, bool sorted) const;
};
