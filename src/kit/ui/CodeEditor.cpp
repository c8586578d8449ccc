/*
 * Keeps a CodeTextView in step with a host's text, its syntax colouring, its search matches and
 * the host's re-flow of the text to the view's width. Every text the program sets goes through the
 * view's changeInTurn and then replacing(), which hides the caret reset from the selection
 * listener, clamps the caret, restores the reading place after a re-flow and clears undo. In
 * large-document mode replaceTextNow compares the shown snapshot with the new text, through prefix
 * and suffix scans over the snapshot's parts, and replaces only the differing middle unless it is
 * large. Highlights are kept as a sorted list, and the current match is drawn only when it is one
 * of them.
 */
#include "kit/ui/CodeEditor.h"

#include "formats/FreedMemory.h"

#include "kit/ui/AppearanceFollower.h"
#include "kit/DynamicColor.h"
#include "kit/TextHelpers.h"
#include "kit/ui/CodeTextView.h"
#include "kit/ui/CodeEditorColouring.h"
#include "kit/ui/CodeTextMatchHighlighter.h"
#include "kit/ui/FontScale.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// How many units two views of equal length share from their start.
qsizetype samePrefix(QStringView a, QStringView b)
{
    // Compares 4096 units at a time with memcmp; in the first chunk that differs it walks unit by
    // unit from the chunk's start, and the walk stops inside that chunk because memcmp found a
    // difference there. With n = 10000 and the first difference at 5000, the chunk at 4096 fails
    // and the walk returns 5000.
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    const qsizetype n = a.size();
    constexpr qsizetype chunk = 4096;
    for (qsizetype p = 0; p < n; p += chunk) {
        const qsizetype len = std::min(chunk, n - p);
        if (std::memcmp(x + p, y + p, size_t(len) * 2) != 0) {
            while (x[p] == y[p])
                ++p;
            return p;
        }
    }
    return n;
}

// How many units two views of equal length share at their end.
qsizetype sameSuffix(QStringView a, QStringView b)
{
    // Mirrors samePrefix from the end: `s` counts the matched units at the end. With n = 10 and
    // the last 3 units equal, the one chunk differs, and the walk checks indices 9, 8 and 7, then
    // stops at 6 and returns 3.
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    const qsizetype n = a.size();
    constexpr qsizetype chunk = 4096;
    for (qsizetype s = 0; s < n; s += chunk) {
        const qsizetype len = std::min(chunk, n - s);
        if (std::memcmp(x + n - s - len, y + n - s - len, size_t(len) * 2) != 0) {
            while (x[n - s - 1] == y[n - s - 1])
                ++s;
            return s;
        }
    }
    return n;
}

// The same for a stored part, read where it lies, Latin-1 or UTF-16, against `y`: how many of
// the `n` units from `from` match from their start (or, with `fromEnd`, at their end).
template<class Unit> qsizetype sameUnits(const Unit* x, const char16_t* y, qsizetype n, bool fromEnd)
{
    // Each unit is widened to char16_t and XORed, and the results are ORed over a chunk of 256. A
    // Latin-1 byte then compares against UTF-16 without copying, and the unit-by-unit walk runs
    // only in a chunk known to differ.
    constexpr qsizetype chunk = 256;
    for (qsizetype s = 0; s < n; s += chunk) {
        const qsizetype len = std::min(chunk, n - s);
        const qsizetype at = fromEnd ? n - s - len : s;
        unsigned diff = 0;
        for (qsizetype k = 0; k < len; ++k)
            diff |= unsigned(char16_t(x[at + k]) ^ y[at + k]);
        if (diff) {
            if (fromEnd) {
                while (char16_t(x[n - s - 1]) == y[n - s - 1])
                    ++s;
            } else {
                while (char16_t(x[s]) == y[s])
                    ++s;
            }
            return s;
        }
    }
    return n;
}

// The caller keeps `from + text.size()` within the part. A wide part is compared as its UTF-16
// slice, and a narrow one as its Latin-1 bytes read in place.
qsizetype samePart(const CodeTextSnapshot::Part& part, qsizetype from, QStringView text, bool fromEnd)
{
    if (!part.isNarrow) {
        const QStringView a = QStringView(part.wide).mid(from, text.size());
        return fromEnd ? sameSuffix(a, text) : samePrefix(a, text);
    }
    return sameUnits(reinterpret_cast<const unsigned char*>(part.narrow.constData()) + from, text.utf16(), text.size(),
                     fromEnd);
}

// The differing middle of the shown text and a new one, as a range in each; read from the view's
// blocks in place.
std::pair<TextRange, TextRange> changedRanges(const CodeTextSnapshot& old, QStringView text)
{
    // `m` caps both scans at the shorter length. The forward pass stops at the first part not
    // matched to its end, including a part cut short because the new text ran out.
    const QList<CodeTextSnapshot::Part>& parts = old.parts();
    const qsizetype na = old.length(), nb = text.size(), m = std::min(na, nb);
    qsizetype p = 0;
    for (const CodeTextSnapshot::Part& part : parts) {
        const qsizetype n = std::min(part.size(), m - p);
        const qsizetype same = samePart(part, 0, text.sliced(p, n), false);
        p += same;
        if (same < part.size())
            break;
    }
    // The suffix scan may use only what the prefix left, so the two never overlap. For old
    // "abcXdef" against new "abcYYdef": p = 3, limit = 4 and s = 3, giving old range {3,1} and new
    // range {3,2}.
    const qsizetype limit = m - p;
    qsizetype s = 0;
    for (auto it = parts.rbegin(); it != parts.rend() && s < limit; ++it) {
        const qsizetype n = std::min(it->size(), limit - s);
        // The part's last `n` units are matched against the text's units ending `s` before its
        // end.
        const qsizetype same = samePart(*it, it->size() - n, text.sliced(nb - s - n, n), true);
        s += same;
        if (same < it->size())
            break;
    }
    return {{p, na - p - s}, {p, nb - p - s}};
}

} // namespace

CodeEditor::CodeEditor(const Options& options, QWidget* parent)
    : QWidget(parent), m_view(new CodeTextView(this)), m_options(options)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Focus given to the editor goes on to the view.
    setFocusProxy(m_view);

    FontScale::apply(m_view, CodeTextView::defaultFont());
    m_view->setTextMargins(QMargins(8, 12, 8, 12));
    m_view->setReadOnly(!options.isEditable);
    m_view->setTabChangesFocus(options.tabChangesFocus);
    // Only the user's edits are handed on (below): a new text need not be reported.
    setPlaceholder(options.placeholder);

    // The colouring may change on its own, for example when it finishes colouring more lines, and
    // the view is then redrawn.
    if (m_options.colouring) {
        m_view->addHighlighter(m_options.colouring->highlighter());
        m_options.colouring->setOnChange([this] { m_view->refreshHighlighting(); });
    }
    // With a find bar the host draws matches itself, so `m_matches` stays null, and every use of
    // it checks for that.
    if (!options.findBar) {
        m_matches = std::make_unique<CodeTextMatchHighlighter>();
        m_view->addHighlighter(m_matches.get());
    }
    applyAppearance();
    AppearanceFollower::follow(this, AppearanceFollower::Palette, [this] { applyAppearance(); });

    connect(m_view, &CodeTextView::textChanged, this, &CodeEditor::onViewTextChanged);
    connect(m_view, &CodeTextView::textEdited, this, [this](const TextEdit& edit) {
        // The user's edit: the shown matches belong to the old text.
        clearHighlights();
        emit textEdited(edit);
    });
    connect(m_view, &CodeTextView::selectionChanged, this, [this](bool) {
        // The selection set by replacing() happens while `m_updating` and `m_programEdit` are set,
        // so only the user's own moves are reported.
        if (m_updating || m_programEdit || !m_view->hasFocus() || !m_onSelectionChange)
            return;
        m_onSelectionChange(m_view->selection());
    });
    // A colouring that colours lazily is told of each scroll, and through eventFilter of each
    // viewport resize or show.
    if (m_options.colouring && m_options.colouring->followsView()) {
        connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { colourVisibleArea(); });
        connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { colourVisibleArea(); });
        m_view->viewport()->installEventFilter(this);
    }
    connect(m_view, &CodeTextView::columnCountChanged, this, [this](int) {
        if (!m_onColumnsChange)
            return;
        const int count = measuredColumns();
        // A count is reported only when it is at least 1 and differs from the last one reported.
        // If the host answers that it will re-flow, the current reflow id is remembered so that
        // the re-flowed text set under that id scrolls back to the saved place.
        if (count >= 1 && m_reportedColumns != count) {
            m_reportedColumns = count;
            if (m_onColumnsChange(count)) {
                m_awaitingReflow = true;
                m_awaitedReflowID = m_reflowID;
                return;
            }
            m_awaitingReflow = false;
        }
        if (m_reflowID && !m_awaitingReflow)
            readPlace();
    });
    // The place is tracked while reading, but not while a re-flow is awaited, so the place saved
    // before the re-flow survives until the new text arrives.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_onColumnsChange && m_reflowID && !m_awaitingReflow)
            readPlace();
    });
}

// `m_matches` is freed before QWidget's destructor deletes the child view, so the view must drop
// its pointer to it here.
CodeEditor::~CodeEditor()
{
    // The highlighters go before the view that holds them.
    m_view->setHighlighters({});
    // The colouring is shared and may outlive this editor, while its callback captures `this`.
    if (m_options.colouring)
        m_options.colouring->setOnChange({});
}

CodeTextSnapshot CodeEditor::snapshot() const
{
    return m_view->snapshot();
}

// Passes the range the view reports and the change in length on to the colouring, so it can
// recolour what moved.
void CodeEditor::onViewTextChanged(qsizetype location, qsizetype length, qsizetype change)
{
    if (m_options.colouring)
        m_options.colouring->textChanged(*m_view, {location, length}, change);
}

void CodeEditor::setText(const QString& text)
{
    setText(text, std::nullopt);
}

void CodeEditor::setText(const QString& newText, std::optional<CodeTextBuffer> prepared)
{
    // The text is scanned again only when it holds a CR.
    const QString text = newText.contains(u'\r') ? TextHelpers::normalizedLineBreaks(newText) : newText;
    // std::function needs a copyable callable, so the buffer is held through a shared pointer and
    // moved out once when asked for.
    auto holder = std::make_shared<std::optional<CodeTextBuffer>>(std::move(prepared));
    replaceText(text, [holder] { return std::move(*holder); });
}

void CodeEditor::setText(const QString& text, const std::function<std::optional<CodeTextBuffer>()>& prepared)
{
    replaceText(text, prepared);
}

template <class Show>
void CodeEditor::replacing(Show show)
{
    // Always set: the hosts skip only the echo of the user's own edit, never a text by value.
    m_updating = true;
    clearHighlights();
    // The caret and the restore decision are both taken from the state before the new text is
    // shown.
    const qsizetype oldCaret = m_view->selection().location;
    // The place is restored only for the text the host promised, meaning the same reflow id that
    // was awaited, and only when a place was read.
    const bool restorePlace = m_reflowID && m_awaitingReflow && m_awaitedReflowID == m_reflowID && m_place;

    m_programEdit = true;
    show();
    const qsizetype length = m_view->length();
    const qsizetype caret = std::min(oldCaret, length);
    m_view->setSelection(caret, caret);
    m_programEdit = false;

    if (restorePlace) {
        // With a saved place of 0.25 and a new length of 4000, the view scrolls to position 1000.
        const qsizetype offset = qsizetype(*m_place * double(length));
        if (offset > 0)
            m_view->scrollToPosition(offset);
    }
    // Setting any text ends the wait for a re-flow, and the place is then read afresh from the new
    // view.
    if (m_onColumnsChange) {
        m_awaitingReflow = false;
        m_awaitedReflowID.reset();
        if (m_reflowID)
            readPlace();
    }
    m_view->clearUndoStack();
    colourVisibleArea();
    m_updating = false;
}

void CodeEditor::replaceText(const QString& text, const std::function<std::optional<CodeTextBuffer>()>& prepared)
{
    // In its turn: compared with, and applied to, the text as the user's edits asked before it
    // leave it.
    m_view->changeInTurn([this, text, prepared] { replaceTextNow(text, prepared); });
}

void CodeEditor::replaceTextNow(const QString& text, const std::function<std::optional<CodeTextBuffer>()>& prepared)
{
    replacing([&] {
        if (m_options.largeDocument) {
            const auto [oldRange, newRange] = changedRanges(m_view->snapshot(), text);
            // A large replacement is cheaper as a new text: the view then builds its line blocks
            // in one pass instead of splicing megabytes into one block.
            constexpr qsizetype largeEdit = 1 << 16;
            // More than 65536 changed units on either side, for example a replaced block of 70000,
            // shows the whole text. An equal text changes nothing in the view, but replacing()
            // still moves the caret and clears undo.
            if (newRange.length > largeEdit || oldRange.length > largeEdit)
                showWhole(text, prepared ? prepared() : std::nullopt);
            else if (oldRange.length > 0 || newRange.length > 0)
                m_view->replaceRange({oldRange.location, oldRange.length}, text.mid(newRange.location, newRange.length));
        } else {
            showWhole(text, prepared ? prepared() : std::nullopt);
        }
    });
}

void CodeEditor::setText(CodeTextBuffer buffer)
{
    // Held through a shared pointer for the same reason as in the other overload: the lambda must
    // be copyable.
    auto held = std::make_shared<CodeTextBuffer>(std::move(buffer));
    m_view->changeInTurn([this, held] { replacing([&] { m_view->setBuffer(std::move(*held)); }); });
}

void CodeEditor::setText(PreparedCodeText prepared)
{
    if (std::optional<CodeTextBuffer> lines = prepared.take())
        setText(std::move(*lines));
}

void CodeEditor::showWhole(const QString& text, std::optional<CodeTextBuffer> prepared)
{
    // A prepared buffer of other text (a caller's mistake) must not be shown.
    if (prepared && prepared->length() == text.size())
        m_view->setBuffer(std::move(*prepared));
    else
        m_view->setText(text);
}

void CodeEditor::setPlaceholder(const std::optional<QString>& placeholder)
{
    m_options.placeholder = placeholder;
    const QString text = placeholder.value_or(QString());
    // Compared first, so an equal placeholder is not set again.
    if (m_view->placeholderText() != text)
        m_view->setPlaceholderText(text);
}

void CodeEditor::clearHighlights()
{
    // Nothing is drawn, so there is nothing to clear or redraw.
    if (m_appliedHighlights.isEmpty() && !m_currentRange)
        return;
    m_currentRange.reset();
    if (m_matches) {
        m_matches->setMatches({});
        m_matches->setCurrent(std::nullopt);
    }
    // Freeing the matches of a large document would hold up the window.
    if (m_appliedHighlights.size() >= (1 << 16))
        FreedMemory::release(std::exchange(m_appliedHighlights, QList<TextRange>()));
    m_appliedHighlights.clear();
    m_view->refreshHighlighting();
}

void CodeEditor::setHighlights(const QList<TextRange>& highlights)
{
    // The same list, not an equal one: comparing a large document's matches would hold up the
    // window longer than drawing them anew.
    if (highlights.size() == m_appliedHighlights.size()
        && (highlights.isEmpty() || highlights.constData() == m_appliedHighlights.constData()))
        return;
    clearHighlights();
    m_appliedHighlights = highlights;
    if (!highlights.isEmpty() && m_matches) {
        m_matches->setMatches(highlights);
        m_view->refreshHighlighting();
        // clearHighlights dropped the current match, so the wanted one is checked again against
        // the new matches.
        applyCurrent(m_wantedCurrent);
    }
}

void CodeEditor::setCurrent(std::optional<TextRange> current)
{
    // The wanted range is kept even when it is not drawn, so it shows once matches containing it
    // arrive.
    m_wantedCurrent = current;
    applyCurrent(current);
}

void CodeEditor::applyCurrent(std::optional<TextRange> current)
{
    std::optional<TextRange> effective;
    // The matches are sorted: the current one is drawn only when it is one of them.
    const auto match = current ? std::lower_bound(m_appliedHighlights.begin(), m_appliedHighlights.end(), current->location,
                                     [](const TextRange& m, qsizetype at) { return m.location < at; })
                               : m_appliedHighlights.end();
    // The search runs by location only. With matches {2,3} and {10,3}, the current {10,3} is
    // drawn, while {10,2} finds {10,3} but is not equal to it, and {11,2} finds no match at all.
    if (current && current->length > 0 && current->end() <= m_view->length() && match != m_appliedHighlights.end()
        && *match == *current)
        effective = current;
    // An unchanged effective range needs no redraw.
    if (effective == m_currentRange)
        return;
    m_currentRange = effective;
    if (m_matches) {
        m_matches->setCurrent(effective);
        m_view->refreshHighlighting();
    }
}

void CodeEditor::setReveal(const std::optional<TextReveal>& reveal)
{
    // A repeated reveal is ignored. One past the text's end is still recorded, so it is never
    // tried again.
    if (!reveal || reveal == m_lastReveal)
        return;
    m_lastReveal = reveal;
    if (reveal->range.end() <= m_view->length()) {
        m_view->revealRange({reveal->range.location, reveal->range.length}, true);
        colourVisibleArea();
    }
}

void CodeEditor::setOnColumnsChange(std::function<bool(int)> action)
{
    m_onColumnsChange = std::move(action);
}

int CodeEditor::measuredColumns() const
{
    // One column is 9/8 of a character width. With 8-pixel characters a column is 9 pixels, so a
    // 500-pixel text area gives floor(55.5) = 55.
    const qreal column = m_view->characterWidth() * 9 * 0.125;
    if (column <= 0)
        return 0;
    const int count = int(std::floor(m_view->textAreaWidth() / column));
    return count < 1 ? 0 : count;
}

void CodeEditor::readPlace()
{
    const qsizetype length = m_view->length();
    const qsizetype top = m_view->topVisiblePosition();
    // An empty text or a view at its top keeps no place, so replacing() then does not scroll.
    if (length == 0 || m_view->verticalScrollBar()->value() <= 0) {
        m_place.reset();
        return;
    }
    // Top position 1000 of 4000 gives the place 0.25.
    m_place = double(top) / double(length);
}

void CodeEditor::colourVisibleArea()
{
    // The view is redrawn only when viewMoved answers true.
    if (m_options.colouring && m_options.colouring->followsView() && m_options.colouring->viewMoved(*m_view))
        m_view->refreshHighlighting();
}

void CodeEditor::applyAppearance()
{
    // Whether the palette is dark sets both the colouring's and the matches' colours, and the
    // match text colour follows the palette.
    const bool dark = DynamicColor::isDark(palette());
    if (m_options.colouring)
        m_options.colouring->setDark(dark);
    if (m_matches) {
        m_matches->setDark(dark);
        m_matches->setTextColour(palette().color(QPalette::Text));
    }
    m_view->refreshHighlighting();
}

bool CodeEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The event is always passed on; the filter only watches it.
    if (watched == m_view->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        colourVisibleArea();
    return QWidget::eventFilter(watched, event);
}
