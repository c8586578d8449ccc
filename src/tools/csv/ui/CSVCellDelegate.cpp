/*
 * Paints table cells as single cut lines and turns web and mail addresses in them into underlined,
 * clickable links. place() is the shared core: it picks a face (the cells' font, or a 12 px
 * demibold one for row numbers), then finds or builds a Shaped entry holding the text cut to the
 * cell, its links and a one-line QTextLayout with underline formats. Entries are cached by text,
 * width, column kind, direction and link colour. paint() fills the selection or row-number tint
 * and draws that layout at the baseline place() returns. linkAt() maps a point back through the
 * same layout, and editorEvent() opens the link under a plain left click before passing the event
 * on.
 */
#include "tools/csv/ui/CSVCellDelegate.h"

#include "tools/csv/ui/CSVTableModel.h"
#include "kit/ui/FontScale.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace {

bool startsWithNoCase(QStringView text, qsizetype at, QLatin1StringView word)
{
    // The size check comes first so that sliced() stays within the text when fewer characters
    // remain than the word has.
    return text.size() - at >= word.size() && text.sliced(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

bool endsLink(QChar c)
{
    // An address runs until whitespace or one of these characters. Commas, periods and brackets
    // are kept here and are trimmed afterwards, at the tail only.
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'`' || c == u'|';
}

// `text` cut at its tail, an ellipsis after it, to fit `room`. Only a stretch about twice what
// can show is measured, then twice that while it still fits: a long cell's whole text took most
// of a paint to shape.
QString cutToFit(const QFontMetricsF& metrics, const QString& text, qreal room)
{
    // The first guess is twice the number of average-width characters that fit, plus 8. For
    // example, room of 100 px with an 8 px average gives 2*100/8 + 8 = 33 characters. The max with
    // 1 keeps a zero average width from dividing by zero.
    qsizetype take = qsizetype(2 * room / std::max<qreal>(1, metrics.averageCharWidth())) + 8;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    while (take < text.size()) {
        // The guess is moved forward to a grapheme boundary so that left() never splits a
        // character sequence before it is measured.
        graphemes.setPosition(take);
        if (!graphemes.isAtBoundary())
            take = graphemes.toNextBoundary();
        // toNextBoundary() gives -1 when no boundary follows. In that case, or at the end of the
        // text, the whole text is measured after the loop.
        if (take < 0 || take >= text.size())
            break;
        const QString head = text.left(take);
        const QString cut = metrics.elidedText(head, Qt::ElideRight, room);
        // If eliding changed the head, the head already overflows, so the cut falls inside it and
        // the rest of the text cannot change it.
        if (cut != head)
            return cut;
        // The head fit whole, so the stretch doubles (33, 66, 132…) until one overflows or the
        // text runs out.
        take *= 2;
    }
    // No measured stretch overflowed, so the whole text is elided; it may come back unchanged.
    return metrics.elidedText(text, Qt::ElideRight, room);
}

} // namespace

QList<CSVCellDelegate::Link> CSVCellDelegate::links(const QString& text)
{
    QList<Link> found;
    // Every scheme contains a colon or a period, so a text with neither holds no link and skips
    // the scan.
    if (!text.contains(u':') && !text.contains(u'.'))
        return found;
    static const QLatin1StringView schemes[] = {QLatin1StringView("https://"), QLatin1StringView("http://"),
                                                QLatin1StringView("ftp://"), QLatin1StringView("mailto:"),
                                                QLatin1StringView("www.")};
    qsizetype i = 0;
    while (i < text.size()) {
        const bool wordStart = i == 0 || !text.at(i - 1).isLetterOrNumber();
        qsizetype schemeLength = 0;
        if (wordStart) {
            for (const QLatin1StringView scheme : schemes) {
                if (startsWithNoCase(text, i, scheme)) {
                    schemeLength = scheme.size();
                    break;
                }
            }
        }
        if (!schemeLength) {
            ++i;
            continue;
        }
        qsizetype end = i + schemeLength;
        while (end < text.size() && !endsLink(text.at(end)))
            ++end;
        // Sentence punctuation after an address is not part of it.
        while (end > i + schemeLength && QStringView(u".,;:!?)]}'").contains(text.at(end - 1)))
            --end;
        if (end - i > schemeLength) {
            QString url = text.mid(i, end - i);
            if (url.startsWith(QLatin1StringView("www."), Qt::CaseInsensitive))
                url.prepend(QLatin1StringView("http://"));
            found.append({i, end - i, url});
        }
        // Scanning resumes after the link or the bare scheme, so found links never overlap.
        i = end;
    }
    return found;
}

const CSVCellDelegate::Face& CSVCellDelegate::face(const QFont& base, bool rowNumbers) const
{
    // The cells and row-number faces are each rebuilt only when the wanted font differs from the
    // stored one. Both share one cache of shaped cells, so any rebuild drops every entry, since
    // the cuts and layouts depend on the font.
    std::optional<Face>& slot = rowNumbers ? m_rowNumbers : m_cells;
    QFont wanted = base;
    if (rowNumbers) {
        wanted.setPixelSize(FontScale::pixels(12));
        wanted.setWeight(QFont::DemiBold);
    }
    if (!slot || slot->font != wanted) {
        slot = Face{wanted, QFontMetricsF(wanted)};
        m_shaped.clear();
    }
    return *slot;
}

CSVCellDelegate::Placed CSVCellDelegate::place(const QStyleOptionViewItem& option, const QModelIndex& index,
                                               const QString& text) const
{
    const bool rowNumbers = index.column() == CSVTableModel::rowNumberColumn;
    const bool right = index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
    const bool selected = option.state & QStyle::State_Selected;
    const Face& f = face(option.font, rowNumbers);
    const QRectF box = QRectF(option.rect).adjusted(8, 0, -8, 0);
    // The key holds everything that changes the shaped result. Selected rows and the row-number
    // column use colour 0, so their links take the pen colour that paint() sets.
    const ShapedKey key{text, box.width(), rowNumbers, option.direction == Qt::RightToLeft,
                        selected || rowNumbers ? QRgb(0) : option.palette.color(QPalette::Link).rgba()};
    // The cache owns the entry; the pointer returned below stays valid only until a later insert
    // evicts it.
    Shaped* shaped = m_shaped.object(key);
    if (!shaped) {
        shaped = new Shaped;
        // Most cells surely fit (no glyph is twice the average width): not measured before
        // they are shaped.
        const bool surelyFits = f.metrics.averageCharWidth() * 2 * qreal(text.size()) < box.width();
        shaped->shown = surelyFits ? text : cutToFit(f.metrics, text, box.width());
        // Links are found in the cut text so that their offsets match the layout's characters.
        if (!rowNumbers)
            shaped->links = links(shaped->shown);
        QTextLayout& layout = shaped->layout;
        // One row: a line separator in a cell would end the layout's only line there.
        layout.setText(QString(shaped->shown).replace(QChar::LineSeparator, u' '));
        layout.setFont(f.font);
        // The layout is always left-aligned; right alignment comes from placing the line at
        // box.right() minus its width in the return below.
        QTextOption textOption(Qt::AlignLeft | Qt::AlignAbsolute);
        textOption.setTextDirection(key.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        textOption.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(textOption);
        QList<QTextLayout::FormatRange> formats;
        for (const Link& link : std::as_const(shaped->links)) {
            QTextLayout::FormatRange range{int(link.start), int(link.length), {}};
            range.format.setFontUnderline(true);
            // With colour 0 the range only underlines, so the link keeps the pen's colour.
            if (key.linkColour)
                range.format.setForeground(QColor::fromRgba(key.linkColour));
            formats.append(range);
        }
        layout.setFormats(formats);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        // Drawn from its baseline, as the cell's own font places it.
        line.setPosition(QPointF(0, -line.ascent()));
        // This width is what right alignment subtracts from the box's right edge.
        shaped->width = line.naturalTextWidth();
        // Each entry costs 1 against the limit of 2048, so the least recently used cells are
        // dropped beyond that.
        m_shaped.insert(key, shaped);
    }
    // The baseline centres the font's ascent-to-descent span in the box. For example, top 0,
    // height 20, ascent 12 and descent 3 give (20 + 12 − 3) / 2 = 14.5.
    const qreal baseline = box.top() + (box.height() + f.metrics.ascent() - f.metrics.descent()) / 2;
    return {shaped, QPointF(right ? box.right() - shaped->width : box.left(), baseline)};
}

void CSVCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool rowNumbers = index.column() == CSVTableModel::rowNumberColumn;
    const QPalette& pal = option.palette;
    if (selected) {
        // A view that is not active gets the inactive highlight.
        const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        painter->fillRect(option.rect, pal.color(group, QPalette::Highlight));
    } else if (rowNumbers) {
        // The row-number column gets a light, translucent grey instead of a palette fill.
        painter->fillRect(option.rect, QColor(128, 128, 128, 28));
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    // An empty cell needs only its background, so no layout is made or cached for it.
    if (text.isEmpty())
        return;
    const Placed placed = place(option, index, text);
    painter->setFont(face(option.font, rowNumbers).font);
    painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The line sits at (0, −ascent) within the layout, so drawing at this point puts its baseline
    // on placed.baseline.
    placed.shaped->layout.draw(painter, placed.baseline);
}

std::optional<QString> CSVCellDelegate::linkAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                               QPoint point) const
{
    if (index.column() == CSVTableModel::rowNumberColumn)
        return std::nullopt;
    const QString text = index.data(Qt::DisplayRole).toString();
    // This uses the same cached shaping as paint(), so the hit test matches what is drawn.
    const Placed placed = place(option, index, text);
    const QTextLine line = placed.shaped->layout.lineAt(0);
    for (const Link& link : placed.shaped->links) {
        // The link's edges are the x positions of its first and past-last characters. The min and
        // max below handle right-to-left text, where the end lies left of the start.
        const qreal start = placed.baseline.x() + line.cursorToX(int(link.start));
        const qreal end = placed.baseline.x() + line.cursorToX(int(link.start + link.length));
        if (point.x() >= std::min(start, end) && point.x() <= std::max(start, end)) {
            // The address as the cell holds it, not as it was cut for drawing.
            for (const Link& whole : links(text)) {
                if (whole.start == link.start)
                    return whole.url;
            }
            return link.url;
        }
    }
    return std::nullopt;
}

bool CSVCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a plain left release opens a link; Shift and Control clicks are left to change the
        // selection.
        if (mouse->button() == Qt::LeftButton && !(mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            if (const std::optional<QString> url = linkAt(option, index, mouse->position().toPoint()))
                QDesktopServices::openUrl(QUrl::fromUserInput(*url));
        }
    }
    // The event is always passed on, so a click on a link still selects the row.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
