#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

// Real input and the X server's own view of our windows, for tests that run in the private X
// session of tests/support/x11/run-in-x11.sh. Input goes through xdotool, so it takes the same
// path as the presenter's mouse: the server picks the window under the pointer, honouring
// input shapes and stacking, which synthesised Qt events would skip. (No "mousemove --sync":
// it waits for the pointer to move and hangs when it is already there; the server handles
// one client's fake input in order anyway.)
namespace XSession {

// Each returns false and leaves a message in lastError() when the tool could not run.
bool xdotool(const QStringList &args);
bool click(QPoint screenPos, int button = 1);
// Presses at from, moves to to in a few steps (so the window sees motion, not one jump) and
// releases there.
bool drag(QPoint from, QPoint to, int button = 1);

// Where the X server has the window: root coordinates, with its size. Null when xwininfo
// cannot tell (the window does not exist on the server).
QRect serverGeometry(const QWidget &window);
// The X server maps it and every ancestor, so it can be seen and clicked.
bool isViewable(const QWidget &window);

QString lastError();

} // namespace XSession
