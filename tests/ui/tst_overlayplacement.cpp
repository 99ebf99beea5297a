#include <QtTest>

#include <algorithm>

#include "OverlayPlacement.h"

using namespace OverlayPlacement;

// Where the lock handle stands on the overlay, where the overlay comes up, where a change of
// the screens takes it and how far a drag may take it, on screen layouts a presenter has: a
// second monitor left of the primary one (negative x) or above it (negative y), screens of
// different heights, a taskbar that takes part of a screen, a screen shorter than the overlay.
class tst_OverlayPlacement : public QObject
{
    Q_OBJECT
private slots:
    void lockHandleStandsInTheTopRightCorner_data();
    void lockHandleStandsInTheTopRightCorner();
    void comesUpAtTheRightOfTheArea_data();
    void comesUpAtTheRightOfTheArea();
    void screenChangesBringTheOverlayBack_data();
    void screenChangesBringTheOverlayBack();
    void dragKeepsTheLockHandleOnAScreen_data();
    void dragKeepsTheLockHandleOnAScreen();
};

namespace {

const QSize Overlay(284, 506);
// The lock handle's place in the overlay: 16 x 16 pixels, its right edge 5 pixels inside the
// overlay's right edge (284 - 5 - 16 = 263) and its top 5 pixels below the overlay's top.
const QRect Handle(263, 5, 16, 16);
QRect handleOf(const QRect &overlay) { return Handle.translated(overlay.topLeft()); }
// Where the overlay stands when the handle touches an edge (right and bottom edges given as the
// first pixel past the area).
int handleAtLeft(int left) { return left - Handle.left(); }
int handleAtRight(int end) { return end - 1 - Handle.right(); }
int handleAtTop(int top) { return top - Handle.top(); }
int handleAtBottom(int end) { return end - 1 - Handle.bottom(); }

enum Kind { Available, Geometry };

// The screens of a layout, primary first: their available areas, or their whole geometries.
QVector<QRect> layout(const QString &name, Kind kind = Available)
{
    // A 1920 x 1080 primary screen with a 40-pixel taskbar at its bottom.
    const QRect primary(0, 0, 1920, kind == Available ? 1040 : 1080);
    if (name == QLatin1String("left of the primary"))
        return {primary, QRect(-1280, 0, 1280, kind == Available ? 984 : 1024)};
    if (name == QLatin1String("left of the primary, lower down"))
        return {primary, QRect(-1280, 200, 1280, 720)};
    if (name == QLatin1String("right of the primary"))
        return {primary, QRect(1920, 0, 1280, 1024)};
    if (name == QLatin1String("short right of the primary"))
        return {primary, QRect(1920, 0, 1280, 240)};
    if (name == QLatin1String("above the primary"))
        return {primary, QRect(0, -1080, 1920, 1080)};
    if (name == QLatin1String("primary alone"))
        return {primary};
    if (name == QLatin1String("taskbar at the top"))
        return {kind == Available ? QRect(0, 40, 1920, 1040) : QRect(0, 0, 1920, 1080)};
    if (name == QLatin1String("1366 x 767"))
        return {QRect(0, 0, 1366, 767)};
    if (name == QLatin1String("1024 x 768"))
        return {QRect(0, 0, 1024, 768)};
    // 1280 x 720 with a 28-pixel taskbar at its bottom.
    if (name == QLatin1String("1280 x 720, taskbar"))
        return {kind == Available ? QRect(0, 0, 1280, 692) : QRect(0, 0, 1280, 720)};
    // 1920 x 1080 at 150 % with the tray host's strip at its top, in logical pixels, alone
    // after the monitor at its right went away.
    if (name == QLatin1String("150 %, tray strip at the top"))
        return {kind == Available ? QRect(0, 16, 1280, 704) : QRect(0, 0, 1280, 720)};
    // 1280 x 720 at 150 %: 480 logical pixels, less than the overlay's 506.
    if (name == QLatin1String("1280 x 720 at 150 %"))
        return {QRect(0, 0, 853, 480)};
    // Just too short for the overlay, tall enough for its handle and what lies below it.
    if (name == QLatin1String("1024 x 503"))
        return {QRect(0, 0, 1024, 503)};
    if (name == QLatin1String("800 x 600"))
        return {QRect(0, 0, 800, 600)};
    if (name == QLatin1String("240 x 320"))
        return {QRect(0, 0, 240, 320)};
    if (name == QLatin1String("1024 x 506"))
        return {QRect(0, 0, 1024, 506)};
    if (name == QLatin1String("1024 x 480"))
        return {QRect(0, 0, 1024, 480)};
    // 1366 x 768 at 150 % with a 48-pixel taskbar, in logical pixels.
    if (name == QLatin1String("150 % laptop"))
        return {kind == Available ? QRect(0, 0, 911, 480) : QRect(0, 0, 911, 512)};
    if (name == QLatin1String("short, taskbar at the top"))
        return {kind == Available ? QRect(0, 32, 1024, 448) : QRect(0, 0, 1024, 480)};
    if (name == QLatin1String("none"))
        return {};
    qFatal("no screen layout named %s", qPrintable(name));
    return {};
}

} // namespace

void tst_OverlayPlacement::lockHandleStandsInTheTopRightCorner_data()
{
    QTest::addColumn<QRect>("overlay");
    QTest::addColumn<QRect>("expected");

    // 16 x 16 pixels, 21 pixels left of the overlay's right edge and 5 below its top.
    QTest::newRow("at the origin") << QRect(0, 0, 284, 506) << QRect(263, 5, 16, 16);
    QTest::newRow("on the primary") << QRect(1616, 287, 284, 506) << QRect(1879, 292, 16, 16);
    QTest::newRow("on a monitor left of and above the primary")
        << QRect(-1280, -300, 284, 506) << QRect(-1017, -295, 16, 16);
    QTest::newRow("an overlay of another size") << QRect(100, 50, 200, 30) << QRect(279, 55, 16, 16);
}

void tst_OverlayPlacement::lockHandleStandsInTheTopRightCorner()
{
    QFETCH(QRect, overlay);
    QFETCH(QRect, expected);

    QCOMPARE(lockHandle(overlay), expected);
    QCOMPARE(lockHandle(overlay.topLeft(), overlay.size()), expected);
}

void tst_OverlayPlacement::comesUpAtTheRightOfTheArea_data()
{
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("expected");

    // 20 pixels in from the desktop's right edge, halfway down the desktop (not its work area):
    // 1920 - 304, 1080 / 2 - 253.
    QTest::newRow("primary alone, taskbar at the bottom") << "primary alone" << QPoint(1616, 287);
    QTest::newRow("taskbar at the top") << "taskbar at the top" << QPoint(1616, 287);
    QTest::newRow("odd height") << "1366 x 767" << QPoint(1062, 130);
    QTest::newRow("exactly the overlay's height") << "1024 x 506" << QPoint(720, 0);
    // Shorter than the overlay: the top stays on the screen, the bottom hangs below it.
    QTest::newRow("1024 x 480") << "1024 x 480" << QPoint(720, 0);
    QTest::newRow("150 % laptop") << "150 % laptop" << QPoint(607, 3);
    QTest::newRow("short, taskbar at the top") << "short, taskbar at the top" << QPoint(720, 32);
    // The right of the whole desktop, on the origin of the virtual desktop.
    QTest::newRow("second monitor left of the primary") << "left of the primary" << QPoint(1616, 287);
    QTest::newRow("second monitor right of the primary") << "right of the primary" << QPoint(2896, 287);
    QTest::newRow("second monitor above the primary") << "above the primary" << QPoint(1616, -253);
    // Halfway down the desktop is below the short right-hand monitor: it comes up onto it.
    QTest::newRow("short monitor right of the primary") << "short right of the primary" << QPoint(2896, 219);
}

void tst_OverlayPlacement::comesUpAtTheRightOfTheArea()
{
    QFETCH(QString, screens);
    QFETCH(QPoint, expected);

    const QVector<QRect> areas = layout(screens);
    QRect desktop;
    for (const QRect &screen : layout(screens, Geometry))
        desktop |= screen;
    const QPoint placed = initialPosition(desktop, Overlay, areas);
    QCOMPARE(placed, expected);
    // The presenter can reach the top to drag it and the handle to lock it.
    const QRect top(placed, QSize(Overlay.width(), 1));
    QVERIFY2(std::any_of(areas.begin(), areas.end(), [&](const QRect &a) { return a.contains(top); }),
             "the overlay's top is off the screens");
    QVERIFY2(std::any_of(areas.begin(), areas.end(),
                         [&](const QRect &a) { return a.contains(handleOf(QRect(placed, Overlay))); }),
             "the lock handle is off the screens");
}

void tst_OverlayPlacement::screenChangesBringTheOverlayBack_data()
{
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("before");
    QTest::addColumn<QPoint>("expected");

    // Where the overlay stood on a 1920 x 1080 screen, and where it goes when that screen
    // becomes smaller (a game's display mode), or a monitor goes away.
    QTest::newRow("wholly on the smaller screen: stays") << "1024 x 768" << QPoint(600, 100) << QPoint(600, 100);
    QTest::newRow("bottom below the new bottom: up by as much")
        << "1024 x 768" << QPoint(700, 500) << QPoint(700, 262);
    QTest::newRow("right of and below the new edges: into the corner")
        << "1024 x 768" << QPoint(1616, 287) << QPoint(740, 262);
    QTest::newRow("first place on 1920 x 1080, then 1280 x 720 with a taskbar")
        << "1280 x 720, taskbar" << QPoint(1616, 287) << QPoint(996, 186);
    QTest::newRow("wholly below the new bottom") << "1024 x 768" << QPoint(300, 900) << QPoint(300, 262);
    QTest::newRow("beyond both edges") << "800 x 600" << QPoint(1616, 787) << QPoint(516, 94);
    QTest::newRow("top above the screen: down by as much") << "800 x 600" << QPoint(300, -5) << QPoint(300, 0);
    QTest::newRow("below a taskbar that appeared") << "primary alone" << QPoint(800, 600) << QPoint(800, 534);
    QTest::newRow("on a monitor that went away: onto the nearest one")
        << "primary alone" << QPoint(2300, 400) << QPoint(1636, 400);
    QTest::newRow("on a monitor left of the primary that went away")
        << "primary alone" << QPoint(-900, 200) << QPoint(0, 200);
    // The top is already below the tray's strip and the bottom above the screen's: across only.
    QTest::newRow("top already inside, at 150 %: across only")
        << "150 %, tray strip at the top" << QPoint(2020, 40) << QPoint(996, 40);
    QTest::newRow("across the border of two screens: onto the nearer")
        << "right of the primary" << QPoint(1800, 100) << QPoint(1920, 100);
    QTest::newRow("a screen it fits on wins over a nearer one too short for it")
        << "short right of the primary" << QPoint(2300, 100) << QPoint(1636, 100);

    // Too tall for the screen: the top and the handle at the screen's top, the bottom below it by
    // no more than it must.
    QTest::newRow("just too short: the bottom hangs by three pixels")
        << "1024 x 503" << QPoint(300, 100) << QPoint(300, 0);
    QTest::newRow("a 759-pixel overlay on a 720-pixel screen")
        << "1280 x 720 at 150 %" << QPoint(976, 107) << QPoint(569, 0);
    QTest::newRow("too tall below a tray strip at the top: not over the strip")
        << "short, taskbar at the top" << QPoint(700, 300) << QPoint(700, 32);
    QTest::newRow("a screen narrower than the overlay: its right part with the handle")
        << "240 x 320" << QPoint(500, 50) << QPoint(handleAtRight(240), 0);
    QTest::newRow("no screen known: left where it is") << "none" << QPoint(5000, 5000) << QPoint(5000, 5000);
}

void tst_OverlayPlacement::screenChangesBringTheOverlayBack()
{
    QFETCH(QString, screens);
    QFETCH(QPoint, before);
    QFETCH(QPoint, expected);

    const QVector<QRect> areas = layout(screens);
    const QPoint placed = bringOnScreen(before, Overlay, areas);
    QCOMPARE(placed, expected);
    if (areas.isEmpty())
        return;
    const QRect overlay(placed, Overlay);
    const auto fits = [](const QRect &a) { return a.width() >= Overlay.width() && a.height() >= Overlay.height(); };
    if (std::any_of(areas.begin(), areas.end(), fits)) {
        QVERIFY2(std::any_of(areas.begin(), areas.end(), [&](const QRect &a) { return a.contains(overlay); }),
                 "the overlay fits on a screen yet is not wholly on one");
        return;
    }
    // Where it fits nowhere, it fills a screen's area from its top, the handle inside.
    QVERIFY2(std::any_of(areas.begin(), areas.end(),
                         [&](const QRect &a) {
                             return a.contains(handleOf(overlay)) && overlay.top() == a.top()
                                 && overlay.bottom() >= a.bottom();
                         }),
             "the overlay that fits nowhere does not fill a screen from its top, handle inside");
}

void tst_OverlayPlacement::dragKeepsTheLockHandleOnAScreen_data()
{
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("current");
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<QPoint>("expected");

    const QString left = QStringLiteral("left of the primary");
    QTest::newRow("within the primary") << left << QPoint(1000, 200) << QPoint(900, 100) << QPoint(900, 100);
    QTest::newRow("up past the top stops with the handle at the top")
        << left << QPoint(1000, 200) << QPoint(900, -300) << QPoint(900, handleAtTop(0));
    QTest::newRow("right past the edge") << left << QPoint(1000, 200) << QPoint(1700, 200) << QPoint(handleAtRight(1920), 200);
    QTest::newRow("into the corner") << left << QPoint(1000, 200) << QPoint(1800, -50) << QPoint(handleAtRight(1920), handleAtTop(0));
    QTest::newRow("the body may go below, the handle stays above the taskbar")
        << left << QPoint(1000, 200) << QPoint(900, 1100) << QPoint(900, handleAtBottom(1040));
    QTest::newRow("over to the left monitor") << left << QPoint(100, 200) << QPoint(-600, 200) << QPoint(-600, 200);
    QTest::newRow("handle across the border of two screens")
        << left << QPoint(100, 200) << QPoint(-270, 200) << QPoint(-270, 200);
    QTest::newRow("past the left monitor's left edge")
        << left << QPoint(-600, 200) << QPoint(-1700, 200) << QPoint(handleAtLeft(-1280), 200);
    QTest::newRow("past the top of the left monitor")
        << left << QPoint(-600, 200) << QPoint(-600, -40) << QPoint(-600, handleAtTop(0));
    QTest::newRow("past the bottom of the shorter left monitor")
        << left << QPoint(-600, 200) << QPoint(-600, 1000) << QPoint(-600, handleAtBottom(984));

    const QString lower = QStringLiteral("left of the primary, lower down");
    QTest::newRow("toward where the lower monitor has no pixels")
        << lower << QPoint(100, 100) << QPoint(-600, 50) << QPoint(handleAtLeft(0), 50);
    QTest::newRow("onto the lower monitor") << lower << QPoint(100, 300) << QPoint(-600, 400) << QPoint(-600, 400);
    QTest::newRow("up the lower monitor stops at its top")
        << lower << QPoint(-600, 400) << QPoint(-700, 100) << QPoint(-700, handleAtTop(200));

    const QString above = QStringLiteral("above the primary");
    QTest::newRow("up onto the monitor above") << above << QPoint(900, 100) << QPoint(900, -700) << QPoint(900, -700);
    QTest::newRow("past the top of the monitor above")
        << above << QPoint(900, -700) << QPoint(900, -1300) << QPoint(900, handleAtTop(-1080));

    const QString alone = QStringLiteral("primary alone");
    QTest::newRow("left past the edge") << alone << QPoint(100, 200) << QPoint(-400, 200) << QPoint(handleAtLeft(0), 200);
    QTest::newRow("handle already off every screen comes back to the nearest")
        << alone << QPoint(3000, 200) << QPoint(3100, 210) << QPoint(handleAtRight(1920), 210);

    QTest::newRow("no screen known: the drag is not held back")
        << QStringLiteral("none") << QPoint(0, 0) << QPoint(-5000, -5000) << QPoint(-5000, -5000);
}

void tst_OverlayPlacement::dragKeepsTheLockHandleOnAScreen()
{
    QFETCH(QString, screens);
    QFETCH(QPoint, current);
    QFETCH(QPoint, target);
    QFETCH(QPoint, expected);

    const QVector<QRect> areas = layout(screens);
    const QPoint placed = keepLockHandleOnScreen(target, Overlay, current, areas);
    QCOMPARE(placed, expected);

    if (areas.isEmpty())
        return;
    QRegion available;
    for (const QRect &area : areas)
        available += area;
    QVERIFY2(QRegion(handleOf(QRect(placed, Overlay))).subtracted(available).isEmpty(),
             "the lock handle left the screens");
}

QTEST_APPLESS_MAIN(tst_OverlayPlacement)

#include "tst_overlayplacement.moc"
