// The overlay on a desktop that changes under a live stream: a game switches the display mode,
// a laptop leaves its dock, a projector is unplugged. The X server's screens change while the
// program runs (run-in-x11.sh with LANQUE_X11_RESIZABLE=1), and the presenter then reads the
// newest lines at the overlay's bottom and reaches the overlay and its lock handle with real
// clicks. Under a window manager the tray host's strip is out of the work area.

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QtMath>
#include <QTest>

#include <memory>

#include "ChatView.h"
#include "PresenterDesktop.h"
#include "OverlayPlacement.h"
#include "QUiManager.h"
#include "SpriteTestMain.h"
#include "XSession.h"

namespace {

// The screens' sizes in the display's own pixels.
const QSize Desktop(1920, 1080);
const QSize LaptopMode(1280, 720);
const QSize GameMode(1024, 768);
const QSize SmallGameMode(800, 600);
// A projector as a presenter finds it in a hall, at the laptop's own scale.
const QSize Projector(1920, 1080);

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

    void shrinkKeepsTheWholeOverlayInTheWorkArea_data();
    void shrinkKeepsTheWholeOverlayInTheWorkArea();
    void overlayOnAMonitorThatGoesComesAcrossOnly();
    void hiddenOverlayComesBackOnTheScreenAtTheNextJoin();

private:
    BarrageView &overlay() { return m_desktop.manager().barrageView(); }
    BarrageViewCtrl &handle() { return m_desktop.manager().barrageViewCtrl(); }
    // Where the presenter clicks, in the display's own pixels. (With screens of a scale other
    // than 1 Qt 5's logical coordinates have gaps between the screens, and a window's logical
    // place maps to the display through the screen it was on, so only the server's geometry
    // tells where it is.)
    QPoint handleCentre() { return XSession::serverGeometry(handle()).center(); }
    QPoint overlayMiddle() { return XSession::serverGeometry(overlay()).center(); }
    void setScreens(const QList<QSize> &sizes);
    bool fitsOnAScreen();
    QString where();
    void verifyPlaced();
    void clickHandleAndWaitForLock(bool locked);

    PresenterDesktop m_desktop;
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
    QVERIFY2(m_desktop.setUp(QGuiApplication::primaryScreen()->geometry()), qPrintable(m_desktop.error()));
    // The welcome balloon comes up by the tray, over the handle's corner on a small screen.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0)
            widget->close();
    }
}

void tst_ChangingScreens::cleanup()
{
    m_desktop.tearDown();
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
    // Under a window manager the work area follows in its own time: the tray host moves its
    // strip onto the new screens and the manager takes the strip out of the work area again,
    // which the program sees as one more change of its screens.
    if (XSession::windowManagerRuns()) {
        const int width = m_screens.constLast().right() + 1;
        const auto settled = [&] {
            const QRect workArea = XSession::workArea();
            return workArea.width() == width && workArea.top() > 0
                && qAbs(QGuiApplication::primaryScreen()->availableGeometry().top() - workArea.top() / m_scale) <= 1;
        };
        QTRY_VERIFY2(settled(), qPrintable(QStringLiteral("the work area %1 did not follow the screens; the program has %2")
                                               .arg(describe(XSession::workArea()),
                                                    describe(QGuiApplication::primaryScreen()->availableGeometry()))));
    }
}

// The whole overlay fits on one of the screens' work areas (the screens less the tray host's
// strip).
bool tst_ChangingScreens::fitsOnAScreen()
{
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (area.width() >= overlay().width() && area.height() >= overlay().height())
            return true;
    }
    return false;
}

QString tst_ChangingScreens::where()
{
    QString areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas += QLatin1Char(' ') + describe(screen->availableGeometry());
    return QStringLiteral("overlay %1, handle %2, work areas%3; on the server overlay %4, handle %5, work area %6")
        .arg(describe(overlay().geometry()), describe(handle().geometry()), areas,
             describe(XSession::serverGeometry(overlay())), describe(XSession::serverGeometry(handle())),
             describe(XSession::workArea()));
}

// Where it fits, the whole overlay lies in one screen's work area: its newest lines at the
// bottom can be read, and it covers neither the tray nor a taskbar. Where it does not, it fills
// a work area from its top, its handle inside, so the presenter can still unlock it. Both as
// the program has it and where the X server shows it.
void tst_ChangingScreens::verifyPlaced()
{
    // The work areas follow the window manager's notice after the screens' own.
    const auto placed = [this] {
        const bool fits = fitsOnAScreen();
        const QRect placed = overlay().geometry();
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            if (fits ? area.contains(placed)
                     : area.contains(OverlayPlacement::lockHandle(placed)) && placed.top() == area.top()
                           && placed.bottom() >= area.bottom())
                return true;
        }
        return false;
    };
    QTRY_VERIFY2(placed(), qPrintable((fitsOnAScreen() ? QStringLiteral("not wholly in a work area: ")
                                                       : QStringLiteral("not filling a work area: "))
                                      + where()));
    const bool fits = fitsOnAScreen();
    QTRY_VERIFY2(handle().pos() == OverlayPlacement::lockHandle(overlay().geometry()).topLeft(),
                 qPrintable("the handle left the overlay's corner: " + where()));
    // Where it cannot fit, the chat text ends in the work area all the same: the newest line is
    // read above the work area's bottom, not under the taskbar.
    if (!fits) {
        const auto newestLineBottom = [this] {
            const ChatView *chat = overlay().findChild<ChatView *>(QStringLiteral("edit_chat"));
            const QTextDocument *text = chat->document();
            const int inView = qCeil(text->documentLayout()->blockBoundingRect(text->lastBlock()).bottom())
                               - chat->verticalScrollBar()->value();
            return chat->viewport()->mapToGlobal(QPoint(0, inView)).y();
        };
        const auto newestInView = [&] {
            for (const QScreen *screen : QGuiApplication::screens()) {
                const QRect area = screen->availableGeometry();
                if (area.contains(OverlayPlacement::lockHandle(overlay().geometry())))
                    return newestLineBottom() <= area.bottom() + 1;
            }
            return false;
        };
        QTRY_VERIFY2(newestInView(), qPrintable(QStringLiteral("the newest line ends at %1, below the work area: ")
                                                    .arg(newestLineBottom())
                                                + where()));
    }

    // On the server, in its own pixels: the overlay scaled as at start, the handle at its
    // corner, and the overlay (or where it cannot fit, the handle) inside a screen's work area.
    const QRect workArea = XSession::workArea();
    const QRect handleAt = OverlayPlacement::lockHandle(QRect(QPoint(0, 0), overlay().size()));
    const auto server = [&] {
        const QRect overlayOnServer = XSession::serverGeometry(overlay());
        const QRect handleOnServer = XSession::serverGeometry(handle());
        const QPoint offset = handleOnServer.topLeft() - overlayOnServer.topLeft();
        const bool inPlace = qAbs(offset.x() - handleAt.x() * m_scale) <= 1.5
                             && qAbs(offset.y() - handleAt.y() * m_scale) <= 1.5;
        const bool scaled = qAbs(overlayOnServer.width() - overlay().width() * m_scale) <= 1
                            && qAbs(overlayOnServer.height() - overlay().height() * m_scale) <= 1;
        bool inside = false;
        for (const QRect &screen : m_screens) {
            const QRect usable = workArea.isNull() ? screen : screen & workArea;
            inside = inside || usable.adjusted(-1, -1, 1, 1).contains(fits ? overlayOnServer : handleOnServer);
        }
        return inPlace && scaled && inside;
    };
    QTRY_VERIFY2(server(), qPrintable(QStringLiteral("on the server at a scale of %1: ").arg(m_scale) + where()));

    // The tray icon stays clear for the presenter's clicks.
    if (XSession::windowManagerRuns()) {
        const QRect overlayOnServer = XSession::serverGeometry(overlay());
        for (const XSession::Window &icon : XSession::embeddedWindows(QCoreApplication::applicationPid()))
            QVERIFY2(!overlayOnServer.intersects(icon.geometry),
                     qPrintable("the overlay covers the tray icon at " + describe(icon.geometry) + ": " + where()));
    }
}

void tst_ChangingScreens::clickHandleAndWaitForLock(bool locked)
{
    QVERIFY2(XSession::click(handleCentre()), qPrintable(XSession::lastError()));
    QTRY_COMPARE(handle().isLocked(), locked);
    QCOMPARE(overlay().windowFlags().testFlag(Qt::WindowTransparentForInput), locked);
    QTRY_VERIFY2(XSession::isViewable(overlay()) && XSession::isViewable(handle()),
                 "overlay and handle mapped again after the lock changed");
}

void tst_ChangingScreens::shrinkKeepsTheWholeOverlayInTheWorkArea_data()
{
    QTest::addColumn<QSize>("mode");

    QTest::newRow("1280 x 720") << LaptopMode;
    QTest::newRow("1024 x 768") << GameMode;
    QTest::newRow("800 x 600") << SmallGameMode;
}

// From its first place on a 1920 x 1080 desktop, locked and faded, with chat in it.
void tst_ChangingScreens::shrinkKeepsTheWholeOverlayInTheWorkArea()
{
    QFETCH(QSize, mode);

    // Enough lines to fill the view, so that the newest is at its bottom.
    for (int i = 0; i < 40; ++i)
        overlay().receiveChat(QStringLiteral("<font color=\"#FFFFFF\">line %1</font>").arg(i));
    for (int i = 0; i < 4; ++i)
        QTest::keyRelease(&overlay(), Qt::Key_Right);
    const ChatView *chat = overlay().findChild<ChatView *>(QStringLiteral("edit_chat"));
    QVERIFY(chat);
    const QVector<QString> history = chat->lines();
    clickHandleAndWaitForLock(true);

    setScreens({mode});
    verifyPlaced();
    QVERIFY2(overlay().isVisible() && handle().isVisible(), "shown as before");
    QVERIFY2(overlay().windowFlags().testFlag(Qt::WindowTransparentForInput), "still locked");
    QVERIFY(handle().isLocked());
    QCOMPARE(chat->lines(), history);
    QCOMPARE(overlay().backgroundAlpha(), 68);
    // Locked, the overlay still lets the game have the click.
    const int presses = m_desktop.game().presses.size();
    QVERIFY2(XSession::click(overlayMiddle()), qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_desktop.game().presses.size(), presses + 1);

    // The handle unlocks the overlay at its new place. The presenter may drag it so that its
    // bottom hangs below the screen: it stays where it is put, its handle on the screen.
    clickHandleAndWaitForLock(false);
    const QPoint before = overlay().pos();
    QVERIFY2(XSession::drag(overlayMiddle(), overlayMiddle() + QPoint(-60, 100)), qPrintable(XSession::lastError()));
    QTRY_VERIFY2(overlay().pos().y() > before.y(), "a drag moves the unlocked overlay");
    QTRY_VERIFY2(!m_screens.constFirst().contains(XSession::serverGeometry(overlay())),
                 qPrintable("dragged down, the overlay's bottom hangs below the screen: " + where()));
    const QPoint dragged = overlay().pos();
    QTest::qWait(300);
    QCOMPARE(overlay().pos(), dragged);
    clickHandleAndWaitForLock(true);
    clickHandleAndWaitForLock(false);

    // The desktop grows back: the whole overlay is on the screen where the presenter put it.
    setScreens({Desktop});
    verifyPlaced();
    QCOMPARE(overlay().pos(), dragged);
}

void tst_ChangingScreens::overlayOnAMonitorThatGoesComesAcrossOnly()
{
    // A projector right of the laptop's screen, and the overlay on it, locked, its top and bottom
    // within the height of the laptop's work area. The whole overlay stands on the projector:
    // the program looks at the screens half a second after they last changed, which may be
    // after the overlay is put there, and would then rightly lift an overlay that hangs below
    // the projector into its work area before it is unplugged.
    if (m_scale == 1) {
        setScreens({GameMode, GameMode});
        verifyPlaced();
        const QRect projector = m_screens.at(1);
        const QPoint grab = XSession::serverGeometry(overlay()).topLeft() + QPoint(20, 100);
        QVERIFY2(XSession::drag(grab, projector.topLeft() + QPoint(200, 150)), qPrintable(XSession::lastError()));
    } else {
        // Qt 5 gives scaled screens side by side logical coordinates with a gap between them,
        // and maps a window through the screen it was on before: a drag across the border of
        // two scaled X screens lands elsewhere than the pointer, and a click on the handle on
        // the second scaled screen went unanswered in our runs. Here the overlay is locked on
        // the first screen and the program puts it on the projector. (A 1024 x 768 one is 512
        // pixels high at 150 %: the 506 of the overlay would fit only at its very top.)
        setScreens({Desktop, Projector});
        verifyPlaced();
        clickHandleAndWaitForLock(true);
        overlay().move(QGuiApplication::screens().at(1)->availableGeometry().topLeft() + QPoint(100, 40));
    }
    QTRY_VERIFY2(m_screens.at(1).contains(XSession::serverGeometry(overlay())),
                 qPrintable("the overlay did not go wholly onto the projector: " + where()));
    if (m_scale == 1)
        clickHandleAndWaitForLock(true);
    const int top = XSession::serverGeometry(overlay()).top();

    // The projector is unplugged: across onto the laptop's screen, not up or down.
    setScreens({m_screens.at(0).size()});
    verifyPlaced();
    QCOMPARE(XSession::serverGeometry(overlay()).top(), top);
    QVERIFY2(overlay().windowFlags().testFlag(Qt::WindowTransparentForInput), "still locked");
    clickHandleAndWaitForLock(false);
    clickHandleAndWaitForLock(true);
}

void tst_ChangingScreens::hiddenOverlayComesBackOnTheScreenAtTheNextJoin()
{
    // The chat failed: the overlay is hidden, and the screen shrinks meanwhile.
    m_desktop.manager().barrageView().connectedRec(false, QString());
    QTRY_VERIFY(!XSession::isViewable(overlay()));
    setScreens({SmallGameMode});
    QTest::qWait(300);
    QVERIFY2(!overlay().isVisible() && !handle().isVisible(), "hidden stays hidden");

    overlay().connectedRec(true, QString());
    QTRY_VERIFY2(XSession::isViewable(overlay()) && XSession::isViewable(handle()),
                 "overlay and handle mapped at the rejoin");
    verifyPlaced();
    clickHandleAndWaitForLock(true);
    clickHandleAndWaitForLock(false);
}

LANQUE_TEST_MAIN(tst_ChangingScreens)
#include "tst_changingscreens.moc"
