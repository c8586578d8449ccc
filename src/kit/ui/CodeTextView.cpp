/*
 * A scrollable editor widget over a CodeTextBuffer: CodeTextLayout shapes and counts rows, the row
 * walker places the view's top as a line and a row in it, and the caret model holds the selection.
 * Edits other than a whole new buffer go through applyReplacement, which updates buffer and
 * layout, keeps the top row in place, resyncs the scroll bars and reports the change to
 * accessibility and by textChanged; edit, undo and redo add undo steps and caret moves around it.
 * Many entry points first offer themselves to the edit queue, which stores and reruns calls and
 * holds input while earlier work is pending, and prepares large replacements before they are
 * applied. The scroll bars are derived from m_top and the row estimates, which a zero-interval
 * timer refines between events.
 */
#include "kit/CodeTextReplacement.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/AppearanceFollower.h"
#include "kit/ui/FocusRing.h"

#include "kit/ClipboardWriter.h"
#include "kit/CodeTextHighlighter.h"
#include "kit/TextHelpers.h"
#include "kit/ui/CodeTextAccessible.h"
#include "kit/ui/CodeTextInput.h"
#include "kit/ui/CodeTextLayout.h"
#include "kit/ui/CodeTextRenderer.h"
#include "kit/ui/FontScale.h"
#include "kit/ui/CodeTextCaretBlink.h"
#include "kit/ui/CodeTextContextMenu.h"
#include "kit/ui/CodeTextEditQueue.h"
#include "kit/ui/CodeTextNarrowScheduler.h"
#include "formats/FreedMemory.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// How long the range marked by revealRange stays marked before timerEvent clears it.
constexpr int kIndicatorMs = 900;
// From this length on a replaced text is freed on a worker.
constexpr qsizetype kFreedOnWorker = qsizetype(1) << 20;
// From this many units inserted and removed on, a user's edit is prepared off the GUI thread:
// scanning and copying a quarter of a million units takes well under a millisecond.
constexpr qsizetype kPreparedFrom = qsizetype(1) << 18;

} // namespace

// The caret reads the length through a lambda, so it sees whichever buffer setBuffer has put in
// place, and reports each move to caretMoved.
CodeTextView::CodeTextView(QWidget* parent)
    : QAbstractScrollArea(parent), m_queue(std::make_unique<CodeTextEditQueue>(this)),
      m_layout(std::make_unique<CodeTextLayout>(m_buffer)), m_rows(m_buffer, *m_layout),
      m_caret([this] { return m_buffer.length(); },
          [this](qsizetype oldAnchor, qsizetype oldCaret, bool byUser) { caretMoved(oldAnchor, oldCaret, byUser); })
{
    CodeTextInput::Host& host = *this;
    m_input = std::make_unique<CodeTextInput>(host, m_caret);
    // Each blink repaints only the caret's rectangle, widened by two pixels on both sides, not the
    // whole viewport.
    m_blink = new CodeTextCaretBlink(
        [this] { viewport()->update(positionRect(m_caret.position()).adjusted(-2, 0, 2, 0)); }, this);
    FontScale::apply(this, defaultFont());
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    viewport()->setAutoFillBackground(false);
    // One row and one column per step, as the vertical value is an absolute row and the horizontal
    // one a column (see syncScrollBars).
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(1);
    AppearanceFollower::follow(this, AppearanceFollower::Font, [this] { metricsChanged(); });
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] { viewport()->update(); });
    // Called once here so the layout has a font and a width before the first paint; the followers
    // above handle later changes.
    metricsChanged();
    CodeTextAccessible::install();
    m_narrowScheduler = new CodeTextNarrowScheduler(m_buffer, this);
    // The scheduler hears of every textChanged, including the one setBuffer sends.
    connect(this, &CodeTextView::textChanged, m_narrowScheduler, &CodeTextNarrowScheduler::textChanged);
}

CodeTextView::~CodeTextView() = default;

QFont CodeTextView::defaultFont()
{
    // A fixed-pitch system font forced to monospace hints at 13 pixels and medium weight, which
    // the constructor hands to FontScale.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

// ---------------------------------------------------------------- text

void CodeTextView::setText(const QString& text)
{
    // While the queue holds work, the call is stored with its text and run again later; hold
    // answers true when it stored it.
    if (m_queue->hold([this, text] { setText(text); }))
        return;
    // Shown at once from the text in place; its Latin-1 copy is made off the GUI thread.
    setBuffer(CodeTextBuffer::narrowedLater(text));
    m_narrowScheduler->start();
}

void CodeTextView::setBuffer(CodeTextBuffer buffer)
{
    // The edits asked before it go in first, to the text they were asked for.
    if (m_queue->mustWait()) {
        auto held = std::make_shared<CodeTextBuffer>(std::move(buffer));
        m_queue->hold([this, held] { setBuffer(std::move(*held)); });
        return;
    }
    const qsizetype oldLength = m_buffer.length();
    // The caret lands at the selection's lower end, clamped to the new length: a selection 40..60
    // over a new text of 25 units puts it at 25.
    const qsizetype keep = std::min(std::min(m_caret.anchor(), m_caret.position()), buffer.length());
    // Read before the swap, for the accessibility event at the end.
    const QString oldText = CodeTextAccessible::toldText(m_buffer, 0, m_buffer.length());
    // Freeing a large text gives its pages back to the system, which would hold up the window.
    CodeTextBuffer old = std::exchange(m_buffer, std::move(buffer));
    if (old.length() >= kFreedOnWorker)
        FreedMemory::release(std::move(old));
    // Undo steps and an input method's preedit refer to the old text, so both go; the layout
    // starts over and, if it only estimates rows, the timer refines them between events.
    m_undo.clear();
    m_input->clearPreedit();
    m_layout->setPreedit(-1, QString());
    m_layout->reset();
    if (m_layout->estimating())
        m_estimateTimer.start(0, this);
    m_indicator = {-1, 0};
    m_top = {};
    m_caret.setUpstream(false);
    syncScrollBars();
    viewport()->update();
    CodeTextAccessible::textReplaced(this, 0, oldText, CodeTextAccessible::toldText(m_buffer, 0, m_buffer.length()));
    emit textChanged(0, m_buffer.length(), m_buffer.length() - oldLength);
    // Set last, after textChanged, and not as a user move.
    setSelectionInternal(keep, keep, false);
}

void CodeTextView::replaceRange(TextRange range, const QString& text)
{
    if (m_queue->hold([this, range, text] { replaceRange(range, text); }))
        return;
    // Clamped to the text: with a length of 10, range {8, 5} becomes position 8, length 2.
    const qsizetype pos = std::clamp<qsizetype>(range.location, 0, m_buffer.length());
    const qsizetype len = std::clamp<qsizetype>(range.length, 0, m_buffer.length() - pos);
    // A programmatic replacement clears the undo stack, whose steps would no longer match the
    // text.
    m_undo.clear();
    const qsizetype before = m_buffer.length();
    applyReplacement(pos, len, text);
    const qsizetype delta = m_buffer.length() - before;
    // Selection ends before the edit stay, ends after it shift by delta, ends inside it collapse
    // to pos: with pos 10, len 5 and 2 units inserted (delta -3), 3 stays 3, 12 becomes 10 and 20
    // becomes 17.
    auto map = [&](qsizetype p) { return p < pos ? p : (p >= pos + len ? p + delta : pos); };
    setSelectionInternal(map(m_caret.anchor()), map(m_caret.position()), false);
}

void CodeTextView::insertPlainText(const QString& text)
{
    if (m_queue->hold([this, text] { insertPlainText(text); }))
        return;
    const TextRange sel = selection();
    // The selection is replaced as one undo step of kind Other.
    edit(sel.location, sel.length, text, CodeTextUndoStack::Kind::Other);
}

TextEdit CodeTextView::applyReplacement(qsizetype position, qsizetype removedLength, const QString& inserted,
                                        bool lineFeedsOnly, CodeTextBuffer::Replacement* prepared)
{
    // Everything about the old text (the lines the edit spans, where the top row starts, the
    // length, the removed text) is read before the buffer changes.
    const qsizetype firstLine = m_buffer.lineAt(position);
    const qsizetype oldLastLine = m_buffer.lineAt(position + removedLength);
    const RowPos top = m_top;
    const qsizetype topRowStart = m_layout->rowRange(top.line, top.row).first;
    const qsizetype oldLength = m_buffer.length();
    const QString removedText = CodeTextAccessible::toldText(m_buffer, position, removedLength);
    // A prepared replacement is applied as is; a negative answer from apply makes the buffer do
    // the replacement here instead.
    qsizetype added = prepared ? m_buffer.apply(*prepared) : -1;
    if (added < 0)
        added = m_buffer.replace(position, removedLength, inserted);
    // What was actually removed, from the lengths: old 100, 3 added, new 98 gives 5.
    const qsizetype removed = oldLength + added - m_buffer.length();
    m_caret.setUpstream(false);
    m_layout->replaced(position, removed, added, firstLine, oldLastLine, m_buffer.lineAt(position + added));
    // The view keeps its top row: lines added or removed above it move its number, an edit
    // below its start leaves it, and one that swallowed it leaves the top where the edit ends.
    if (top.line > oldLastLine)
        m_top.line = top.line + (m_buffer.lineAt(position + added) - oldLastLine);
    else if (top.line >= firstLine && position < topRowStart)
        m_top = {m_buffer.lineAt(std::min(topRowStart, position + added)), 0};
    // Removing lines at the end can leave the kept number past the last line.
    m_top.line = std::clamp<qsizetype>(m_top.line, 0, m_buffer.lineCount() - 1);
    syncScrollBars();
    viewport()->update();
    // The buffer normalised any line break given, so what it holds now is what came.
    const QString came = !lineFeedsOnly && inserted.contains(QLatin1Char('\r')) ? m_buffer.mid(position, added) : inserted;
    CodeTextAccessible::textReplaced(this, position, removedText, came);
    emit textChanged(position, added, added - removedLength);
    // The caller gets the count the buffer removed and the text as the buffer holds it.
    return TextEdit{position, removed, came};
}

void CodeTextView::edit(qsizetype position, qsizetype removedLength, const QString& insertedText,
    CodeTextUndoStack::Kind kind)
{
    // A read-only view drops the edit; otherwise it waits in the queue like the other entry
    // points.
    if (m_readOnly || m_queue->hold([=, this] { edit(position, removedLength, insertedText, kind); }))
        return;
    // Large edits are prepared by the queue and applied later; the caret is taken now, as it was
    // when the edit was asked, and the undo step is built from the prepared replacement rather
    // than from these arguments.
    if (insertedText.size() + removedLength >= kPreparedFrom) {
        const qsizetype anchorBefore = m_caret.anchor(), caretBefore = m_caret.position();
        replaceLater(position, removedLength, insertedText,
                     [this, anchorBefore, caretBefore, kind](const TextEdit& made, const CodeTextBuffer::Replacement& done) {
                         CodeTextUndoStack::Step step;
                         step.position = done.position();
                         step.removed = done.removed();
                         // A large text stays in the buffer alone: undoing the step takes it back.
                         if (done.inserted().size() >= CodeTextUndoStack::keptInTextFrom)
                             step.insertedInText = done.inserted().size();
                         else
                             step.inserted = done.inserted();
                         step.anchorBefore = anchorBefore;
                         step.caretBefore = caretBefore;
                         // Both selection ends after the step sit just past the inserted text.
                         step.anchorAfter = step.caretAfter = step.position + done.inserted().size();
                         step.kind = kind;
                         m_undo.record(step);
                         finishEdit(step, made);
                     });
        return;
    }
    // Line breaks are normalised first, so the undo step holds the text the buffer will hold and
    // applyReplacement may be told it has line feeds only.
    const QString inserted = TextHelpers::normalizedLineBreaks(insertedText);
    // Nothing removed and nothing inserted: no step, no change.
    if (removedLength == 0 && inserted.isEmpty())
        return;
    CodeTextUndoStack::Step step;
    step.position = position;
    // The removed text is read before the replacement, for undo.
    step.removed = m_buffer.mid(position, removedLength);
    step.inserted = inserted;
    step.anchorBefore = m_caret.anchor();
    step.caretBefore = m_caret.position();
    step.anchorAfter = step.caretAfter = position + inserted.size();
    step.kind = kind;
    m_undo.record(step);
    finishEdit(step, applyReplacement(position, removedLength, inserted, true));
}

void CodeTextView::finishEdit(const CodeTextUndoStack::Step& step, const TextEdit& made)
{
    // The column kept for vertical moves is forgotten, and the selection is set as a user move, so
    // caretMoved may fill the selection clipboard.
    m_input->forgetColumn();
    setSelectionInternal(step.caretAfter, step.caretAfter, true);
    // The caret follows what was typed: where a wrapped row ends after it (spaces that hang at
    // the edge), it stays on that row rather than going to the start of the next.
    m_caret.setUpstream(step.insertedLength() > 0);
    ensureCaretVisible();
    resetCaretBlink();
    emit textEdited(made);
}

void CodeTextView::replaceLater(qsizetype position, qsizetype removedLength, const QString& text, Prepared then)
{
    // The queue prepares the replacement against the current buffer; when it is ready,
    // applyReplacement applies it and the edit goes to then together with the prepared
    // replacement.
    m_queue->prepare(m_buffer, position, removedLength, text, [this, then](CodeTextBuffer::Replacement& done) {
        then(applyReplacement(done.position(), done.removedLength(), done.inserted(), true, &done), done);
    });
}

void CodeTextView::undo()
{
    if (m_readOnly || m_queue->hold([this] { undo(); }))
        return;
    // takeUndo gives null when there is nothing to undo; takeRedo does the same below.
    if (const CodeTextUndoStack::Step* step = m_undo.takeUndo())
        replayStep(*step, true);
}

void CodeTextView::redo()
{
    if (m_readOnly || m_queue->hold([this] { redo(); }))
        return;
    if (const CodeTextUndoStack::Step* step = m_undo.takeRedo())
        replayStep(*step, false);
}

// The step is taken by value so the lambdas below keep their own copy after this call returns.
void CodeTextView::replayStep(const CodeTextUndoStack::Step s, bool undo)
{
    // Undo removes what the step inserted and puts back what it removed; redo does the opposite: a
    // step at 10 that removed "ab" for "xyz" is undone by removing 3 units at 10 and inserting
    // "ab".
    const qsizetype removed = undo ? s.insertedLength() : s.removed.size();
    const QString& inserted = undo ? s.removed : s.inserted;
    const auto finish = [this, s, undo](const TextEdit& made) {
        if (undo)
            setSelectionInternal(s.anchorBefore, s.caretBefore, true);
        else
            setSelectionInternal(s.anchorAfter, s.caretAfter, true);
        ensureCaretVisible();
        emit textEdited(made);
    };
    // Large steps, and any whose inserted text lives only in the buffer, go through the prepared
    // path like a large edit; undo then hands the text taken out of the buffer to the stack, and
    // redo tells the stack to forget it.
    if (s.insertedLength() + s.removed.size() >= kPreparedFrom || s.insertedInText >= 0)
        replaceLater(s.position, removed, inserted,
                     [this, finish, undo](const TextEdit& made, const CodeTextBuffer::Replacement& done) {
                         // Held input waits behind this, so the step is still the one last moved.
                         if (undo)
                             m_undo.restoreInserted(done.removed());
                         else
                             m_undo.forgetInserted();
                         finish(made);
                     });
    else
        finish(applyReplacement(s.position, removed, inserted, true));
}

void CodeTextView::clearUndoStack()
{
    // The user's edits asked before it go in first: their steps go too.
    if (m_queue->hold([this] { clearUndoStack(); }))
        return;
    m_undo.clear();
}

void CodeTextView::changeInTurn(TextTurns::Change change)
{
    m_queue->waitInTurn(std::move(change));
}

bool CodeTextView::changesWaiting() const { return m_queue->mustWait(); }

TextTurns::Taker CodeTextView::turnTaker()
{
    // The taker holds the view weakly: once the view is gone, a change runs at once with a finish
    // that calls its end step directly.
    return [view = QPointer<CodeTextView>(this)](TextTurns::Change change) {
        if (view)
            view->changeInTurn(std::move(change));
        else
            change([](const std::function<void()>& end) { end(); });
    };
}

void CodeTextView::changeInTurn(std::function<void()> change)
{
    // A plain function becomes a change that hands it to finish.
    m_queue->waitInTurn([change = std::move(change)](const TextTurns::Finish& finish) { finish(change); });
}

// ---------------------------------------------------------------- selection

TextRange CodeTextView::wordSegmentAt(qsizetype position) const
{
    return m_input->wordSegmentAt(position);
}

TextRange CodeTextView::selection() const { return m_caret.selection(); }

void CodeTextView::setSelection(qsizetype anchor, qsizetype caret)
{
    // A caller's selection drops the remembered column and any upstream caret, and counts as not
    // made by the user.
    m_input->forgetColumn();
    m_caret.setUpstream(false);
    setSelectionInternal(anchor, caret, false);
}

void CodeTextView::caretMoved(qsizetype oldAnchor, qsizetype oldCaret, bool byUser)
{
    viewport()->update();
    CodeTextAccessible::selectionMoved(this, oldAnchor, oldCaret);
    // Only user moves that leave a selection copy it to the selection clipboard.
    if (byUser && hasSelection())
        ClipboardWriter::writeText(selectedText(), QClipboard::Selection);
    emit selectionChanged(byUser);
}

void CodeTextView::selectAll()
{
    // Waits like edits, so it selects the whole text as it will be after them.
    if (!m_queue->hold([this] { selectAll(); }))
        setSelectionInternal(0, m_buffer.length(), true);
}

QString CodeTextView::selectedText() const { return textInRange(selection()); }


// ---------------------------------------------------------------- geometry

void CodeTextView::metricsChanged()
{
    m_layout->setFont(font());
    updateLayoutWidth();
    syncScrollBars();
    viewport()->update();
}

void CodeTextView::updateLayoutWidth()
{
    m_layout->setWidth(textAreaWidth(), m_wrap);
    // Rows of many lines are estimated again between events; the top line holds the view still.
    if (m_layout->estimating())
        m_estimateTimer.start(0, this);
}

qreal CodeTextView::characterWidth() const { return m_layout->characterWidth(); }

int CodeTextView::lineHeight() const { return m_layout->lineHeight(); }

qreal CodeTextView::textAreaWidth() const
{
    // Viewport width less the side margins, never negative.
    return std::max<qreal>(0, viewport()->width() - m_margins.left() - m_margins.right());
}

// Whole characters across, at least 1: 500 pixels at 7.5 per character give 66.
int CodeTextView::columnCount() const { return std::max(1, int(textAreaWidth() / characterWidth())); }

int CodeTextView::visibleRows() const
{
    // Whole rows between the margins, at least 1: height 400, margins 4 and 4, rows of 17 give 23.
    return std::max(1, (viewport()->height() - m_margins.top() - m_margins.bottom()) / lineHeight());
}

qint64 CodeTextView::rowCount() const { return m_layout->rowCount(); }
qint64 CodeTextView::rowsOfLine(qsizetype line) const { return m_layout->rowsOfLine(line); }
qint64 CodeTextView::firstRowOfLine(qsizetype line) const { return m_layout->firstRowOfLine(line); }
qsizetype CodeTextView::lineAtRow(qint64 row, qint64* rowInLine) const { return m_layout->lineAtRow(row, rowInLine); }

// Absolute row of the top: the layout's first row of the top line, which may be estimated, plus
// the row within it.
qint64 CodeTextView::topRow() const { return m_layout->firstRowOfLine(m_top.line) + m_top.row; }

void CodeTextView::syncScrollBars() const
{
    const int rows = visibleRows();
    // The top is clamped to an existing line and to an existing row of it before anything is
    // derived from it.
    m_top.line = std::clamp<qsizetype>(m_top.line, 0, m_buffer.lineCount() - 1);
    m_top.row = std::clamp<qint64>(m_top.row, 0, m_layout->rowsOfLine(m_top.line) - 1);
    const qint64 maxTop = std::max<qint64>(0, m_layout->rowCount() - rows);
    QScrollBar* v = verticalScrollBar();
    // m_settingScroll tells scrollContentsBy that these value changes are the view's own; the old
    // value is put back so a nested call does not clear it early.
    const bool was = m_settingScroll;
    m_settingScroll = true;
    v->setPageStep(rows);
    // The range follows the estimates; the view never leaves the line it shows for it.
    v->setRange(0, int(std::min<qint64>(INT_MAX, std::max(maxTop, topRow()))));
    // Values are capped at INT_MAX, as the scroll bar counts in int.
    v->setValue(int(std::min<qint64>(INT_MAX, topRow())));
    QScrollBar* h = horizontalScrollBar();
    if (m_wrap) {
        h->setRange(0, 0);
    } else {
        const int cols = columnCount();
        h->setPageStep(cols);
        // Longest line plus one column, less the visible columns: 120 columns in an 80-column view
        // give 41.
        h->setRange(0, int(std::min<qint64>(INT_MAX, std::max<qint64>(0, m_buffer.maxLineColumns() + 1 - cols))));
    }
    m_settingScroll = was;
}

void CodeTextView::prepareLayout() const
{
    m_top.line = std::clamp<qsizetype>(m_top.line, 0, m_buffer.lineCount() - 1);
    // One row more than fits is laid out, for a partly shown bottom row; if that changed any
    // line's row count, the scroll bars are set again.
    m_rows.layOut(m_top, visibleRows() + 1);
    if (m_layout->takeRowsChanged())
        syncScrollBars();
}

void CodeTextView::setTop(RowPos top)
{
    m_top = top;
    syncScrollBars();
    viewport()->update();
}

qsizetype CodeTextView::positionRowsAway(qsizetype position, bool upstream, qint64 rows, qreal x) const
{
    RowPos at = rowPosOf(position, upstream);
    // A walk that runs off the text answers its start or end instead of a position on the last
    // row.
    if (!advance(at, rows))
        return rows < 0 ? 0 : m_buffer.length();
    return m_layout->positionAtX(at.line, at.row, x);
}

void CodeTextView::scrollByRows(qint64 rows)
{
    RowPos top = m_top;
    advance(top, rows);
    setTop(top);
}

void CodeTextView::scrollBarBy(int delta)
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + delta);
}

CodeTextInput::Host::Row CodeTextView::rowOf(qsizetype position, bool upstream) const
{
    const RowPos at = rowPosOf(position, upstream);
    const auto range = m_layout->rowRange(at.line, at.row);
    // The third member says whether the line goes on in another row after this one.
    return {range.first, range.second, at.row + 1 < m_layout->rowsOfLine(at.line)};
}

QRect CodeTextView::positionRect(qsizetype position) const
{
    // Laying out first makes the rows near the top exact before they are counted.
    prepareLayout();
    position = std::clamp<qsizetype>(position, 0, m_buffer.length());
    // Upstream applies only to the caret's own position.
    const bool upstream = m_caret.isUpstream() && position == m_caret.position();
    const RowPos at = rowPosOf(position, upstream);
    // Within four screens of the top, rows are counted line by line; beyond that, from the
    // estimates.
    const qint64 rowsBelowTop = m_rows.rowsBetween(m_top, at, qsizetype(visibleRows()) * 4);
    // Unwrapped text is shifted by the horizontal value, a count of columns.
    const qreal shift = m_wrap ? 0 : qreal(horizontalScrollBar()->value()) * characterWidth();
    const int x = m_margins.left() + int(std::floor(m_layout->xOfPosition(position, upstream) - shift));
    const qint64 y = m_margins.top() + rowsBelowTop * lineHeight();
    // y is kept within half the int range so far positions still fit, with room to add to them;
    // the width is at least one pixel.
    return QRect(x, int(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2)), std::max(1, int(characterWidth())), lineHeight());
}

qsizetype CodeTextView::positionAt(const QPoint& point) const
{
    prepareLayout();
    // Rows from the top row, rounded down so points above the text area give negative counts: y
    // 50, margin 4, rows of 17 give 2; y 0 gives -1.
    const qint64 delta = qint64(std::floor(double(point.y() - m_margins.top()) / lineHeight()));
    RowPos at = m_top;
    // Points beyond the text's first or last row answer its start or end.
    if (!advance(at, delta))
        return delta < 0 ? 0 : m_buffer.length();
    const qreal shift = m_wrap ? 0 : qreal(horizontalScrollBar()->value()) * characterWidth();
    return m_layout->positionAtX(at.line, at.row, point.x() - m_margins.left() + shift);
}

qsizetype CodeTextView::topVisiblePosition() const
{
    prepareLayout();
    return m_layout->rowRange(m_top.line, m_top.row).first;
}

TextRange CodeTextView::visibleRange() const
{
    prepareLayout();
    const qsizetype from = m_layout->rowRange(m_top.line, m_top.row).first;
    RowPos last = m_top;
    // Counts the row cut off by the bottom edge too and ignores the bottom margin: height 400, top
    // margin 4, rows of 17 give 24 rows, so the walk goes 23 down.
    advance(last, std::max(1, (viewport()->height() - m_margins.top()) / lineHeight() + 1) - 1);
    return {from, m_layout->rowRange(last.line, last.row).second - from};
}

// The row holding position becomes the top.
void CodeTextView::scrollToPosition(qsizetype position) { setTop(rowPosOf(position)); }

void CodeTextView::scrollLineToRow(qsizetype line, qint64 rows)
{
    setTop(m_rows.topForLine(line, rows, visibleRows()));
}

void CodeTextView::ensureCaretVisible()
{
    RowPos top = m_top;
    // topShowing answers false when the caret is already shown, so the view moves only when
    // needed.
    if (m_rows.topShowing(top, rowPosOf(m_caret.position(), m_caret.isUpstream()), visibleRows()))
        setTop(top);
    if (!m_wrap) {
        const qint64 col = m_buffer.columnOf(m_caret.position());
        const int cols = columnCount();
        QScrollBar* h = horizontalScrollBar();
        // A caret past the scroll range, as on a line that has grown longer, first widens the
        // range.
        if (col > h->maximum() + cols)
            syncScrollBars();
        // Off to the left, the caret ends a quarter of the view in: column 30 with 80 columns
        // gives value 10; off to the right, it ends a quarter short of the edge: column 100 gives
        // 40.
        if (col < h->value())
            h->setValue(int(std::max<qint64>(0, col - cols / 4)));
        else if (col >= h->value() + cols)
            h->setValue(int(col - cols + cols / 4));
    }
}

void CodeTextView::revealRange(TextRange range, bool showIndicator)
{
    const qsizetype n = m_buffer.length();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, n);
    // The end is kept at or after the start.
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, n);
    RowPos top = m_top;
    if (m_rows.topRevealing(top, rowPosOf(from), rowPosOf(to), visibleRows()))
        setTop(top);
    if (!m_wrap) {
        const qint64 col = m_buffer.columnOf(from);
        const int cols = columnCount();
        QScrollBar* h = horizontalScrollBar();
        // Unless it is already shown, the range's start is put a third of the way in: column 90
        // with 60 columns gives value 70.
        if (col < h->value() || col >= h->value() + cols)
            h->setValue(int(std::max<qint64>(0, col - cols / 3)));
    }
    if (showIndicator) {
        // The indicator marks the range until the timer fires.
        m_indicator = {from, to - from};
        m_indicatorTimer.start(kIndicatorMs, this);
    }
    viewport()->update();
}

// ---------------------------------------------------------------- options

void CodeTextView::setWrapEnabled(bool wrap)
{
    if (wrap == m_wrap)
        return;
    // The position at the top is taken before the rows change, and put back at the top after.
    const qsizetype top = topVisiblePosition();
    m_wrap = wrap;
    // Wrapped text never scrolls sideways.
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateLayoutWidth();
    horizontalScrollBar()->setValue(0);
    scrollToPosition(top);
    viewport()->update();
}

void CodeTextView::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    // Input methods are turned off for a read-only view, and resetCaretBlink stops blinking then.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    CodeTextAccessible::readOnlyChanged(this);
    resetCaretBlink();
    viewport()->update();
}

void CodeTextView::setPlaceholderText(const QString& text)
{
    if (text == m_placeholder)
        return;
    m_placeholder = text;
    CodeTextAccessible::placeholderChanged(this);
    // Only an empty view is repainted for a new placeholder.
    if (m_buffer.isEmpty())
        viewport()->update();
}

void CodeTextView::setTextMargins(const QMargins& margins)
{
    m_margins = margins;
    metricsChanged();
}

void CodeTextView::setHighlighters(const QList<const CodeTextHighlighter*>& highlighters)
{
    m_highlighters = highlighters;
    m_layout->setHighlighters(m_highlighters);
    viewport()->update();
}

void CodeTextView::addHighlighter(const CodeTextHighlighter* highlighter)
{
    // Null and already-added highlighters are skipped, but the list is handed to the layout again
    // either way.
    if (highlighter && !m_highlighters.contains(highlighter))
        m_highlighters.append(highlighter);
    m_layout->setHighlighters(m_highlighters);
    viewport()->update();
}

void CodeTextView::refreshHighlighting()
{
    m_layout->formatsChanged();
    viewport()->update();
}

// ---------------------------------------------------------------- clipboard

void CodeTextView::copy()
{
    // Queued like edits; without a selection there is nothing to copy.
    if (m_queue->hold([this] { copy(); }) || !hasSelection())
        return;
    ClipboardWriter::writeText(selectedText());
}

void CodeTextView::cut()
{
    if (m_queue->hold([this] { cut(); }) || !hasSelection() || m_readOnly)
        return;
    copy();
    // The deletion is an ordinary undoable edit of the selection.
    const TextRange sel = selection();
    edit(sel.location, sel.length, QString(), CodeTextUndoStack::Kind::Other);
}

void CodeTextView::paste()
{
    if (m_queue->hold([this] { paste(); }) || m_readOnly)
        return;
    // -1 asks for insertion over the selection.
    pasteFrom(QClipboard::Clipboard, -1);
}

void CodeTextView::pasteSelection(qsizetype position)
{
    if (m_queue->hold([this, position] { pasteSelection(position); }) || m_readOnly
        || !QApplication::clipboard()->supportsSelection())
        return;
    pasteFrom(QClipboard::Selection, position);
}

void CodeTextView::pasteFrom(QClipboard::Mode mode, qsizetype position)
{
    // The clipboard is read through the queue and answers later, so read-only is checked again
    // when it does.
    m_queue->readClipboard(mode, [this, position](const std::optional<QString>& text) {
        if (!text || text->isEmpty() || m_readOnly)
            return;
        // A position moves the caret there first; otherwise the undo stack's merge is broken
        // before the text goes in over the selection.
        if (position >= 0) {
            const qsizetype at = std::clamp<qsizetype>(position, 0, m_buffer.length());
            setSelectionInternal(at, at, true);
        } else {
            m_undo.breakMerge();
        }
        insertPlainText(*text);
    });
}

// ---------------------------------------------------------------- events

bool CodeTextView::event(QEvent* event)
{
    // Input events go to the queue while it holds work.
    if (m_queue->holdInput(this, event))
        return true;
    if (event->type() == QEvent::ShortcutOverride && m_input->shortcutOverride(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        // Tab types a tab in an editable view; Ctrl+Tab and Ctrl+Shift+Tab always leave it.
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl, Shift and Alt count, so any other modifier does not change the outcome.
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (mods & Qt::ControlModifier)
            && !(mods & Qt::AltModifier)) {
            // Forward only on Tab without Shift; Backtab or Shift goes back. The base class is
            // called directly, past this class's override, which may refuse to move forward.
            const bool next = key->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
            QAbstractScrollArea::focusNextPrevChild(next);
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool CodeTextView::focusNextPrevChild(bool next)
{
    // Shift+Tab still leaves backwards: it types nothing.
    if (next && typesTab())
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void CodeTextView::setTabChangesFocus(bool changes)
{
    if (changes == m_tabChangesFocus)
        return;
    m_tabChangesFocus = changes;
    // The description says how to leave a view that types tabs.
    CodeTextAccessible::descriptionChanged(this);
}

void CodeTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The position at the top is taken before the width changes; the row is clamped in case the
    // line has fewer rows.
    const qsizetype top = m_layout->rowRange(m_top.line, std::min(m_top.row, m_layout->rowsOfLine(m_top.line) - 1)).first;
    const int cols = columnCount();
    if (textAreaWidth() != m_layout->width()) {
        updateLayoutWidth();
        // After rewrapping, the top goes to the row holding that same position.
        m_top = rowPosOf(top);
    }
    syncScrollBars();
    // columnCountChanged is sent only when the count differs from the last one.
    if (cols != m_lastColumns) {
        m_lastColumns = cols;
        emit columnCountChanged(cols);
    }
}

void CodeTextView::scrollContentsBy(int, int dy)
{
    // A scroll bar moved by the user (or by a caller's setValue): the row it names is the new top.
    if (dy != 0 && !m_settingScroll) {
        RowPos top;
        // The absolute row is turned into a line and a row within it through the layout.
        top.line = m_layout->lineAtRow(verticalScrollBar()->value(), &top.row);
        m_top = top;
    }
    viewport()->update();
}

void CodeTextView::keyPressEvent(QKeyEvent* e) { e->setAccepted(m_input->keyPress(e)); }

void CodeTextView::mousePressEvent(QMouseEvent* e)
{
    // Other buttons go to the base class; double clicks with them are ignored below.
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    m_input->mousePress(e);
    e->accept();
}

void CodeTextView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_input->mouseDoubleClick(e);
    e->accept();
}

void CodeTextView::mouseMoveEvent(QMouseEvent* e) { m_input->mouseMove(e); }

void CodeTextView::mouseReleaseEvent(QMouseEvent* e) { m_input->mouseRelease(e); }

void CodeTextView::focusInEvent(QFocusEvent* e)
{
    m_focused = true;
    // Gaining focus restarts blinking and repaints, for the caret and the focus frame.
    resetCaretBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(e);
}

void CodeTextView::focusOutEvent(QFocusEvent* e)
{
    m_focused = false;
    m_blink->stop();
    // Losing focus also breaks undo merging.
    m_undo.breakMerge();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

// Blinks only when focused and editable.
void CodeTextView::resetCaretBlink() { m_blink->restart(m_focused && !m_readOnly); }

void CodeTextView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_estimateTimer.timerId()) {
        // estimateMore answers false once nothing is left to estimate; the zero-interval timer
        // keeps calling it between events until then.
        if (!m_layout->estimateMore())
            m_estimateTimer.stop();
        if (m_layout->takeRowsChanged()) {
            syncScrollBars();
            viewport()->update();
        }
    } else if (e->timerId() == m_indicatorTimer.timerId()) {
        // The indicator shows once: the timer is stopped and the marked range cleared.
        m_indicatorTimer.stop();
        m_indicator = {-1, 0};
        viewport()->update();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

bool CodeTextView::viewportEvent(QEvent* event)
{
    // Mouse and other events on the viewport are held too.
    if (m_queue->holdInput(viewport(), event))
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

void CodeTextView::contextMenuEvent(QContextMenuEvent* e) { CodeTextContextMenu::exec(*this, e->globalPos()); }

// ---------------------------------------------------------------- input methods and drops

void CodeTextView::inputMethodEvent(QInputMethodEvent* e) { e->setAccepted(m_input->inputMethod(e)); }

QVariant CodeTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant answer = m_input->inputMethodQuery(query);
    // An invalid answer from the input handler falls back to the base class.
    return answer.isValid() ? answer : QAbstractScrollArea::inputMethodQuery(query);
}

void CodeTextView::dragEnterEvent(QDragEnterEvent* e) { m_input->dragEnter(e); }

void CodeTextView::dragMoveEvent(QDragMoveEvent* e) { m_input->dragMove(e); }

void CodeTextView::dragLeaveEvent(QDragLeaveEvent*) { m_input->dragLeave(); }

void CodeTextView::dropEvent(QDropEvent* e)
{
    // A drop that was taken gives the view focus.
    if (m_input->drop(e))
        setFocus();
}

// ---------------------------------------------------------------- painting

void CodeTextView::paintEvent(QPaintEvent* event)
{
    // Clamps the top and lays out its rows before the renderer reads them.
    prepareLayout();
    QPainter painter(viewport());
    CodeTextRenderer::State state;
    state.margins = m_margins;
    state.topLine = m_top.line;
    state.topRowInLine = m_top.row;
    state.horizontalColumns = m_wrap ? 0 : horizontalScrollBar()->value();
    state.selection = selection();
    state.focused = hasFocus();
    state.indicator = m_indicator;
    // The caret is drawn only while focused, in the shown blink phase, and with no selection.
    if (m_focused && m_blink->isShown() && !hasSelection())
        state.caret = positionRect(m_caret.position());
    if (m_input->dropPosition() >= 0)
        state.dropCaret = positionRect(m_input->dropPosition());
    // The placeholder is passed only while no preedit text is being composed.
    if (m_input->preedit().isEmpty())
        state.placeholder = m_placeholder;
    state.palette = palette();
    CodeTextRenderer::paint(painter, event->rect(), *m_layout, m_buffer, state);
    // Rows that an edit left as they were are found again between events.
    if (m_layout->estimating() && !m_estimateTimer.isActive())
        m_estimateTimer.start(0, this);
    // A thin blinking caret is easily lost: the frame of every focused pane says where the keys go.
    if (m_focused)
        FocusRing::paintFrame(painter, QRectF(viewport()->rect()), palette());
}
