#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Where the chat overlay may stand on the presenter's screens. Everything is in logical
// (device-independent) pixels, as QScreen::availableGeometry() and widget positions are, so it
// holds under high-DPI scaling and on screens left of or above the primary one (negative
// coordinates). Screens are given by their available areas (without taskbars and docks).
namespace OverlayPlacement {

// The lock handle: a window of this size whose right edge is HandleInset pixels inside the
// overlay's right edge and whose top is HandleInset pixels below the overlay's top. The handle's
// form, its place and everything that looks for it on the screen take it from here.
inline constexpr QSize HandleSize(16, 16);
inline constexpr int HandleInset = 5;
QRect lockHandle(const QRect &overlay);
QRect lockHandle(const QPoint &overlayPos, const QSize &overlaySize);

// The overlay first comes up 20 pixels in from the right edge of the virtual desktop (all
// screens as one rectangle), halfway down it; where that leaves its top or its lock handle off
// every screen (a screen shorter than the overlay, monitors of different heights) it is
// brought onto one by the smallest move that puts its top edge and its handle inside a
// screen's area.
QPoint initialPosition(const QRect &desktop, const QSize &overlaySize, const QVector<QRect> &areas);

// Where the overlay goes when the screens change under it (a game switches the display mode, a
// laptop leaves its dock, a projector is unplugged): wholly inside one screen's area by the
// smallest move, nowhere if it already is. The chat grows from the overlay's bottom, so a
// bottom left below the screen hides the newest lines, and an overlay over the taskbar covers
// the tray icon. A screen the overlay fits on wins over a nearer one it does not fit on. Where
// it fits on none, it goes onto the nearest by the smallest move that keeps its lock handle
// inside and fills the area: its top at the area's top (never over the taskbar) and its bottom
// below it by no more than it must; on an area narrower than the overlay its right part, with
// the handle, is kept. Without the handle the presenter could not unlock a locked overlay.
QPoint bringOnScreen(const QPoint &pos, const QSize &overlaySize, const QVector<QRect> &areas);

// Where a drag aiming for target may put the overlay: anywhere its lock handle stays within
// the screens' available areas, or else as near the target as keeps the handle within the
// area of the screen it is on now (at current).
QPoint keepLockHandleOnScreen(const QPoint &target, const QSize &overlaySize, const QPoint &current,
                              const QVector<QRect> &areas);

} // namespace OverlayPlacement
