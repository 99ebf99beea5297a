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

struct Window
{
    quint32 id = 0;
    QString name;
    // In root coordinates.
    QRect geometry;
    // Mapped, with every ancestor mapped: it can be seen and clicked.
    bool viewable = false;

    bool isNull() const { return id == 0; }
};

// The top-level windows of the process (by _NET_WM_PID), mapped or not.
QList<Window> topLevelWindows(qint64 pid);
// Its viewable windows that another program holds inside its own, such as a tray icon
// embedded in the tray host.
QList<Window> embeddedWindows(qint64 pid);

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
