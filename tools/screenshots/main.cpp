// lanque_screenshots <output dir>
//
// Builds the program's windows over a desktop-like backdrop, feeds the overlay a room's chat
// through the client's own decoding, and writes PNG pictures of what the presenter sees:
// the connect window, the overlay at a low and a high background alpha, the welcome balloon
// and the tray menu. Run it in an X session with a tray host (tools/screenshots.sh does).

#include <QApplication>
#include <QDateTime>
#include <QDesktopWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>

#include <cstdio>
#include <functional>

#include "Backdrop.h"
#include "QUiManager.h"
#include "SpriteApplication.h"

namespace {

// Lets the windows paint and the X server catch up before a picture is taken.
void settle(int ms = 400)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        settle(20);
    }
    return true;
}

class Shooter
{
public:
    Shooter(const QDir &outputDir, Backdrop &backdrop)
        : m_outputDir(outputDir)
        , m_backdrop(backdrop)
    {
    }

    // Plain X keeps no alpha on screen (no compositing manager runs), so translucent windows are
    // laid over the backdrop here, each from its own rendering with its alpha intact, in the
    // order the compositor of the presenter's desktop would stack them.
    bool shoot(const QString &fileName, const QRect &area, const QList<QWidget *> &windows)
    {
        QImage picture = m_backdrop.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        QPainter painter(&picture);
        for (QWidget *window : windows) {
            const QImage layer = window->grab().toImage();
            painter.drawImage(window->frameGeometry().topLeft() - area.topLeft(), layer);
        }
        painter.end();
        return save(fileName, picture);
    }

    // Opaque windows and the tray are taken from the screen as the X server shows them.
    bool shootScreen(const QString &fileName, const QRect &area)
    {
        const QPixmap grabbed = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        return save(fileName, grabbed.toImage());
    }

private:
    bool save(const QString &fileName, const QImage &picture)
    {
        const QString path = m_outputDir.filePath(fileName);
        if (picture.isNull() || !picture.save(path, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }

    QDir m_outputDir;
    Backdrop &m_backdrop;
};

// A room's evening traffic as the chat server sends it: Chinese and Latin names, an emoji, a
// viewer's markup that must show as text, and a gift.
const char *const RoomTraffic[] = {
    R"({"cmd":"cst","user":{"name":"小鹿乱撞"},"data":"主播晚上好！今天打排位吗？"})",
    R"({"cmd":"cst","user":{"name":"NightOwl_42"},"data":"that clutch was insane 😀"})",
    R"({"cmd":"cst","user":{"name":"阿狸不吃鱼"},"data":"求BGM名字～"})",
    R"({"cmd":"cst","user":{"name":"星河漫游者"},"amount":1})",
    R"({"cmd":"cst","user":{"name":"橘子汽水"},"data":"这波操作666 ❤"})",
    R"({"cmd":"cst","user":{"name":"Mika"},"data":"<b>bold?</b> no, just text"})",
    R"({"cmd":"cst","user":{"name":"老王"},"data":"上分上分，冲冲冲"})",
};

void setAlpha(BarrageView &overlay, int alpha)
{
    // The presenter's arrow keys: Right makes the background more opaque, Left more clear.
    while (overlay.backgroundAlpha() != alpha) {
        const int key = overlay.backgroundAlpha() < alpha ? Qt::Key_Right : Qt::Key_Left;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&overlay, &release);
    }
}

// With a tray host on X11, Qt draws the balloon itself as a top-level widget of this class.
QWidget *visibleBalloon()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0)
            return widget;
    }
    return nullptr;
}

QRect around(const QRect &rect, int margin)
{
    return rect.adjusted(-margin, -margin, margin, margin);
}

} // namespace

int main(int argc, char *argv[])
{
    SpriteApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: lanque_screenshots <output dir>\n");
        return 2;
    }
    QDir outputDir(args.at(1));
    if (!outputDir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(args.at(1)));
        return 1;
    }

    const QRect desktop = QApplication::desktop()->geometry();
    Backdrop backdrop;
    backdrop.setGeometry(desktop);
    backdrop.show();
    // Below the tray host too, which was there first.
    backdrop.lower();

    QUiManager manager;
    // Fixed times of day, a few seconds apart, so the pictures do not change from run to run.
    qint64 now = QDateTime(QDate(2024, 5, 18), QTime(20, 31, 5)).toMSecsSinceEpoch();
    manager.barrage().setClock([&now] { return now += 3000; });
    manager.showUi();

    MainWindow &mainWindow = manager.mainWindow();
    mainWindow.move(desktop.center() - mainWindow.rect().center() - QPoint(120, 0));
    mainWindow.findChild<QLineEdit *>(QStringLiteral("edit_home_code"))
        ->setText(QStringLiteral("52013"));
    settle(800);

    Shooter shooter(outputDir, backdrop);
    bool ok = shooter.shoot(QStringLiteral("connect-window.png"),
                            around(mainWindow.frameGeometry(), 24), {&mainWindow});

    QSystemTrayIcon *trayIcon = manager.systemTray().trayIcon();
    // Qt learns where the icon is only after the tray host has taken it in; until then the
    // geometry sits at the screen's origin.
    if (!waitFor([trayIcon] {
            return !trayIcon->geometry().isEmpty() && !trayIcon->geometry().topLeft().isNull();
        })) {
        std::fprintf(stderr, "the tray icon was not embedded: is a tray host running?\n");
        return 1;
    }

    // The chat server accepts the join; the overlay comes up and the room talks. There is no
    // chat server here: the client is handed each message as if it had arrived, and what it
    // makes of it reaches the windows along the program's own wiring.
    QBarrage &client = manager.barrage();
    const auto report = [&client](const char *message) { client.parseMessage(QString::fromUtf8(message)); };
    report("{\"cmd\":\"ack\"}");
    for (const char *message : RoomTraffic)
        report(message);
    settle(800);

    BarrageView &overlay = manager.barrageView();
    BarrageViewCtrl &handle = manager.barrageViewCtrl();
    // Dragged down a little, clear of the tray's balloon and menu: without a compositing
    // manager the overlay would show as a black block behind them in the screen pictures.
    overlay.move(overlay.x(), 200);
    const QRect overlayArea = around(overlay.frameGeometry(), 24) & desktop;
    setAlpha(overlay, 20);
    settle();
    ok &= shooter.shoot(QStringLiteral("overlay-low-alpha.png"), overlayArea, {&overlay, &handle});
    setAlpha(overlay, 200);
    settle();
    ok &= shooter.shoot(QStringLiteral("overlay-high-alpha.png"), overlayArea, {&overlay, &handle});

    const QRect trayArea = around(trayIcon->geometry(), 4) & desktop;
    QWidget *balloon = visibleBalloon();
    if (!balloon) {
        std::fprintf(stderr, "no welcome balloon after the join\n");
        return 1;
    }
    ok &= shooter.shootScreen(QStringLiteral("welcome-balloon.png"),
                              around(balloon->frameGeometry().united(trayArea), 12));
    balloon->close();

    QMenu *menu = manager.systemTray().menu();
    menu->popup(trayIcon->geometry().bottomLeft() + QPoint(-80, 6));
    settle(600);
    ok &= shooter.shootScreen(QStringLiteral("tray-menu.png"),
                              around(menu->geometry().united(trayArea), 12));
    menu->close();

    manager.exit();
    return ok ? 0 : 1;
}
