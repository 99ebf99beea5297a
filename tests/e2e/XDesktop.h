#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The X session of tests/support/x11/run-in-x11.sh as another program sees it: the windows a
// process has on the server, read with xdotool and xwininfo, and real input through xdotool,
// which takes the presenter's path (the server picks the window under the pointer and the
// one with the input focus). No window manager runs there, so top-level windows are children
// of the root window and their geometry is their place on the screen.
namespace XDesktop {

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

// The process's top-level windows (found by _NET_WM_PID) that are on the screen.
QList<Window> topLevelWindows(qint64 pid);
// Its windows on the screen that another program holds inside its own, such as a tray icon
// embedded in the tray host.
QList<Window> embeddedWindows(qint64 pid);

// The window's _NET_WM_WINDOW_TYPE atoms, such as "_NET_WM_WINDOW_TYPE_POPUP_MENU".
QStringList windowTypes(const Window &window);

QRect screenGeometry();
// What the server shows inside the window's rectangle.
QImage grab(const Window &window);

// Input. Each returns false, with the reason in lastError(), when xdotool could not run.
bool moveTo(QPoint screenPos);
bool click(QPoint screenPos, int button = 1);
// A key or chord in xdotool's names: "Return", "Escape", "ctrl+a", "Up".
bool key(const QString &keys);
bool type(const QString &text);

QString lastError();

} // namespace XDesktop
