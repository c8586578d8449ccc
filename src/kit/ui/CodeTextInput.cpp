/*
 * Turns key presses, mouse clicks and drags, input method events and text drops into caret moves,
 * selections and edits, all carried out through the Host and the shared caret. Moves and deletions
 * step by the cursor stops CodeTextLayout gives, and word moves class each grapheme cluster by its
 * first code point. A mouse selection runs as a small sequence: mousePress or mouseDoubleClick
 * records the drag's origin range and unit, then mouseMove and the auto-scroll timer extend from
 * that origin until mouseRelease ends it. An input method is shown a bounded window of the caret's
 * line, and its composition is handed to the layout as a preedit.
 */
#include "kit/ui/CodeTextInput.h"

#include "kit/CodeTextBuffer.h"
#include "kit/CodeTextCaret.h"
#include "kit/ui/CodeTextLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QRect>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// It is also the length of the stretches wordSegmentAt cuts long runs at: a run of 10000 letters
// from offset 0 splits at 4096 and 8192.
constexpr qsizetype kWordScanLimit = 4096; // word moves stop after this many units of one kind
// Interval of the auto-scroll timer: while a drag's pointer is outside the text area, one scroll
// bar step every 50 ms, twenty a second.
constexpr int kAutoScrollMs = 50;
// With the caret at 5000 in a 10000-unit line starting at 0, the window is 3976 to 6024 and the
// caret is reported at 1024 within it.
constexpr qsizetype kImReach = 1024; // units of the caret's line handed to an input method each side

// The stretch of the caret's line an input method is shown: bounded however long the line is,
// never splitting a surrogate pair, so positions within it are small and exact.
std::pair<qsizetype, qsizetype> inputMethodWindow(const CodeTextBuffer& buffer, qsizetype caret)
{
    const qsizetype line = buffer.lineAt(caret);
    const qsizetype lineStart = buffer.lineStart(line), lineEnd = buffer.lineEnd(line);
    qsizetype from = std::max(lineStart, caret - kImReach);
    qsizetype to = std::min(lineEnd, caret + kImReach);
    // A start that lands on the low half of a surrogate pair steps back one unit to take in the
    // high half.
    if (from > lineStart && buffer.at(from).isLowSurrogate())
        --from;
    // An end on a low half means its high half at to - 1 is inside, so the end moves past the low
    // half too.
    if (to < lineEnd && buffer.at(to).isLowSurrogate())
        ++to;
    return {from, to};
}

// The code point starting at i: a high surrogate followed by a low one is joined into one value; a
// lone surrogate or any other unit is returned as its own 16-bit value.
char32_t codePointAt(const CodeTextBuffer& buffer, qsizetype i)
{
    const QChar c = buffer.at(i);
    if (c.isHighSurrogate() && i + 1 < buffer.length() && buffer.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, buffer.at(i + 1));
    return c.unicode();
}

// Letters, numbers, the underscore and the three kinds of combining mark count as word characters,
// so foo_bar2 is one word and a cluster that starts with a mark is still classed as Word.
bool isWordCodePoint(char32_t c)
{
    const auto category = QChar::category(c);
    return QChar::isLetterOrNumber(c) || c == U'_' || category == QChar::Mark_NonSpacing
        || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

} // namespace

// The connection's context is the member timer itself, so it goes away when the timer, and with it
// this object, is destroyed.
CodeTextInput::CodeTextInput(Host& host, CodeTextCaret& caret)
    : m_host(host), m_caret(caret)
{
    m_autoScroll.setInterval(kAutoScrollMs);
    QObject::connect(&m_autoScroll, &QTimer::timeout, &m_autoScroll, [this] { autoScroll(); });
}

// ---------------------------------------------------------------- characters and words

qsizetype CodeTextInput::backspaceStart(qsizetype position) const
{
    // A whole cluster goes (a flag, an emoji sequence, a keycap, a syllable), except that a
    // combining mark at its end is taken off on its own, so an accent can be retyped.
    const CodeTextBuffer& buffer = m_host.buffer();
    // previousCursorPosition gives where the whole cluster ending at position begins.
    const qsizetype start = m_host.textLayout().previousCursorPosition(position);
    // A cluster one unit long has nothing to split off.
    if (position - start < 2)
        return start;
    // last becomes the start of the cluster's final code point, stepping back over the high half
    // when the final unit ends a surrogate pair.
    qsizetype last = position - 1;
    if (last > start && buffer.at(last).isLowSurrogate() && buffer.at(last - 1).isHighSurrogate())
        --last;
    // The two Unicode variation selector blocks.
    const auto isSelector = [](char32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); };
    const char32_t c = codePointAt(buffer, last);
    const auto category = QChar::category(c);
    const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
    // The keycap mark and a presentation selector make an emoji of the cluster, not an accent.
    if (!mark || isSelector(c) || c == 0x20E3)
        return start;
    // A selector anywhere earlier in the cluster also makes it an emoji sequence, which goes
    // whole.
    for (qsizetype i = start; i < last; ++i)
        if (isSelector(codePointAt(buffer, i)))
            return start;
    // Only the final mark goes: for an e at 10 followed by a combining acute accent at 11, with
    // the caret at 12, start is 10, last is 11 and Backspace leaves the e.
    return last;
}

// The newline test comes before isSpace, which also holds for a newline, so line breaks get a kind
// of their own; an index outside the buffer gives None, which ends the scans that read it.
CodeTextInput::Cluster CodeTextInput::clusterKind(qsizetype start) const
{
    const CodeTextBuffer& buffer = m_host.buffer();
    if (start < 0 || start >= buffer.length())
        return Cluster::None;
    const QChar c = buffer.at(start);
    if (c == QLatin1Char('\n'))
        return Cluster::LineBreak;
    if (c.isSpace())
        return Cluster::Space;
    return isWordCodePoint(codePointAt(buffer, start)) ? Cluster::Word : Cluster::Other;
}

qsizetype CodeTextInput::wordBoundary(qsizetype position, bool forward) const
{
    // Walked a grapheme cluster at a time, each cluster taking the kind of its first character,
    // so a move never stops inside an emoji sequence, a surrogate pair or a base and its marks.
    CodeTextLayout& layout = m_host.textLayout();
    const qsizetype n = m_host.buffer().length();
    qsizetype p = std::clamp<qsizetype>(position, 0, n);
    // Each step subtracts the units it moved over; once spent, the scan stops at the cluster
    // boundary it reached, so a move across a huge identifier or run of blanks reads about 4096
    // units at most.
    qsizetype budget = kWordScanLimit;
    if (forward) {
        auto kindAhead = [&] { return clusterKind(p); };
        auto step = [&] {
            const qsizetype next = layout.nextCursorPosition(p);
            budget -= next - p;
            p = next;
        };
        // Blanks are skipped first: in "foo  bar" with the caret at 3, p goes to 5, then the word
        // run takes it to 8.
        while (p < n && budget > 0 && kindAhead() == Cluster::Space)
            step();
        // A newline is crossed as a move of its own, but only when no blanks were skipped before
        // it; after blanks the move stops in front of it.
        if (kindAhead() == Cluster::LineBreak && p == position)
            return p + 1;
        if (kindAhead() == Cluster::Word) {
            while (p < n && budget > 0 && kindAhead() == Cluster::Word)
                step();
        } else if (kindAhead() == Cluster::Other) {
            step();
        }
        return p;
    }
    // Backward, before is kept as the stop before p and the kind read is that of the cluster
    // ending at p; at the text's start it reads None.
    qsizetype before = layout.previousCursorPosition(p);
    auto kindBehind = [&] { return p > 0 ? clusterKind(before) : Cluster::None; };
    auto step = [&] {
        budget -= p - before;
        p = before;
        before = layout.previousCursorPosition(p);
    };
    while (p > 0 && budget > 0 && kindBehind() == Cluster::Space)
        step();
    // The mirror case: directly after a newline, the move steps back over it to the previous
    // line's end.
    if (kindBehind() == Cluster::LineBreak && p == position)
        return p - 1;
    if (kindBehind() == Cluster::Word) {
        while (p > 0 && budget > 0 && kindBehind() == Cluster::Word)
            step();
    } else if (kindBehind() == Cluster::Other) {
        step();
    }
    return p;
}

TextRange CodeTextInput::wordSegmentAt(qsizetype position) const
{
    CodeTextLayout& layout = m_host.textLayout();
    const qsizetype n = m_host.buffer().length();
    // At or past the end the answer is an empty range at the end.
    if (position >= n)
        return {n, 0};
    position = std::max<qsizetype>(position, 0);
    // next is the stop after position, and the stop before next is the start of the cluster
    // holding position, which is position itself when it already is a stop.
    const qsizetype next = layout.nextCursorPosition(position);
    const qsizetype start = std::min(position, layout.previousCursorPosition(next));
    const Cluster kind = clusterKind(start);
    // Line breaks and other clusters are pieces of one cluster each.
    if (kind != Cluster::Word && kind != Cluster::Space)
        return {start, next - start};
    // A cluster belongs to the stretch its first unit lies in.
    const qsizetype stretchStart = start / kWordScanLimit * kWordScanLimit;
    const qsizetype stretchEnd = stretchStart + kWordScanLimit;
    qsizetype from = start;
    while (from > stretchStart) {
        const qsizetype before = layout.previousCursorPosition(from);
        // A cluster starting before the stretch belongs to the one before, even when its kind
        // matches.
        if (before < stretchStart || clusterKind(before) != kind)
            break;
        from = before;
    }
    qsizetype to = next;
    // A cluster starting just before stretchEnd is still taken whole, even when it reaches past
    // it.
    while (to < n && to < stretchEnd && clusterKind(to) == kind)
        to = layout.nextCursorPosition(to);
    return {from, to - from};
}

TextRange CodeTextInput::unitRangeAt(qsizetype position, Unit unit) const
{
    const CodeTextBuffer& buffer = m_host.buffer();
    const qsizetype n = buffer.length();
    position = std::clamp<qsizetype>(position, 0, n);
    // A line runs to just past its newline; the last line has none, so its end is clamped to the
    // length: in "ab\ncd" position 1 gives 0..3 and position 4 gives 3..5.
    if (unit == Unit::Line) {
        const qsizetype line = buffer.lineAt(position);
        const qsizetype start = buffer.lineStart(line);
        const qsizetype end = std::min(n, buffer.lineEnd(line) + 1);
        return {start, end - start};
    }
    if (unit == Unit::Word) {
        CodeTextLayout& layout = m_host.textLayout();
        const qsizetype before = position > 0 ? layout.previousCursorPosition(position) : -1;
        const Cluster here = clusterKind(position);
        // A double click counts as on a word when it is on a word cluster, or on a blank, a
        // newline or the end right after one: in "foo bar" a click at 3 selects foo.
        const bool onWord = here == Cluster::Word
            || ((here == Cluster::Space || here == Cluster::LineBreak || here == Cluster::None)
                && clusterKind(before) == Cluster::Word);
        if (onWord && here == Cluster::Word) {
            // Backward from the next stop so the clicked cluster itself is inside the walk;
            // forward from position takes the rest of the run.
            const qsizetype from = wordBoundary(layout.nextCursorPosition(position), false);
            return {from, wordBoundary(position, true) - from};
        }
        if (onWord) {
            const qsizetype from = wordBoundary(position, false);
            return {from, position - from};
        }
        // Otherwise the one cluster clicked is selected, except that a newline or the end selects
        // nothing.
        if (position < n && here != Cluster::LineBreak)
            return {position, layout.nextCursorPosition(position) - position};
    }
    // Character units, and word clicks with nothing to select, give an empty range at position.
    return {position, 0};
}

// ---------------------------------------------------------------- keys

void CodeTextInput::moveCaret(qsizetype position, bool extend, bool keepColumn, bool upstream)
{
    // A move that doesn't keep the column drops the kept x, so the next Up or Down measures from
    // the new caret.
    if (!keepColumn)
        m_desiredX = -1;
    m_caret.moveTo(position, extend, true);
    // upstream ties a position on a row boundary to the row above it, as the layout's
    // rowOfPosition reads it; the text area is repainted when setUpstream returns true.
    if (m_caret.setUpstream(upstream))
        m_host.textArea().update();
    m_host.ensureCaretVisible();
    m_host.resetCaretBlink();
}

bool CodeTextInput::moveKey(QKeyEvent* e)
{
    using K = QKeySequence;
    enum Kind { NextChar, PreviousChar, NextWord, PreviousWord, NextRow, PreviousRow, RowStart, RowEnd, DocumentStart,
        DocumentEnd, NextPage, PreviousPage };
    struct Move {
        K::StandardKey move, select;
        Kind kind;
    };
    // Each kind pairs the plain move key with its selecting twin; the block start and end keys
    // share the row kinds.
    static const Move moves[] = {
        {K::MoveToNextChar, K::SelectNextChar, NextChar}, {K::MoveToPreviousChar, K::SelectPreviousChar, PreviousChar},
        {K::MoveToNextWord, K::SelectNextWord, NextWord}, {K::MoveToPreviousWord, K::SelectPreviousWord, PreviousWord},
        {K::MoveToNextLine, K::SelectNextLine, NextRow}, {K::MoveToPreviousLine, K::SelectPreviousLine, PreviousRow},
        {K::MoveToStartOfLine, K::SelectStartOfLine, RowStart}, {K::MoveToEndOfLine, K::SelectEndOfLine, RowEnd},
        {K::MoveToStartOfDocument, K::SelectStartOfDocument, DocumentStart},
        {K::MoveToEndOfDocument, K::SelectEndOfDocument, DocumentEnd},
        {K::MoveToNextPage, K::SelectNextPage, NextPage}, {K::MoveToPreviousPage, K::SelectPreviousPage, PreviousPage},
        {K::MoveToStartOfBlock, K::SelectStartOfBlock, RowStart}, {K::MoveToEndOfBlock, K::SelectEndOfBlock, RowEnd},
    };
    CodeTextLayout& layout = m_host.textLayout();
    for (const Move& m : moves) {
        // The plain binding is tested first, so a key matching both counts as a move without
        // extending.
        const bool plain = e->matches(m.move);
        const bool extend = !plain && e->matches(m.select);
        if (!plain && !extend)
            continue;
        const TextRange sel = m_caret.selection();
        const qsizetype caret = m_caret.position();
        qsizetype target = caret;
        switch (m.kind) {
        case NextChar: case PreviousChar: {
            // The arrows move on screen, as the platform's text views do: in right-to-left
            // text Right goes towards the line's start.
            const bool right = m.kind == NextChar;
            // Left or Right with a selection and no Shift collapses it to the side the arrow
            // points at on screen: backwards holds when the line has a visual move and reads right
            // to left, and then Right goes to the selection's start.
            if (!extend && m_caret.hasSelection()) {
                const bool backwards = layout.visualCursorPosition(caret, right) >= 0
                    && m_host.buffer().lineText(m_host.buffer().lineAt(caret)).isRightToLeft();
                target = (right != backwards) ? sel.end() : sel.location;
                break;
            }
            // A visual move where the layout gives one, else the next or previous cursor stop.
            const qsizetype visual = layout.visualCursorPosition(caret, right);
            target = visual >= 0 ? visual : right ? layout.nextCursorPosition(caret) : layout.previousCursorPosition(caret);
            break;
        }
        case NextWord: target = wordBoundary(caret, true); break;
        case PreviousWord: target = wordBoundary(caret, false); break;
        case NextRow: case PreviousRow: case NextPage: case PreviousPage: {
            // The x is measured on the first vertical move and then kept: from x 80 down through a
            // three-character line and down again, the caret returns to x 80.
            if (m_desiredX < 0)
                m_desiredX = layout.xOfPosition(caret, m_caret.isUpstream());
            const qint64 pageRows = m_host.pageRows();
            const qint64 step = m.kind == NextRow ? 1 : m.kind == PreviousRow ? -1 : m.kind == NextPage ? pageRows : -pageRows;
            target = m_host.positionRowsAway(caret, m_caret.isUpstream(), step, m_desiredX);
            // A page move also scrolls the view by the same number of rows the caret was moved by.
            if (m.kind == NextPage || m.kind == PreviousPage)
                m_host.scrollByRows(step);
            moveCaret(target, extend, true);
            return true;
        }
        case RowStart: {
            target = m_host.rowOf(caret, m_caret.isUpstream()).start;
            break;
        }
        case RowEnd: {
            // The end of the row shown, which for a wrapped row is also where the next begins:
            // the caret stays drawn at the end of this one.
            const Host::Row row = m_host.rowOf(caret, m_caret.isUpstream());
            m_host.breakUndoMerge();
            moveCaret(row.end, extend, false, row.wrapped);
            return true;
        }
        case DocumentStart: target = 0; break;
        case DocumentEnd: target = m_host.buffer().length(); break;
        }
        // Any caret move here ends the current typing step, so typing after it starts a new undo
        // step.
        m_host.breakUndoMerge();
        moveCaret(target, extend);
        return true;
    }
    return false;
}

bool CodeTextInput::keyPress(QKeyEvent* e)
{
    using K = QKeySequence;
    if (moveKey(e))
        return true;
    // Clipboard and undo commands come before the read-only test, so they reach the host even in a
    // read-only view.
    if (e == K::SelectAll) { m_host.selectAll(); return true; }
    if (e == K::Copy) { m_host.copy(); return true; }
    if (e == K::Cut) { m_host.cut(); return true; }
    if (e == K::Paste) { m_host.paste(); return true; }
    if (e == K::Undo) { m_host.undo(); return true; }
    if (e == K::Redo) { m_host.redo(); return true; }
    // A read-only view refuses each editing key below, answering that the event wasn't taken.
    if (m_host.isReadOnly())
        return false;
    if (e == K::Delete) { deleteSelectionOr(true, false); return true; }
    // Backspace alone or with only Shift also deletes backwards, besides the standard Backspace
    // binding.
    if (e == K::Backspace || (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))) {
        deleteSelectionOr(false, false);
        return true;
    }
    if (e == K::DeleteEndOfWord) { deleteSelectionOr(true, true); return true; }
    if (e == K::DeleteStartOfWord) { deleteSelectionOr(false, true); return true; }
    if (e == K::InsertParagraphSeparator || e == K::InsertLineSeparator) {
        typeOverSelection(QStringLiteral("\n"));
        return true;
    }
    // Tab inserts a tab character unless Ctrl or Alt is held.
    if (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typeOverSelection(QStringLiteral("\t"));
        return true;
    }
    const QString text = e->text();
    // Text is typed when neither Ctrl nor Meta is held and it starts with a printable unit, a tab,
    // or a surrogate, the first half of a character beyond the basic plane, which isPrint does not
    // accept.
    if (!text.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        && (text.at(0).isPrint() || text.at(0).isSurrogate() || text.at(0) == QLatin1Char('\t'))) {
        typeOverSelection(text);
        return true;
    }
    return false;
}

void CodeTextInput::typeOverSelection(const QString& text)
{
    // Typing joins the step before; typing over a selection is a step of its own.
    const TextRange sel = m_caret.selection();
    // With nothing selected the range is empty and the edit is an insertion of kind Typing.
    m_host.edit(sel.location, sel.length, text, sel.length ? CodeTextUndoStack::Kind::Other : CodeTextUndoStack::Kind::Typing);
    if (sel.length)
        m_host.breakUndoMerge();
}

// Any key giving text without Ctrl or Alt is claimed too, so a letter typed here goes to the view
// rather than to a window shortcut bound to it.
bool CodeTextInput::shortcutOverride(QKeyEvent* key) const
{
    // Editing keys belong to the view while it has the focus, not to window shortcuts.
    return key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste
        || key == QKeySequence::Undo || key == QKeySequence::Redo || key == QKeySequence::SelectAll
        || (!key->text().isEmpty() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)));
}

void CodeTextInput::deleteSelectionOr(bool forward, bool word)
{
    // A selection is removed as one step whatever the key: Delete, Backspace and the word
    // deletions all just clear it.
    if (m_caret.hasSelection()) {
        const TextRange sel = m_caret.selection();
        m_host.edit(sel.location, sel.length, QString(), CodeTextUndoStack::Kind::Other);
        return;
    }
    const qsizetype caret = m_caret.position();
    qsizetype other;
    // Without one, the other end is a word boundary, the next cursor stop, or backspaceStart,
    // which may take only a trailing mark.
    if (word)
        other = wordBoundary(caret, forward);
    else if (forward)
        other = m_host.textLayout().nextCursorPosition(caret);
    else
        other = backspaceStart(caret);
    // other can lie on either side of the caret, so the range is put in order.
    const qsizetype from = std::min(other, caret);
    const qsizetype len = std::abs(other - caret);
    // At the start or end of the text nothing is removed and no undo step is made.
    if (len == 0)
        return;
    m_host.edit(from, len, QString(),
        forward ? CodeTextUndoStack::Kind::DeleteForward : CodeTextUndoStack::Kind::DeleteBackward);
}

// ---------------------------------------------------------------- mouse

void CodeTextInput::mousePress(QMouseEvent* e)
{
    // A click ends the current typing step.
    m_host.breakUndoMerge();
    const QPoint point = e->position().toPoint();
    const qsizetype pos = m_host.positionAt(point);
    // A third click soon after a double click selects the line.
    Unit unit = Unit::Character;
    // A third click counts when it comes within the platform's double-click interval of the last
    // double click and under 6 pixels from it, counted as x plus y.
    if (m_lastDoubleClick.isValid() && m_lastDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - m_lastMousePos).manhattanLength() < 6) {
        unit = Unit::Line;
        // Invalidated so the click after a line selection starts over as a single click.
        m_lastDoubleClick.invalidate();
    }
    m_lastMousePos = point;
    m_mouseSelecting = true;
    m_dragUnit = unit;
    if (unit == Unit::Line) {
        // The line's range becomes the drag origin, which extendMouseSelection grows line by line.
        m_dragOrigin = unitRangeAt(pos, Unit::Line);
        m_caret.select(m_dragOrigin.location, m_dragOrigin.end(), true);
    } else if (e->modifiers() & Qt::ShiftModifier) {
        // Shift-click keeps the old anchor as the origin, so dragging on still extends from it.
        m_dragOrigin = {m_caret.anchor(), 0};
        moveCaret(pos, true);
    } else {
        m_dragOrigin = {pos, 0};
        moveCaret(pos, false);
    }
}

// Replaces whatever the press before it selected with the word range under the pointer, and starts
// the timer a third click is measured against.
void CodeTextInput::mouseDoubleClick(QMouseEvent* e)
{
    const qsizetype pos = m_host.positionAt(e->position().toPoint());
    m_dragUnit = Unit::Word;
    m_dragOrigin = unitRangeAt(pos, Unit::Word);
    m_mouseSelecting = true;
    m_caret.select(m_dragOrigin.location, m_dragOrigin.end(), true);
    m_lastDoubleClick.start();
    m_lastMousePos = e->position().toPoint();
}

void CodeTextInput::mouseMove(QMouseEvent* e)
{
    // Moves count only while a selection begun by a press is under way and the left button is
    // still down.
    if (!m_mouseSelecting || !(e->buttons() & Qt::LeftButton))
        return;
    m_lastMousePos = e->position().toPoint();
    if (!m_host.textArea().rect().contains(m_lastMousePos)) {
        // The timer starts once when the pointer leaves the area; restarting it on every move
        // would keep pushing back its first tick.
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
    extendMouseSelection(m_host.positionAt(m_lastMousePos));
    m_host.ensureCaretVisible();
}

void CodeTextInput::extendMouseSelection(qsizetype pos)
{
    if (m_dragUnit == Unit::Character) {
        m_caret.select(m_dragOrigin.location, pos, true);
        return;
    }
    const TextRange here = unitRangeAt(pos, m_dragUnit);
    // Word and line drags keep the origin whole: before it, the anchor is its end; after it, its
    // start. Double click bar at 4..7 in "foo bar baz": a drag to 9 selects 4..11, a drag to 1
    // selects from 7 back to 0.
    if (pos < m_dragOrigin.location)
        m_caret.select(m_dragOrigin.end(), here.location, true);
    else
        m_caret.select(m_dragOrigin.location, std::max(here.end(), m_dragOrigin.end()), true);
}

void CodeTextInput::autoScroll()
{
    // One step up when the pointer is above the area, one down when below; beside it, nothing
    // scrolls.
    if (m_lastMousePos.y() < 0)
        m_host.scrollBarBy(-1);
    else if (m_lastMousePos.y() > m_host.textArea().height())
        m_host.scrollBarBy(1);
    // The text moved under a still pointer, so a character drag's end is found again; word and
    // line drags are extended on the next mouse move.
    if (m_dragUnit == Unit::Character)
        m_caret.select(m_dragOrigin.location, m_host.positionAt(m_lastMousePos), true);
}

void CodeTextInput::mouseRelease(QMouseEvent* e)
{
    // Any release ends the drag and the scrolling; the middle button then hands its point to
    // pasteSelection.
    m_mouseSelecting = false;
    m_autoScroll.stop();
    if (e->button() == Qt::MiddleButton)
        m_host.pasteSelection(m_host.positionAt(e->position().toPoint()));
}

// ---------------------------------------------------------------- input methods

bool CodeTextInput::inputMethod(QInputMethodEvent* e)
{
    // A read-only view takes no input method text and answers false.
    if (m_host.isReadOnly())
        return false;
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        const TextRange sel = m_caret.selection();
        qsizetype from = sel.location, len = sel.length;
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            // An input method counts in code units and may reach into a cluster: the range takes
            // in the whole of the clusters it touches.
            CodeTextLayout& layout = m_host.textLayout();
            const qsizetype n = m_host.buffer().length();
            // The range is counted from the caret. Caret 10, start -3, length 2 gives 7..9; if a
            // cluster spans 7..10, from stays 7 and the end widens to 10, so three units are
            // replaced.
            const qsizetype start = std::clamp<qsizetype>(m_caret.position() + e->replacementStart(), 0, n);
            len = std::clamp<qsizetype>(e->replacementLength(), 0, n - start);
            from = layout.cursorStop(start, false);
            len = len ? layout.cursorStop(start + len, true) - from : 0;
        }
        m_host.edit(from, len, e->commitString(), CodeTextUndoStack::Kind::Other);
    }
    // Set after the edit so the composition sits at the caret the commit left; an empty preedit
    // ends the composition.
    setPreedit(e->preeditString());
    return true;
}

QVariant CodeTextInput::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const CodeTextBuffer& buffer = m_host.buffer();
    const qsizetype caret = m_caret.position();
    switch (query) {
    case Qt::ImEnabled:
        return !m_host.isReadOnly();
    case Qt::ImCursorRectangle:
        // The caret's rectangle, moved from text-area coordinates by the area's offset within its
        // parent.
        return m_host.positionRect(caret).translated(m_host.textArea().pos());
    case Qt::ImFont:
        return m_host.textFont();
    case Qt::ImCursorPosition:
        // Positions are given relative to the window's start, to match the surrounding text below.
        return int(caret - inputMethodWindow(buffer, caret).first);
    case Qt::ImAnchorPosition: {
        const auto [from, to] = inputMethodWindow(buffer, caret);
        // An anchor outside the window is reported at the window's nearer edge.
        return int(std::clamp(m_caret.anchor(), from, to) - from);
    }
    case Qt::ImSurroundingText: {
        const auto [from, to] = inputMethodWindow(buffer, caret);
        return buffer.mid(from, to - from);
    }
    case Qt::ImCurrentSelection: {
        const TextRange sel = m_caret.selection();
        // A selection over 1024 units is reported as empty rather than copied out.
        return sel.length <= 1024 ? buffer.mid(sel.location, sel.length) : QString();
    }
    case Qt::ImHints:
        // No prediction and no automatic capitals, and newlines are allowed.
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhMultiLine);
    default:
        return QVariant();
    }
}

void CodeTextInput::setPreedit(const QString& text)
{
    m_preedit = text;
    // Shown inline at the caret: the text after it moves aside, and the row re-wraps.
    m_host.textLayout().setPreedit(m_caret.position(), text);
    // The layout dropped the shapes of the lines holding the old and new compositions; the view
    // lays out what is shown with them before repainting.
    m_host.prepareLayout();
    m_host.textArea().update();
}

// ---------------------------------------------------------------- drops

bool CodeTextInput::acceptsDrag(const QMimeData* data) const
{
    // Only text is taken; files and other drags go on to the pane around the view.
    return !m_host.isReadOnly() && data && data->hasText() && !data->hasUrls();
}

bool CodeTextInput::dragEnter(QDragEnterEvent* e)
{
    if (!acceptsDrag(e->mimeData())) {
        e->ignore();
        return false;
    }
    e->acceptProposedAction();
    return true;
}

bool CodeTextInput::dragMove(QDragMoveEvent* e)
{
    if (!acceptsDrag(e->mimeData())) {
        e->ignore();
        return false;
    }
    // The drop position is kept for drawing where the text would land; the repaint shows it at the
    // pointer.
    m_dropCaret = m_host.positionAt(e->position().toPoint());
    m_host.textArea().update();
    e->acceptProposedAction();
    return true;
}

void CodeTextInput::dragLeave()
{
    m_dropCaret = -1;
    m_host.textArea().update();
}

bool CodeTextInput::drop(QDropEvent* e)
{
    if (!acceptsDrag(e->mimeData())) {
        // A refused drop also clears any drop position left by the drag.
        dragLeave();
        e->ignore();
        return false;
    }
    m_dropCaret = -1;
    const qsizetype pos = m_host.positionAt(e->position().toPoint());
    m_host.breakUndoMerge();
    // The caret goes to the drop point with an empty selection, after the typing step is ended,
    // and insertPlainText puts the text there.
    m_caret.select(pos, pos, true);
    m_host.insertPlainText(e->mimeData()->text());
    e->acceptProposedAction();
    return true;
}
