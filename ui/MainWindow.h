#pragma once

#include <QIntValidator>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTimer>

namespace Ui { class MainWindow; }

// Room numbers are signed 32-bit decimals. Whatever the presenter's locale, the field takes
// only an optional leading sign and digits: a group separator ("1,234") would otherwise be
// accepted here and cut short by the conversion, requesting a different room. White space
// around the number is dropped and full-width digits become plain ones.
class RoomNumberValidator : public QIntValidator
{
    Q_OBJECT
public:
    explicit RoomNumberValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

// The frameless connect window: the presenter types the room number and connects.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // How long the hint over the room field stays after the field refused what was pasted or
    // typed into it: long enough to read a short line, gone before the next try.
    static constexpr int RefusedHintMs = 4000;

    // Brings the window back to the presenter, from hidden or from the taskbar: in front,
    // active, the room field ready for a new number.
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
    void readyRoomField();
    void showErrorBox(const QString &err);
    void showRefusedHint();

    Ui::MainWindow *ui;
    QPoint m_dragOffset;
    bool m_dragging;
    RoomNumberValidator m_validator;
    QTimer m_refusedHintTimer;
};

// The C library's atoi rule on the UTF-8 text: leading white space, an optional sign, then
// digits up to the first non-digit; no digits give 0.
int roomNumberFromText(const QString &text);
