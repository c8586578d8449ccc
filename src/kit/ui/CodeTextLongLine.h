#pragma once

#include "kit/ui/CodeTextLineContext.h"
#include "kit/ui/CodeTextRowBefore.h"
#include "kit/ui/CodeTextRowReconciler.h"
#include "kit/ui/CodeTextSegment.h"

#include <QList>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CodeTextBuffer;
class CodeTextLineSlice;
class QPainter;

// The rows of one line too long to shape whole. Its rows are cut the way a text layout of the
// whole line cuts them (words whole, clusters whole, one paragraph direction), found a segment at
// a time: a segment is shaped from a row start, wrapped at the row width, and keeps the rows that
// the text after it cannot change. Rows are found from the start of a stretch of about 16K units
// as far as they are asked for, so a huge line is never shaped whole; a stretch also ends a row,
// which is the one place where these rows may differ from a layout of the whole line (stretches
// are cut by the text alone, so never from a fresh view of it). An edit shapes its segment again
// from the row before the edited one (from the edited row itself where the row before cannot
// change, which spares a keystroke a row of colour emoji, each decoded again by Qt to learn its
// width), and the segments after it are kept once their rows meet the old ones; where they do not
// meet within a segment, the old rows are shown from there on, and they and the stretch starts
// the edit moved are set right between events (`settleMore`), so a keystroke never shapes a
// screen of rows. Once settled, the rows are those of a fresh view of the same text.
class CodeTextLongLine {
public:
    using FormatRange = QTextLayout::FormatRange;

    // Where an input method's composition sits in a shaped text (none when `at` is -1).
    using Preedit = CodeTextSegment::Preedit;

    // What the layout cache lends for one call.
    using Context = CodeTextLineContext;

    CodeTextLongLine();
    ~CodeTextLongLine();
    CodeTextLongLine(const CodeTextLongLine&) = delete;
    CodeTextLongLine& operator=(const CodeTextLongLine&) = delete;

    // An edit replaced `removed` units at buffer `position` by `added`, all within the line, which
    // is still long.
    void edited(const CodeTextBuffer& buffer, qsizetype line, qsizetype position, qsizetype removed, qsizetype added);

    // Exact for the stretches whose rows have been found, estimated from columns elsewhere.
    qint64 rowCount(const Context& c);
    qint64 rowOfPosition(const Context& c, qsizetype position, bool upstream);
    std::pair<qsizetype, qsizetype> rowRange(const Context& c, qint64 row);
    // The x of a position's caret within `row`, unclamped.
    qreal xOfPosition(const Context& c, qsizetype position, qint64 row);
    // The caret position nearest to x in a row, before it is kept within the row.
    qsizetype positionAtX(const Context& c, qint64 row, qreal x);
    // The stop to the right or the left on screen; -1 where that is the logical order.
    qsizetype visualCursorPosition(const Context& c, qsizetype position, bool right);
    void draw(const Context& c, QPainter& painter, qint64 firstRow, qint64 lastRow, const QPointF& origin,
        const QList<FormatRange>& selections, const QRectF& clip, qint64 horizontalColumns);

    // Edits find rows again from the row before the edited one, always (the plain way, which
    // tests compare the usual one with).
    static void setPlainEdits(bool plain) { CodeTextRowBefore::setPlain(plain); }
    // Whether shaping counts as slow (one segment to a keystroke, rows ended early for the moment
    // where that spares a second); by default judged from the text. Tests run both ways.
    static void setSlowShaping(std::optional<bool> slow) { s_slowShaping = slow; }

    // Whether rows shown after an edit are old ones still to be found again.
    bool unsettled() const;
    // Finds the next of them; answers whether any remain.
    bool settleMore(const Context& c);

private:
    using Segment = CodeTextSegment;
    struct Stretch;
    struct RowAt {
        size_t stretch;
        size_t segment;
        int index; // of the row within the segment
    };

    void prepare(const Context& c);
    void cutStretches(const Context& c);
    // Where the stretch after the one starting at `start` starts, -1 when that one is the last:
    // a function of the text alone, so that the rows after edits are those of a fresh cut.
    qsizetype nextStretchStart(const CodeTextBuffer& buffer, qsizetype lineStart, qsizetype start) const;
    // Cuts the stretches about the edits again where a fresh cut differs.
    void recut(const Context& c);
    // Forgets the rows of `st` that start at `at` or after, and the two before them.
    void truncate(Stretch& st, qsizetype at);
    void dropStretch(size_t k);
    qsizetype stretchEnd(size_t s) const;
    size_t stretchAt(qsizetype local) const;
    qint64 estimatedRows(const Context& c, size_t s) const;
    void countRows(const Context& c);
    // Finds rows of stretch `s` until one starts after `local` or `rows` are known.
    void findRows(const Context& c, size_t s, qsizetype local, qint64 rows);
    // Shapes a new segment at the end of the known rows of `s` and keeps its settled rows.
    void findSegment(const Context& c, size_t s);
    RowAt locate(const Context& c, qint64 row);
    RowAt locatePosition(const Context& c, qsizetype local);
    QTextLayout* layoutOf(const Context& c, size_t s, size_t g);
    qint64 firstRowOf(size_t s, size_t g) const;
    void trimShapes();
    // Rows are found again from before an edit at `local`; those after it are kept for the
    // segment whose rows meet theirs. A user's edit (`byUser`) may keep the row before it.
    void startSync(size_t s, qsizetype local, qsizetype removed, qsizetype added, bool byUser = false);
    struct RowBeforeCheck {
        qsizetype rowStart = -1; // of the edited row
        qreal rowWidth = 0;      // of the row before, with the spaces it ends with
        qreal lineWidth = 0;
        quint64 generation = 0;
    };
    // Measures row `row` of `g` as shaped into `check`: false where it cannot tell.
    bool measureRow(const Segment& g, size_t row, RowBeforeCheck& check) const;
    // Whether the row before the edited row, starting at `from`, stays as it is: the check left
    // by the edit (false when none was left).
    bool rowBeforeStays(const Context& c, qsizetype from, qsizetype end);
    void dropSync();
    // Whether a row of `layout` can be drawn ending before its line does: in left-to-right text
    // only, where one place on the row divides what comes before a position from what follows.
    bool canEndRowEarly(const QTextLayout& layout) const;

    std::vector<Stretch> m_stretches;
    CodeTextRowReconciler m_sync;
    std::vector<Segment> m_kept; // the old segments after an edit, moved to their new places
    qsizetype m_length = -1; // the line length they were cut for
    // The edited part of the line whose stretch starts are to be checked, -1 when none.
    qsizetype m_recutFrom = -1;
    qsizetype m_recutTo = -1;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    qsizetype m_strongAt = -1; // the first strong character, which gives the direction; -1 when none
    qsizetype m_preeditAt = -1; // the composition the rows were found with, within the line
    qsizetype m_preeditLength = 0;
    quint64 m_generation = 0;
    bool m_rowsDirty = true;
    std::vector<qint64> m_firstRows; // of each stretch
    qint64 m_rowCount = 1;
    size_t m_shaped = 0;
    quint64 m_useClock = 0;
    qsizetype m_editSpan = 0; // what the first shaping after an edit takes, when it starts at the edited row
    RowBeforeCheck m_rowBefore;
    // Without wrapping the line is one row of which only the slice in view is shaped.
    std::unique_ptr<CodeTextLineSlice> m_slice;
    static std::optional<bool> s_slowShaping;
};
