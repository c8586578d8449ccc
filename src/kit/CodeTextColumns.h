#pragma once

#include <QStringView>
#include <QtGlobal>

// Display columns of code text: a tab advances to the next multiple of `tabWidth`, East Asian
// wide characters and wide emoji take two, combining marks and zero-width formats none,
// everything else one. Units are UTF-16 or, stored as Latin-1, one byte each.
class CodeTextColumns {
public:
    static constexpr int tabWidth = 4;

    // Columns of one code point (tab excluded: it depends on the column).
    static int codePointColumns(char32_t c);
    // The column after `n` units that start at `column`; `sawTab`, when given, is told whether
    // they held a tab.
    static qint64 measure(const char16_t* p, qsizetype n, qint64 column, bool* sawTab = nullptr);
    static qint64 measure(const unsigned char* p, qsizetype n, qint64 column, bool* sawTab = nullptr);
    // The same, runs of printable ASCII tested a unit at a time (the twin of measure's vector test).
    static qint64 measurePlain(const char16_t* p, qsizetype n, qint64 column, bool* sawTab = nullptr);
    static qint64 measurePlain(const unsigned char* p, qsizetype n, qint64 column, bool* sawTab = nullptr);
    // The offset in a line of `length` units whose character covers `column`, scanning from
    // offset `i` at column `col`; `nearest` picks the nearer edge of that character instead.
    static qsizetype positionAt(const char16_t* p, qsizetype length, qsizetype i, qint64 col, qint64 column,
                                bool nearest);
    static qsizetype positionAt(const unsigned char* p, qsizetype length, qsizetype i, qint64 col, qint64 column,
                                bool nearest);
    // A cut at `offset` of `s` moved past the low half of a surrogate pair it would split.
    static qsizetype safeCut(QStringView s, qsizetype offset);
};
