#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Where the chat overlay may stand on the presenter's screens. Everything is in logical
// (device-independent) pixels, as QScreen::availableGeometry() and widget positions are, so it
// holds under high-DPI scaling and on screens left of or above the primary one (negative
// coordinates).
namespace OverlayPlacement {

// The lock handle is a 16 x 16 window 5 pixels inside the overlay's top-right corner.
constexpr int HandleSize = 16;
constexpr int HandleInset = 5;
QRect lockHandle(const QPoint &overlayPos, const QSize &overlaySize);

// The overlay first comes up 20 pixels in from the right edge of the area, centred vertically,
// its top and lock handle within the area even where the area is shorter than the overlay.
QPoint initialPosition(const QRect &area, const QSize &overlaySize);

// Where a drag aiming for target may put the overlay: anywhere its lock handle stays within
// the screens' available areas, or else as near the target as keeps the handle within the
// area of the screen it is on now (at current). Without the handle the presenter could not
// unlock an overlay dragged out of reach.
QPoint keepLockHandleOnScreen(const QPoint &target, const QSize &overlaySize, const QPoint &current,
                              const QVector<QRect> &areas);

} // namespace OverlayPlacement
