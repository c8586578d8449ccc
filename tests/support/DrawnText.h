#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QTextItem>
#include <QWidget>

// The text a widget paints, piece by piece, with the pen each piece is drawn in: recorded from a
// paint of the widget into a device that keeps what is drawn rather than pixels, so the colours
// are read exactly as the painting chose them, not guessed back from antialiased glyphs.
struct DrawnText {
    QPointF at; // the start of the piece's baseline, in the widget's coordinates
    QString text;
    QColor colour;
    bool bold = false;
    qreal width = 0; // the piece's advance
};

// A rectangle the widget fills (a background behind text, a caret), with the colour it is filled in.
struct DrawnFill {
    QRectF rect; // in the widget's coordinates
    QColor colour;
};

namespace DrawnTextDetail {

class Engine final : public QPaintEngine {
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    QList<DrawnText> drawn;
    QList<DrawnFill> fills;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        drawn.append({painter()->deviceTransform().map(p), item.text(), painter()->pen().color(), item.font().bold(),
                      item.width()});
    }
    // Everything else leaves no record.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF* rects, int count) override
    {
        if (painter()->brush().style() == Qt::NoBrush)
            return;
        for (int i = 0; i < count; ++i)
            fills.append({painter()->deviceTransform().mapRect(rects[i]), painter()->brush().color()});
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF rect(rects[i]);
            drawRects(&rect, 1);
        }
    }
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
};

// A device the size and resolution of `widget`.
class Device final : public QPaintDevice {
public:
    explicit Device(const QWidget& widget) : m_widget(widget) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<DrawnText> drawn() const { return m_engine.drawn; }
    QList<DrawnFill> fills() const { return m_engine.fills; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_widget.width();
        case PdmHeight: return m_widget.height();
        case PdmWidthMM: return m_widget.widthMM();
        case PdmHeightMM: return m_widget.heightMM();
        case PdmNumColors: return m_widget.colorCount();
        case PdmDepth: return m_widget.depth();
        case PdmDpiX: return m_widget.logicalDpiX();
        case PdmDpiY: return m_widget.logicalDpiY();
        case PdmPhysicalDpiX: return m_widget.physicalDpiX();
        case PdmPhysicalDpiY: return m_widget.physicalDpiY();
        case PdmDevicePixelRatio: return 1;
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    const QWidget& m_widget;
    mutable Engine m_engine;
};

} // namespace DrawnTextDetail

// The pieces of text `widget` draws now, in the order it draws them.
inline QList<DrawnText> drawnText(QWidget& widget)
{
    DrawnTextDetail::Device device(widget);
    widget.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.drawn();
}

// The rectangles `widget` fills now, in the order it fills them.
inline QList<DrawnFill> drawnFills(QWidget& widget)
{
    DrawnTextDetail::Device device(widget);
    widget.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.fills();
}

// The colour each text position in view is drawn in, from a paint of a text view's viewport;
// `view` answers positionAt(QPoint) in its viewport's coordinates.
template <class TextView>
QHash<qsizetype, QColor> coloursInView(TextView& view)
{
    QHash<qsizetype, QColor> colours;
    for (const DrawnText& piece : drawnText(*view.viewport())) {
        // A point just inside the piece's first character, above its baseline.
        const qsizetype start = view.positionAt(QPoint(int(piece.at.x()) + 1, int(piece.at.y()) - 2));
        for (qsizetype i = 0; i < piece.text.size(); ++i)
            colours.insert(start + i, piece.colour);
    }
    return colours;
}
