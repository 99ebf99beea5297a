// The platform misbehaving under the real program: every failed attempt ends in an error box
// that says why and leaves the presenter free to try again.

#include <QElapsedTimer>
#include <QTest>

#include "EndToEnd.h"
#include "ExpectedTexts.h"

using EndToEnd::platformLogCount;

class tst_PlatformFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failedAttemptSaysWhyAndAllowsAnother_data();
    void failedAttemptSaysWhyAndAllowsAnother();
};

void tst_PlatformFaults::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_PlatformFaults::failedAttemptSaysWhyAndAllowsAnother_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    // A fault that only a time-out can detect shows its box no earlier than that.
    QTest::addColumn<int>("notBeforeMs");
    QTest::addColumn<bool>("reachesChatServer");

    QTest::newRow("lookup answers HTTP 500")
        << QStringLiteral("--lookup-fail") << Expected::LookupFailed << 0 << false;
    QTest::newRow("lookup answers with no address")
        << QStringLiteral("--lookup-empty") << Expected::NoAddress << 0 << false;
    QTest::newRow("lookup never answers")
        << QStringLiteral("--lookup-hang") << Expected::LookupFailed << 10000 << false;
    QTest::newRow("JOIN refused")
        << QStringLiteral("--join-reject") << Expected::JoinRefused << 0 << true;
    QTest::newRow("JOIN never answered")
        << QStringLiteral("--join-silent") << Expected::ConnectionFailed << 10000 << true;
}

void tst_PlatformFaults::failedAttemptSaysWhyAndAllowsAnother()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);
    QFETCH(int, notBeforeMs);
    QFETCH(bool, reachesChatServer);

    EndToEnd::Session session;
    QVERIFY2(session.start({fault}), qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("123456")), presenter.lastError());
    QElapsedTimer sinceEnter;
    sinceEnter.start();
    E2E_TRY_VERIFY(presenter.errorBox().shown(),
                   "an error box tells the presenter what went wrong\n" + presenter.situation(),
                   notBeforeMs + 20000);
    const qint64 boxAfterMs = sinceEnter.elapsed();
    // The key reaches the program a moment before our clock starts; a second covers that.
    E2E_VERIFY(boxAfterMs >= notBeforeMs - 1000,
               QStringLiteral("the box came after %1 ms, before the %2 ms time-out").arg(boxAfterMs).arg(notBeforeMs));
    QCOMPARE(presenter.errorBoxText(), text);

    E2E_VERIFY(presenter.connectWindow().shown() && !presenter.overlay().shown(),
               "a failed attempt leaves the connect window up and the overlay hidden\n" + presenter.situation());
    QCOMPARE(program.count(Expected::Log::MessageTip), 0);
    QCOMPARE(program.count(Expected::Log::ServerPath), reachesChatServer ? 1 : 0);
    if (reachesChatServer) {
        QCOMPARE(program.receivedCount(QStringLiteral("ack")), 0);
        // The program hangs up on a chat server that refused it or kept it waiting.
        QTRY_COMPARE_WITH_TIMEOUT(platformLogCount(platform, QStringLiteral("chat: client disconnected")), 1,
                                  10000);
    }

    E2E_VERIFY(presenter.dismissErrorBox(), presenter.lastError());
    E2E_TRY_VERIFY(!presenter.errorBox().shown(), "Escape answers the box\n" + presenter.situation(), 10000);
    E2E_VERIFY(presenter.popups().isEmpty(), "no welcome balloon after a failure\n" + presenter.situation());

    // The field takes a new number again, and Enter asks the platform again.
    QCOMPARE(platformLogCount(platform, QStringLiteral("web: GET")), 1);
    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("654321")), presenter.lastError());
    E2E_TRY_VERIFY(platformLogCount(platform, QStringLiteral("web: GET")) == 2,
                   "a second attempt reaches the platform\n" + platform.standardError(), 20000);
}

QTEST_MAIN(tst_PlatformFaults)
#include "tst_platformfaults.moc"
