#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include "ExpectedTexts.h"
#include "QBarrage.h"
#include "RecordingClient.h"
#include "SimulatorProcess.h"

// Our client against the simulator program, end to end over loopback: the JOIN that
// QBarrage builds gets in, the room's traffic becomes chat lines, and each fault switch ends
// in the outcome the presenter is meant to see.
class tst_SimulatorClient : public QObject
{
    Q_OBJECT

private slots:
    void joinBuiltByTheClientIsAcceptedAndTheRoomShows();
    void lookupAnswerEndingInALineBreakStillJoins();
    void faultSwitchesReachThePresenter_data();
    void faultSwitchesReachThePresenter();
    void droppedConnectionIsJoinedAgain();
    void malformedMessageAfterTheJoinIsALostConnection();
};

using namespace Expected;

namespace {

// The simulator program, started first and ended last, so the client never sees it vanish
// under it.
struct SimulatorHolder
{
    SimulatorProcess simulator;
};

// The simulator with our client pointed at it, and what the client tells the windows.
struct Room : SimulatorHolder, RecordingClient
{
    bool open(const QStringList &arguments)
    {
        if (!simulator.start(arguments))
            return false;
        client.setLookupUrl(simulator.lookupUrl());
        return true;
    }
};

} // namespace

void tst_SimulatorClient::joinBuiltByTheClientIsAcceptedAndTheRoomShows()
{
    Room room;
    QVERIFY2(room.open({"--rate", "500", "--count", "60"}), qPrintable(room.simulator.errorString()));
    QVERIFY(room.client.doConenct(123456));

    QTRY_COMPARE(room.outcomes.count(), 1);
    QCOMPARE(room.outcomes.at(0).at(0).toBool(), true);
    QCOMPARE(room.outcomes.at(0).at(1).toString(), QString());
    QTRY_COMPARE(room.lines.count(), 1 + 60);
    QVERIFY(room.lines.at(0).contains(JoinedNotice));
    // Viewers' markup from the sample arrives escaped, never as tags.
    for (int i = 1; i < room.lines.count(); ++i) {
        const QString line = room.lines.at(i);
        QVERIFY2(!line.contains(QLatin1String("<b>")) && !line.contains(QLatin1String("<img")), qPrintable(line));
    }
    const QString log = room.simulator.standardError();
    QVERIFY2(log.contains(QLatin1String("chat: JOIN accepted")) && !log.contains(QLatin1String("refused")),
             qPrintable(log));
}

// Many web servers end a plain-text body with a line break; the address is read without it.
void tst_SimulatorClient::lookupAnswerEndingInALineBreakStillJoins()
{
    Room room;
    QVERIFY2(room.open({"--lookup-crlf", "--rate", "50", "--count", "3"}), qPrintable(room.simulator.errorString()));
    QVERIFY(room.client.doConenct(123456));

    QTRY_COMPARE(room.outcomes.count(), 1);
    QCOMPARE(room.outcome(0), RecordingClient::Joined);
    QTRY_COMPARE(room.lines.count(), 1 + 3);
    room.client.close();
}

void tst_SimulatorClient::faultSwitchesReachThePresenter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");

    QTest::newRow("--join-reject") << QStringList{"--join-reject"} << JoinRefused;
    QTest::newRow("a key other than the client's") << QStringList{"--key", "OtherKey1234"} << JoinRefused;
    QTest::newRow("--join-silent") << QStringList{"--join-silent"} << ConnectionFailed;
    QTest::newRow("--lookup-fail") << QStringList{"--lookup-fail"} << LookupFailed;
    QTest::newRow("--lookup-hang") << QStringList{"--lookup-hang"} << LookupFailed;
    QTest::newRow("--lookup-empty") << QStringList{"--lookup-empty"} << NoAddress;
}

void tst_SimulatorClient::faultSwitchesReachThePresenter()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);

    Room room;
    QVERIFY2(room.open(arguments), qPrintable(room.simulator.errorString()));
    QBarrage::Limits limits = room.client.limits();
    limits.lookupTimeoutMs = 500;
    limits.answerTimeoutMs = 500;
    room.client.setLimits(limits);
    room.client.doConenct(123456);

    QTRY_COMPARE(room.outcomes.count(), 1);
    QCOMPARE(room.outcomes.at(0).at(0).toBool(), false);
    QCOMPARE(room.outcomes.at(0).at(1).toString(), err);
    QTest::qWait(200);
    QCOMPARE(room.outcomes.count(), 1);
    QCOMPARE(room.lines.count(), 0);
}

void tst_SimulatorClient::droppedConnectionIsJoinedAgain()
{
    Room room;
    QVERIFY2(room.open({"--rate", "100", "--drop-after", "5", "--drop-pause", "0.3"}),
             qPrintable(room.simulator.errorString()));
    QBarrage::Limits limits = room.client.limits();
    limits.reconnectDelayUnitMs = 100;
    room.client.setLimits(limits);
    room.client.doConenct(123456);

    QTRY_COMPARE_WITH_TIMEOUT(room.linesContaining(JoinedNotice), 2, 10000);
    // The rejoin may already have been dropped too: each loss has its notice.
    const QStringList lines = room.lines.filter(QRegularExpression(JoinedNotice + '|' + ReconnectNotice));
    QVERIFY2(lines.size() >= 3 && lines.at(1).contains(ReconnectNotice) && lines.at(2).contains(JoinedNotice),
             qPrintable(lines.join('\n')));
    QVERIFY(room.outcomes.count() >= 2);
    QCOMPARE(room.outcomes.at(1).at(0).toBool(), true);
    QVERIFY2(room.simulator.standardError().contains(QLatin1String("connection dropped after 5 messages")),
             qPrintable(room.simulator.standardError()));
    room.client.close();
}

void tst_SimulatorClient::malformedMessageAfterTheJoinIsALostConnection()
{
    Room room;
    // Every join gets its unreadable message: the rejoins never last, and the series ends.
    QVERIFY2(room.open({"--rate", "100", "--malformed-after", "2"}), qPrintable(room.simulator.errorString()));
    QBarrage::Limits limits = room.client.limits();
    limits.reconnectDelayUnitMs = 20;
    room.client.setLimits(limits);
    room.client.doConenct(123456);

    QTRY_COMPARE_WITH_TIMEOUT(room.outcomes.count(), 2 + QBarrage::MaxReconnectAttempts, 20000);
    // Every join is reported and every loss told; the failure ends the series.
    QStringList expected;
    for (int i = 0; i < 1 + QBarrage::MaxReconnectAttempts; ++i)
        expected << RecordingClient::Joined;
    expected << ConnectionFailed;
    QCOMPARE(room.outcomeTexts(), expected);
    QCOMPARE(room.linesContaining(ReconnectNotice), 1 + QBarrage::MaxReconnectAttempts);
    QCOMPARE(room.linesContaining(JoinedNotice), 1 + QBarrage::MaxReconnectAttempts);
    QTRY_VERIFY2(room.simulator.standardError().count(QLatin1String("client disconnected"))
                     == 1 + QBarrage::MaxReconnectAttempts,
                 qPrintable(room.simulator.standardError()));
}

QTEST_GUILESS_MAIN(tst_SimulatorClient)
#include "tst_simulatorclient.moc"
