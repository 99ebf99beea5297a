#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "TopmostKeeper.h"

namespace Ui { class BarrageView; }

// The translucent, always-on-top chat overlay the presenter keeps over the game.
class BarrageView : public QWidget
{
    Q_OBJECT
public:
    explicit BarrageView(QWidget *parent = nullptr);
    ~BarrageView() override;

    int backgroundAlpha() const { return m_backgroundAlpha; }

signals:
    void moveView(int x, int y, int w, int h);
    void showView(bool isShow);

public slots:
    void receiveChat(QString data);
    void lockView(bool lock);
    void connectedRec(bool success, QString err);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateBackground();
    void followScreens();
    void keepOnScreen();
    void keepNewestLinesInView();

    QPoint m_dragOffset;
    bool m_dragging;
    Ui::BarrageView *ui;
    int m_backgroundAlpha;
    // The rounded background as last drawn, and the fade it was drawn with.
    QPixmap m_background;
    int m_backgroundDrawnAlpha;
    // Coalesces the notifications of one change of the screens.
    QTimer m_screenCheck;
    // Brings the overlay back above a game that has taken the top.
    TopmostKeeper m_topmost;
};
