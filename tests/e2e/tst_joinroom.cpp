// The presenter's ordinary evening, with the real program against the platform simulator:
// type the room number, press Enter, read the chat; and a second copy beside the first.

#include <QImage>
#include <QTest>

#include "EndToEnd.h"
#include "ExpectedTexts.h"
#include "OverlayPlacement.h"

class tst_JoinRoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void joiningShowsOverlayBalloonAndChat();
    void lookupAnswerEndingInALineBreakStillJoins();
    void secondCopyRunsBesideTheFirst();
};

void tst_JoinRoom::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_JoinRoom::joiningShowsOverlayBalloonAndChat()
{
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--rate"), QStringLiteral("5")}), qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    E2E_VERIFY(!presenter.overlay().shown() && !presenter.lockHandle().shown() && presenter.popups().isEmpty(),
               "before the join only the connect window and the tray icon are shown\n" + presenter.situation());

    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("123456")), presenter.lastError());
    E2E_TRY_VERIFY(presenter.joined(), "the join hides the connect window and shows the overlay\n"
                                           + presenter.situation(),
                   20000);
    // The welcome balloon stays for a few seconds only: look for it first. It points at the
    // tray icon, and comes after the chat server's "ack".
    XSession::Window balloon;
    E2E_TRY_VERIFY((balloon = presenter.popups().value(0)).shown(),
                   "a balloon greets the presenter after the join\n" + presenter.situation(), 10000);
    E2E_VERIFY(balloon.geometry.adjusted(-40, -40, 40, 40).contains(presenter.trayIcon().geometry.center()),
               "the balloon stands at the tray icon\n" + presenter.situation());
    // The lookup's answer, the chat server's address, is where the program went.
    QCOMPARE(program.linesStartingWith(Expected::Log::ServerPath).value(0).text,
             Expected::Log::ServerPath + QStringLiteral(" \"ws://127.0.0.1:%1\"").arg(platform.chatPort()));
    const int welcome = program.indexOf(Expected::Log::MessageTip);
    E2E_VERIFY(welcome >= 0, program.tail());
    QCOMPARE(program.receivedCount(QStringLiteral("ack")), 1);
    QCOMPARE(program.receivedCount(QStringLiteral("ack"), welcome), 0);

    // The overlay keeps 20 pixels to the screen's right edge and is centred vertically; the
    // lock handle sits inside its top-right corner.
    const QRect screen = XSession::screenGeometry();
    const XSession::Window overlay = presenter.overlay();
    QCOMPARE(overlay.geometry.topLeft(), QPoint(screen.width() - 304, screen.height() / 2 - 253));
    E2E_TRY_VERIFY(presenter.lockHandle().shown(), "the lock handle comes with the overlay\n" + presenter.situation(),
                   10000);
    QCOMPARE(presenter.lockHandle().geometry, OverlayPlacement::lockHandle(overlay.geometry));

    // Chat lines flow, and reach the screen: the overlay's picture changes as they come in.
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("cst"), welcome) >= 3,
                   "chat messages keep arriving\n" + program.tail(), 20000);
    QImage before;
    E2E_TRY_VERIFY(EndToEnd::colourCount(before = XSession::grab(overlay)) > 2,
                   "the overlay shows text over its background", 10000);
    const int received = program.count(Expected::Log::MessageReceived);
    E2E_TRY_VERIFY(program.count(Expected::Log::MessageReceived) >= received + 3, program.tail(), 20000);
    E2E_TRY_VERIFY(XSession::grab(overlay) != before, "new chat lines change what the overlay shows", 10000);

    E2E_TRY_VERIFY(presenter.popups().isEmpty(),
                   "the balloon goes away by itself after a few seconds\n" + presenter.situation(), 20000);
    E2E_VERIFY(presenter.overlay().shown(), "the overlay stays while the room is joined\n" + presenter.situation());
    QCOMPARE(EndToEnd::platformLogCount(platform, QStringLiteral("chat: JOIN accepted")), 1);
}

// Many web servers end a plain-text body with a line break: the program goes to the address
// without it and joins.
void tst_JoinRoom::lookupAnswerEndingInALineBreakStillJoins()
{
    SimulatorProcess platform;
    QString error;
    QVERIFY2(EndToEnd::startPlatform(platform, {QStringLiteral("--lookup-crlf")}, &error), qPrintable(error));
    SpriteProcess program;
    QVERIFY2(EndToEnd::startProgram(program, &error), qPrintable(error));
    Presenter presenter(program);

    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("123456")), presenter.lastError());
    E2E_TRY_VERIFY(presenter.joined(), "the join hides the connect window and shows the overlay\n"
                                           + presenter.situation(),
                   20000);
    QCOMPARE(program.linesStartingWith(Expected::Log::ServerPath).value(0).text,
             Expected::Log::ServerPath + QStringLiteral(" \"ws://127.0.0.1:%1\"").arg(platform.chatPort()));
    QCOMPARE(EndToEnd::platformLogCount(platform, QStringLiteral("chat: JOIN accepted")), 1);
}

void tst_JoinRoom::secondCopyRunsBesideTheFirst()
{
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--rate"), QStringLiteral("5")}), qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &first = session.program;
    Presenter &one = session.presenter;
    SpriteProcess second;
    QString error;
    QVERIFY2(EndToEnd::startProgram(second, &error), qPrintable("a second copy starts beside the first: " + error));
    Presenter two(second);

    E2E_VERIFY(first.isRunning() && one.connectWindow().shown(), one.situation());
    E2E_VERIFY(second.isRunning() && two.connectWindow().shown(), two.situation());
    E2E_VERIFY(one.trayIcon().geometry != two.trayIcon().geometry, "each copy has an icon of its own in the tray");

    // Both connect windows open at the same place; the presenter types into the one in front,
    // which hides when it joins and uncovers the other.
    E2E_VERIFY(one.enterRoomNumber(QStringLiteral("111")), one.lastError());
    E2E_TRY_VERIFY(one.joined() || two.joined(), "the copy in front joins\n" + one.situation() + "\n" + two.situation(),
                   20000);
    Presenter &waiting = one.joined() ? two : one;
    E2E_VERIFY(waiting.connectWindow().shown(), waiting.situation());
    E2E_VERIFY(waiting.enterRoomNumber(QStringLiteral("222")), waiting.lastError());
    E2E_TRY_VERIFY(one.joined() && two.joined(), "both copies join\n" + one.situation() + "\n" + two.situation(),
                   20000);
    QTRY_COMPARE_WITH_TIMEOUT(EndToEnd::platformLogCount(platform, QStringLiteral("chat: JOIN accepted")), 2,
                              10000);
    E2E_TRY_VERIFY(first.receivedCount(QStringLiteral("cst")) >= 2 && second.receivedCount(QStringLiteral("cst")) >= 2,
                   "both copies receive the room's chat\n" + first.tail() + "\n" + second.tail(), 20000);

    // Ending the first leaves the second as it was, still reading the chat.
    E2E_TRY_VERIFY(one.popups().isEmpty() && two.popups().isEmpty(),
                   "the welcome balloons, which cover the tray, go away", 20000);
    E2E_VERIFY(one.chooseExitFromTrayMenu(), one.lastError());
    E2E_VERIFY(first.process().waitForFinished(10000), first.tail());
    E2E_VERIFY(first.process().exitStatus() == QProcess::NormalExit && first.process().exitCode() == 0,
               QStringLiteral("exit code %1\n").arg(first.process().exitCode()) + first.tail(60));
    const int heard = second.receivedCount(QStringLiteral("cst"));
    E2E_TRY_VERIFY(second.receivedCount(QStringLiteral("cst")) >= heard + 3,
                   "the second copy keeps receiving after the first ended\n" + second.tail(), 20000);
    E2E_VERIFY(second.isRunning() && two.joined(), two.situation());
}

QTEST_MAIN(tst_JoinRoom)
#include "tst_joinroom.moc"
