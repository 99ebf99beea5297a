// The presenter's ordinary evening, with the real program against the platform simulator:
// type the room number, press Enter, read the chat; and a second copy beside the first.

#include <QImage>
#include <QTest>

#include "EndToEnd.h"
#include "Presenter.h"
#include "SimulatorProcess.h"
#include "SpriteProcess.h"

class tst_JoinRoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void joiningShowsOverlayBalloonAndChat();
    void secondCopyRunsBesideTheFirst();
};

void tst_JoinRoom::initTestCase()
{
    if (EndToEnd::configuredWebPort() == 0)
        QSKIP("the build's web host is not this machine, so the simulator cannot stand in for it");
}

void tst_JoinRoom::joiningShowsOverlayBalloonAndChat()
{
    SimulatorProcess platform;
    QString error;
    QVERIFY2(EndToEnd::startPlatform(platform, {QStringLiteral("--rate"), QStringLiteral("5")}, &error),
             qPrintable(error));
    SpriteProcess program;
    QVERIFY2(EndToEnd::startProgram(program, &error), qPrintable(error));
    Presenter presenter(program);

    QVERIFY2(!presenter.overlay().viewable && !presenter.lockHandle().viewable
                 && presenter.popups().isEmpty(),
             qPrintable("before the join only the connect window and the tray icon are shown\n"
                        + presenter.situation()));

    QVERIFY2(presenter.enterRoomNumber(QStringLiteral("123456")), qPrintable(presenter.lastError()));
    QTRY_VERIFY2_WITH_TIMEOUT(presenter.joined(),
                              qPrintable("the join hides the connect window and shows the overlay\n"
                                         + presenter.situation()),
                              20000);

    // The overlay keeps 20 pixels to the screen's right edge and is centred vertically; the
    // lock handle sits inside its top-right corner.
    const QRect screen = XDesktop::screenGeometry();
    const XDesktop::Window overlay = presenter.overlay();
    QCOMPARE(overlay.geometry.topLeft(), QPoint(screen.width() - 304, screen.height() / 2 - 253));
    QTRY_VERIFY2_WITH_TIMEOUT(presenter.lockHandle().viewable,
                              qPrintable("the lock handle comes with the overlay\n" + presenter.situation()),
                              10000);
    QCOMPARE(presenter.lockHandle().geometry.topLeft(), overlay.geometry.topLeft() + QPoint(263, 5));

    // The welcome balloon points at the tray icon, and comes after the chat server's "ack".
    QTRY_VERIFY2_WITH_TIMEOUT(!presenter.popups().isEmpty(),
                              qPrintable("a balloon greets the presenter after the join\n"
                                         + presenter.situation()),
                              10000);
    const XDesktop::Window balloon = presenter.popups().constFirst();
    QVERIFY2(balloon.geometry.adjusted(-40, -40, 40, 40).contains(presenter.trayIcon().geometry.center()),
             qPrintable("the balloon stands at the tray icon\n" + presenter.situation()));
    const int welcome = program.indexOf(QStringLiteral("show message tip"));
    QVERIFY2(welcome >= 0, qPrintable(program.tail()));
    QCOMPARE(program.receivedCount(QStringLiteral("ack")), 1);
    QCOMPARE(program.receivedCount(QStringLiteral("ack"), welcome), 0);

    // Chat lines flow, and reach the screen: the overlay's picture changes as they come in.
    QTRY_VERIFY2_WITH_TIMEOUT(program.receivedCount(QStringLiteral("cst"), welcome) >= 3,
                              qPrintable("chat messages keep arriving\n" + program.tail()), 20000);
    const QImage before = XDesktop::grab(overlay);
    QVERIFY2(EndToEnd::colourCount(before) > 2, "the overlay shows text over its background");
    const int received = program.count(QStringLiteral("Message received:"));
    QTRY_VERIFY2_WITH_TIMEOUT(program.count(QStringLiteral("Message received:")) >= received + 3,
                              qPrintable(program.tail()), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(XDesktop::grab(overlay) != before,
                              "new chat lines change what the overlay shows", 10000);

    QTRY_VERIFY2_WITH_TIMEOUT(presenter.popups().isEmpty(),
                              qPrintable("the balloon goes away by itself after a few seconds\n"
                                         + presenter.situation()),
                              20000);
    QVERIFY2(presenter.overlay().viewable, "the overlay stays while the room is joined");
    QCOMPARE(EndToEnd::platformLogCount(platform, QStringLiteral("chat: JOIN accepted")), 1);
}

void tst_JoinRoom::secondCopyRunsBesideTheFirst()
{
    SimulatorProcess platform;
    QString error;
    QVERIFY2(EndToEnd::startPlatform(platform, {QStringLiteral("--rate"), QStringLiteral("5")}, &error),
             qPrintable(error));
    SpriteProcess first;
    QVERIFY2(EndToEnd::startProgram(first, &error), qPrintable(error));
    SpriteProcess second;
    QVERIFY2(EndToEnd::startProgram(second, &error), qPrintable("a second copy starts beside the first: " + error));
    Presenter one(first);
    Presenter two(second);

    QVERIFY2(first.isRunning() && one.connectWindow().viewable, qPrintable(one.situation()));
    QVERIFY2(second.isRunning() && two.connectWindow().viewable, qPrintable(two.situation()));
    QVERIFY2(one.trayIcon().geometry != two.trayIcon().geometry,
             "each copy has an icon of its own in the tray");

    // Both connect windows open at the same place; the presenter types into the one in front,
    // which hides when it joins and uncovers the other.
    QVERIFY2(one.enterRoomNumber(QStringLiteral("111")), qPrintable(one.lastError()));
    QTRY_VERIFY2_WITH_TIMEOUT(one.joined() || two.joined(),
                              qPrintable("the copy in front joins\n" + one.situation() + "\n" + two.situation()),
                              20000);
    Presenter &waiting = one.joined() ? two : one;
    QVERIFY2(waiting.connectWindow().viewable, qPrintable(waiting.situation()));
    QVERIFY2(waiting.enterRoomNumber(QStringLiteral("222")), qPrintable(waiting.lastError()));
    QTRY_VERIFY2_WITH_TIMEOUT(one.joined() && two.joined(),
                              qPrintable("both copies join\n" + one.situation() + "\n" + two.situation()),
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(EndToEnd::platformLogCount(platform, QStringLiteral("chat: JOIN accepted")), 2,
                              10000);
    QTRY_VERIFY2_WITH_TIMEOUT(first.receivedCount(QStringLiteral("cst")) >= 2
                                  && second.receivedCount(QStringLiteral("cst")) >= 2,
                              qPrintable("both copies receive the room's chat\n" + first.tail() + "\n"
                                         + second.tail()),
                              20000);

    // Ending the first leaves the second as it was, still reading the chat.
    QTRY_VERIFY2_WITH_TIMEOUT(one.popups().isEmpty() && two.popups().isEmpty(),
                              "the welcome balloons, which cover the tray, go away", 20000);
    QVERIFY2(one.chooseExitFromTrayMenu(), qPrintable(one.lastError()));
    QVERIFY2(first.process().waitForFinished(10000), qPrintable(first.tail()));
    QCOMPARE(first.process().exitCode(), 0);
    const int heard = second.receivedCount(QStringLiteral("cst"));
    QTRY_VERIFY2_WITH_TIMEOUT(second.receivedCount(QStringLiteral("cst")) >= heard + 3,
                              qPrintable("the second copy keeps receiving after the first ended\n"
                                         + second.tail()),
                              20000);
    QVERIFY2(second.isRunning() && two.joined(), qPrintable(two.situation()));
}

QTEST_MAIN(tst_JoinRoom)
#include "tst_joinroom.moc"
