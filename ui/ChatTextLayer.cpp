#include "ChatTextLayer.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>

#include <cstring>

ChatTextLayer::ChatTextLayer(QTextEdit *textArea, QObject *parent)
    : QObject(parent)
    , m_textArea(textArea)
    , m_imageScroll(0)
    , m_staleFromY(0)
    , m_valid(false)
    , m_documentChanged(false)
{
    m_textArea->viewport()->installEventFilter(this);
    // Whoever changes the text without saying how it moved gets it drawn again whole.
    connect(m_textArea->document(), &QTextDocument::contentsChanged, this, [this] { m_documentChanged = true; });
}

void ChatTextLayer::scrolled(int dy, int changedFromY)
{
    m_documentChanged = false;
    if (!m_valid)
        return;
    const qreal ratio = m_image.devicePixelRatioF();
    const qreal rows = dy * ratio;
    // Moving the image by part of a pixel (a 125 % display) would not look like drawing it
    // there; a scroll back up or by more than the view leaves nothing to keep.
    if (dy < 0 || rows != qFloor(rows) || rows >= m_image.height()) {
        invalidate();
        return;
    }
    if (rows > 0) {
        const int shift = int(rows);
        const qsizetype bytesPerLine = m_image.bytesPerLine();
        uchar *bits = m_image.bits();
        std::memmove(bits, bits + shift * bytesPerLine, size_t((m_image.height() - shift) * bytesPerLine));
    }
    m_imageScroll += dy;
    m_staleFromY = qMax(0, qMin(m_staleFromY - dy, changedFromY));
}

void ChatTextLayer::invalidate()
{
    m_documentChanged = false;
    m_valid = false;
}

int ChatTextLayer::scrollValue() const
{
    return m_textArea->verticalScrollBar()->value();
}

bool ChatTextLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || watched != m_textArea->viewport())
        return QObject::eventFilter(watched, event);
    paint(static_cast<QPaintEvent *>(event));
    return true;
}

void ChatTextLayer::paint(QPaintEvent *event)
{
    QWidget *viewport = m_textArea->viewport();
    const qreal ratio = viewport->devicePixelRatioF();
    const QSize pixels(qCeil(viewport->width() * ratio), qCeil(viewport->height() * ratio));
    if (m_image.size() != pixels || m_image.devicePixelRatioF() != ratio) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_valid = false;
    }
    if (m_documentChanged || m_imageScroll != scrollValue())
        m_valid = false;
    if (!m_valid) {
        m_valid = true;
        m_documentChanged = false;
        m_imageScroll = scrollValue();
        draw(0);
    } else if (m_staleFromY < viewport->height()) {
        draw(m_staleFromY);
    }

    QPainter painter(viewport);
    painter.setClipRegion(event->region());
    painter.drawImage(0, 0, m_image);
}

// Draws the band of the view from `fromY` down into the image, as the text area draws its
// view: the document at the scroll position, in the text area's palette. The text area is
// read-only and disabled, so there is no cursor or selection to draw.
void ChatTextLayer::draw(int fromY)
{
    QWidget *viewport = m_textArea->viewport();
    const QRect band(0, fromY, viewport->width(), viewport->height() - fromY);
    QPainter painter(&m_image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(band, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(band);
    const QPoint offset(m_textArea->horizontalScrollBar()->value(), m_textArea->verticalScrollBar()->value());
    painter.translate(-offset);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = m_textArea->palette();
    context.clip = QRectF(band.translated(offset));
    m_textArea->document()->documentLayout()->draw(&painter, context);
    m_staleFromY = viewport->height();
}
