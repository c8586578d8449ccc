/*
 * Lets a tool view take files dropped anywhere on it. acceptFileDrops stores the open callback and
 * creates a hidden DropRing child. The drag events accept only URL drags, and only while a
 * callback is set; the ring shows on entry and hides on leave or drop. A drop hands the URLs to
 * the callback and is accepted only when the callback returns true. fileDrop wraps the same two
 * steps in callbacks for web views, and resizeEvent keeps the ring covering the whole view.
 */
#include "kit/ui/ToolView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

namespace {

// Drawn over the whole tool while files hover over it.
class DropRing : public QWidget {
public:
    explicit DropRing(QWidget* parent) : QWidget(parent)
    {
        // Clicks and drags pass through the ring, and no background is filled, so only the outline
        // paints over the tool.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        // The border lies inside the shape, 6 px in from the edges.
        const QRectF shape = QRectF(rect()).adjusted(6, 6, -6, -6);
        // Moving in by half the 3 px pen width keeps the whole stroke inside the shape; in a
        // 200×100 view the stroke's centre runs from (7.5, 7.5) to (192.5, 92.5).
        painter.drawRoundedRect(shape.adjusted(1.5, 1.5, -1.5, -1.5), 14.5, 14.5);
    }
};

} // namespace

void ToolView::acceptFileDrops(std::function<bool(const QList<QUrl>&)> open)
{
    // A second call replaces the callback and reuses the existing ring.
    m_openDropped = std::move(open);
    if (!m_dropRing) {
        m_dropRing = new DropRing(this);
        m_dropRing->setObjectName(QStringLiteral("dropRing"));
    }
    setAcceptDrops(true);
}

FileDrop ToolView::fileDrop()
{
    // The callbacks may outlive the view; once it is deleted, open answers false and targeted does
    // nothing.
    QPointer<ToolView> self(this);
    FileDrop drop;
    drop.open = [self](const QList<QUrl>& urls) { return self && self->m_openDropped && self->m_openDropped(urls); };
    drop.targeted = [self](bool targeted) {
        if (self)
            self->setDropTargeted(targeted);
    };
    return drop;
}

void ToolView::setDropTargeted(bool targeted)
{
    // Repeated states are skipped, and a view that never called acceptFileDrops has no ring to
    // show.
    if (m_dropTargeted == targeted || !m_dropRing)
        return;
    m_dropTargeted = targeted;
    m_dropRing->setGeometry(rect());
    m_dropRing->setVisible(targeted);
    // Raised so the ring sits above children added after it was created.
    m_dropRing->raise();
}

void ToolView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_openDropped && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setDropTargeted(true);
        return;
    }
    event->ignore();
}

void ToolView::dragMoveEvent(QDragMoveEvent* event)
{
    // Accepted again on every move; an ignored move would make the drop unavailable at that spot.
    if (m_openDropped && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ToolView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ToolView::dropEvent(QDropEvent* event)
{
    // The ring is hidden before the callback runs, whatever the callback answers.
    setDropTargeted(false);
    if (m_openDropped && m_openDropped(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ToolView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_dropRing)
        m_dropRing->setGeometry(rect());
}
