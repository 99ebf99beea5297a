// A joined room whose chat server goes away for a while: the real program says it reconnects,
// tries again on its own at growing intervals without bothering the presenter, and the chat
// comes back once the server takes connections again.

#include <QImage>
#include <QTest>

#include "EndToEnd.h"
#include "ExpectedTexts.h"

using EndToEnd::platformLogCount;

namespace {

const QString ServerPath = Expected::Log::ServerPath;
const QString Unconnected = Expected::Log::StateChanged + QStringLiteral("QAbstractSocket::UnconnectedState");

} // namespace

class tst_Reconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lostConnectionShowsNoticeAndRejoinsAtGrowingIntervals();
    void droppedRoomTrafficResumes();
};

void tst_Reconnect::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_Reconnect::lostConnectionShowsNoticeAndRejoinsAtGrowingIntervals()
{
    // A quiet room, so that every line the overlay gains after the drop is the program's own.
    // The server refuses connections for 4 s after the drop: attempts at 0 and 2 s fail, the
    // one at 6 s gets in.
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--control"), QStringLiteral("--rate"), QStringLiteral("0"), QStringLiteral("--drop-pause"), QStringLiteral("4")}), qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    QVERIFY2(session.join(QStringLiteral("123456")), qPrintable(session.error()));
    const XSession::Window overlay = presenter.overlay();
    E2E_TRY_VERIFY(EndToEnd::colourCount(XSession::grab(overlay)) > 2, "the overlay shows the welcome line",
                   10000);
    QImage joined;
    E2E_VERIFY(EndToEnd::settledPicture(overlay, &joined, 10000), "the overlay stops changing once joined");

    const int dropped = program.log().size();
    E2E_VERIFY(platform.command(QStringLiteral("drop")), platform.standardError());
    E2E_TRY_VERIFY(XSession::grab(overlay) != joined,
                   "a notice appears on the overlay when the connection is lost\n" + program.tail(), 10000);
    E2E_VERIFY(program.receivedMessages(dropped).isEmpty(),
               "nothing came from the server, so the new line is the program's own\n" + program.tail());

    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("ack"), dropped) == 1,
                   "the program rejoins once the server takes connections again\n" + program.tail(), 30000);
    const int lostAt = program.indexOf(Unconnected, dropped);
    E2E_VERIFY(lostAt >= 0, program.tail());
    const qint64 lostMs = program.log().at(lostAt).atMs;
    const QVector<SpriteProcess::LogLine> attempts = program.linesStartingWith(ServerPath, dropped);
    E2E_VERIFY(attempts.size() == 3, QStringLiteral("three attempts, two refused and one let in, not %1\n%2")
                                         .arg(attempts.size())
                                         .arg(program.tail(40)));
    // On the test's clock, which hears each line within a poll of its writing.
    const qint64 first = attempts.at(0).atMs - lostMs;
    const qint64 secondGap = attempts.at(1).atMs - attempts.at(0).atMs;
    const qint64 thirdGap = attempts.at(2).atMs - attempts.at(1).atMs;
    const QString gaps = QStringLiteral("first attempt %1 ms after the loss, then %2 ms and %3 ms apart")
                             .arg(first)
                             .arg(secondGap)
                             .arg(thirdGap);
    E2E_VERIFY(first < 1000, "the first attempt follows the loss at once: " + gaps);
    E2E_VERIFY(secondGap >= 1500 && secondGap <= 4000, "the second waits 2 s: " + gaps);
    E2E_VERIFY(thirdGap >= 3500 && thirdGap <= 7000, "the third waits 4 s: " + gaps);

    // The refused attempts troubled no one; the join that worked is greeted as usual.
    E2E_VERIFY(!presenter.errorBox().shown() && presenter.joined(), presenter.situation());
    QCOMPARE(program.count(Expected::Log::MessageTip, dropped), 1);

    E2E_VERIFY(platform.command(QStringLiteral(R"(say {"cmd":"cst","data":"又回来了","user":{"name":"老观众"}})")),
               platform.standardError());
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("cst"), dropped) == 1,
                   "the chat reaches the program again\n" + program.tail(), 10000);
    QCOMPARE(program.receivedMessages(dropped).constLast().value(QLatin1String("data")).toString(),
             QStringLiteral("又回来了"));
}

void tst_Reconnect::droppedRoomTrafficResumes()
{
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--rate"), QStringLiteral("10"), QStringLiteral("--drop-after"), QStringLiteral("5"), QStringLiteral("--drop-pause"), QStringLiteral("1")}), qPrintable(session.error()));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    QVERIFY2(session.join(QStringLiteral("123456")), qPrintable(session.error()));
    E2E_TRY_VERIFY(platformLogCount(platform, QStringLiteral("chat: connection dropped after 5")) >= 1,
                   platform.standardError(), 20000);

    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("ack")) >= 2,
                   "the program rejoins after the drop\n" + program.tail(), 30000);
    const int rejoined = program.indexOf(Expected::Log::MessageTip,
                                         program.indexOf(Expected::Log::MessageTip) + 1);
    E2E_VERIFY(rejoined > 0, program.tail(40));
    E2E_TRY_VERIFY(program.receivedMessages(rejoined).size() >= 3,
                   "the room's traffic flows again after the rejoin\n" + program.tail(), 20000);
    E2E_VERIFY(!presenter.errorBox().shown() && presenter.overlay().shown(), presenter.situation());
    E2E_VERIFY(program.isRunning(), program.tail());
}

QTEST_MAIN(tst_Reconnect)
#include "tst_reconnect.moc"
