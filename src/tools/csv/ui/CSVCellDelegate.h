#pragma once

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <optional>

// Draws a cell as one line cut at the tail, 8 px in from each side, right-aligned for numbers;
// the row-number column on its tint. Leaner than the stock delegate, which lays every cell out
// again on every paint: a scroll step repaints a screenful of cells, so each cell's text is cut
// and shaped once and kept.
//
// Links in a cell (web and mail addresses) are underlined in the link colour; a click on one
// opens it, and the click still selects the row.
class CSVCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    struct Link {
        qsizetype start;
        qsizetype length;
        QString url;
    };
    // Web addresses (http, https, ftp, or starting "www.") and mail addresses (mailto:).
    static QList<Link> links(const QString& text);
    // The link drawn under this point of the cell, if any.
    std::optional<QString> linkAt(const QStyleOptionViewItem& option, const QModelIndex& index, QPoint point) const;

private:
    struct Face {
        QFont font;
        QFontMetricsF metrics{QFont()};
    };
    const Face& face(const QFont& base, bool rowNumbers) const;

    // A cell's text as drawn: cut to the cell, shaped once and kept for the next paints. Shaping
    // it on every paint took most of a scroll step where cells hold emoji, whose glyph images
    // are decoded again each time only to learn their widths.
    struct Shaped {
        QString shown;
        QList<Link> links;
        QTextLayout layout;
        qreal width = 0;
    };
    struct ShapedKey {
        QString text;
        qreal room;
        bool rowNumbers;
        bool rightToLeft;
        QRgb linkColour; // 0 where links take the text's colour (a selected row)
        bool operator==(const ShapedKey&) const = default;
        friend size_t qHash(const ShapedKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.room, key.rowNumbers, key.rightToLeft, key.linkColour);
        }
    };
    struct Placed {
        const Shaped* shaped = nullptr; // valid until the next cell is shaped
        QPointF baseline;
    };
    Placed place(const QStyleOptionViewItem& option, const QModelIndex& index, const QString& text) const;

    mutable std::optional<Face> m_cells;
    mutable std::optional<Face> m_rowNumbers;
    // A few screens of cells, each a few kilobytes at most: a long text is kept cut.
    mutable QCache<ShapedKey, Shaped> m_shaped{2048};
};
