#pragma once

#include <QMouseEvent>
#include <QPainter>
#include <QVector>
#include <QWidget>

// A plain window standing for the game under the overlay: it records where real presses land
// (in logical screen coordinates).
class GameWindow : public QWidget
{
public:
    GameWindow()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QVector<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->globalPos()); }
    // A light scene, so that what the overlay's background does to it shows on the screen.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0xd0, 0xd0, 0xd0)); }
};
