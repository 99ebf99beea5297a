// A joined room whose chat server goes wrong without closing properly: an unreadable message, a
// server that hangs with the connection open, one that drops every join at once, a message of
// 100 MB. The real program notices each one, says it reconnects, and either gets the chat back
// or ends with the error box and the connect window; it never goes silent or away.

#include <QTest>

#include "EndToEnd.h"
#include "ExpectedTexts.h"
#include "LostChat.h"
#include "ProcessStats.h"
#include "QBarrage.h"

using EndToEnd::platformLogCount;

namespace {

const QString ServerPath = Expected::Log::ServerPath;
const QString Greeting = Expected::Log::MessageTip;
// From the last word of a server to the program's verdict that it is gone: the quiet time
// before the ping and the wait for its answer.
constexpr int ProbeMs = QBarrage::PingIntervalMs + QBarrage::PongTimeoutMs;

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
    LostChat chat(session);
    QVERIFY2(chat.joinQuietRoom(), qPrintable(chat.error()));
    QVERIFY2(chat.strike(QStringLiteral("malformed")), qPrintable(chat.error()));
    QVERIFY2(chat.lost(QStringLiteral("Unreadable message"), 20000), qPrintable(chat.error()));
    QVERIFY2(chat.rejoined(), qPrintable(chat.error()));

    SimulatorProcess &platform = session.platform;
    SpriteProcess &program = session.program;
    E2E_VERIFY(platform.command(QStringLiteral(R"(say {"cmd":"cst","data":"又回来了","user":{"name":"老观众"}})")),
               platform.standardError());
    E2E_TRY_VERIFY(program.receivedCount(QStringLiteral("cst"), chat.struckAt()) == 1,
                   "the chat reaches the program again\n" + program.tail(), 10000);
    QCOMPARE(program.count(ServerPath), 2);
}

void tst_LostChat::frozenServerIsFoundAndRejoined()
{
    // A quiet room, so that only the program's probe can tell a frozen server from a silent one.
    EndToEnd::Session session;
    LostChat chat(session);
    QVERIFY2(chat.joinQuietRoom(), qPrintable(chat.error()));
    SpriteProcess &program = session.program;
    // A healthy quiet room answers the probe and stays joined past the whole of one probe: its
    // quiet time and its wait for the answer.
    pauseFor(ProbeMs + 2000);
    QCOMPARE(program.count(LostChat::LostLabel), 0);
    QCOMPARE(program.count(ServerPath), 1);

    const qint64 frozeAtMs = program.elapsedMs();
    QVERIFY2(chat.strike(QStringLiteral("freeze")), qPrintable(chat.error()));
    QVERIFY2(chat.lost(QString(), ProbeMs + 15000), qPrintable(chat.error()));
    const SpriteProcess::LogLine lost = chat.lostLine();
    qInfo("frozen server found %lld ms after the freeze: %s", lost.atMs - frozeAtMs, qPrintable(lost.text));
    E2E_VERIFY(lost.atMs - frozeAtMs <= ProbeMs + 7000,
               QStringLiteral("found only after %1 ms").arg(lost.atMs - frozeAtMs));
    QVERIFY2(chat.rejoined(), qPrintable(chat.error()));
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
    LostChat chat(session);
    QVERIFY2(chat.joinQuietRoom(), qPrintable(chat.error()));
    SpriteProcess &program = session.program;
    const double joinedPeakMb = ProcessStats::peakResidentMb(program.pid());
    QVERIFY2(chat.strike(QStringLiteral("oversize 100"), 30000), qPrintable(chat.error()));
    // The message over the limit ends the connection.
    QVERIFY2(chat.lost(QString(), 30000), qPrintable(chat.error()));
    QVERIFY2(chat.rejoined(), qPrintable(chat.error()));
    const double peakMb = ProcessStats::peakResidentMb(program.pid());
    qInfo("peak resident memory: %.1f MiB once joined, %.1f MiB after a 100 MB message", joinedPeakMb, peakMb);
    E2E_VERIFY(peakMb < 120, QStringLiteral("peak resident memory %1 MiB").arg(peakMb));
    // Not a byte of it was shown or logged.
    QCOMPARE(program.receivedCount(QStringLiteral("cst"), chat.struckAt()), 0);
}

QTEST_MAIN(tst_LostChat)
#include "tst_lostchat.moc"
