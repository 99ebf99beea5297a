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
QPoint nearestTopAndHandleInside(const QPoint &pos, const QSize &overlaySize, const QRect &area)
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

QPoint bringTopAndHandleOnScreen(const QPoint &pos, const QSize &overlaySize, const QVector<QRect> &areas)
{
    if (areas.isEmpty() || handleOnScreens(pos, overlaySize, areas))
        return pos;
    QPoint best = pos;
    int bestMove = INT_MAX;
    for (const QRect &area : areas) {
        const QPoint candidate = nearestTopAndHandleInside(pos, overlaySize, area);
        const int move = (candidate - pos).manhattanLength();
        if (move < bestMove) {
            best = candidate;
            bestMove = move;
        }
    }
    return best;
}

// Along one axis: the nearest start for an overlay of the given length, of which the part from
// keepFrom to keepTo (offsets, end excluded) must be seen, in an area from areaStart on.
int nearestAlong(int start, int length, int keepFrom, int keepTo, int areaStart, int areaLength)
{
    const int areaEnd = areaStart + areaLength;
    if (length <= areaLength)
        return qBound(areaStart, start, areaEnd - length);
    if (keepTo - keepFrom > areaLength)
        return areaStart - keepFrom;
    // Both ends hang off: the overlay covers the whole area, the part to keep inside it.
    const int low = qMax(areaStart - keepFrom, areaEnd - length);
    const int high = qMin(areaEnd - keepTo, areaStart);
    return qBound(low, start, high);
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
    return bringTopAndHandleOnScreen(place, overlaySize, areas);
}

QPoint bringOnScreen(const QPoint &pos, const QSize &overlaySize, const QVector<QRect> &areas)
{
    const QRect handle = lockHandle(QPoint(0, 0), overlaySize);
    QPoint best = pos;
    bool bestFits = false;
    int bestMove = INT_MAX;
    for (const QRect &area : areas) {
        if (area.isEmpty())
            continue;
        const QPoint candidate(
            nearestAlong(pos.x(), overlaySize.width(), handle.left(), handle.right() + 1, area.left(), area.width()),
            nearestAlong(pos.y(), overlaySize.height(), 0, handle.bottom() + 1, area.top(), area.height()));
        const bool fits = overlaySize.width() <= area.width() && overlaySize.height() <= area.height();
        const int move = (candidate - pos).manhattanLength();
        if ((fits && !bestFits) || (fits == bestFits && move < bestMove)) {
            best = candidate;
            bestFits = fits;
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
