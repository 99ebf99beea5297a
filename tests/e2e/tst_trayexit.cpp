// "退出" in the tray menu ends the real program at once and cleanly, whatever it is doing:
// waiting for a room number, reading a joined room, or waiting on a lookup that never ends.

#include <QTest>

#include "EndToEnd.h"

class tst_TrayExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitEndsTheProgramWithinTwoSeconds_data();
    void exitEndsTheProgramWithinTwoSeconds();
};

void tst_TrayExit::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_TrayExit::exitEndsTheProgramWithinTwoSeconds_data()
{
    QTest::addColumn<QString>("fault");
    // Empty: no room is asked for. Else the simulator's log line that shows the program has
    // got as far as the case wants.
    QTest::addColumn<QString>("reached");
    // A welcome balloon comes, and covers the tray icon until it goes.
    QTest::addColumn<bool>("greeted");

    QTest::newRow("no room asked for") << QString() << QString() << false;
    QTest::newRow("room joined") << QString() << QStringLiteral("chat: JOIN accepted") << true;
    QTest::newRow("lookup never answers") << QStringLiteral("--lookup-hang") << QStringLiteral("web: GET") << false;
}

void tst_TrayExit::exitEndsTheProgramWithinTwoSeconds()
{
    QFETCH(QString, fault);
    QFETCH(QString, reached);
    QFETCH(bool, greeted);

    EndToEnd::Session session;
    QVERIFY2(session.start(fault.isEmpty() ? QStringList() : QStringList{fault}), qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    if (!reached.isEmpty()) {
        E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("123456")), presenter.lastError());
        E2E_TRY_VERIFY(EndToEnd::platformLogCount(platform, reached) == 1, platform.standardError(), 20000);
    }
    if (greeted) {
        E2E_TRY_VERIFY(!presenter.popups().isEmpty(), "the welcome balloon comes\n" + presenter.situation(), 20000);
        E2E_TRY_VERIFY(presenter.popups().isEmpty(), "the welcome balloon goes\n" + presenter.situation(), 20000);
    }

    E2E_VERIFY(presenter.chooseExitFromTrayMenu(), presenter.lastError());
    QString why;
    E2E_VERIFY(EndToEnd::endsCleanlyAfterExit(program, &why), why);
}

QTEST_MAIN(tst_TrayExit)
#include "tst_trayexit.moc"
