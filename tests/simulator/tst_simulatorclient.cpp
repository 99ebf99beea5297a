#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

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

namespace {

const QString Joined = QStringLiteral("连接直播室成功");
const QString Reconnecting = QStringLiteral("网络恢复正在重连...");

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
    QVERIFY(room.lines.at(0).contains(Joined));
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

    const QString refused = QStringLiteral("服务器拒绝连接，请联系客服或开发人员！");
    const QString lookupFailed = QStringLiteral("获取直播服务地址失败，请查看网络是否连接！");
    QTest::newRow("--join-reject") << QStringList{"--join-reject"} << refused;
    QTest::newRow("a key other than the client's") << QStringList{"--key", "OtherKey1234"} << refused;
    QTest::newRow("--join-silent") << QStringList{"--join-silent"}
                                   << QStringLiteral("连接直播服务器失败，请查看网络是否连接！");
    QTest::newRow("--lookup-fail") << QStringList{"--lookup-fail"} << lookupFailed;
    QTest::newRow("--lookup-hang") << QStringList{"--lookup-hang"} << lookupFailed;
    QTest::newRow("--lookup-empty") << QStringList{"--lookup-empty"}
                                    << QStringLiteral("直播服务地址有误，请联系客服或开发人员！");
}

void tst_SimulatorClient::faultSwitchesReachThePresenter()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);

    Room room;
    QVERIFY2(room.open(arguments), qPrintable(room.simulator.errorString()));
    room.client.setLookupTimeout(500);
    room.client.setAnswerTimeout(500);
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
    room.client.setReconnectDelayUnit(100);
    room.client.doConenct(123456);

    QTRY_COMPARE_WITH_TIMEOUT(room.linesContaining(Joined), 2, 10000);
    // The rejoin may already have been dropped too: each loss has its notice.
    const QStringList lines = room.lines.filter(QRegularExpression(Joined + '|' + Reconnecting));
    QVERIFY2(lines.size() >= 3 && lines.at(1).contains(Reconnecting) && lines.at(2).contains(Joined),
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
    room.client.setReconnectDelayUnit(20);
    room.client.doConenct(123456);

    QTRY_COMPARE_WITH_TIMEOUT(room.outcomes.count(), 2 + QBarrage::MaxReconnectAttempts, 20000);
    // Every join is reported and every loss told; the failure ends the series.
    QStringList expected;
    for (int i = 0; i < 1 + QBarrage::MaxReconnectAttempts; ++i)
        expected << RecordingClient::Joined;
    expected << QStringLiteral("连接直播服务器失败，请查看网络是否连接！");
    QCOMPARE(room.outcomeTexts(), expected);
    QCOMPARE(room.linesContaining(Reconnecting), 1 + QBarrage::MaxReconnectAttempts);
    QCOMPARE(room.linesContaining(Joined), 1 + QBarrage::MaxReconnectAttempts);
    QTRY_VERIFY2(room.simulator.standardError().count(QLatin1String("client disconnected"))
                     == 1 + QBarrage::MaxReconnectAttempts,
                 qPrintable(room.simulator.standardError()));
}

QTEST_GUILESS_MAIN(tst_SimulatorClient)
#include "tst_simulatorclient.moc"
