#pragma once

#include <QWidget>

// A desktop-like scene behind the program's windows, so that their translucent parts show
// what lies behind them in the pictures.
class Backdrop : public QWidget
{
    Q_OBJECT
public:
    explicit Backdrop(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
