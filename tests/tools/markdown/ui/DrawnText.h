#pragma once

#include <QColor>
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
};

namespace DrawnTextDetail {

class Engine final : public QPaintEngine {
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    QList<DrawnText> drawn;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        drawn.append({painter()->deviceTransform().map(p), item.text(), painter()->pen().color(), item.font().bold()});
    }
    // Everything else leaves no record.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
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
