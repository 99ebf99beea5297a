// The connect window as the presenter's way back: every error box comes with it, closing a box
// never ends the program, the keyboard is ready for the next room at once, and the window the
// tray brings back while joined asks for no other room until a failure ends the chat.

#include <QTest>

#include "EndToEnd.h"
#include "ExpectedTexts.h"

using EndToEnd::platformLogCount;

namespace {

const QString ServerPath = Expected::Log::ServerPath;
// The connect window's close button, in the window's coordinates.
const QPoint CloseButton(486, 22);

} // namespace

class tst_ConnectWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closingTheBoxNeverEndsTheProgramAndEnterTriesAgain();
    void lateRefusalShowsTheBoxAndEndsTheChat();
    void joinedRoomIsLeftForAnotherOnlyAfterAFailure();
};

void tst_ConnectWindow::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_ConnectWindow::closingTheBoxNeverEndsTheProgramAndEnterTriesAgain()
{
    // The presenter asks for a room and closes the connect window while the lookup hangs: the
    // failure comes when no window of ours is on the screen.
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--control"), QStringLiteral("--lookup-hang")}), qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("123456")), presenter.lastError());
    E2E_TRY_VERIFY(platformLogCount(platform, QStringLiteral("web: GET")) == 1, platform.standardError(), 20000);
    const XSession::Window window = presenter.connectWindow();
    E2E_VERIFY(window.shown(), presenter.situation());
    E2E_VERIFY(XSession::click(window.geometry.topLeft() + CloseButton), XSession::lastError());
    E2E_TRY_VERIFY(!presenter.connectWindow().shown(), "the close button hides the window\n" + presenter.situation(),
                   10000);

    E2E_TRY_VERIFY(presenter.errorBox().shown(), "the lookup's time-out ends in a box\n" + presenter.situation(),
                   30000);
    E2E_VERIFY(presenter.connectWindow().shown(), "the box comes with the connect window\n" + presenter.situation());
    QCOMPARE(presenter.errorBoxText(), Expected::LookupFailed);

    E2E_VERIFY(platform.command(QStringLiteral("lookup address")), platform.standardError());
    E2E_VERIFY(presenter.dismissErrorBox(), presenter.lastError());
    E2E_TRY_VERIFY(!presenter.errorBox().shown(), "Escape answers the box\n" + presenter.situation(), 10000);
    pauseFor(1000);
    E2E_VERIFY(program.isRunning(), "closing the box ended the program\n" + program.tail());
    E2E_VERIFY(presenter.trayIcon().shown() && presenter.connectWindow().shown(), presenter.situation());

    // No click: the keyboard focus waits in the room field, after the old number; Ctrl+A and
    // the new number replace it.
    E2E_VERIFY(XSession::key(QStringLiteral("ctrl+a")) && XSession::type(QStringLiteral("654321"))
                   && XSession::key(QStringLiteral("Return")),
               XSession::lastError());
    E2E_TRY_VERIFY(presenter.joined(), "digits and Enter join the room\n" + presenter.situation(), 20000);
    E2E_VERIFY(program.count(ServerPath) == 1, program.tail());
    E2E_TRY_VERIFY(platformLogCount(platform, QStringLiteral("chat: JOIN accepted")) == 1, platform.standardError(),
                   10000);
    E2E_VERIFY(program.isRunning(), program.tail());
}

void tst_ConnectWindow::lateRefusalShowsTheBoxAndEndsTheChat()
{
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--rate"), QStringLiteral("10"), QStringLiteral("--reject-after"),
                            QStringLiteral("5")}),
             qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    QVERIFY2(session.join(), qPrintable(session.error()));
    E2E_TRY_VERIFY(presenter.errorBox().shown(), "the refusal after the join ends in a box\n" + presenter.situation(),
                   20000);
    QCOMPARE(presenter.errorBoxText(), Expected::JoinRefused);
    E2E_VERIFY(presenter.connectWindow().shown() && !presenter.overlay().shown(),
               "the connect window comes back, the overlay goes\n" + presenter.situation());
    E2E_VERIFY(program.receivedCount(QStringLiteral("rej")) == 1, program.tail());

    E2E_VERIFY(presenter.dismissErrorBox(), presenter.lastError());
    E2E_TRY_VERIFY(!presenter.errorBox().shown(), presenter.situation(), 10000);
    // A refusal is final: no attempt follows on its own.
    pauseFor(3000);
    QCOMPARE(program.count(ServerPath), 1);
    QCOMPARE(platformLogCount(platform, QStringLiteral("web: GET")), 1);
    E2E_VERIFY(program.isRunning() && presenter.connectWindow().shown(), presenter.situation());
}

// The tray brings the connect window back while the room is joined: its room field and
// button stay disabled, so the number the presenter types there asks for nothing. Once the
// chat server ends the chat, the box's answer leaves the field ready, and the other room is
// joined from there.
void tst_ConnectWindow::joinedRoomIsLeftForAnotherOnlyAfterAFailure()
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
    E2E_TRY_VERIFY(presenter.connectWindow().shown(),
                   "the tray icon brings the connect window back\n" + presenter.situation(), 10000);

    const int before = program.log().size();
    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("222")), presenter.lastError());
    pauseFor(3000);
    QCOMPARE(program.count(ServerPath, before), 0);
    QCOMPARE(platformLogCount(platform, QStringLiteral("web: GET")), 1);
    E2E_VERIFY(presenter.connectWindow().shown() && presenter.overlay().shown() && !presenter.errorBox().shown(),
               "the room stays joined, the connect window where the tray brought it\n" + presenter.situation());

    // The chat server refuses the joined room: the box, and then the field takes the new room.
    E2E_VERIFY(platform.command(QStringLiteral("reject")), platform.standardError());
    E2E_TRY_VERIFY(presenter.errorBox().shown(), "the refusal ends in a box\n" + presenter.situation(), 20000);
    QCOMPARE(presenter.errorBoxText(), QStringLiteral("服务器拒绝连接，请联系客服或开发人员！"));
    E2E_VERIFY(presenter.dismissErrorBox(), presenter.lastError());
    E2E_TRY_VERIFY(!presenter.errorBox().shown(), presenter.situation(), 10000);
    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("222")), presenter.lastError());
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("ack"), before) == 1,
                   "the new room is joined\n" + program.tail(), 20000);
    E2E_TRY_VERIFY(presenter.joined(), presenter.situation(), 10000);
    QCOMPARE(program.count(ServerPath, before), 1);
    QCOMPARE(EndToEnd::platformLogCount(platform, QStringLiteral("chat: JOIN accepted")), 2);
    E2E_VERIFY(!presenter.errorBox().shown(), presenter.situation());
}

QTEST_MAIN(tst_ConnectWindow)
#include "tst_connectwindow.moc"
