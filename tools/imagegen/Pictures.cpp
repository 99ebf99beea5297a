/*
 * Paints the bundle's PNG pictures and the application icon in code, so that no image has to be
 * read from disk. The helpers keep no shared state: one call makes one image, paints it and
 * returns it by value. drawBundlePictures calls them with the colours of each button state and
 * pairs the results with file names, leaving the saving to its caller. The icon goes another way:
 * the caller asks appIconSizes for the sizes and calls drawAppIcon once for each.
 */
#include "Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// The fill is needed because a new QImage holds uninitialised pixels, and the glyphs and shapes
// painted later leave parts of it untouched.
QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The connect window's background: a near-white panel whose 6-pixel margin holds a soft
// shadow that is fully transparent at the outer edge, so the frameless window seems to float.
QImage drawMainPanel()
{
    constexpr int width = 353;
    constexpr int height = 262;
    constexpr int margin = 6;
    constexpr double shadowAlpha = 110;
    // The panel covers x 6 to 346 and y 6 to 255, as QRect's right() and bottom() name the last
    // pixel inside; the shadow is thus six pixels wide on all four sides.
    const QRect panel(margin, margin, width - 2 * margin, height - 2 * margin);

    QImage image = blankImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Zero inside the panel's span and the number of pixels beyond it outside: 3 for x = 3
            // and for x = 349. Joining dx and dy by Pythagoras rounds the shadow at the corners.
            const int dx = qMax(qMax(panel.left() - x, x - panel.right()), 0);
            const int dy = qMax(qMax(panel.top() - y, y - panel.bottom()), 0);
            const double distance = qSqrt(double(dx * dx + dy * dy));
            if (distance == 0 || distance >= margin)
                continue;
            // Squaring the fade makes the shadow fall off quickly near the panel and softly at the
            // rim: a distance of 1 gives alpha 76, 3 gives 28, and 6 or more was skipped above and
            // stays transparent.
            const double fade = (margin - distance) / margin;
            image.setPixel(x, y, qRgba(0x88, 0x88, 0x88, qRound(shadowAlpha * fade * fade)));
        }
    }

    QPainter painter(&image);
    painter.fillRect(panel, QColor(0x99, 0x99, 0x99));
    // Inset by one pixel, which leaves the grey of the fill before it as a thin frame.
    painter.fillRect(panel.adjusted(1, 1, -1, -1), QColor(0xFC, 0xFC, 0xFC));
    return image;
}

// The glyph is passed as a function so that one frame serves both buttons; it is told the width
// because it has to centre itself. An invalid ground colour leaves the button transparent behind
// the glyph.
QImage drawTitleButton(int width, const QColor &ground, const QColor &ink,
                       void (*drawGlyph)(QPainter &, int, const QColor &))
{
    QImage image = blankImage(width, 24);
    QPainter painter(&image);
    if (ground.isValid())
        painter.fillRect(image.rect(), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGlyph(painter, width, ink);
    return image;
}

void drawCross(QPainter &painter, int width, const QColor &ink)
{
    const QPointF centre(width / 2.0, 12.0);
    constexpr double arm = 4.5;
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

void drawBar(QPainter &painter, int width, const QColor &ink)
{
    // With a width of 29 the integer division puts the bar at x = 9 to 18, on rows 12 and 13.
    constexpr int barWidth = 10;
    painter.fillRect(QRect((width - barWidth) / 2, 12, barWidth, 2), ink);
}

QImage drawConnectButton(const QColor &top, const QColor &bottom)
{
    QImage image = blankImage(64, 24);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, 24);
    face.setColorAt(0, top);
    face.setColorAt(1, bottom);
    painter.setBrush(face);
    painter.setPen(QPen(QColor(0, 0, 0, 80), 1));
    // The half-pixel offset centres the 1-pixel outline on whole pixels, so that it stays crisp
    // under antialiasing and is not cut off at the image's edge.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 63, 23), 2.5, 2.5);
    return image;
}

// The room-number field sits on an opaque window, so this one picture carries no alpha.
QImage drawInputBorder()
{
    QImage image(201, 24, QImage::Format_RGB32);
    image.fill(QColor(0xCB, 0xCB, 0xCB));
    QPainter painter(&image);
    painter.fillRect(image.rect().adjusted(1, 1, -1, -1), Qt::white);
    return image;
}

// A pushpin in a 16-pixel box, upright or leaning over as if pressed into the overlay.
QImage drawPushpin(bool tilted)
{
    QImage image = blankImage(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (tilted) {
        // Turns about the centre of the box instead of its corner. The needle's point at (8, 14.5)
        // lands near (3.4, 12.6), still inside the picture.
        painter.translate(8, 8);
        painter.rotate(45);
        painter.translate(-8, -8);
    }
    const QColor grey(0x9A, 0x9A, 0x9A);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey);
    painter.drawRoundedRect(QRectF(5, 1, 6, 2.5), 1, 1); // head
    QPainterPath body;
    body.moveTo(6.5, 3.5);
    body.lineTo(9.5, 3.5);
    body.lineTo(10.5, 8);
    body.lineTo(5.5, 8);
    body.closeSubpath();
    painter.drawPath(body);
    painter.drawRoundedRect(QRectF(3.5, 8, 9, 2), 1, 1); // plate
    // The shapes above were filled without a pen; a line is drawn by the pen alone, so it needs
    // one again.
    painter.setPen(QPen(grey, 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 10), QPointF(8, 14.5)); // needle
    return image;
}

} // namespace

QVector<Picture> drawBundlePictures()
{
    // A default-constructed QColor is invalid, which drawTitleButton takes as no ground at all.
    const QColor none;
    const QColor white(Qt::white);
    // At rest the × and − stand on the connect window's near-white panel: white would vanish.
    const QColor restingInk(0x7A, 0x7A, 0x7A);
    return {
        {QStringLiteral("main.png"), drawMainPanel()},
        {QStringLiteral("close_06.png"), drawTitleButton(28, none, restingInk, drawCross)},
        {QStringLiteral("close_04.png"), drawTitleButton(28, QColor(0xCF, 0x10, 0x10), white, drawCross)},
        {QStringLiteral("close_02.png"), drawTitleButton(28, QColor(0xB8, 0x09, 0x09), white, drawCross)},
        {QStringLiteral("close_05.png"), drawTitleButton(29, none, restingInk, drawBar)},
        {QStringLiteral("close_03.png"), drawTitleButton(29, QColor(0xCC, 0xCC, 0xCC), white, drawBar)},
        {QStringLiteral("close_01.png"), drawTitleButton(29, QColor(0xB3, 0xB3, 0xB3), white, drawBar)},
        {QStringLiteral("btn_normal.png"),
         drawConnectButton(QColor(0xF3, 0xF3, 0xF3), QColor(0xEA, 0xEA, 0xEA))},
        {QStringLiteral("btn_hot.png"),
         drawConnectButton(QColor(0xF9, 0xF9, 0xF9), QColor(0xEF, 0xEF, 0xEF))},
        {QStringLiteral("btn_down.png"),
         drawConnectButton(QColor(0xD6, 0xD6, 0xD6), QColor(0xDC, 0xDC, 0xDC))},
        {QStringLiteral("input_border.png"), drawInputBorder()},
        {QStringLiteral("transparent.png"), blankImage(16, 16)},
        {QStringLiteral("barrage_unlock.png"), drawPushpin(false)},
        {QStringLiteral("barrage_lock.png"), drawPushpin(true)},
    };
}

// encodeIcoFile keeps this order in the file. Both 256 and 512 are written as 0 in its one-byte
// directory sides.
QVector<int> appIconSizes()
{
    return {16, 24, 32, 48, 64, 96, 128, 192, 256, 512};
}

// A rounded blue tile with a white speech bubble: chat, on the presenter's desktop. Drawn
// in unit coordinates and scaled, so every size is sharp rather than resampled.
QImage drawAppIcon(int size)
{
    QImage image = blankImage(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here one unit is the whole side, so the tile's 0.04 margin is about 10 pixels at size
    // 256 and less than one at size 16.
    painter.scale(size, size);
    painter.setPen(Qt::NoPen);

    QLinearGradient tile(0, 0, 0, 1);
    tile.setColorAt(0, QColor(0x4A, 0x9B, 0xF0));
    tile.setColorAt(1, QColor(0x1F, 0x63, 0xC8));
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(0.04, 0.04, 0.92, 0.92), 0.2, 0.2);

    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(0.2, 0.24, 0.6, 0.42), 0.12, 0.12);
    // The first and last points lie inside the bubble, whose lower edge is at 0.66, so the tail
    // joins it without a seam; just the tip at 0.8 stands out.
    const QPointF tail[] = {{0.32, 0.6}, {0.28, 0.8}, {0.48, 0.64}};
    painter.drawPolygon(tail, 3);

    // Three dots of typing; below 32 pixels they would only smudge the bubble.
    if (size >= 32) {
        // The dots take the tile's lower colour and sit at the bubble's mid-height, 0.24 + 0.42 /
        // 2 = 0.45.
        painter.setBrush(QColor(0x1F, 0x63, 0xC8));
        for (double x : {0.36, 0.5, 0.64})
            painter.drawEllipse(QPointF(x, 0.45), 0.045, 0.045);
    }
    return image;
}
