/*
 * Paints a colourful scene from back to front: sky, sun, hills, blocks, lines and a caption.
 * Positions follow the widget's size, so the scene fills a desktop of any resolution, and nothing
 * in it is random, so the same size gives the same picture.
 */
#include "Backdrop.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

Backdrop::Backdrop(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    // Qt then skips clearing the widget before a paint, which holds only as long as paintEvent
    // covers the whole rectangle, as its sky fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A game-like scene: sky, hills, a sun and a few bright details, varied enough that every part
// of a translucent window lies over something that shows through.
void Backdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0x1d, 0x4e, 0x89));
    sky.setColorAt(0.55, QColor(0xf4, 0xa2, 0x61));
    sky.setColorAt(1.0, QColor(0xe7, 0x6f, 0x51));
    painter.fillRect(rect(), sky);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xe0, 0x8a));
    painter.drawEllipse(QPointF(w * 0.78, h * 0.42), h * 0.13, h * 0.13);

    // Fractions of the height, listed from far to near: each later hill is painted over the one
    // before.
    const struct {
        qreal base;
        qreal amplitude;
        QColor colour;
    } hills[] = {
        {0.62, 0.08, QColor(0x26, 0x46, 0x53)},
        {0.74, 0.06, QColor(0x2a, 0x9d, 0x8f)},
        {0.86, 0.05, QColor(0x1b, 0x43, 0x32)},
    };
    for (const auto &hill : hills) {
        QPainterPath path(QPointF(0, h));
        for (int x = 0; x <= 64; ++x) {
            const qreal px = w * x / 64.0;
            // The wave stays within -1.5 and 1.5, so the first hill's outline keeps between 0.50
            // and 0.74 of the height. It is subtracted below because y grows downwards.
            const qreal wave = qSin(x * 0.35 + hill.base * 10) + 0.5 * qSin(x * 0.9 + hill.base);
            path.lineTo(px, h * hill.base - h * hill.amplitude * wave);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        painter.setBrush(hill.colour);
        painter.drawPath(path);
    }

    // Stripes and blocks with sharp edges: blurred or hidden edges show the overlay's alpha.
    for (int i = 0; i < 12; ++i) {
        // Steps of 37 degrees keep neighbouring blocks clearly different in hue; the modulo brings
        // the eleventh from 370 back to 10.
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 240));
        const QRectF block(w * 0.05 + i * w * 0.075, h * 0.9, w * 0.05, h * 0.05);
        painter.drawRoundedRect(block, 6, 6);
    }
    painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
    for (int i = 0; i < 9; ++i) {
        const qreal x = w * 0.6 + i * 40;
        painter.drawLine(QPointF(x, h * 0.05), QPointF(x + 160, h * 0.6));
    }

    QFont font = painter.font();
    font.setPixelSize(qRound(h * 0.05));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 230));
    painter.drawText(QRectF(w * 0.58, h * 0.15, w * 0.4, h * 0.1), Qt::AlignCenter,
                     QStringLiteral("第 3 关  BOSS 战"));
}
