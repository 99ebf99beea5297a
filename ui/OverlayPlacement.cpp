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

// Across the border of two screens the handle may stand on both at once.
bool handleOnScreens(const QPoint &overlayPos, const QSize &overlaySize, const QVector<QRect> &areas)
{
    QRegion available;
    for (const QRect &area : areas)
        available += area;
    return QRegion(lockHandle(overlayPos, overlaySize)).subtracted(available).isEmpty();
}

// The nearest position at which the overlay's top edge and its handle lie inside the area. On
// an area narrower than the overlay the handle wins: the left part of the top then hangs off.
QPoint nearestInside(const QPoint &pos, const QSize &overlaySize, const QRect &area)
{
    const QRect handle = lockHandle(QPoint(0, 0), overlaySize);
    int left = area.left();
    int right = area.right() - overlaySize.width() + 1;
    if (right < left) {
        left = area.left() - handle.left();
        right = area.right() - handle.right();
    }
    const int top = area.top();
    const int bottom = qMax(top, area.bottom() - handle.bottom());
    return QPoint(qBound(left, pos.x(), qMax(left, right)), qBound(top, pos.y(), bottom));
}

} // namespace

QRect lockHandle(const QRect &overlay)
{
    return QRect(QPoint(overlay.x() + overlay.width() - HandleSize.width() - HandleInset,
                        overlay.y() + HandleInset),
                 HandleSize);
}

QRect lockHandle(const QPoint &overlayPos, const QSize &overlaySize)
{
    return lockHandle(QRect(overlayPos, overlaySize));
}

QPoint initialPosition(const QRect &desktop, const QSize &overlaySize, const QVector<QRect> &areas)
{
    const QPoint place = desktop.topLeft()
                         + QPoint(desktop.width() - overlaySize.width() - 20,
                                  desktop.height() / 2 - overlaySize.height() / 2);
    return bringOnScreen(place, overlaySize, areas);
}

QPoint bringOnScreen(const QPoint &pos, const QSize &overlaySize, const QVector<QRect> &areas)
{
    if (areas.isEmpty() || handleOnScreens(pos, overlaySize, areas))
        return pos;
    QPoint best = pos;
    int bestMove = INT_MAX;
    for (const QRect &area : areas) {
        const QPoint candidate = nearestInside(pos, overlaySize, area);
        const int move = (candidate - pos).manhattanLength();
        if (move < bestMove) {
            best = candidate;
            bestMove = move;
        }
    }
    return best;
}

QPoint keepLockHandleOnScreen(const QPoint &target, const QSize &overlaySize, const QPoint &current,
                              const QVector<QRect> &areas)
{
    if (handleOnScreens(target, overlaySize, areas))
        return target;

    const QRect handle = lockHandle(target, overlaySize);
    const QRect area = areaAt(lockHandle(current, overlaySize).center(), areas);
    if (area.isEmpty())
        return target;
    const int left = qBound(area.left(), handle.left(), area.right() - HandleSize.width() + 1);
    const int top = qBound(area.top(), handle.top(), area.bottom() - HandleSize.height() + 1);
    return target + QPoint(left - handle.left(), top - handle.top());
}

} // namespace OverlayPlacement
