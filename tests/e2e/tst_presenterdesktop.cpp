// The presenter's first minute with the real program on a desktop with a window manager, as
// every Windows desktop has one: the room number typed at once joins, the tray brings the
// connect window back from the taskbar, which asks for no other room while joined, and after a
// failure the keys go to the room field for the next room; a full-screen game that keeps
// itself above other windows does not cover the overlay. Only the keyboard and the mouse,
// through xdotool; the window manager decides what is active, minimised and on top.

#include <QTest>

#include "EndToEnd.h"
#include "GameWindow.h"

using EndToEnd::platformLogCount;

namespace {

// The connect window's minimise button, in the window's coordinates.
const QPoint MinimiseButton(457, 22);

} // namespace

class tst_PresenterDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void digitsAndReturnJoinWithoutAClick();
    void trayBringsTheMinimisedWindowBackAndAFailureReadiesItForTheNextRoom();
    void overlayStaysAboveAFullScreenGameKeptAbove();

private:
    // The connect window is on the screen, in its normal state, and the manager's active window.
    static bool connectWindowActive(Presenter &presenter);
};

void tst_PresenterDesktop::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
    QVERIFY2(XSession::windowManagerRuns(), "the X session runs a window manager (LANQUE_X11_WM=openbox)");
}

bool tst_PresenterDesktop::connectWindowActive(Presenter &presenter)
{
    const XSession::Window window = presenter.connectWindow();
    return window.shown() && XSession::managedState(window.id) == QLatin1String("Normal")
        && XSession::activeWindow() == window.id;
}

void tst_PresenterDesktop::digitsAndReturnJoinWithoutAClick()
{
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--rate"), QStringLiteral("0")}), qPrintable(session.error()));
    Presenter &presenter = session.presenter;

    E2E_TRY_VERIFY(connectWindowActive(presenter), "the connect window comes up active\n" + presenter.situation(),
                   10000);
    E2E_VERIFY(XSession::type(QStringLiteral("123456")) && XSession::key(QStringLiteral("Return")),
               XSession::lastError());
    E2E_TRY_VERIFY(presenter.joined(), "the typed room is joined\n" + presenter.situation(), 20000);
    E2E_TRY_VERIFY(platformLogCount(session.platform, QStringLiteral("chat: JOIN accepted")) == 1,
                   session.platform.standardError(), 10000);
}

void tst_PresenterDesktop::trayBringsTheMinimisedWindowBackAndAFailureReadiesItForTheNextRoom()
{
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--control"), QStringLiteral("--rate"), QStringLiteral("0")}),
             qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    QVERIFY2(session.join(QStringLiteral("111")), qPrintable(session.error()));
    E2E_TRY_VERIFY(presenter.popups().isEmpty(), "the welcome balloon, which covers the tray, goes away", 20000);
    E2E_VERIFY(XSession::click(presenter.trayIcon().geometry.center()), XSession::lastError());
    E2E_TRY_VERIFY(connectWindowActive(presenter), "the tray brings the connect window back\n" + presenter.situation(),
                   10000);

    // The presenter puts the window in the taskbar, then gets it back.
    const XSession::Window window = presenter.connectWindow();
    E2E_VERIFY(XSession::click(window.geometry.topLeft() + MinimiseButton), XSession::lastError());
    E2E_TRY_VERIFY(XSession::managedState(window.id) == QLatin1String("Iconic") && !presenter.connectWindow().shown(),
                   "the minimise button minimises\n" + presenter.situation(), 10000);
    E2E_VERIFY(XSession::click(presenter.trayIcon().geometry.center()), XSession::lastError());
    E2E_TRY_VERIFY(connectWindowActive(presenter),
                   "the tray brings the window back from the taskbar, active\n" + presenter.situation(), 10000);

    // Joined, the room field is disabled: the digits and Return ask for nothing.
    const int before = program.log().size();
    E2E_VERIFY(XSession::type(QStringLiteral("222")) && XSession::key(QStringLiteral("Return")),
               XSession::lastError());
    pauseFor(3000);
    E2E_VERIFY(program.count(QStringLiteral("WebSocket ser path:"), before) == 0, program.tail());
    E2E_VERIFY(connectWindowActive(presenter) && presenter.overlay().shown(),
               "still joined, the connect window where the tray brought it\n" + presenter.situation());

    // The chat server ends the chat: once the box is answered, no click is needed: the keys go
    // to the room field, after its number, and Return asks for the room they make.
    E2E_VERIFY(platform.command(QStringLiteral("reject")), platform.standardError());
    E2E_TRY_VERIFY(presenter.errorBox().shown(), "the refusal ends in a box\n" + presenter.situation(), 20000);
    E2E_VERIFY(presenter.dismissErrorBox(), presenter.lastError());
    E2E_TRY_VERIFY(!presenter.errorBox().shown() && connectWindowActive(presenter), presenter.situation(), 10000);
    E2E_VERIFY(XSession::key(QStringLiteral("BackSpace")) && XSession::type(QStringLiteral("2"))
                   && XSession::key(QStringLiteral("Return")),
               XSession::lastError());
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("ack"), before) == 1,
                   "the new room is joined\n" + program.tail(), 20000);
    E2E_TRY_VERIFY(presenter.joined(), presenter.situation(), 10000);
    E2E_TRY_VERIFY(platform.standardError().contains(QStringLiteral(" room=live112\n")),
                   "the room joined is 112\n" + platform.standardError(), 10000);
}

// A game that starts after the join, full-screen, focused and in the window manager's "above"
// layer: the overlay, which bypasses the manager, stays on the screen over it, and its handle
// still takes the click that locks it.
void tst_PresenterDesktop::overlayStaysAboveAFullScreenGameKeptAbove()
{
    EndToEnd::Session session;
    QVERIFY2(session.start(), qPrintable(session.error()));
    Presenter &presenter = session.presenter;
    QVERIFY2(session.join(), qPrintable(session.error()));
    E2E_TRY_VERIFY(presenter.popups().isEmpty(), "the welcome balloon goes away", 20000);

    GameWindow game;
    game.setWindowFlag(Qt::WindowStaysOnTopHint);
    game.showFullScreen();
    game.activateWindow();
    E2E_TRY_VERIFY(XSession::isViewable(game) && XSession::activeWindow() == quint32(game.winId()),
                   "the game is on the screen with the keys\n" + presenter.situation(), 10000);
    E2E_TRY_VERIFY(XSession::properties(game).contains(QLatin1String("_NET_WM_STATE_ABOVE"))
                       && XSession::properties(game).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")),
                   "the manager keeps the game full-screen and above\n" + XSession::properties(game), 10000);
    E2E_TRY_VERIFY(XSession::serverGeometry(game) == XSession::screenGeometry(),
                   "the game fills the screen", 10000);

    // The overlay's lines on the screen, where the game's plain scene would otherwise be.
    const XSession::Window overlay = presenter.overlay();
    E2E_VERIFY(overlay.shown(), "the overlay is on the screen\n" + presenter.situation());
    QImage seen;
    E2E_VERIFY(EndToEnd::settledPicture(overlay, &seen, 20000), "the overlay settles");
    E2E_VERIFY(EndToEnd::colourCount(seen) > 8, "the overlay shows its lines over the game\n" + presenter.situation());

    // The overlay takes a click on it, then the handle's click locks it, and the same click on
    // the overlay reaches the game through it.
    const QPoint onOverlay = overlay.geometry.center();
    E2E_VERIFY(XSession::click(onOverlay), XSession::lastError());
    QTest::qWait(500);
    E2E_VERIFY(game.presses.isEmpty(), "the overlay, over the game, takes the click");
    E2E_VERIFY(presenter.clickLockHandle(), presenter.lastError());
    E2E_TRY_VERIFY(presenter.overlay().shown(), "the overlay is back after locking\n" + presenter.situation(), 10000);
    E2E_TRY_VERIFY(XSession::click(onOverlay) && waitUntil([&] { return !game.presses.isEmpty(); }, 2000),
                   "locked from the handle, the overlay lets the click through to the game\n" + presenter.situation(),
                   10000);
    E2E_VERIFY(presenter.clickLockHandle(), presenter.lastError());
}

QTEST_MAIN(tst_PresenterDesktop)
#include "tst_presenterdesktop.moc"
