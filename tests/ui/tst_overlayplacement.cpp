#include <QtTest>

#include "OverlayPlacement.h"

using namespace OverlayPlacement;

// Where the overlay comes up and how far a drag may take it, on screen layouts a presenter
// has: a second monitor left of the primary one (negative x) or above it (negative y),
// screens of different heights, a taskbar that takes part of a screen.
class tst_OverlayPlacement : public QObject
{
    Q_OBJECT
private slots:
    void comesUpAtTheRightOfTheArea_data();
    void comesUpAtTheRightOfTheArea();
    void dragKeepsTheLockHandleOnAScreen_data();
    void dragKeepsTheLockHandleOnAScreen();
};

namespace {

const QSize Overlay(284, 506);

// Available areas, primary first.
QVector<QRect> layout(const QString &name)
{
    // A 1920 x 1080 primary screen with a 40-pixel taskbar at its bottom.
    const QRect primary(0, 0, 1920, 1040);
    if (name == QLatin1String("left of the primary"))
        return {primary, QRect(-1280, 0, 1280, 984)};
    if (name == QLatin1String("left of the primary, lower down"))
        return {primary, QRect(-1280, 200, 1280, 720)};
    if (name == QLatin1String("above the primary"))
        return {primary, QRect(0, -1080, 1920, 1080)};
    if (name == QLatin1String("primary alone"))
        return {primary};
    if (name == QLatin1String("none"))
        return {};
    qFatal("no screen layout named %s", qPrintable(name));
    return {};
}

} // namespace

void tst_OverlayPlacement::comesUpAtTheRightOfTheArea_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("primary at the origin") << QRect(0, 0, 1920, 1040) << QPoint(1616, 267);
    QTest::newRow("primary right of a second monitor") << QRect(1280, 0, 1920, 1080) << QPoint(2896, 287);
    QTest::newRow("taskbar at the top") << QRect(0, 40, 1920, 1040) << QPoint(1616, 307);
    QTest::newRow("negative origin") << QRect(-1280, -200, 1280, 984) << QPoint(-304, 39);
    QTest::newRow("odd height") << QRect(0, 0, 1366, 767) << QPoint(1062, 130);
    QTest::newRow("exactly the overlay's height") << QRect(0, 0, 1024, 506) << QPoint(720, 0);
    // Shorter than the overlay: the top stays on the screen, the bottom hangs below it.
    QTest::newRow("1024 x 480") << QRect(0, 0, 1024, 480) << QPoint(720, 0);
    // 1366 x 768 at 150 % with a 48-pixel taskbar, in logical pixels.
    QTest::newRow("150 % laptop") << QRect(0, 0, 911, 464) << QPoint(607, 0);
    QTest::newRow("short, taskbar at the top") << QRect(0, 32, 1024, 448) << QPoint(720, 32);
    QTest::newRow("short monitor above the primary") << QRect(0, -400, 1280, 400) << QPoint(976, -400);
}

void tst_OverlayPlacement::comesUpAtTheRightOfTheArea()
{
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);

    const QPoint placed = initialPosition(area, Overlay);
    QCOMPARE(placed, expected);
    // The presenter can reach the top to drag it and the handle to lock it.
    QVERIFY2(area.contains(QRect(placed, QSize(Overlay.width(), 1))), "the overlay's top is off the screen");
    QVERIFY2(area.contains(lockHandle(placed, Overlay)), "the lock handle is off the screen");
    if (area.height() >= Overlay.height())
        QVERIFY2(area.contains(QRect(placed, Overlay)), "the overlay does not come up whole on the screen");
}

void tst_OverlayPlacement::dragKeepsTheLockHandleOnAScreen_data()
{
    QTest::addColumn<QString>("screens");
    QTest::addColumn<QPoint>("current");
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<QPoint>("expected");

    // The handle stands 263 pixels right of and 5 below the overlay's corner, 16 pixels square.
    const QString left = QStringLiteral("left of the primary");
    QTest::newRow("within the primary") << left << QPoint(1000, 200) << QPoint(900, 100) << QPoint(900, 100);
    QTest::newRow("up past the top stops with the handle at the top")
        << left << QPoint(1000, 200) << QPoint(900, -300) << QPoint(900, -5);
    QTest::newRow("right past the edge") << left << QPoint(1000, 200) << QPoint(1700, 200) << QPoint(1641, 200);
    QTest::newRow("into the corner") << left << QPoint(1000, 200) << QPoint(1800, -50) << QPoint(1641, -5);
    QTest::newRow("the body may go below, the handle stays above the taskbar")
        << left << QPoint(1000, 200) << QPoint(900, 1100) << QPoint(900, 1019);
    QTest::newRow("over to the left monitor") << left << QPoint(100, 200) << QPoint(-600, 200) << QPoint(-600, 200);
    QTest::newRow("handle across the border of two screens")
        << left << QPoint(100, 200) << QPoint(-270, 200) << QPoint(-270, 200);
    QTest::newRow("past the left monitor's left edge")
        << left << QPoint(-600, 200) << QPoint(-1700, 200) << QPoint(-1543, 200);
    QTest::newRow("past the top of the left monitor")
        << left << QPoint(-600, 200) << QPoint(-600, -40) << QPoint(-600, -5);
    QTest::newRow("past the bottom of the shorter left monitor")
        << left << QPoint(-600, 200) << QPoint(-600, 1000) << QPoint(-600, 963);

    const QString lower = QStringLiteral("left of the primary, lower down");
    QTest::newRow("toward where the lower monitor has no pixels")
        << lower << QPoint(100, 100) << QPoint(-600, 50) << QPoint(-263, 50);
    QTest::newRow("onto the lower monitor") << lower << QPoint(100, 300) << QPoint(-600, 400) << QPoint(-600, 400);
    QTest::newRow("up the lower monitor stops at its top")
        << lower << QPoint(-600, 400) << QPoint(-700, 100) << QPoint(-700, 195);

    const QString above = QStringLiteral("above the primary");
    QTest::newRow("up onto the monitor above") << above << QPoint(900, 100) << QPoint(900, -700) << QPoint(900, -700);
    QTest::newRow("past the top of the monitor above")
        << above << QPoint(900, -700) << QPoint(900, -1300) << QPoint(900, -1085);

    const QString alone = QStringLiteral("primary alone");
    QTest::newRow("left past the edge") << alone << QPoint(100, 200) << QPoint(-400, 200) << QPoint(-263, 200);
    QTest::newRow("handle already off every screen comes back to the nearest")
        << alone << QPoint(3000, 200) << QPoint(3100, 210) << QPoint(1641, 210);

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
    QVERIFY2(QRegion(lockHandle(placed, Overlay)).subtracted(available).isEmpty(),
             "the lock handle left the screens");
}

QTEST_APPLESS_MAIN(tst_OverlayPlacement)

#include "tst_overlayplacement.moc"
