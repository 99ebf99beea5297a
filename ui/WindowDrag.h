#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// The presenter drags our frameless windows by any point of them with the left button; the
// point grabbed stays under the pointer. Each window keeps where the button went down and
// whether a drag runs; these are the rules both follow.
namespace WindowDrag {

// A left press starts a drag and returns true; other buttons do nothing. Mouse tracking is
// switched on and stays on.
bool press(QWidget &window, const QMouseEvent &event, QPoint &dragOffset, bool &dragging);
// Where the pointer asks the window's top-left corner to be.
QPoint target(const QMouseEvent &event, const QPoint &dragOffset);

} // namespace WindowDrag
