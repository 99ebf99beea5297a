#include "MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWindow>

#include <cstdlib>

#include "WindowDrag.h"

RoomNumberValidator::RoomNumberValidator(QObject *parent)
    : QIntValidator(parent)
{
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    setLocale(c);
}

namespace {

// A room number copied from a web page or a chat often brings white space along, and a Chinese
// input method in full-width mode types ０-９: both are read as the plain number, and the field
// shows it so. The validator may rewrite its input; the line edit keeps what it leaves.
void normalise(QString &input, int &pos)
{
    int begin = 0;
    int end = input.size();
    while (begin < end && input.at(begin).isSpace())
        ++begin;
    while (end > begin && input.at(end - 1).isSpace())
        --end;
    if (begin > 0 || end < input.size()) {
        input = input.mid(begin, end - begin);
        pos = qBound(0, pos - begin, input.size());
    }
    for (int i = 0; i < input.size(); ++i) {
        const char16_t ch = input.at(i).unicode();
        if (ch >= u'\uFF10' && ch <= u'\uFF19')
            input[i] = QChar(u'0' + (ch - u'\uFF10'));
    }
}

} // namespace

QValidator::State RoomNumberValidator::validate(QString &input, int &pos) const
{
    normalise(input, pos);
    for (int i = 0; i < input.size(); ++i) {
        const QChar ch = input.at(i);
        if (!(ch >= u'0' && ch <= u'9') && !((ch == u'-' || ch == u'+') && i == 0))
            return Invalid;
    }
    // QIntValidator calls a number beyond the range "intermediate" while it has no more digits
    // than the limit: the field would hold "9999999999", which no room has and atoi would
    // turn into whatever room the overflow makes of it.
    bool ok = false;
    const qlonglong value = input.toLongLong(&ok);
    if (ok && (value < bottom() || value > top()))
        return Invalid;
    return QIntValidator::validate(input, pos);
}

int roomNumberFromText(const QString &text)
{
    return std::atoi(text.toUtf8().constData());
}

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
    // A refused paste leaves the field as it was, which looks the same as a paste that never
    // happened: Enter would then ask for the old room again. The hint says the field kept it.
    ui->label_refused->hide();
    m_refusedHintTimer.setSingleShot(true);
    m_refusedHintTimer.setInterval(RefusedHintMs);
    connect(&m_refusedHintTimer, &QTimer::timeout, ui->label_refused, &QWidget::hide);
    connect(ui->edit_home_code, &QLineEdit::inputRejected, this, &MainWindow::showRefusedHint);
    connect(ui->edit_home_code, &QLineEdit::textEdited, ui->label_refused, &QWidget::hide);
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
    QString text = ui->edit_home_code->text();
    int pos = 0;
    // Only a whole room number goes out, by Enter or by the button alike: an empty field or a
    // lone sign is not one yet, and atoi would make room 0 of the sign.
    if (m_validator.validate(text, pos) != QValidator::Acceptable)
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
        // The controls stay usable: brought back from the tray, the window can switch rooms.
        hide();
        setControlsEnabled(true);
        return;
    }
    // The window may have been hidden or minimised since the join: the presenter gets the box
    // and the way to try again together.
    bringForward();
    if (!err.isEmpty())
        showErrorBox(err);
    setControlsEnabled(true);
    // Enter tries again at once, or the presenter types over the old number.
    activateWindow();
    readyRoomField();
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
    readyRoomField();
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

void MainWindow::showRefusedHint()
{
    ui->label_refused->show();
    m_refusedHintTimer.start();
}

void MainWindow::readyRoomField()
{
    // The field's undo history lives as long as the field, and every room the presenter types
    // adds to it: over an evening of room switches it grows without end. Setting the text
    // anew starts the history afresh; the number and its selection stay.
    ui->edit_home_code->setText(ui->edit_home_code->text());
    // While a request waits for its outcome the field is disabled and takes no focus; the
    // outcome readies it again.
    ui->edit_home_code->setFocus(Qt::OtherFocusReason);
    ui->edit_home_code->selectAll();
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
