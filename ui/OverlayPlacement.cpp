#include "OverlayPlacement.h"

#include <QRegion>

#include <climits>

namespace OverlayPlacement {

namespace {

int distance(const QRect &area, const QPoint &point)
{
    const int dx = qMax(0, qMax(area.left() - point.x(), point.x() - area.right()));
    const int dy = qMax(0, qMax(area.top() - point.y(), point.y() - area.bottom()));
    return dx + dy;
}

// The area that holds the point, or the nearest one.
QRect areaAt(const QPoint &point, const QVector<QRect> &areas)
{
    QRect best;
    int bestDistance = INT_MAX;
    for (const QRect &area : areas) {
        const int d = distance(area, point);
        if (d < bestDistance) {
            best = area;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

QRect lockHandle(const QPoint &overlayPos, const QSize &overlaySize)
{
    return QRect(overlayPos.x() + overlaySize.width() - HandleSize - HandleInset,
                 overlayPos.y() + HandleInset, HandleSize, HandleSize);
}

QPoint initialPosition(const QRect &area, const QSize &overlaySize)
{
    const int centredTop = area.y() + area.height() / 2 - overlaySize.height() / 2;
    // On a screen shorter than the overlay (a 150 % laptop, a small second monitor) the centred
    // overlay would start above the screen with its lock handle out of reach: its top stays on
    // the screen instead and the rest hangs below the bottom edge.
    return QPoint(area.x() + area.width() - overlaySize.width() - 20, qMax(area.top(), centredTop));
}

QPoint keepLockHandleOnScreen(const QPoint &target, const QSize &overlaySize, const QPoint &current,
                              const QVector<QRect> &areas)
{
    const QRect handle = lockHandle(target, overlaySize);
    QRegion available;
    for (const QRect &area : areas)
        available += area;
    // Across the border of two screens the handle may stand on both at once.
    if (QRegion(handle).subtracted(available).isEmpty())
        return target;

    const QRect area = areaAt(lockHandle(current, overlaySize).center(), areas);
    if (area.isEmpty())
        return target;
    const int left = qBound(area.left(), handle.left(), area.right() - HandleSize + 1);
    const int top = qBound(area.top(), handle.top(), area.bottom() - HandleSize + 1);
    return target + QPoint(left - handle.left(), top - handle.top());
}

} // namespace OverlayPlacement
