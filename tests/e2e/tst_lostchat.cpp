// A joined room whose chat server goes wrong without closing properly: an unreadable message, a
// server that hangs with the connection open, one that drops every join at once, a message of
// 100 MB. The real program notices each one, says it reconnects, and either gets the chat back
// or ends with the error box and the connect window; it never goes silent or away.

#include <QTest>

#include "EndToEnd.h"
#include "ExpectedTexts.h"
#include "ProcessStats.h"
#include "QBarrage.h"

using EndToEnd::platformLogCount;

namespace {

const QString Lost = Expected::Log::ConnectionLost;
const QString ServerPath = Expected::Log::ServerPath;
const QString Greeting = Expected::Log::MessageTip;
// From the last word of a server to the program's verdict that it is gone: the quiet time
// before the ping and the wait for its answer.
constexpr int ProbeMs = QBarrage::PingIntervalMs + QBarrage::PongTimeoutMs;

// A quiet room, steered from the test, joined.
bool joinQuietRoom(EndToEnd::Session &session, QString *error)
{
    if (!session.start({QStringLiteral("--control"), QStringLiteral("--rate"), QStringLiteral("0")})
        || !session.join()) {
        *error = session.error();
        return false;
    }
    return true;
}

} // namespace

class tst_LostChat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unreadableMessageAfterTheJoinIsRejoined();
    void frozenServerIsFoundAndRejoined();
    void serverThatDropsEveryJoinEndsInTheBox();
    void hundredMegabyteMessageIsRefusedWithBoundedMemory();
};

void tst_LostChat::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_LostChat::unreadableMessageAfterTheJoinIsRejoined()
{
    EndToEnd::Session session;
    QString error;
    QVERIFY2(joinQuietRoom(session, &error), qPrintable(error));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;
    const int joined = program.log().size();
    E2E_VERIFY(platform.command(QStringLiteral("malformed")), platform.standardError());
    E2E_TRY_VERIFY(program.indexOf(Lost + QStringLiteral(" \"Unreadable message\""), joined) >= 0,
                   "the program counts the connection lost\n" + program.tail(), 20000);
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("ack"), joined) == 1,
                   "and joins the room again\n" + program.tail(), 20000);
    E2E_VERIFY(presenter.overlay().shown() && !presenter.errorBox().shown(), presenter.situation());

    E2E_VERIFY(platform.command(QStringLiteral(R"(say {"cmd":"cst","data":"又回来了","user":{"name":"老观众"}})")),
               platform.standardError());
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("cst"), joined) == 1,
                   "the chat reaches the program again\n" + program.tail(), 10000);
    QCOMPARE(program.count(ServerPath), 2);
}

void tst_LostChat::frozenServerIsFoundAndRejoined()
{
    // A quiet room, so that only the program's probe can tell a frozen server from a silent one.
    EndToEnd::Session session;
    QString error;
    QVERIFY2(joinQuietRoom(session, &error), qPrintable(error));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;
    // A healthy quiet room answers the probe and stays joined past the whole of one probe: its
    // quiet time and its wait for the answer.
    pauseFor(ProbeMs + 2000);
    const int quiet = program.log().size();
    QCOMPARE(program.count(Lost), 0);
    QCOMPARE(program.count(ServerPath), 1);

    const qint64 frozeAtMs = program.elapsedMs();
    E2E_VERIFY(platform.command(QStringLiteral("freeze")), platform.standardError());
    E2E_TRY_VERIFY(program.indexOf(Lost, quiet) >= 0,
                   QStringLiteral("the frozen server is found within %1 ms\n").arg(ProbeMs) + program.tail(), ProbeMs + 15000);
    const SpriteProcess::LogLine lost = program.log().at(program.indexOf(Lost, quiet));
    qInfo("frozen server found %lld ms after the freeze: %s", lost.atMs - frozeAtMs, qPrintable(lost.text));
    E2E_VERIFY(lost.atMs - frozeAtMs <= ProbeMs + 7000,
               QStringLiteral("found only after %1 ms").arg(lost.atMs - frozeAtMs));

    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("ack"), quiet) == 1,
                   "the program joins the room again\n" + program.tail(), 20000);
    E2E_VERIFY(presenter.overlay().shown() && !presenter.errorBox().shown(), presenter.situation());
}

void tst_LostChat::serverThatDropsEveryJoinEndsInTheBox()
{
    EndToEnd::Session session;
    QVERIFY2(session.start({QStringLiteral("--drop-after"), QStringLiteral("2"), QStringLiteral("--drop-pause"),
                            QStringLiteral("0")}),
             qPrintable(session.error()));
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;

    E2E_VERIFY(presenter.enterRoomNumber(QStringLiteral("123456")), presenter.lastError());
    const qint64 askedAtMs = program.elapsedMs();
    E2E_TRY_VERIFY(presenter.errorBox().shown(), "the series ends in the box\n" + program.tail(40), 90000);
    qInfo("a server that drops every join: the box after %lld ms, %d joins, %d welcome balloons",
          program.elapsedMs() - askedAtMs, program.receivedCount(QStringLiteral("ack")), program.count(Greeting));
    QCOMPARE(presenter.errorBoxText(), Expected::ConnectionFailed);
    E2E_VERIFY(presenter.connectWindow().shown() && !presenter.overlay().shown(), presenter.situation());
    // The join and five attempts, each acknowledged and dropped; the join and the first rejoin
    // are greeted, no other.
    QCOMPARE(program.receivedCount(QStringLiteral("ack")), 6);
    QCOMPARE(program.count(Greeting), 2);

    E2E_VERIFY(presenter.dismissErrorBox(), presenter.lastError());
    pauseFor(3000);
    QCOMPARE(program.count(ServerPath), 6);
    E2E_VERIFY(program.isRunning() && presenter.connectWindow().shown(), presenter.situation());
}

void tst_LostChat::hundredMegabyteMessageIsRefusedWithBoundedMemory()
{
    EndToEnd::Session session;
    QString error;
    QVERIFY2(joinQuietRoom(session, &error), qPrintable(error));
    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    Presenter &presenter = session.presenter;
    const double joinedPeakMb = ProcessStats::peakResidentMb(program.pid());
    const int joined = program.log().size();
    E2E_VERIFY(platform.command(QStringLiteral("oversize 100"), 30000), platform.standardError());
    E2E_TRY_VERIFY(program.indexOf(Lost, joined) >= 0, "the message over the limit ends the connection\n" + program.tail(),
                   30000);
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("ack"), joined) == 1,
                   "the program joins the room again\n" + program.tail(), 20000);
    const double peakMb = ProcessStats::peakResidentMb(program.pid());
    qInfo("peak resident memory: %.1f MiB once joined, %.1f MiB after a 100 MB message", joinedPeakMb, peakMb);
    E2E_VERIFY(peakMb < 120, QStringLiteral("peak resident memory %1 MiB").arg(peakMb));
    // Not a byte of it was shown or logged.
    QCOMPARE(program.receivedCount(QStringLiteral("cst"), joined), 0);
    E2E_VERIFY(presenter.overlay().shown() && !presenter.errorBox().shown(), presenter.situation());
}

QTEST_MAIN(tst_LostChat)
#include "tst_lostchat.moc"
