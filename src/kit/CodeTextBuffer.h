#pragma once

#include "kit/CodeTextBlock.h"
#include "kit/CodeTextColumns.h"
#include "kit/CodeTextNarrowing.h"
#include "kit/CodeTextSnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

class CodeTextReplacement;

class QObject;

// Words used alike by the code text classes (the buffer here, its layout and views in ui/),
// each with this one meaning:
//   block    a run of whole lines the buffer stores together (`CodeTextBlock`), near 8 Ki units,
//            or one long line alone;
//   line     text between line feeds; only LF breaks lines;
//   row      one screen line of a laid-out line; a wrapped line has several;
//   segment  the part of a long line shaped at once when it is laid out (`CodeTextSegment`);
//   stretch  a span of a long line from whose start its rows are found again (`CodeTextLongLine`);
//   piece    a run of whole lines about to be cut into blocks: the blocks an edit touches with the
//            edit made, or lines decoded from UTF-8;
//   part     a portion of a whole handled on its own: a stored string of a snapshot
//            (`CodeTextSnapshot::Part`), or a share of work run side by side (`runParts`);
//   narrow   kept as Latin-1, one byte a unit, as against UTF-16 (a narrow block); narrowing
//            makes such copies of blocks kept wide for a while.
// A long line's column checkpoints lie `CodeTextBlock::checkpointSpacing` units apart.
//
// The text of a code view: units in blocks of whole lines, with every 16th line start and each
// line's column count kept per block, so an edit touches the blocks it hits and never rescans the
// document. A block whose text is all Latin-1 keeps one byte a unit, and turns to UTF-16 only
// when an edit brings it a character beyond Latin-1: a large plain text is held at half size.
// Only LF breaks lines; text given to it has its CR LF and lone CR turned into LF.
// It holds no layout: rows and wrap widths belong to each view's `CodeTextLayout`, which uses the
// column counts to estimate the rows of lines it has not laid out.
//
// Columns are counted by `CodeTextColumns`. Very long lines keep column checkpoints, so a
// position's column is found without scanning the line.
//
// Building from a text is independent of any widget and may run on any thread; a built buffer
// may be moved to another thread, but one buffer is not to be used by two threads at once
// (`text()` keeps a cached copy).
class CodeTextBuffer {
public:
    static constexpr int tabWidth = CodeTextColumns::tabWidth;
    // A line of this many units or more is stored in a block of its own and laid out a segment at a time.
    static constexpr qsizetype longLine = CodeTextBlock::longLine;

    CodeTextBuffer();
    explicit CodeTextBuffer(QStringView text);
    // Keeps a shallow copy of `text` and lets its blocks read from it instead of copying them: a
    // large text is then held once, and an edit copies only the block it touches.
    explicit CodeTextBuffer(const QString& text);

    // Reads `text` in place like the constructor above, with every block kept as UTF-16 for now:
    // for a text another holder goes on using for a while (a document about to be parsed),
    // whose Latin-1 copies would only add to its peak. `Narrowing` makes them later.
    static CodeTextBuffer narrowedLater(const QString& text);
    // Reads UTF-8 text (well-formed, as the program's readers and printers make it). Blocks of
    // ASCII read `utf8` in place as Latin-1, the buffer keeping it; the others are decoded. A text
    // with CR is read as UTF-16, its line breaks made LF.
    static CodeTextBuffer fromUtf8(const QByteArray& utf8);

    using Narrowing = CodeTextNarrowing;
    // Makes the Latin-1 copies of a buffer built by `narrowedLater` on a worker thread and takes
    // them back on the GUI thread, unless the text changed meanwhile (a later call then tries
    // again) or `owner` is gone. The buffer must stay where it is while `owner` lives (a member
    // of it). Once per text: a call while its copies are being made does nothing.
    void narrowLater(QObject* owner);
    Narrowing narrowing() const;
    // False when the buffer changed since `narrowing()` (nothing is applied then).
    bool apply(Narrowing&& done);

    using Replacement = CodeTextReplacement;
    Replacement prepareReplace(qsizetype position, qsizetype length, const QString& text) const;
    // Units inserted, or -1 (nothing changed) when the buffer changed since it was prepared.
    // What the replacement held of the old text stays with it, to be let go off the GUI thread.
    qsizetype apply(Replacement& done);

    // Columns of one code point (tab excluded: it depends on the column).
    static int codePointColumns(char32_t c) { return CodeTextColumns::codePointColumns(c); }

    qsizetype length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    // The whole text, built once per state of the buffer and never sharing a block's storage,
    // so holding it does not make the next edit copy the block.
    QString text() const;
    // The text as it is now, sharing the blocks instead of copying them.
    CodeTextSnapshot snapshot() const;
    QString mid(qsizetype position, qsizetype length) const;
    QChar at(qsizetype position) const;

    // Replaces [position, position + length) (clamped to the text) by `text` after normalising
    // its line breaks; returns the number of units inserted.
    qsizetype replace(qsizetype position, qsizetype length, QStringView text);
    // The same; when `text` becomes the whole text it is also kept as what `text()` answers,
    // so replacing everything (a paste over a select-all) needs no copy of it later.
    qsizetype replace(qsizetype position, qsizetype length, const QString& text);

    // Whether any block keeps its text as Latin-1.
    bool hasLatin1Blocks() const;

    // Lines, 0-based; a text of n line feeds has n + 1 lines (the empty text has one).
    qsizetype lineCount() const { return m_lineCount; }
    qsizetype lineAt(qsizetype position) const;
    qsizetype lineStart(qsizetype line) const;
    // Without the line feed.
    qsizetype lineLength(qsizetype line) const;
    qsizetype lineEnd(qsizetype line) const { return lineStart(line) + lineLength(line); }
    QString lineText(qsizetype line) const { return mid(lineStart(line), lineLength(line)); }

    // The lines of more than `units` units, line feed included, that start in [from, to), in
    // order, each cut at `to`, and only when still that long; found from the blocks' line starts.
    std::vector<std::pair<qsizetype, qsizetype>> linesLongerThan(qsizetype units, qsizetype from, qsizetype to) const;

    qint64 lineColumns(qsizetype line) const;
    // The columns of lines [first, first + count), clamped to the text, into `out`: one walk
    // through their blocks, cheaper than asking line by line.
    void lineColumns(qsizetype first, qsizetype count, qint64* out) const;
    qint64 maxLineColumns() const;
    // Column of `position` within its line.
    qint64 columnOf(qsizetype position) const;
    // The position in `line` whose character covers `column` (the line end when past it);
    // `nearest` picks the nearer edge of that character instead of its start.
    qsizetype positionAtColumn(qsizetype line, qint64 column, bool nearest = false) const;

private:
    using Block = CodeTextBlock;

    CodeTextBuffer(QStringView text, const QString* source, bool narrowLater = false);

    // Builds the blocks of `text` (read in place when `source` owns it); false, with blocks to
    // drop, when it holds a CR.
    bool build(QStringView text, const QString* source, bool narrowLater);
    // What every edit does first: the cached text and the borrowed text as `text()` go.
    void beginEdit();
    // Puts `rebuilt` in the place of the `count` blocks from `b0`; returns those.
    std::vector<Block> splice(size_t b0, size_t count, std::vector<Block>&& rebuilt);
    void forgetBorrowed(const Block& block);
    void refreshFrom(size_t b);
    size_t blockAtPosition(qsizetype position) const;
    size_t blockAtLine(qsizetype line) const;

    std::vector<Block> m_blocks;
    std::vector<qsizetype> m_blockStart; // prefix sums, size blocks + 1
    std::vector<qsizetype> m_blockLine;
    qsizetype m_length = 0;
    qsizetype m_lineCount = 1;
    mutable qint64 m_maxColumns = -1;
    // The text the borrowed blocks read in place, let go when none is left; while nothing is
    // edited, also the answer of `text()`.
    QString m_borrowed;
    bool m_borrowedIsText = false;
    // The UTF-8 that blocks of `fromUtf8` read in place (an edit copies the block it changes).
    QByteArray m_borrowedBytes;
    qsizetype m_borrowedBlocks = 0;
    mutable QString m_textCache;
    mutable bool m_textCached = false;
    bool m_narrowingPending = false; // some blocks still wait for `Narrowing`
    quint64 m_version = 0; // counts edits, for `Narrowing`
    struct NarrowRun;
    std::shared_ptr<NarrowRun> m_narrowRun; // the copies being made by `narrowLater`
};
