#pragma once

#include <QMouseEvent>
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
};
