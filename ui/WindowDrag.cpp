/*
 * Turns mouse events into window positions; press stores the grab offset that target later
 * subtracts.
 */
#include "WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace WindowDrag {

bool press(QWidget &window, const QMouseEvent &event, QPoint &dragOffset, bool &dragging)
{
    if (event.button() != Qt::LeftButton)
        return false;
    window.setMouseTracking(true);
    dragging = true;
    dragOffset = event.localPos().toPoint();
    return true;
}

QPoint target(const QMouseEvent &event, const QPoint &dragOffset)
{
    // Grabbed at (20, 10) with the pointer now at global (500, 300), this gives (480, 290).
    return event.globalPos() - dragOffset;
}

} // namespace WindowDrag
