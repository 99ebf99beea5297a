#include "Presenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include "OverlayPlacement.h"
#include "SpriteProcess.h"
#include "WaitUntil.h"

namespace {

const QString ErrorBoxTitle = QStringLiteral("错误");
const QString ConnectWindowTitle = QStringLiteral("岚雀直播精灵");
// Qt Designer's default title, which the overlay and its lock handle keep.
const QString OverlayTitle = QStringLiteral("Form");
const QSize ConnectWindowSize(512, 380);
const QSize OverlaySize(284, 506);
// The room-number field and the buttons, in the connect window's coordinates.
const QRect RoomNumberField(135, 180, 151, 31);
const QRect MinimiseButton(443, 10, 29, 24);
const QRect CloseButton(472, 10, 28, 24);
// Left of the chat text, where only the overlay's own background is painted.
const QPoint OverlayBackground(4, 253);

QString describe(const XSession::Window &window)
{
    const QRect &r = window.geometry;
    return QStringLiteral("0x%1 \"%2\" %3x%4+%5+%6")
        .arg(window.id, 0, 16)
        .arg(window.name)
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y());
}

// The program draws its fixed geometries at the display's scale (150 % on a 144-dpi display),
// as Qt works it out from the display's DPI; this process reads the same display.
qreal displayScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

QSize scaled(QSize size)
{
    return QSizeF(size * displayScale()).toSize();
}

QPoint scaled(QPoint point)
{
    return QPointF(QPointF(point) * displayScale()).toPoint();
}

// The size a window is known by, give or take the rounding of a display's scale: with monitors
// of different pixel density side by side Qt's factor for one of them is a hair above 1.
bool aboutSize(QSize size, QSize unscaled)
{
    const QSize expected = scaled(unscaled);
    const auto near = [](int value, int wanted) { return qAbs(value - wanted) <= qMax(1, wanted / 100); };
    return near(size.width(), expected.width()) && near(size.height(), expected.height());
}

} // namespace

Presenter::Presenter(SpriteProcess &program)
    : m_program(program)
{
}

XSession::Window Presenter::topLevel(const QString &name, QSize size)
{
    for (const XSession::Window &window : XSession::topLevelWindows(m_program.pid())) {
        if (window.name == name && aboutSize(window.geometry.size(), size))
            return window;
    }
    return XSession::Window();
}

XSession::Window Presenter::connectWindow()
{
    return topLevel(ConnectWindowTitle, ConnectWindowSize);
}

XSession::Window Presenter::overlay()
{
    return topLevel(OverlayTitle, OverlaySize);
}

XSession::Window Presenter::lockHandle()
{
    return topLevel(OverlayTitle, OverlayPlacement::HandleSize);
}

XSession::Window Presenter::errorBox()
{
    for (const XSession::Window &window : XSession::topLevelWindows(m_program.pid())) {
        if (window.name == ErrorBoxTitle)
            return window;
    }
    return XSession::Window();
}

void Presenter::setTrayHost(qint64 pid)
{
    m_trayHost = pid;
}

XSession::Window Presenter::trayIcon()
{
    const QList<XSession::Window> embedded = XSession::embeddedWindows(m_trayHost ? m_trayHost : m_program.pid());
    return embedded.isEmpty() ? XSession::Window() : embedded.constFirst();
}

QList<XSession::Window> Presenter::popups()
{
    QList<XSession::Window> found;
    for (const XSession::Window &window : XSession::topLevelWindows(m_program.pid())) {
        if (window.name != ConnectWindowTitle && window.name != OverlayTitle
            && window.name != ErrorBoxTitle)
            found.append(window);
    }
    return found;
}

bool Presenter::joined()
{
    bool connectWindowShown = false;
    bool overlayShown = false;
    for (const XSession::Window &window : XSession::topLevelWindows(m_program.pid())) {
        connectWindowShown |= window.name == ConnectWindowTitle
            && aboutSize(window.geometry.size(), ConnectWindowSize);
        overlayShown |= window.name == OverlayTitle && aboutSize(window.geometry.size(), OverlaySize);
    }
    return overlayShown && !connectWindowShown;
}

QString Presenter::situation()
{
    QStringList lines;
    for (const XSession::Window &window : XSession::topLevelWindows(m_program.pid()))
        lines << QStringLiteral("  top level ") + describe(window);
    for (const XSession::Window &window : XSession::embeddedWindows(m_program.pid()))
        lines << QStringLiteral("  embedded ") + describe(window);
    return QStringLiteral("windows of process %1 on the screen:\n%2\n%3")
        .arg(m_program.pid())
        .arg(lines.join(QLatin1Char('\n')), m_program.tail());
}

bool Presenter::enterRoomNumber(const QString &text)
{
    const XSession::Window window = connectWindow();
    if (!window.shown())
        return fail(QStringLiteral("the connect window is not on the screen\n") + situation());
    // The click gives the field the keyboard focus; select-all lets the typing replace an
    // earlier number.
    const QPoint field = window.geometry.topLeft() + scaled(RoomNumberField.center());
    if (!XSession::click(field) || !XSession::key(QStringLiteral("ctrl+a"))
        || !XSession::type(text) || !XSession::key(QStringLiteral("Return")))
        return fail(XSession::lastError());
    return true;
}

QString Presenter::errorBoxText()
{
    const XSession::Window box = errorBox();
    if (!box.shown()) {
        fail(QStringLiteral("there is no error box\n") + situation());
        return QString();
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString nothingSelected = QStringLiteral("(nothing of the box's text got selected)");
    // The message sits in the box's upper half, right of the icon; the buttons are below, where
    // a click would answer the box.
    for (int y = 12; y < box.geometry.height() / 2; y += 6) {
        clipboard->setText(nothingSelected, QClipboard::Selection);
        const QPoint inMessage(box.geometry.x() + box.geometry.width() * 3 / 5, box.geometry.y() + y);
        if (!XSession::click(inMessage) || !XSession::key(QStringLiteral("ctrl+a"))) {
            fail(XSession::lastError());
            return QString();
        }
        QString selected;
        if (waitUntil([&] {
                // The click alone may hand over an empty selection before the keys select.
                selected = clipboard->text(QClipboard::Selection);
                return !selected.isEmpty() && selected != nothingSelected;
            }, 2000))
            return selected;
    }
    fail(QStringLiteral("no click into the error box selected its message"));
    return QString();
}

bool Presenter::dismissErrorBox()
{
    if (!errorBox().shown())
        return fail(QStringLiteral("there is no error box to dismiss\n") + situation());
    return XSession::key(QStringLiteral("Escape")) || fail(XSession::lastError());
}

XSession::Window Presenter::clearTrayIcon()
{
    const XSession::Window icon = trayIcon();
    if (!icon.shown()) {
        fail(QStringLiteral("the tray icon is not in the tray\n") + situation());
        return XSession::Window();
    }
    // A balloon over the icon would take the click.
    const bool iconClear = waitUntil([&] {
        for (const XSession::Window &window : popups()) {
            if (window.geometry.contains(icon.geometry.center()))
                return false;
        }
        return true;
    }, 20000);
    if (!iconClear) {
        fail(QStringLiteral("something stays over the tray icon\n") + situation());
        return XSession::Window();
    }
    return icon;
}

bool Presenter::openTrayMenu(XSession::Window *menuShown)
{
    const XSession::Window icon = clearTrayIcon();
    if (!icon.shown())
        return false;
    QSet<quint32> before;
    for (const XSession::Window &window : popups())
        before.insert(window.id);
    if (!XSession::click(icon.geometry.center(), 3))
        return fail(XSession::lastError());
    // A tool tip or a late balloon may come up beside it; the menu says what it is.
    XSession::Window menu;
    const bool shown = waitUntil([&] {
        for (const XSession::Window &window : popups()) {
            // A tool tip of the program is a popup too, but a line high.
            const bool isMenu = m_trayHost ? window.geometry.height() > 50
                                           : XSession::windowTypes(window).contains(
                                               QLatin1String("_NET_WM_WINDOW_TYPE_POPUP_MENU"));
            if (!before.contains(window.id) && isMenu)
                menu = window;
        }
        return menu.shown();
    }, 10000);
    if (!shown)
        return fail(QStringLiteral("a right click on the tray icon opened no menu\n") + situation());
    *menuShown = menu;
    return true;
}

bool Presenter::chooseExitFromTrayMenu()
{
    XSession::Window menu;
    if (!openTrayMenu(&menu))
        return false;
    // A click, not the keyboard: the menu takes the pointer the moment it is on the screen,
    // the keyboard only once the program gets round to grabbing it. "退出" is the last item,
    // just above the menu's border and padding.
    const QPoint exitItem(menu.geometry.center().x(), menu.geometry.bottom() - 10);
    qInfo("tray menu at %d,%d %dx%d; clicking 退出 at %d,%d", menu.geometry.x(), menu.geometry.y(),
          menu.geometry.width(), menu.geometry.height(), exitItem.x(), exitItem.y());
    if (!XSession::moveTo(exitItem) || !XSession::click(exitItem))
        return fail(XSession::lastError());
    return true;
}

bool Presenter::clickTrayIcon()
{
    const XSession::Window icon = clearTrayIcon();
    return icon.shown() && (XSession::click(icon.geometry.center()) || fail(XSession::lastError()));
}

bool Presenter::clickConnectWindow(QPoint at)
{
    const XSession::Window window = connectWindow();
    if (!window.shown())
        return fail(QStringLiteral("the connect window is not on the screen\n") + situation());
    return XSession::click(window.geometry.topLeft() + scaled(at)) || fail(XSession::lastError());
}

bool Presenter::minimiseConnectWindow()
{
    return clickConnectWindow(MinimiseButton.center());
}

bool Presenter::closeConnectWindow()
{
    return clickConnectWindow(CloseButton.center());
}

bool Presenter::clickLockHandle()
{
    const XSession::Window handle = lockHandle();
    if (!handle.shown())
        return fail(QStringLiteral("the lock handle is not on the screen\n") + situation());
    return XSession::click(handle.geometry.center()) || fail(XSession::lastError());
}

bool Presenter::dragOverlay(QPoint grabAt, QPoint topLeft)
{
    const XSession::Window window = overlay();
    if (!window.shown())
        return fail(QStringLiteral("the overlay is not on the screen\n") + situation());
    return XSession::drag(window.geometry.topLeft() + grabAt, topLeft + grabAt) || fail(XSession::lastError());
}

bool Presenter::pressKeysOnOverlay(const QString &key, int times)
{
    const XSession::Window window = overlay();
    if (!window.shown())
        return fail(QStringLiteral("the overlay is not on the screen\n") + situation());
    // Without a window manager the keys go to the window under the pointer.
    if (!XSession::moveTo(window.geometry.center())
        || !XSession::xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QString::number(times),
                               QStringLiteral("--delay"), QStringLiteral("20"), key}))
        return fail(XSession::lastError());
    return true;
}

int Presenter::overlayBackgroundAlpha()
{
    const XSession::Window window = overlay();
    if (!window.shown())
        return -1;
    const QPoint background = scaled(OverlayBackground);
    const QImage pixel = QGuiApplication::primaryScreen()
                             ->grabWindow(window.id, background.x(), background.y(), 1, 1)
                             .toImage();
    return pixel.isNull() ? -1 : qAlpha(pixel.pixel(0, 0));
}

QString Presenter::lastError() const
{
    return m_error;
}

bool Presenter::fail(const QString &what)
{
    m_error = what;
    return false;
}
