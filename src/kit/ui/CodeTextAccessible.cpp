/*
 * Exposes a CodeTextView to assistive technology through Qt's text and editable-text interfaces;
 * the factory that install() registers creates one of these for each such view. The view calls the
 * static notices as its text, selection, read-only state or description changes, and each turns
 * that into a Qt accessibility event, doing nothing while QAccessible is inactive. Queries clamp
 * offsets to the buffer length and go through segmentAt, which finds characters, rows, lines,
 * words and sentences from the buffer's line table and the view's layout. Edits select the whole
 * clusters of a range and then insert the text as if typed.
 */
#include "kit/ui/CodeTextAccessible.h"

#include "kit/ui/CodeTextLayout.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/ToolPane.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {

// Words and sentences are looked for this far on either side of an offset: a longer one is
// answered in pieces, and a long line is never read whole.
constexpr qsizetype kWindow = 4096;

// Qt's interfaces take int offsets, so a position past INT_MAX is reported as INT_MAX rather than
// wrapping to a negative value.
int toInt(qsizetype value) { return int(std::clamp<qsizetype>(value, INT_MIN, INT_MAX)); }

// Qt asks each installed factory in turn; returning null for anything that is not a CodeTextView
// leaves that object to Qt's other interfaces.
QAccessibleInterface* makeInterface(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<CodeTextView*>(object))
        return new CodeTextAccessible(view);
    return nullptr;
}

void send(QAccessibleEvent& event) { QAccessible::updateAccessibility(&event); }

} // namespace

// The role given here is the same one role() reports.
CodeTextAccessible::CodeTextAccessible(CodeTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

void CodeTextAccessible::install()
{
    // A function-local static is initialised once, even across threads, so the factory is
    // installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

// The cast holds because the only constructor takes a CodeTextView and hands it to
// QAccessibleWidget as its widget.
CodeTextView* CodeTextAccessible::view() const { return static_cast<CodeTextView*>(widget()); }

// ---------------------------------------------------------------- notices

bool CodeTextAccessible::listening() { return QAccessible::isActive(); }

// Called before an edit to keep the text it will remove, at most toldLimit units from position;
// nothing is copied while no one listens.
QString CodeTextAccessible::toldText(const CodeTextBuffer& buffer, qsizetype position, qsizetype length)
{
    return listening() ? buffer.mid(position, std::min(length, toldLimit)) : QString();
}

// The event is chosen by which side is non-empty: both sides send an update, removal alone a
// remove, insertion alone an insert, and neither sends nothing. For example, typing "a" over the
// selected "bc" sends an update with "bc" removed and "a" inserted.
void CodeTextAccessible::textReplaced(CodeTextView* view, qsizetype position, const QString& removed,
    const QString& came)
{
    if (!listening())
        return;
    const int at = toInt(position);
    // Only the inserted side is cut here; the removed side has already been cut by toldText.
    const QString inserted = came.size() > toldLimit ? came.left(toldLimit) : came;
    if (!removed.isEmpty() && !inserted.isEmpty()) {
        QAccessibleTextUpdateEvent event(view, at, removed, inserted);
        send(event);
    } else if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(view, at, removed);
        send(event);
    } else if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(view, at, inserted);
        send(event);
    }
}

// A selection notice goes out when there was a selection before or there is one now, so clearing a
// selection is told as well. A cursor notice goes out only when the caret moved. For example, with
// an old anchor of 3, an old caret of 7 and a caret still at 7 with nothing selected, only the
// selection notice is sent.
void CodeTextAccessible::selectionMoved(CodeTextView* view, qsizetype oldAnchor, qsizetype oldCaret)
{
    if (!listening())
        return;
    const qsizetype caret = view->caretPosition();
    if (oldAnchor != oldCaret || view->hasSelection()) {
        const TextRange sel = view->selection();
        QAccessibleTextSelectionEvent event(view, toInt(sel.location), toInt(sel.end()));
        event.setCursorPosition(toInt(caret));
        send(event);
    }
    if (caret != oldCaret) {
        QAccessibleTextCursorEvent event(view, toInt(caret));
        send(event);
    }
}

void CodeTextAccessible::readOnlyChanged(CodeTextView* view)
{
    if (!listening())
        return;
    // Setting both bits marks readOnly and editable as the states that changed, not what they now
    // are; their new values come from state().
    QAccessible::State changed;
    changed.readOnly = true;
    changed.editable = true;
    QAccessibleStateChangeEvent event(view, changed);
    send(event);
    // Only an editable view types tabs, and says so.
    descriptionChanged(view);
}

void CodeTextAccessible::descriptionChanged(CodeTextView* view)
{
    if (!listening())
        return;
    QAccessibleEvent event(view, QAccessible::DescriptionChanged);
    send(event);
}

// The static lives for the whole program, so callers may keep the returned reference.
const QString& CodeTextAccessible::leavingHint()
{
    static const QString hint = QStringLiteral("Tab types a tab; Ctrl+Tab moves to the next control.");
    return hint;
}

// ---------------------------------------------------------------- the object

void* CodeTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Casting this to each interface base gives Qt the right subobject pointer, which differs from
    // this under multiple inheritance.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role CodeTextAccessible::role() const { return QAccessible::EditableText; }

QAccessible::State CodeTextAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // editable and readOnly are always opposites, taken from the view at each call.
    const bool readOnly = view()->isReadOnly();
    s.editable = !readOnly;
    s.readOnly = readOnly;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = view()->focusPolicy() != Qt::NoFocus;
    return s;
}

QString CodeTextAccessible::text(QAccessible::Text type) const
{
    // A Description always goes through description(), even when the widget has none. For any
    // other type, a non-empty widget text wins. A Name without one falls back to the nearest
    // ToolPane ancestor's role, then to the window's title.
    QString answer = QAccessibleWidget::text(type);
    if (type == QAccessible::Description)
        return description(answer);
    if (!answer.isEmpty())
        return answer;
    if (type == QAccessible::Name) {
        for (QWidget* w = view()->parentWidget(); w; w = w->parentWidget()) {
            if (auto* pane = qobject_cast<ToolPane*>(w))
                return pane->role();
        }
        // A view that is all of a window of its own (the acknowledgements) goes by its title.
        if (QWidget* window = view()->window(); window != view())
            return window->windowTitle();
    }
    return answer;
}

QString CodeTextAccessible::description(const QString& own) const
{
    // A view that does not type tabs gets its own description, or else its placeholder, unchanged.
    QString answer = own.isEmpty() ? view()->placeholderText() : own;
    if (!view()->typesTab())
        return answer;
    // Tab does not leave a view that types tabs: a keyboard user is told what does.
    if (answer.isEmpty())
        return leavingHint();
    const QChar last = answer.back();
    // A description that already ends in a closing mark gets only a space before the hint. For
    // example, "Search." becomes "Search. Tab types a tab; …", while "Search" gets ". " added
    // before the hint.
    const bool closed = last == u'.' || last == u'!' || last == u'?' || last == u'\u2026' || last == u':';
    return answer + (closed ? QStringLiteral(" ") : QStringLiteral(". ")) + leavingHint();
}

// ---------------------------------------------------------------- selection and caret

void CodeTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // selectionCount is never more than 1, so only index 0 can name a selection; any other index,
    // or no selection, reports 0 and 0.
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    // Asked while an edit is told, the selection may not have been moved into the text yet.
    const TextRange sel = view()->selection();
    // Both ends are clamped to the text's length.
    const qsizetype n = view()->length();
    *startOffset = toInt(std::min(sel.location, n));
    *endOffset = toInt(std::min(sel.end(), n));
}

int CodeTextAccessible::selectionCount() const { return view()->hasSelection() ? 1 : 0; }

// There is only one selection, so adding one replaces it.
void CodeTextAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void CodeTextAccessible::removeSelection(int selectionIndex)
{
    // The selection collapses at the caret, so the caret does not move.
    if (selectionIndex != 0 || !view()->hasSelection())
        return;
    const qsizetype caret = view()->caretPosition();
    view()->setSelection(caret, caret);
}

// Offsets are code units, and a reader may ask for one inside an emoji or between a letter and
// its marks: a selection takes in the whole of the clusters it touches, and a caret goes on to
// the edge of its cluster the way it moves.
TextRange CodeTextAccessible::wholeClusters(int startOffset, int endOffset) const
{
    CodeTextLayout& layout = view()->textLayout();
    // Reversed offsets are put in order first, and the caller keeps the direction. Equal offsets
    // give an empty range at the lower stop.
    const qsizetype from = layout.cursorStop(std::min(startOffset, endOffset), false);
    if (startOffset == endOffset)
        return {from, 0};
    return {from, layout.cursorStop(std::max(startOffset, endOffset), true) - from};
}

void CodeTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const TextRange range = wholeClusters(startOffset, endOffset);
    // When the reader's start is after its end, the anchor goes at the range's end, so the caret
    // lands at its start, as asked.
    if (startOffset <= endOffset)
        view()->setSelection(range.location, range.end());
    else
        view()->setSelection(range.end(), range.location);
    view()->revealRange({view()->caretPosition(), 0}, false);
}

int CodeTextAccessible::cursorPosition() const
{
    // Clamped for the same reason as the selection: an edit may be told before the caret is moved
    // into the text.
    return toInt(std::min(view()->caretPosition(), view()->length()));
}

void CodeTextAccessible::setCursorPosition(int position)
{
    // Moving right of the current caret snaps forward and moving left snaps back. Any selection is
    // collapsed to the new caret.
    const qsizetype caret = view()->textLayout().cursorStop(position, position > view()->caretPosition());
    view()->setSelection(caret, caret);
    view()->revealRange({view()->caretPosition(), 0}, false);
}

// ---------------------------------------------------------------- text

int CodeTextAccessible::characterCount() const { return toInt(view()->length()); }

QString CodeTextAccessible::text(int startOffset, int endOffset) const
{
    const qsizetype n = view()->length();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, n);
    // An end of -1 (or past the text) means the end of the text.
    const qsizetype to = endOffset < 0 ? n : std::clamp<qsizetype>(endOffset, from, n);
    return view()->textInRange({from, to - from});
}

std::pair<qsizetype, qsizetype> CodeTextAccessible::segmentAt(qsizetype offset, QAccessible::TextBoundaryType type) const
{
    const CodeTextBuffer& buffer = view()->buffer();
    const qsizetype n = buffer.length();
    // The whole text is returned before any line is looked up.
    if (type == QAccessible::NoBoundary)
        return {0, n};
    const qsizetype line = buffer.lineAt(offset);
    const qsizetype lineStart = buffer.lineStart(line), lineEnd = buffer.lineEnd(line);
    // Every line but the last is followed by a line feed, which its segment takes. For example, in
    // "ab\ncd" the first line has lineEnd 2 and lineBreakEnd 3, and the last has both at 5.
    const qsizetype lineBreakEnd = line + 1 < buffer.lineCount() ? lineEnd + 1 : lineEnd;
    CodeTextLayout& layout = view()->textLayout();
    switch (type) {
    case QAccessible::CharBoundary: {
        // At the end of the text the character is empty.
        if (offset >= n)
            return {n, n};
        // The cursor's own stops, so that no cluster (nor surrogate pair) is ever split.
        const qsizetype next = layout.nextCursorPosition(offset);
        // The min brings an offset inside a cluster back to the cluster's start. For example, with
        // a surrogate pair at 4 and 5, offset 5 gives next 6 and previous 4, so the segment is [4,
        // 6).
        return {std::min(offset, layout.previousCursorPosition(next)), next};
    }
    case QAccessible::LineBoundary: {
        // The row shown; the last row of a line takes its line feed.
        const auto [start, end] = layout.rowRange(line, layout.rowOfPosition(offset, false));
        // A row that reaches lineEnd is the line's last row and is stretched to lineBreakEnd.
        return {start, end >= lineEnd ? lineBreakEnd : end};
    }
    case QAccessible::ParagraphBoundary:
        return {lineStart, lineBreakEnd};
    case QAccessible::WordBoundary: {
        // The words that word moves and double-clicks go by.
        if (offset >= lineEnd)
            return {offset, lineBreakEnd};
        const TextRange word = view()->wordSegmentAt(offset);
        return {word.location, word.end()};
    }
    case QAccessible::SentenceBoundary: {
        if (offset >= lineEnd)
            return {offset, lineBreakEnd};
        // For example, at offset 10000 in a long line the window is [5904, 14096), cut at the
        // line's ends.
        qsizetype from = std::max(lineStart, offset - kWindow);
        qsizetype to = std::min(lineEnd, offset + kWindow);
        // A window edge is never placed between the two halves of a surrogate pair: the start
        // steps past a low surrogate, and the end takes in the partner of a high one.
        if (from > lineStart && buffer.at(from).isLowSurrogate())
            ++from;
        if (to < lineEnd && buffer.at(to - 1).isHighSurrogate())
            ++to;
        const QString window = buffer.mid(from, to - from);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, window);
        finder.setPosition(int(offset - from));
        // If there is no earlier boundary in the window, the finder returns -1 and the sentence
        // starts at the window's start.
        qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        if (start < 0)
            start = 0;
        finder.setPosition(int(start));
        // Searching on from start finds the sentence's end; with no later boundary it ends at the
        // window's end.
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = window.size();
        return {from + start, from + end};
    }
    case QAccessible::NoBoundary: break;
    }
    // Any other boundary type gets the whole text.
    return {0, n};
}

QString CodeTextAccessible::answer(std::pair<qsizetype, qsizetype> segment, int* startOffset, int* endOffset) const
{
    *startOffset = toInt(segment.first);
    *endOffset = toInt(segment.second);
    // Writes the segment's offsets and returns its text, so the reported range always matches the
    // text returned.
    return view()->textInRange({segment.first, segment.second - segment.first});
}

QString CodeTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
    int* endOffset) const
{
    *startOffset = *endOffset = -1;
    // An offset equal to the length is accepted, since the caret may stand there. Out-of-range
    // offsets report -1 and -1 with empty text.
    if (offset < 0 || offset > view()->length())
        return QString();
    return answer(segmentAt(offset, type), startOffset, endOffset);
}

QString CodeTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
    int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > view()->length())
        return QString();
    // The segment before is the one holding the unit just before the start of the current segment.
    // For example, by paragraph in "ab\ncd", offset 4 lies in [3, 5), and asking at 2 gives [0,
    // 3), "ab\n". In the first segment the result is empty at 0 and 0.
    const qsizetype start = segmentAt(offset, type).first;
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return QString();
    }
    return answer(segmentAt(start - 1, type), startOffset, endOffset);
}

QString CodeTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
    int* endOffset) const
{
    *startOffset = *endOffset = -1;
    const qsizetype n = view()->length();
    if (offset < 0 || offset > n)
        return QString();
    // The segment after is the one starting at the current segment's end. For example, by
    // paragraph in "ab\ncd", offset 1 lies in [0, 3), and asking at 3 gives [3, 5), "cd". When the
    // current segment reaches the end of the text, the result is empty at the length.
    const qsizetype end = segmentAt(offset, type).second;
    if (end >= n) {
        *startOffset = *endOffset = toInt(n);
        return QString();
    }
    return answer(segmentAt(end, type), startOffset, endOffset);
}

// Whatever the offset, one run covers the whole text with no attributes.
QString CodeTextAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    // Colours are the highlighters' and say nothing the text does not: one plain run.
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

// ---------------------------------------------------------------- geometry

QRect CodeTextAccessible::characterRect(int offset) const
{
    CodeTextView* v = view();
    // An offset equal to the length gives the rectangle at the end of the text.
    if (offset < 0 || offset > v->length())
        return QRect();
    QRect r = v->positionRect(offset);
    // The width is set to the distance to the next cursor stop when that stop is on the same row
    // and to the right. A wrap to the next row, or text laid out right to left, keeps
    // positionRect's own width.
    if (offset < v->length()) {
        const QRect next = v->positionRect(v->textLayout().nextCursorPosition(offset));
        if (next.top() == r.top() && next.left() > r.left())
            r.setWidth(next.left() - r.left());
    }
    // The rectangle is computed in viewport coordinates and reported in global coordinates.
    return QRect(v->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int CodeTextAccessible::offsetAtPoint(const QPoint& point) const
{
    CodeTextView* v = view();
    const QPoint local = v->viewport()->mapFromGlobal(point);
    // A point outside the visible viewport reports -1, even if text lies under it when scrolled.
    if (!v->viewport()->rect().contains(local))
        return -1;
    return toInt(v->positionAt(local));
}

void CodeTextAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The ends are ordered and clamped to the text. For example, (9, 3) in a text of length 5
    // reveals [3, 5).
    const qsizetype from = std::clamp<qsizetype>(std::min(startIndex, endIndex), 0, view()->length());
    const qsizetype to = std::clamp<qsizetype>(std::max(startIndex, endIndex), from, view()->length());
    view()->revealRange({from, to - from}, false);
}

// ---------------------------------------------------------------- edits

void CodeTextAccessible::editRange(int startOffset, int endOffset, const QString& text)
{
    CodeTextView* v = view();
    // In a read-only view, each of the three edits below does nothing.
    if (v->isReadOnly())
        return;
    // Selecting the range and inserting over it makes every edit one replacement; empty text
    // deletes.
    v->setSelection(wholeClusters(startOffset, endOffset));
    v->insertPlainText(text);
}

// A deletion is a replacement with empty text.
void CodeTextAccessible::deleteText(int startOffset, int endOffset) { editRange(startOffset, endOffset, QString()); }

// An insertion replaces an empty range at the offset, snapped to a cluster edge.
void CodeTextAccessible::insertText(int offset, const QString& text) { editRange(offset, offset, text); }

void CodeTextAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    // Replaces the range's whole clusters with the given text.
    editRange(startOffset, endOffset, text);
}
