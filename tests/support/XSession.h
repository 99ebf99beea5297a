#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// The private X session of tests/support/x11/run-in-x11.sh as the presenter meets it: real
// input through xdotool, which takes the presenter's path (the server picks the window under
// the pointer, honouring input shapes and stacking, and the one with the input focus), and the
// server's own view of the windows, read with xdotool, xwininfo and xprop. Without a window
// manager a top-level window is a child of the root window; with one (LANQUE_X11_WM) it sits in
// the manager's frame, which marks it with WM_STATE. Either way a geometry here is the
// window's own place on the screen, without the frame. (No "mousemove --sync": it waits for
// the pointer to move and hangs when it is already there; the server handles one client's
// fake input in order anyway.)
namespace XSession {

// A window that is viewable (mapped, with every ancestor mapped): it can be seen and clicked.
// A null one stands for a window that is not on the screen.
struct Window
{
    quint32 id = 0;
    QString name;
    // In root coordinates.
    QRect geometry;

    bool shown() const { return id != 0; }
};

// Another process's top-level windows (found by _NET_WM_PID) that are on the screen.
QList<Window> topLevelWindows(qint64 pid);
// Its windows on the screen that another program holds inside its own, such as a tray icon
// embedded in the tray host.
QList<Window> embeddedWindows(qint64 pid);
// The window's _NET_WM_WINDOW_TYPE atoms, such as "_NET_WM_WINDOW_TYPE_POPUP_MENU".
QStringList windowTypes(const Window &window);

// Where the server has one of this process's windows: root coordinates, with its size. Null
// when xwininfo cannot tell (the window does not exist on the server).
QRect serverGeometry(const QWidget &window);
// The server maps it and every ancestor, so it can be seen and clicked.
bool isViewable(const QWidget &window);
// Override-redirect: no window manager frames, moves or restacks it.
bool isOverrideRedirect(const QWidget &window);
// Its properties as xprop prints them, one "NAME(TYPE) = value" a line; null on failure.
QString properties(const QWidget &window);

// A window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRuns();
// What the window manager says of a window: "Normal", or "Iconic" while it is minimised; empty
// when no manager runs or the manager does not manage the window.
QString managedState(quint32 windowId);
// The window the window manager holds active and gives the keyboard (_NET_ACTIVE_WINDOW); 0
// when there is none or no manager runs.
quint32 activeWindow();

QRect screenGeometry();
// What the window manager leaves to windows, the screens less docks such as the tray host's
// strip (_NET_WORKAREA), in the server's pixels; null when no manager says.
QRect workArea();

// A session started with LANQUE_X11_RESIZABLE=1 can change its monitors while the program runs.
bool screensResizable();
// Lays the monitors out anew: the first at the origin, each further one right of the one before
// it, tops aligned (1920x1080 then 1024x768 is a laptop with a projector on its right). Returns
// once the server has taken the layout; the program's screens follow in its own time.
bool setScreens(const QList<QSize> &sizes);
// What the server shows inside the window's rectangle.
QImage grab(const Window &window);

// Input. Each returns false, with the reason in lastError(), when xdotool could not run.
bool xdotool(const QStringList &args);
bool moveTo(QPoint screenPos);
bool click(QPoint screenPos, int button = 1);
// Presses at from, moves to to in a few steps (so the window sees motion, not one jump) and
// releases there.
bool drag(QPoint from, QPoint to, int button = 1);
// A key or chord in xdotool's names: "Return", "Escape", "ctrl+a", "Up".
bool key(const QString &keys);
bool type(const QString &text);

QString lastError();

} // namespace XSession
