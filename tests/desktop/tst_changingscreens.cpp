// The overlay on a desktop that changes under a live stream: a game switches the display mode,
// a laptop leaves its dock, a projector is unplugged. The X server's screens change while the
// program runs (run-in-x11.sh with LANQUE_X11_RESIZABLE=1), and the presenter then reaches
// the overlay and its lock handle with real clicks.

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <memory>

#include "ChatView.h"
#include "GameWindow.h"
#include "OverlayPlacement.h"
#include "QUiManager.h"
#include "SpriteTestMain.h"
#include "XSession.h"

namespace {

// The screens' sizes in the display's own pixels.
const QSize Desktop(1920, 1080);
const QSize GameMode(1024, 768);
const QSize SmallGameMode(800, 600);

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class tst_ChangingScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lockedOverlayFollowsTheScreenAsItShrinks();
    void overlayOnAMonitorThatGoesComesToTheOneLeft();
    void hiddenOverlayComesBackOnTheScreenAtTheNextJoin();

private:
    BarrageView &overlay() { return m_manager->barrageView(); }
    BarrageViewCtrl &handle() { return m_manager->barrageViewCtrl(); }
    // Where the presenter clicks, in the display's own pixels. (With screens of a scale other
    // than 1 Qt 5's logical coordinates have gaps between the screens, and a window's logical
    // place maps to the display through the screen it was on, so only the server's geometry
    // tells where it is.)
    QPoint handleCentre() { return XSession::serverGeometry(handle()).center(); }
    QPoint overlayMiddle() { return XSession::serverGeometry(overlay()).center(); }
    void setScreens(const QList<QSize> &sizes);
    void verifyReachable();
    void clickHandleAndWaitForLock(bool locked);

    std::unique_ptr<GameWindow> m_desk;
    std::unique_ptr<QUiManager> m_manager;
    qreal m_scale = 1;
    // The screens as the server has them, left to right.
    QVector<QRect> m_screens;
};

void tst_ChangingScreens::initTestCase()
{
    if (!XSession::screensResizable())
        QSKIP("needs a resizable X session (run-in-x11.sh with LANQUE_X11_RESIZABLE=1)");
    m_scale = QGuiApplication::primaryScreen()->devicePixelRatio();
}

void tst_ChangingScreens::init()
{
    setScreens({Desktop});
    m_desk.reset(new GameWindow);
    m_desk->setGeometry(QGuiApplication::primaryScreen()->geometry());
    m_desk->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_desk.get()));

    m_manager.reset(new QUiManager);
    m_manager->showUi();
    QVERIFY(m_manager->barrage().parseMessage(QStringLiteral("{\"cmd\":\"ack\"}")));
    QTRY_VERIFY2(XSession::isViewable(overlay()) && XSession::isViewable(handle()),
                 "overlay and handle mapped after the join");
    // The welcome balloon comes up by the tray, over the handle's corner on a small screen.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0)
            widget->close();
    }
}

void tst_ChangingScreens::cleanup()
{
    m_manager.reset();
    m_desk.reset();
}

void tst_ChangingScreens::setScreens(const QList<QSize> &sizes)
{
    QVERIFY2(XSession::setScreens(sizes), qPrintable(XSession::lastError()));
    m_screens.clear();
    int x = 0;
    for (const QSize &size : sizes) {
        m_screens.append(QRect(QPoint(x, 0), size));
        x += size.width();
    }
    QTRY_COMPARE(QGuiApplication::screens().size(), sizes.size());
    const QSize logical = sizes.first() / m_scale;
    QTRY_VERIFY2(qAbs(QGuiApplication::primaryScreen()->geometry().width() - logical.width()) <= 1,
                 qPrintable("the program's primary screen is "
                            + describe(QGuiApplication::primaryScreen()->geometry())));
}

// The lock handle lies on a screen and the overlay's top on one, at least in part (so the
// presenter can unlock it and grab it), where the X server has them too.
void tst_ChangingScreens::verifyReachable()
{
    const auto onAScreen = [](const QRect &r, bool whole) {
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            if (whole ? area.contains(r) : area.intersects(r))
                return true;
        }
        return false;
    };
    const auto where = [this] {
        QString screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens += QLatin1Char(' ') + describe(screen->availableGeometry());
        return QStringLiteral("overlay %1, handle %2, screens%3")
            .arg(describe(overlay().geometry()), describe(handle().geometry()), screens);
    };
    QTRY_VERIFY2(onAScreen(handle().geometry(), true)
                     && onAScreen(QRect(overlay().pos(), QSize(overlay().width(), 1)), false),
                 qPrintable("off every screen: " + where()));
    QTRY_VERIFY2(handle().pos() == OverlayPlacement::lockHandle(overlay().geometry()).topLeft(),
                 qPrintable("the handle left the overlay's corner: " + where()));

    // On the server: the handle on a screen, at the overlay's corner, the overlay scaled as at
    // start (its logical size in the display's pixels).
    const auto server = [this] {
        const QRect overlayOnServer = XSession::serverGeometry(overlay());
        const QRect handleOnServer = XSession::serverGeometry(handle());
        const QPoint offset = handleOnServer.topLeft() - overlayOnServer.topLeft();
        bool handleShown = false;
        for (const QRect &screen : m_screens)
            handleShown = handleShown || screen.adjusted(-1, -1, 1, 1).contains(handleOnServer);
        const bool inPlace = qAbs(offset.x() - 263 * m_scale) <= 1.5 && qAbs(offset.y() - 5 * m_scale) <= 1.5;
        const bool scaled = qAbs(overlayOnServer.width() - overlay().width() * m_scale) <= 1
                            && qAbs(overlayOnServer.height() - overlay().height() * m_scale) <= 1;
        return handleShown && inPlace && scaled;
    };
    QTRY_VERIFY2(server(), qPrintable(QStringLiteral("on the server: overlay %1, handle %2 at a scale of %3")
                                          .arg(describe(XSession::serverGeometry(overlay())),
                                               describe(XSession::serverGeometry(handle())))
                                          .arg(m_scale)));
}

void tst_ChangingScreens::clickHandleAndWaitForLock(bool locked)
{
    QVERIFY2(XSession::click(handleCentre()), qPrintable(XSession::lastError()));
    QTRY_COMPARE(handle().isLocked(), locked);
    QCOMPARE(overlay().windowFlags().testFlag(Qt::WindowTransparentForInput), locked);
    QTRY_VERIFY2(XSession::isViewable(overlay()) && XSession::isViewable(handle()),
                 "overlay and handle mapped again after the lock changed");
}

void tst_ChangingScreens::lockedOverlayFollowsTheScreenAsItShrinks()
{
    for (int i = 0; i < 3; ++i)
        overlay().receiveChat(QStringLiteral("<font color=\"#FFFFFF\">line %1</font>").arg(i));
    for (int i = 0; i < 4; ++i)
        QTest::keyRelease(&overlay(), Qt::Key_Right);
    const ChatView *chat = overlay().findChild<ChatView *>(QStringLiteral("edit_chat"));
    QVERIFY(chat);
    const QVector<QString> history = chat->lines();
    clickHandleAndWaitForLock(true);

    for (const QSize &mode : {GameMode, SmallGameMode}) {
        setScreens({mode});
        verifyReachable();
        QVERIFY2(overlay().isVisible() && handle().isVisible(), "shown as before");
        QVERIFY2(overlay().windowFlags().testFlag(Qt::WindowTransparentForInput), "still locked");
        QVERIFY(handle().isLocked());
        QCOMPARE(chat->lines(), history);
        QCOMPARE(overlay().backgroundAlpha(), 68);
        // Locked, the overlay still lets the game have the click.
        const int presses = m_desk->presses.size();
        QVERIFY2(XSession::click(overlayMiddle()), qPrintable(XSession::lastError()));
        QTRY_COMPARE(m_desk->presses.size(), presses + 1);
    }

    // The handle unlocks the overlay at its new place, and it can be dragged again.
    clickHandleAndWaitForLock(false);
    const QPoint before = overlay().pos();
    QVERIFY2(XSession::drag(overlayMiddle(), overlayMiddle() + QPoint(-60, 30)),
             qPrintable(XSession::lastError()));
    QTRY_VERIFY2(overlay().pos() != before, "a drag moves the unlocked overlay");
    verifyReachable();

    // The desktop grows back: the overlay is on a screen and stays where it is.
    const QPoint placed = overlay().pos();
    setScreens({Desktop});
    QTest::qWait(300);
    QCOMPARE(overlay().pos(), placed);
    verifyReachable();
}

void tst_ChangingScreens::overlayOnAMonitorThatGoesComesToTheOneLeft()
{
    // Qt 5 gives scaled screens side by side logical coordinates with a gap between them, and
    // maps a window through the screen it was on before: a drag across the border of two
    // scaled X screens lands elsewhere than the pointer. One scaled screen is tried above.
    if (m_scale != 1)
        QSKIP("a drag across two scaled screens is Qt 5's own on X11");
    // A projector right of the laptop's screen, and the overlay on it, locked.
    setScreens({GameMode, GameMode});
    verifyReachable();
    const QRect projector = m_screens.at(1);
    const QPoint grab = XSession::serverGeometry(overlay()).topLeft() + QPoint(20, 100);
    QVERIFY2(XSession::drag(grab, projector.topLeft() + QPoint(200, 150)), qPrintable(XSession::lastError()));
    QTRY_VERIFY2(projector.contains(XSession::serverGeometry(handle())), "the overlay went onto the projector");
    clickHandleAndWaitForLock(true);

    // The projector is unplugged.
    setScreens({GameMode});
    verifyReachable();
    QVERIFY2(overlay().windowFlags().testFlag(Qt::WindowTransparentForInput), "still locked");
    clickHandleAndWaitForLock(false);
    clickHandleAndWaitForLock(true);
}

void tst_ChangingScreens::hiddenOverlayComesBackOnTheScreenAtTheNextJoin()
{
    // The chat failed: the overlay is hidden, and the screen shrinks meanwhile.
    m_manager->barrageView().connectedRec(false, QString());
    QTRY_VERIFY(!XSession::isViewable(overlay()));
    setScreens({SmallGameMode});
    QTest::qWait(300);
    QVERIFY2(!overlay().isVisible() && !handle().isVisible(), "hidden stays hidden");

    overlay().connectedRec(true, QString());
    QTRY_VERIFY2(XSession::isViewable(overlay()) && XSession::isViewable(handle()),
                 "overlay and handle mapped at the rejoin");
    verifyReachable();
    clickHandleAndWaitForLock(true);
    clickHandleAndWaitForLock(false);
}

LANQUE_TEST_MAIN(tst_ChangingScreens)
#include "tst_changingscreens.moc"
