#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include "RoomNumberValidator.h"

namespace Ui { class MainWindow; }

// The frameless connect window: the presenter types the room number and connects.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Brings the window back to the presenter, from hidden or from the taskbar: in front and
    // active, the keys in the room field where the field takes them.
    void bringForward();

signals:
    void startBarrage(int home_code);
    void exit();

public slots:
    void connectedRec(bool success, QString err);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void on_btn_close_clicked();
    void on_btn_minimize_clicked();
    void on_btn_conn_home_clicked();
    void on_edit_home_code_returnPressed();

private:
    void requestConnection();
    void setControlsEnabled(bool enabled);
    void focusRoomField();
    void showErrorBox(const QString &err);

    Ui::MainWindow *ui;
    QPoint m_dragOffset;
    bool m_dragging;
    RoomNumberValidator m_validator;
};
