#include "MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QScreen>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWindow>

#include "WindowDrag.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_dragOffset(0, 0)
    , m_dragging(false)
{
    ui->setupUi(this);
    setWindowTitle(tr("岚雀直播精灵"));
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->edit_home_code->setValidator(&m_validator);
    // Typing the room number is the first thing the presenter does: the field takes the keys
    // as soon as the window is active, never a button that Space would press.
    ui->edit_home_code->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::requestConnection()
{
    // Enter gets here only for a whole number (the field emits its return only for text its
    // validator accepts); the button for any text, a lone sign too, which atoi reads as room 0.
    const QString text = ui->edit_home_code->text();
    if (text.isEmpty())
        return;
    // Disabled before the request goes out: a failed lookup reports back from inside the
    // emission, and a second press must not start a second request meanwhile.
    setControlsEnabled(false);
    emit startBarrage(roomNumberFromText(text));
}

void MainWindow::on_btn_conn_home_clicked()
{
    requestConnection();
}

void MainWindow::on_edit_home_code_returnPressed()
{
    requestConnection();
}

void MainWindow::connectedRec(bool success, QString err)
{
    if (success) {
        // The controls stay disabled: joined, the window asks for no other room until a
        // failure ends the chat.
        hide();
        return;
    }
    // The window may have been hidden or minimised since the join: the presenter gets the box
    // and the way to try again together.
    bringForward();
    if (!err.isEmpty())
        showErrorBox(err);
    setControlsEnabled(true);
    // Enter tries again at once, or the presenter edits the number.
    activateWindow();
    focusRoomField();
}

void MainWindow::bringForward()
{
    // show() leaves a minimised window in the taskbar, and a window minimised and then hidden
    // by a join is still minimised when shown again: the tray's click or the error box would
    // come with no window to type in.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // A display mode the game switched, or a monitor unplugged, can have left the window where
    // no screen shows it: it comes back in the middle of the primary screen.
    bool onAScreen = false;
    for (const QScreen *screen : QGuiApplication::screens())
        onAScreen = onAScreen || screen->availableGeometry().intersects(frameGeometry());
    if (!onAScreen) {
        if (const QScreen *primary = QGuiApplication::primaryScreen())
            move(primary->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    // An error box waiting for its answer goes in front of us with the keys: Enter answers it.
    // Only the box asks to be activated: the window it blocks cannot take the keys. A click on
    // the tray icon lets the program take the foreground (Windows grants the icon's process
    // that for the click, as it does for the icon's menu), and the box is what takes it.
    if (QWidget *box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
        return;
    }
    activateWindow();
    focusRoomField();
}

void MainWindow::showErrorBox(const QString &err)
{
    QMessageBox box(QMessageBox::Critical, tr("错误"), err, QMessageBox::Ok);
    // Modal to this window alone. An application-wide modal box blocks every other window of
    // the program, the tray icon's own among them on X11: its menu, and with it 退出, would
    // wait for the box. The box has no parent widget and keeps its place in the middle of the
    // screen; as our transient the window manager keeps it in front of us, and Windows makes
    // it our owned window.
    box.setWindowModality(Qt::WindowModal);
    box.winId();
    box.windowHandle()->setTransientParent(windowHandle());
    box.exec();
}

void MainWindow::focusRoomField()
{
    // While a request waits for its outcome, and while joined, the field is disabled and takes
    // no focus; a failed outcome enables it again.
    ui->edit_home_code->setFocus(Qt::OtherFocusReason);
}

void MainWindow::setControlsEnabled(bool enabled)
{
    ui->btn_conn_home->setEnabled(enabled);
    ui->edit_home_code->setEnabled(enabled);
}

void MainWindow::on_btn_close_clicked()
{
    hide();
}

void MainWindow::on_btn_minimize_clicked()
{
    showMinimized();
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    WindowDrag::press(*this, *event, m_dragOffset, m_dragging);
}

void MainWindow::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(WindowDrag::target(*event, m_dragOffset));
}
