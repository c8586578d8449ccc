#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

// One block of a `CodeTextBuffer`: whole lines, every block but the last ending with LF, kept
// as Latin-1 (`narrow`, one byte a unit) when all of it is, else as UTF-16 (`text`). A block of
// short lines stays under 64 Ki units, so its line starts and columns take 16 bits; a long line
// has a block of its own with column checkpoints.
class CodeTextBlock {
public:
    // Blocks aim at this many units; a line at least `longLine` units long gets a block of its
    // own with a column checkpoint every `checkpointSpacing` units.
    static constexpr qsizetype target = 8192;
    static constexpr qsizetype longLine = 4096;
    static constexpr qsizetype checkpointSpacing = 1024;
    // A block keeps the start of every this many lines: finding one between costs a look for at
    // most 15 line feeds, in the few lines a view shows.
    static constexpr size_t lineMark = 16;

    struct Checkpoint {
        int32_t offset; // from the line start
        int32_t column; // column at that offset
        bool tabAfter;  // a tab lies between this checkpoint and the next
    };

    QString text;
    QByteArray narrow;
    bool isNarrow = false;
    // The start of every 16th line within the text (marks[0] == 0); the lines between are found
    // from the mark before them by their line feeds. A document of short lines (pretty-printed
    // JSON) would otherwise hold two bytes a line for its starts alone.
    std::vector<uint16_t> marks;
    int32_t lines = 0;
    int32_t longest = 0;                 // units of the longest line, its line feed included
    // Per line; left empty when each line's columns equal its length (plain ASCII without tabs,
    // the common case) and for a long line, whose columns are `widest`.
    std::vector<uint16_t> columns;
    int32_t widest = 0;                  // the most columns of a line in the block
    std::vector<Checkpoint> checkpoints; // only for a block holding one long line
    bool borrowed = false;               // `text` reads the buffer's borrowed text in place

    // The block of the empty text.
    static CodeTextBlock empty();

    qsizetype size() const { return isNarrow ? narrow.size() : text.size(); }
    char16_t unit(qsizetype i) const
    {
        return isNarrow ? char16_t(static_cast<unsigned char>(narrow[i])) : text[i].unicode();
    }
    bool isLongLine() const { return !checkpoints.empty(); }

    // Sets the lines from the `count` line starts at `starts` and their columns; `plain`: every
    // unit is a column wide (no tab, nothing from U+0300 on), so no line is measured.
    void setLines(const uint16_t* starts, size_t count, bool plain);
    // The first line feed in [from, to), or `to`.
    qsizetype lineFeedIn(qsizetype from, qsizetype to) const;
    qsizetype lineStart(size_t i) const;
    qsizetype lineLength(size_t i) const;
    // Where line i, which starts at `start`, ends: at its line feed, or for the last line at the
    // block's end (before a closing line feed), which is not looked for.
    qsizetype lineEnd(size_t i, qsizetype start) const;
    qint64 measure(qsizetype from, qsizetype length, qint64 startColumn, bool* sawTab = nullptr) const;
    qsizetype safeCut(qsizetype size, qsizetype offset) const;
    // Copies units [from, from + length) to `to`, widening Latin-1.
    void readUnits(qsizetype from, qsizetype length, QChar* to) const;
    void appendUnits(QString& out, qsizetype from, qsizetype length) const;
    // Turns a Latin-1 block to UTF-16, with room for `spare` more units.
    void widen(qsizetype spare);
    void buildCheckpoints();
    qint64 columnInLongLine(qsizetype local) const;
    // The index of the line holding `local`.
    qsizetype lineAt(qsizetype local) const;
    // The columns of lines [i, i + n) into `out`.
    void lineColumns(size_t i, size_t n, qint64* out) const;
    // The column of `local` in the line starting at `start`.
    qint64 columnAt(qsizetype start, qsizetype local) const;
    // The offset from `start`, in the line there of `length` units, whose character covers
    // `column` (`length` when past it); `nearest` picks the nearer edge of that character.
    qsizetype positionAtColumn(qsizetype start, qsizetype length, qint64 column, bool nearest) const;
    // Appends the lines of more than `units` units, line feed included, that start in
    // [from, to), each cut at `to`, as (position, length) with the block starting at `base`.
    void appendLinesLongerThan(qsizetype units, qsizetype base, qsizetype from, qsizetype to,
                               std::vector<std::pair<qsizetype, qsizetype>>& out) const;
    // Replaces [local, local + removed) of the long line by `inserted` (no line feed), keeping
    // the checkpoints before the edit and shifting those after it. Returns false when they were
    // all made again (a surrogate pair joined across the edit), so `widest` may have shrunk.
    bool editLongLine(qsizetype local, qsizetype removed, QStringView inserted);
};
