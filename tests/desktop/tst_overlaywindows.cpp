// The overlay and its lock handle as real X windows, driven with real pointer input: what the
// presenter relies on is decided by the X server (which window is under the pointer, whether
// an input-transparent window lets a click through), not by Qt's own idea of it.

#include <QApplication>
#include <QDesktopWidget>
#include <QFile>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

#include "OverlayPlacement.h"
#include "PresenterDesktop.h"
#include "SpriteTestMain.h"
#include "XSession.h"

namespace {

// Where the handle sits relative to the overlay's top-left corner.
QPoint handleOffset(const QWidget &overlay)
{
    return OverlayPlacement::lockHandle(QRect(QPoint(0, 0), overlay.size())).topLeft();
}

// Counts the presses that reach one window (over the disabled chat text they are passed on to
// the overlay itself).
class PressCounter : public QObject
{
public:
    explicit PressCounter(QWidget *window) { window->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

// Records hide and show events of the overlay and the handle in the order Qt delivers them.
class VisibilityLog : public QObject
{
public:
    VisibilityLog(QWidget *overlay, QWidget *handle)
        : m_overlay(overlay)
        , m_handle(handle)
    {
        overlay->installEventFilter(this);
        handle->installEventFilter(this);
    }
    QStringList entries;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        const QString who = watched == m_overlay ? QStringLiteral("overlay")
                                                 : QStringLiteral("handle");
        entries << who + (event->type() == QEvent::Show ? QStringLiteral(" shown")
                                                        : QStringLiteral(" hidden"));
        return false;
    }

private:
    QObject *m_overlay;
    QObject *m_handle;
};

} // namespace

class tst_OverlayWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void translucentWindowsLoadNoGlDriver();
    void windowManagerSeesWhatThePresenterNeeds_data();
    void windowManagerSeesWhatThePresenterNeeds();
    void lockedOverlayLetsClicksThroughWhileTheHandleStillTakesThem();
    void handleFollowsTheOverlayThroughARealDrag_data();
    void handleFollowsTheOverlayThroughARealDrag();
    void dragToTheScreenEdgeKeepsTheHandleReachable_data();
    void dragToTheScreenEdgeKeepsTheHandleReachable();
    void lockingAndUnlockingHideAndShowBothWindowsInPlace_data();
    void lockingAndUnlockingHideAndShowBothWindowsInPlace();
    void handleTakesTheClickAfterWhatMovesOrShowsTheOverlay_data();
    void handleTakesTheClickAfterWhatMovesOrShowsTheOverlay();
    void clickOnTheOverlayLetsTheArrowKeysFadeIt();

private:
    BarrageView &overlay() { return m_desktop.manager().barrageView(); }
    BarrageViewCtrl &handle() { return m_desktop.manager().barrageViewCtrl(); }
    QPoint handleCentre() { return handle().geometry().center(); }
    // A point over the chat text, well away from the handle.
    QPoint overlayMiddle() { return overlay().geometry().center(); }
    void clickHandleAndWaitForLock(bool locked);
    void verifyBothOnServerInPlace();

    PresenterDesktop m_desktop;
};

void tst_OverlayWindows::init()
{
    // The chat server accepts the join: the overlay and its handle come up as they do for the
    // presenter.
    QVERIFY2(m_desktop.setUp(QApplication::desktop()->geometry()), qPrintable(m_desktop.error()));
    verifyBothOnServerInPlace();
}

void tst_OverlayWindows::cleanup()
{
    m_desktop.tearDown();
}

// The program's windows are all raster. Qt's GUI library links the GL dispatch library, but a
// GL driver (Mesa's GLX vendor library, a DRI driver, LLVM) in the process means a window got a
// GL surface: it was built without the program's application set-up, which costs the presenter
// tens of megabytes and half the start-up time.
void tst_OverlayWindows::translucentWindowsLoadNoGlDriver()
{
    QVERIFY2(SpriteApplication::isSetUp(), "the test runs the program's application set-up");
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QStringList drivers;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QByteArray path = line.mid(line.lastIndexOf(' ') + 1);
        const QByteArray file = path.mid(path.lastIndexOf('/') + 1);
        if (file.startsWith("libGLX_") || file.startsWith("libEGL_") || file.contains("_dri.so")
            || file.startsWith("libLLVM"))
            drivers << QString::fromLocal8Bit(path);
    }
    drivers.removeDuplicates();
    QVERIFY2(drivers.isEmpty(), qPrintable(QLatin1String("GL drivers loaded: ")
                                           + drivers.join(QLatin1String(", "))));
}

void tst_OverlayWindows::windowManagerSeesWhatThePresenterNeeds_data()
{
    QTest::addColumn<QString>("window");
    // Placed by the program alone: no window manager frames, moves or restacks it.
    QTest::addColumn<bool>("overrideRedirect");
    // Kept above other windows, such as the game's.
    QTest::addColumn<bool>("staysOnTop");
    // A tool window: no entry of its own in the taskbar.
    QTest::addColumn<bool>("toolWindow");
    // Kept with the overlay: the window manager stacks it above the overlay and with it.
    QTest::addColumn<bool>("belongsToOverlay");
    // Clicks on the lock handle before the look: locking and unlocking change none of it.
    QTest::addColumn<int>("handleClicks");

    QTest::newRow("overlay") << "overlay" << true << true << true << false << 0;
    QTest::newRow("overlay, locked") << "overlay" << true << true << true << false << 1;
    QTest::newRow("overlay, locked and unlocked") << "overlay" << true << true << true << false << 2;
    // Above the overlay only if the X server stacks it: a window manager would keep it below
    // the overlay, which bypasses the manager.
    QTest::newRow("lock handle") << "handle" << true << false << true << true << 0;
    QTest::newRow("lock handle, locked") << "handle" << true << false << true << true << 1;
    QTest::newRow("connect window") << "connect" << false << false << false << false << 0;
}

// What the window manager reads from the X server decides how the presenter's windows behave on
// a real desktop; Xvfb runs none, so the test reads the same properties.
void tst_OverlayWindows::windowManagerSeesWhatThePresenterNeeds()
{
    QFETCH(QString, window);
    QFETCH(bool, overrideRedirect);
    QFETCH(bool, staysOnTop);
    QFETCH(bool, toolWindow);
    QFETCH(bool, belongsToOverlay);
    QFETCH(int, handleClicks);

    for (int click = 1; click <= handleClicks; ++click) {
        clickHandleAndWaitForLock(click % 2 == 1);
        if (QTest::currentTestFailed())
            return;
    }
    QWidget *widget = window == QLatin1String("overlay") ? static_cast<QWidget *>(&overlay())
                      : window == QLatin1String("handle") ? static_cast<QWidget *>(&handle())
                                                          : &m_desktop.manager().mainWindow();
    if (!widget->isVisible()) {
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
    }
    QTRY_VERIFY2(XSession::isViewable(*widget), qPrintable(XSession::lastError()));
    const QString properties = XSession::properties(*widget);
    QVERIFY2(!properties.isNull(), qPrintable(XSession::lastError()));
    const auto property = [&properties](const char *name) {
        const QRegularExpression line(QStringLiteral("^%1\\(.*?\\)\\s*[:=]\\s*(.*)$").arg(QLatin1String(name)),
                                      QRegularExpression::MultilineOption);
        return line.match(properties).captured(1).trimmed();
    };

    QCOMPARE(XSession::isOverrideRedirect(*widget), overrideRedirect);
    // Motif hints: flags, functions, decorations, ...; decorations 0 is a window without a
    // frame or title bar, which all three draw for themselves.
    const QStringList motif = property("_MOTIF_WM_HINTS").split(QStringLiteral(", "));
    QVERIFY2(motif.size() >= 3 && (motif.at(0).toUInt(nullptr, 16) & 0x2) && motif.at(2).toUInt(nullptr, 16) == 0,
             qPrintable("a frame is asked for: " + properties));
    QCOMPARE(property("_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_ABOVE")), staysOnTop);
    QCOMPARE(property("_NET_WM_WINDOW_TYPE").startsWith(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")), toolWindow);
    const QString owner = property("WM_TRANSIENT_FOR");
    const bool ownedByOverlay
        = owner.endsWith(QStringLiteral("0x%1").arg(quint32(overlay().winId()), 0, 16));
    QVERIFY2(ownedByOverlay == belongsToOverlay, qPrintable("WM_TRANSIENT_FOR: " + owner));
}

void tst_OverlayWindows::verifyBothOnServerInPlace()
{
    const QRect overlayOnServer = XSession::serverGeometry(overlay());
    const QRect handleOnServer = XSession::serverGeometry(handle());
    QVERIFY2(!overlayOnServer.isNull(), qPrintable(XSession::lastError()));
    QVERIFY2(!handleOnServer.isNull(), qPrintable(XSession::lastError()));
    QCOMPARE(overlayOnServer, overlay().geometry());
    QCOMPARE(handleOnServer, OverlayPlacement::lockHandle(overlayOnServer));
}

void tst_OverlayWindows::clickHandleAndWaitForLock(bool locked)
{
    QVERIFY2(XSession::click(handleCentre()), qPrintable(XSession::lastError()));
    QTRY_COMPARE(handle().isLocked(), locked);
    QCOMPARE(overlay().windowFlags().testFlag(Qt::WindowTransparentForInput), locked);
    // A click sent before the server has the new input shape would test the old state.
    QTRY_VERIFY2(XSession::isViewable(overlay()) && XSession::isViewable(handle()),
                 "overlay and handle mapped again after the lock changed");
}

void tst_OverlayWindows::lockedOverlayLetsClicksThroughWhileTheHandleStillTakesThem()
{
    PressCounter overlayPresses(&overlay());
    const QPoint overlayTopLeft = overlay().pos();

    // Unlocked, the overlay itself takes the click.
    QVERIFY2(XSession::click(overlayMiddle()), qPrintable(XSession::lastError()));
    QTRY_COMPARE(overlayPresses.presses, 1);
    QVERIFY(m_desktop.game().presses.isEmpty());

    clickHandleAndWaitForLock(true);

    // Locked: the click lands on the window below, and a drag over the overlay moves nothing.
    const QPoint target = overlayMiddle();
    QVERIFY2(XSession::click(target), qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_desktop.game().presses.size(), 1);
    QCOMPARE(m_desktop.game().presses.first(), target);
    QVERIFY2(XSession::drag(target, target + QPoint(-150, 60)), qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_desktop.game().presses.size(), 2);
    QCOMPARE(overlay().pos(), overlayTopLeft);
    QCOMPARE(overlayPresses.presses, 1);

    // The handle is a window of its own and still takes the click that unlocks.
    clickHandleAndWaitForLock(false);
    QVERIFY2(XSession::click(overlayMiddle()), qPrintable(XSession::lastError()));
    QTRY_COMPARE(overlayPresses.presses, 2);
    QCOMPARE(m_desktop.game().presses.size(), 2);

    // And the cycle repeats: the handle stays reachable above the unlocked overlay.
    clickHandleAndWaitForLock(true);
    QVERIFY2(XSession::click(overlayMiddle()), qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_desktop.game().presses.size(), 3);
    QCOMPARE(overlayPresses.presses, 2);
}

void tst_OverlayWindows::handleFollowsTheOverlayThroughARealDrag_data()
{
    QTest::addColumn<QPoint>("grab");      // relative to the overlay's top-left corner
    QTest::addColumn<QPoint>("movement");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left button over the text, up and left")
        << QPoint(142, 253) << QPoint(-500, -90) << 1 << true;
    QTest::newRow("left button near the bottom, down and left")
        << QPoint(40, 480) << QPoint(-300, 120) << 1 << true;
    QTest::newRow("left button on the rim beside the handle")
        << QPoint(240, 4) << QPoint(-700, 200) << 1 << true;
    QTest::newRow("left button, a few pixels") << QPoint(100, 100) << QPoint(-3, 2) << 1 << true;
    QTest::newRow("right button does not drag")
        << QPoint(142, 253) << QPoint(-400, 50) << 3 << false;
    QTest::newRow("middle button does not drag")
        << QPoint(142, 253) << QPoint(-400, 50) << 2 << false;
}

void tst_OverlayWindows::handleFollowsTheOverlayThroughARealDrag()
{
    QFETCH(QPoint, grab);
    QFETCH(QPoint, movement);
    QFETCH(int, button);
    QFETCH(bool, moves);

    const QPoint start = overlay().pos();
    const QPoint from = start + grab;
    QVERIFY2(XSession::drag(from, from + movement, button), qPrintable(XSession::lastError()));

    const QPoint expected = moves ? start + movement : start;
    if (moves) {
        QTRY_COMPARE(overlay().pos(), expected);
    } else {
        // Give a wrong move every chance to arrive before checking that none did.
        QTest::qWait(300);
        QCOMPARE(overlay().pos(), expected);
    }
    QTRY_COMPARE(handle().pos(), expected + handleOffset(overlay()));
    QTRY_COMPARE(XSession::serverGeometry(overlay()).topLeft(), expected);
    verifyBothOnServerInPlace();
    QVERIFY(XSession::isViewable(handle()));
}

void tst_OverlayWindows::dragToTheScreenEdgeKeepsTheHandleReachable_data()
{
    QTest::addColumn<QString>("edge");
    QTest::newRow("pointer to the top edge") << "top";
    QTest::newRow("pointer to the right edge") << "right";
}

// Dragged by the middle of the chat text to the screen's edge, the overlay would take its lock
// handle off the screen; it stops where the handle still shows, and the handle still locks.
void tst_OverlayWindows::dragToTheScreenEdgeKeepsTheHandleReachable()
{
    QFETCH(QString, edge);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint start = overlay().pos();
    const QPoint from = start + QPoint(142, 253);
    QPoint to = from;
    QPoint expected = start;
    if (edge == QLatin1String("top")) {
        // Left of the tray host's strip at the top right, which would cover the handle.
        to = QPoint(from.x() - 400, screen.top());
        expected = QPoint(start.x() - 400, screen.top() - handleOffset(overlay()).y());
    } else {
        to.setX(screen.right());
        expected.setX(screen.right() - OverlayPlacement::lockHandle(QRect(QPoint(0, 0), overlay().size())).right());
    }
    QVERIFY2(XSession::drag(from, to), qPrintable(XSession::lastError()));
    QTRY_COMPARE(overlay().pos(), expected);
    QTRY_COMPARE(handle().pos(), expected + handleOffset(overlay()));
    QTRY_COMPARE(XSession::serverGeometry(overlay()).topLeft(), expected);
    verifyBothOnServerInPlace();
    QVERIFY(screen.contains(handle().geometry()));

    clickHandleAndWaitForLock(true);
    clickHandleAndWaitForLock(false);
}

void tst_OverlayWindows::lockingAndUnlockingHideAndShowBothWindowsInPlace_data()
{
    QTest::addColumn<QPoint>("movement");
    QTest::newRow("where the overlay came up") << QPoint(0, 0);
    QTest::newRow("after a drag") << QPoint(-420, 130);
}

void tst_OverlayWindows::lockingAndUnlockingHideAndShowBothWindowsInPlace()
{
    QFETCH(QPoint, movement);
    if (!movement.isNull()) {
        const QPoint from = overlayMiddle();
        const QPoint moved = overlay().pos() + movement;
        QVERIFY2(XSession::drag(from, from + movement), qPrintable(XSession::lastError()));
        QTRY_COMPARE(overlay().pos(), moved);
        QTRY_COMPARE(XSession::serverGeometry(handle()).topLeft(), moved + handleOffset(overlay()));
    }
    const QPoint overlayBefore = overlay().pos();

    for (const bool locked : {true, false}) {
        VisibilityLog log(&overlay(), &handle());
        QSignalSpy showView(&overlay(), &BarrageView::showView);

        clickHandleAndWaitForLock(locked);

        QCOMPARE(log.entries, QStringList({QStringLiteral("overlay hidden"),
                                           QStringLiteral("handle hidden"),
                                           QStringLiteral("overlay shown"),
                                           QStringLiteral("handle shown")}));
        QCOMPARE(showView.size(), 2);
        QCOMPARE(showView.at(0).at(0).toBool(), false);
        QCOMPARE(showView.at(1).at(0).toBool(), true);
        QVERIFY(overlay().isVisible());
        QVERIFY(handle().isVisible());
        QCOMPARE(overlay().pos(), overlayBefore);
        QCOMPARE(handle().pos(), overlayBefore + handleOffset(overlay()));
        verifyBothOnServerInPlace();
    }
}

void tst_OverlayWindows::handleTakesTheClickAfterWhatMovesOrShowsTheOverlay_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the join") << "none";
    QTest::newRow("a drag") << "drag";
    QTest::newRow("a lost connection and a rejoin") << "rejoin";
    QTest::newRow("a lock and an unlock") << "lock";
    QTest::newRow("a click on the overlay") << "click";
}

// Whatever last moved, showed or raised the overlay, the handle is above it: its click locks,
// and then the overlay lets the game have the click and cannot be dragged; its next click
// unlocks, and a drag moves the overlay again.
void tst_OverlayWindows::handleTakesTheClickAfterWhatMovesOrShowsTheOverlay()
{
    QFETCH(QString, change);
    if (change == QLatin1String("drag")) {
        const QPoint moved = overlay().pos() + QPoint(-300, 80);
        QVERIFY2(XSession::drag(overlayMiddle(), overlayMiddle() + QPoint(-300, 80)),
                 qPrintable(XSession::lastError()));
        QTRY_COMPARE(overlay().pos(), moved);
    } else if (change == QLatin1String("rejoin")) {
        overlay().connectedRec(false, QString());
        QTRY_VERIFY(!XSession::isViewable(overlay()));
        overlay().connectedRec(true, QString());
    } else if (change == QLatin1String("lock")) {
        clickHandleAndWaitForLock(true);
        clickHandleAndWaitForLock(false);
    } else if (change == QLatin1String("click")) {
        QVERIFY2(XSession::click(overlayMiddle()), qPrintable(XSession::lastError()));
    }
    QTRY_VERIFY2(XSession::isViewable(overlay()) && XSession::isViewable(handle()),
                 "overlay and handle on the screen");
    QTRY_COMPARE(XSession::serverGeometry(handle()).topLeft(), overlay().pos() + handleOffset(overlay()));

    clickHandleAndWaitForLock(true);
    const QPoint start = overlay().pos();
    const QPoint target = overlayMiddle();
    QVERIFY2(XSession::click(target), qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_desktop.game().presses.size(), 1);
    QCOMPARE(m_desktop.game().presses.first(), target);
    QVERIFY2(XSession::drag(target, target + QPoint(-200, 50)), qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_desktop.game().presses.size(), 2);
    QCOMPARE(overlay().pos(), start);

    clickHandleAndWaitForLock(false);
    QVERIFY2(XSession::drag(target, target + QPoint(-200, 50)), qPrintable(XSession::lastError()));
    QTRY_COMPARE(overlay().pos(), start + QPoint(-200, 50));
    QCOMPARE(m_desktop.game().presses.size(), 2);
}

// The connect window's hint tells the presenter to fade the overlay with the arrow keys: one
// click on it, wherever the keyboard was, and they do.
void tst_OverlayWindows::clickOnTheOverlayLetsTheArrowKeysFadeIt()
{
    // The presenter typed the room number into the connect window, which then went away; the
    // game has had the keyboard since.
    m_desktop.game().activateWindow();
    QTRY_VERIFY(m_desktop.game().isActiveWindow());
    const QPoint probe = overlay().pos() + QPoint(8, 300);
    const auto shade = [probe] {
        const QImage pixel = QGuiApplication::primaryScreen()->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage();
        return qGray(pixel.pixel(0, 0));
    };
    const int before = shade();

    QVERIFY2(XSession::click(overlayMiddle()), qPrintable(XSession::lastError()));
    QTRY_VERIFY2(overlay().isActiveWindow(), "the overlay has the keyboard after a click on it");
    for (int i = 0; i < 5; ++i)
        QVERIFY2(XSession::key(QStringLiteral("Right")), qPrintable(XSession::lastError()));
    QTRY_COMPARE(overlay().backgroundAlpha(), 70);
    QTRY_VERIFY2(shade() < before, qPrintable(QStringLiteral("the background reads %1 on screen, %2 before the keys").arg(shade()).arg(before)));

    // And Left fades it back, below where it started.
    for (int i = 0; i < 10; ++i)
        QVERIFY2(XSession::key(QStringLiteral("Left")), qPrintable(XSession::lastError()));
    QTRY_COMPARE(overlay().backgroundAlpha(), 50);
    QTRY_VERIFY2(shade() > before, qPrintable(QStringLiteral("the background reads %1 on screen, %2 at the start").arg(shade()).arg(before)));
}

LANQUE_TEST_MAIN(tst_OverlayWindows)
#include "tst_overlaywindows.moc"
