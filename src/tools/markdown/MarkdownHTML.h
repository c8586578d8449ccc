#pragma once

#include "tools/markdown/MarkdownOutput.h"
#include "tools/markdown/MarkdownText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

namespace MarkdownHTML {

// A top-level block as the converter wrote it: where its HTML lies and the source lines it covers,
// so that no one has to read the HTML again to find them.
struct Block {
    qsizetype htmlStart = 0;
    qsizetype htmlEnd = 0;
    qint64 line = 0;     // its first source line
    qint64 end = -1;     // the data-end of its opening tag; -1 for a list or a table, whose rows carry theirs
    bool closed = false; // a paragraph, heading, rule, code block or quote: ends on the line before `end`
    bool operator==(const Block&) const = default;
};
using Blocks = std::vector<Block>;
// Where each data-line and data-end value starts in the HTML, in order: the preview moves them,
// and the next rendering after an edit shifts them, without looking for them.
using LineValueStarts = std::vector<qsizetype>;

} // namespace MarkdownHTML

// The Markdown tool's own converter: the whole document in, the preview page's body out.
// Every block element carries data-line / data-end (0-based source lines, LF, CR and CR LF
// each one break) so the preview can be scrolled in step with the editor. Raw HTML is escaped.
// Pure and thread-safe; any number of conversions may run at once.
QString renderMarkdownHTML(const QString& text);
// The same, with the HTML's UTF-8 size, counted part by part as it is written.
QString renderMarkdownHTML(const QString& text, qsizetype* utf8Length);
// The same, with its top-level blocks in order, and where its line values start when asked.
QString renderMarkdownHTML(const QString& text, qsizetype* utf8Length, MarkdownHTML::Blocks* blocks,
                           MarkdownHTML::LineValueStarts* values = nullptr);

// What a rendering in parts did: parts rendered, and those of them whose HTML was thrown away;
// stretches walked side by side for cuts, and cuts of theirs measured again one after another
// because the text before the stretch was not as its walk guessed.
struct MarkdownPartsCount {
    qsizetype rendered = 0;
    qsizetype discarded = 0;
    qsizetype walked = 0;
    qsizetype remeasured = 0;
};
// The same as renderMarkdownHTML, cut into parts of at least partUnits units (but the last) at any
// size, on `workers` threads (1: the calling thread alone), counting the parts; for tests. The cuts
// are looked for in `stretches` stretches side by side (1: one walk from the start).
QString renderMarkdownHTMLInParts(const QString& text, qsizetype partUnits, int workers, MarkdownPartsCount* count,
                                  MarkdownHTML::Blocks* blocks = nullptr, MarkdownHTML::LineValueStarts* values = nullptr,
                                  qsizetype stretches = 1);

namespace MarkdownHTML {

// Blockquotes open only below this depth; deeper ">" lines are plain text.
inline constexpr int maxQuoteDepth = 32;

// Renders lines (already split, no line breaks inside) whose first one is source line baseLine.
// Appends to out.
void renderBlocks(MarkdownText::Lines lines, qint64 baseLine, int depth, MarkdownOutput& out);
// How the last of the lines was reached.
struct BlocksEnd {
    bool between = false;     // blank, and no block's content
    qsizetype fenceLine = -1; // a fence that no line closes starts here
    char16_t fence = 0;       // its character
};
// The same, telling how the last line was reached, and appending the blocks written to `written`
// when given (offsets in out).
void renderBlocks(MarkdownText::Lines lines, qint64 baseLine, int depth, MarkdownOutput& out, BlocksEnd* end,
                  Blocks* written = nullptr);
// Where the top-level blocks of lines go, found as rendering finds them, without rendering.
BlocksEnd measureBlocks(MarkdownText::Lines lines);

// Appends text with &, < and > escaped, as MarkdownInline::appendEscapedHTML does, cut into
// `pieces` pieces escaped side by side.
void appendEscapedSideBySide(QStringView text, MarkdownOutput& out, qsizetype pieces);

// Appends ' data-line="S" data-end="E"', noting where S and E start when the output asks.
void appendDataLineAttributes(MarkdownOutput& out, qint64 start, qint64 end);

// "```", "~~~" or empty, from a trimmed line.
QStringView fenceMarker(QStringView trimmed);

struct Heading {
    int level = 0; // 0: not a heading
    QStringView title;
};
Heading parseHeading(QStringView trimmed);

bool isHorizontalRule(QStringView trimmed);

// Leading spaces count 1, tabs a flat 4.
int indentWidth(QStringView rawLine);

} // namespace MarkdownHTML
