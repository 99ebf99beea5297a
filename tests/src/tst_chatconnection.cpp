/*
 * Drives a QBarrage client against a web server that hands out the chat address and a chat server,
 * both on the local machine. Each test builds its own LoopbackRoom, adjusts the servers or the
 * client's limits, starts a join, and then compares the recorded outcomes, overlay lines and
 * connection counts with what is expected. Many tests wait a little longer after the expected
 * result, so that a second report or an unwanted reconnection has time to show up. The log tests
 * also swap in a message handler that writes to a shared list; they clear the list before use and
 * restore the previous handler before checking anything.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>

#include "ChatFault.h"
#include "ChatMessage.h"
#include "ExpectedTexts.h"
#include "QHttpCall.h"
#include "RecordingClient.h"

namespace {

using namespace Expected;
const QString Refused = JoinRefused;
const QString Joined = RecordingClient::Joined;

// What a row sets up on the loopback platform, or in the client, before the client asks for
// its room.
using SetUp = std::function<void(LoopbackRoom &)>;

} // namespace

// Lets QtTest keep a SetUp in a data column and QFETCH take it out again. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(SetUp)

class tst_ChatConnection : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs the private slots as tests; a slot whose name ends in _data only fills the table
    // of rows for its namesake, which then runs once per row.
    void lookupFailuresAreReported_data();
    void lookupFailuresAreReported();
    void joinIsCheckedAndAcknowledged();
    void refusedJoinIsReportedOnce();
    void attemptsWithoutAnAnswerAreReportedOnce_data();
    void attemptsWithoutAnAnswerAreReportedOnce();
    void unreadableMessageAfterTheJoinIsALostConnection();
    void lateRefusalIsReportedWithoutReconnecting();
    void messagesUpToTheSizeLimitAreRead();
    void lostConnectionReconnectsToTheSameRoom();
    void rejoinsThatDoNotLastAreBounded();
    void rejoinsThatLastStartNewSeries();
    void deadPathIsFoundAndRejoined();
    void quietRoomAnsweringPingsStaysJoined();
    void reconnectionGivesUpAfterFiveAttempts();
    void reconnectionSucceedsOnALaterAttempt();
    void closeStopsAReconnectionSeries();
    void closeDuringLookupReportsNothing();
    void newRoomReplacesTheJoinedOne();
    void everyEndedConnectionIsTold_data();
    void everyEndedConnectionIsTold();
    void logLinesCarryTheirContext();
    void leftSocketsLogTheirEnd_data();
    void leftSocketsLogTheirEnd();
    void failuresLogTheirReason_data();
    void failuresLogTheirReason();
    void longMessagesAreLoggedShort();
};

void tst_ChatConnection::lookupFailuresAreReported_data()
{
    // The type written here must match exactly what the rows stream in, which is why each lambda
    // below is wrapped in SetUp( ) rather than passed with its own closure type.
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<QString>("err");

    const QString failed = QStringLiteral("获取直播服务地址失败，请查看网络是否连接！");
    QTest::newRow("server error") << SetUp([](LoopbackRoom &room) { room.web.setReply(500, "oops"); }) << failed;
    // An empty answer is a lookup that worked but gave no address, so it has a text of its own;
    // the other rows share the network failure text.
    QTest::newRow("empty body") << SetUp([](LoopbackRoom &room) { room.web.setReply(200, ""); })
                                << QStringLiteral("直播服务地址有误，请联系客服或开发人员！");
    QTest::newRow("never answers") << SetUp([](LoopbackRoom &room) { room.web.setReply(HttpReply::neverAnswer()); })
                                   << failed;
    QTest::newRow("nothing listens") << SetUp([](LoopbackRoom &room) {
        room.client.setLookupUrl(
            QStringLiteral("http://127.0.0.1:%1/index.php?c=plugs&a=get_chat_server").arg(closedLocalPort()));
    }) << failed;
    QTest::newRow("closes without answer")
        << SetUp([](LoopbackRoom &room) { room.web.setReply(HttpReply::closeWithoutAnswer()); }) << failed;
    // The body begins with the real chat address, so only its length can make the lookup fail: the
    // padding alone already fills the limit and the address goes beyond it.
    QTest::newRow("answer over the limit") << SetUp([](LoopbackRoom &room) {
        room.web.setReply(200, room.chat.address().toUtf8() + QByteArray(QHttpCall::MaxAnswerBytes, ' '));
    }) << failed;
}

void tst_ChatConnection::lookupFailuresAreReported()
{
    QFETCH(SetUp, setUp);
    QFETCH(QString, err);

    LoopbackRoom room;
    setUp(room);
    QVERIFY(!room.client.doConenct(7));
    // Reported from inside doConenct, before it returns.
    QCOMPARE(room.outcomeTexts(), QStringList{err});
    // Time for a second report or a late connection to the chat server to appear; neither may
    // follow a failed lookup.
    QTest::qWait(200);
    QCOMPARE(room.outcomes.count(), 1);
    QCOMPARE(room.chat.connectionCount(), 0);
}

void tst_ChatConnection::joinIsCheckedAndAcknowledged()
{
    LoopbackRoom room;
    room.chat.setJoinAnswer(ChatServer::JoinAnswer::Check);
    QVERIFY(room.client.doConenct(123456));
    QTRY_COMPARE(room.outcomeTexts(), QStringList{Joined});
    QTRY_COMPARE(room.linesContaining(JoinedNotice), 1);
    // The room number given to doConenct comes back in the JOIN: 123456 gives the group
    // "live123456_0".
    QCOMPARE(room.lastReceived().value("group").toString(), QString("live123456_0"));

    // Traffic flows once joined.
    room.chat.sendToLatest(R"({"cmd":"cst","user":{"name":"A"},"data":"hello"})");
    QTRY_COMPARE(room.linesContaining("hello"), 1);
    // No time-out after the answer: the limit for it passes without a word.
    QTest::qWait(room.client.limits().answerTimeoutMs + 500);
    QCOMPARE(room.outcomes.count(), 1);
}

void tst_ChatConnection::refusedJoinIsReportedOnce()
{
    LoopbackRoom room;
    room.chat.setJoinAnswer(ChatServer::JoinAnswer::Refuse);
    QVERIFY(room.client.doConenct(1));
    QTRY_COMPARE(room.outcomeTexts(), QStringList{Refused});
    QTRY_COMPARE(room.chat.clientCount(), 0);
    // Nor is the refused attempt later reported as one that timed out.
    QTest::qWait(room.client.limits().answerTimeoutMs + 500);
    QCOMPARE(room.outcomes.count(), 1);
    QCOMPARE(room.lines.count(), 0);
    // A refusal is final. One connection in total shows that the client did not try the room
    // again.
    QCOMPARE(room.chat.connectionCount(), 1);
}

void tst_ChatConnection::attemptsWithoutAnAnswerAreReportedOnce_data()
{
    QTest::addColumn<SetUp>("setUp");
    // What the chat server does once the JOIN has come, if anything.
    QTest::addColumn<QString>("fault");

    // Only the silent server is left to the answer time-out; every other failure is
    // reported as soon as the socket gives up, well before it.
    const auto longAnswerTime = [](LoopbackRoom &room) {
        QBarrage::Limits limits = room.client.limits();
        // Twice the 4000 ms that the test waits for an outcome. A failure left to the answer
        // time-out would therefore come too late and fail the row, which proves that it was
        // reported by the socket itself.
        limits.answerTimeoutMs = 8000;
        room.client.setLimits(limits);
    };
    // Keeps the client's own answer time-out, which has to run out within the 4000 ms the test
    // allows.
    QTest::newRow("JOIN never answered") << SetUp([](LoopbackRoom &) {}) << QString();
    // The helper is captured by value because the row's lambda is called after this function has
    // returned.
    QTest::newRow("chat server not listening") << SetUp([longAnswerTime](LoopbackRoom &room) {
        longAnswerTime(room);
        room.web.setReply(200, QString("127.0.0.1:%1").arg(closedLocalPort()).toUtf8());
    }) << QString();
    QTest::newRow("closed before the answer") << SetUp(longAnswerTime) << "peer closes";
    QTest::newRow("aborted before the answer") << SetUp(longAnswerTime) << "peer aborts";
    QTest::newRow("malformed message before the answer") << SetUp(longAnswerTime) << "unreadable";
    QTest::newRow("unusable address") << SetUp([longAnswerTime](LoopbackRoom &room) {
        longAnswerTime(room);
        // The lookup itself succeeds here; it is the address it returns that cannot be turned into
        // a connection.
        room.web.setReply(200, "[::bad host]:x");
    }) << QString();
}

void tst_ChatConnection::attemptsWithoutAnAnswerAreReportedOnce()
{
    QFETCH(SetUp, setUp);
    QFETCH(QString, fault);

    LoopbackRoom room;
    // The server takes the JOIN and says nothing, so whatever ends the attempt is the row's fault
    // or the time-out, not an answer that slipped in first.
    room.chat.setJoinAnswer(ChatServer::JoinAnswer::Silent);
    setUp(room);
    room.client.doConenct(1);
    if (!fault.isEmpty()) {
        const std::optional<ChatFault> struck = ChatFaults::named(fault);
        QVERIFY2(struck, qPrintable("no such fault: " + fault));
        // The fault may strike only when the JOIN has arrived. Any earlier and the row would test
        // a failure while connecting instead of one while waiting for the answer.
        QTRY_COMPARE(room.chat.receivedMessages().count(), 1);
        ChatFaults::strike(room.chat, *struck);
    }
    QTRY_COMPARE_WITH_TIMEOUT(room.outcomeTexts(), QStringList{ConnectionFailed}, 4000);
    // Long enough to catch a failure reported twice, for example once for the error and once for
    // the disconnection that follows it.
    QTest::qWait(600);
    QCOMPARE(room.outcomes.count(), 1);
    QCOMPARE(room.lines.count(), 0);
    QTRY_COMPARE(room.chat.clientCount(), 0);
}

void tst_ChatConnection::unreadableMessageAfterTheJoinIsALostConnection()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    // Valid JSON, but an array where the other messages are objects. Before the join this kind of
    // fault ends the attempt; after it, the client treats the connection as lost and joins again.
    room.chat.sendToLatest("[1,2,3]");
    QTRY_COMPARE(room.linesContaining(ReconnectNotice), 1);
    QTRY_COMPARE(room.outcomeTexts(), (QStringList{Joined, Joined}));
    QCOMPARE(room.chat.connectionCount(), 2);
    // Two connections were made but one is left, so the client has dropped the one that carried
    // the unreadable message.
    QTRY_COMPARE(room.chat.clientCount(), 1);
}

void tst_ChatConnection::lateRefusalIsReportedWithoutReconnecting()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    room.chat.sendToLatest(ChatServer::RejMessage);
    QTRY_COMPARE(room.outcomeTexts(), (QStringList{Joined, Refused}));
    QTRY_COMPARE(room.chat.clientCount(), 0);
    // Time for a reconnection to start. Unlike a lost connection, a refusal after the join must
    // leave the client idle, with no notice and no second connection.
    QTest::qWait(300);
    QCOMPARE(room.chat.connectionCount(), 1);
    QCOMPARE(room.linesContaining(ReconnectNotice), 0);
    QCOMPARE(room.client.state(), QBarrage::State::Idle);
}

void tst_ChatConnection::messagesUpToTheSizeLimitAreRead()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    // The limit counts UTF-8 bytes; the message is just under it.
    const QString big = ChatSession::oversizeMessage(QBarrage::MaxIncomingMessageSize - 16);
    QVERIFY(big.toUtf8().size() <= QBarrage::MaxIncomingMessageSize);
    room.chat.sendToLatest(big);
    // Serves as a marker: messages on one connection arrive in order, so once this line is shown
    // the big one before it has been dealt with and its line can be counted without waiting.
    room.chat.sendToLatest(R"({"cmd":"cst","user":{"name":"A"},"data":"after"})");
    QTRY_COMPARE(room.linesContaining("after"), 1);
    QCOMPARE(room.linesContaining("flood"), 1);
    QCOMPARE(room.linesContaining(ReconnectNotice), 0);
    QCOMPARE(room.chat.connectionCount(), 1);
}

void tst_ChatConnection::lostConnectionReconnectsToTheSameRoom()
{
    LoopbackRoom room;
    // Every rejoin counts as one that lasted: each loss starts a series of its own.
    QBarrage::Limits limits = room.client.limits();
    // With 0 ms any join counts as lasting, so the second loss below is not added to the series
    // begun by the first.
    limits.stableJoinMs = 0;
    room.client.setLimits(limits);
    QVERIFY(room.join(4321));
    room.chat.abortLatest();
    QTRY_COMPARE(room.linesContaining(ReconnectNotice), 1);
    QTRY_COMPARE(room.outcomeTexts(), (QStringList{Joined, Joined}));
    QCOMPARE(room.chat.connectionCount(), 2);
    QCOMPARE(room.lastReceived().value("name").toString(), QString("live4321"));
    // One lookup for the first join and one for the rejoin: the address is asked for again and not
    // remembered.
    QCOMPARE(room.web.requestCount(), 2);

    // A close by the server counts as a loss just as the abort above did, although it ends the
    // connection in an orderly way.
    room.chat.closeLatest();
    QTRY_COMPARE(room.linesContaining(ReconnectNotice), 2);
    QTRY_COMPARE(room.outcomes.count(), 3);
}

void tst_ChatConnection::rejoinsThatDoNotLastAreBounded()
{
    LoopbackRoom room;
    // A server that acknowledges every JOIN and drops the connection right after it.
    TrafficPlan dropAtOnce;
    dropAtOnce.dropAfter = 0;
    room.chat.setTraffic(dropAtOnce);
    room.chat.setDropPause(0);
    // Which joins the tray greets: the first of the room and the first of the series.
    QList<bool> greeted;
    // The slot runs while the signal is being emitted, so isRepeatedRejoin() is read as it stands
    // for that very join and not after the next loss has changed it.
    QObject::connect(&room.client, &QBarrage::socketConnected, &room.client, [&](bool success) {
        if (success)
            greeted << !room.client.isRepeatedRejoin();
    });
    room.client.doConenct(1);

    // The first join plus five rejoins make 6. With the closing failure, 7 outcomes are awaited.
    const int joins = 1 + QBarrage::MaxReconnectAttempts;
    QTRY_COMPARE_WITH_TIMEOUT(room.outcomes.count(), joins + 1, 20000);
    // Every join is reported, and the failure once the series' fifth attempt was lost too.
    QStringList expected;
    for (int i = 0; i < joins; ++i)
        expected << Joined;
    expected << ConnectionFailed;
    QCOMPARE(room.outcomeTexts(), expected);
    // Six joins: the first of the room and the first rejoin are greeted, the four rejoins after
    // them are not.
    QCOMPARE(greeted, (QList<bool>{true, true, false, false, false, false}));
    QCOMPARE(room.chat.connectionCount(), joins);
    // The overlay never goes on saying that the room is joined: each welcome is followed by
    // the notice of its loss.
    QStringList shown;
    // Reduces each line to "lost" or "joined". A line that is neither is kept whole, so it breaks
    // the comparison and shows up in the failure text.
    for (const QString &line : qAsConst(room.lines))
        shown << (line.contains(ReconnectNotice) ? "lost" : line.contains(JoinedNotice) ? "joined" : line);
    QStringList alternating;
    // Six pairs make 12 lines. The sixth loss, which ends the series, still puts up its notice, so
    // the last thing shown is "lost".
    for (int i = 0; i < joins; ++i)
        alternating << "joined" << "lost";
    QCOMPARE(shown, alternating);
    QTest::qWait(500);
    QCOMPARE(room.chat.connectionCount(), joins);
    QCOMPARE(room.client.state(), QBarrage::State::Idle);
}

void tst_ChatConnection::rejoinsThatLastStartNewSeries()
{
    LoopbackRoom room;
    QBarrage::Limits limits = room.client.limits();
    // Must stay well below the time the server keeps each connection, or the rejoins would count
    // as too short and the series would run out.
    limits.stableJoinMs = 100;
    room.client.setLimits(limits);
    // Each join lasts about 250 ms before the server drops it.
    TrafficPlan dropLater;
    dropLater.rate = 20;
    // Five messages at 20 a second take 5 / 20 s = 250 ms, more than twice the 100 ms that make a
    // join a lasting one.
    dropLater.dropAfter = 5;
    room.chat.setTraffic(dropLater);
    room.chat.setDropPause(0);
    QVERIFY(room.join(1));

    // That is 1 + 5 + 2 = 8 connections. A single series can reach only 6, so getting to 8 proves
    // that the count of attempts was started afresh.
    QTRY_VERIFY_WITH_TIMEOUT(room.chat.connectionCount() >= 1 + QBarrage::MaxReconnectAttempts + 2, 20000);
    QVERIFY2(!room.outcomeTexts().contains(ConnectionFailed), qPrintable(room.outcomeTexts().join(' ')));
    QVERIFY(room.linesContaining(ReconnectNotice) >= QBarrage::MaxReconnectAttempts + 1);
}

void tst_ChatConnection::deadPathIsFoundAndRejoined()
{
    LoopbackRoom room;
    QBarrage::Limits limits = room.client.limits();
    // Short intervals make the loss show within the test's time. With no error from the socket,
    // the missing pong is the only sign that the path is dead.
    limits.pingIntervalMs = 200;
    limits.pongTimeoutMs = 200;
    room.client.setLimits(limits);
    QVERIFY(room.join(1));
    // The server stops reading and answering; TCP says nothing.
    QCOMPARE(room.chat.freezeJoined(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(room.linesContaining(ReconnectNotice), 1, 10000);
    QTRY_COMPARE(room.outcomeTexts(), (QStringList{Joined, Joined}));
    QCOMPARE(room.chat.connectionCount(), 2);
}

void tst_ChatConnection::quietRoomAnsweringPingsStaysJoined()
{
    LoopbackRoom room;
    QBarrage::Limits limits = room.client.limits();
    // In 1500 ms there is room for about 15 probes, so a client that mistook an answered ping for
    // a missing one would have left the room by the end of the wait.
    limits.pingIntervalMs = 100;
    limits.pongTimeoutMs = 100;
    room.client.setLimits(limits);
    QVERIFY(room.join(1));
    // Many probes, each answered by the server's pong; no message at all.
    QTest::qWait(1500);
    QCOMPARE(room.client.state(), QBarrage::State::Joined);
    QCOMPARE(room.linesContaining(ReconnectNotice), 0);
    QCOMPARE(room.chat.connectionCount(), 1);
    room.chat.sendToLatest(R"({"cmd":"cst","user":{"name":"A"},"data":"still here"})");
    QTRY_COMPARE(room.linesContaining("still here"), 1);
}

void tst_ChatConnection::reconnectionGivesUpAfterFiveAttempts()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    // Set only after the join, so the first lookup succeeds and each lookup of the reconnection
    // series fails.
    room.web.setReply(500, "down");
    QElapsedTimer clock;
    clock.start();
    room.chat.abortLatest();
    // The join and a single failure: the five failed attempts are reported together, with the text
    // of a failed lookup.
    QTRY_COMPARE_WITH_TIMEOUT(room.outcomes.count(), 2, 10000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(room.outcomeTexts().last(), LookupFailed);
    QCOMPARE(room.web.requestCount(), 1 + 5);
    QCOMPARE(room.linesContaining(ReconnectNotice), 1);
    // 2 + 4 + 8 + 16 delay units of 20 ms between the five attempts.
    QVERIFY2(elapsed >= 30 * 20, qPrintable(QString("series took only %1 ms").arg(elapsed)));

    // Shows that the series is over: neither a sixth attempt nor a second failure comes.
    QTest::qWait(500);
    QCOMPARE(room.web.requestCount(), 6);
    QCOMPARE(room.outcomes.count(), 2);
}

void tst_ChatConnection::reconnectionSucceedsOnALaterAttempt()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    // The lookup goes on working while the chat server takes no new connections, so the attempts
    // now fail one step later than in the test above.
    room.chat.setRefusing(true);
    room.chat.abortLatest();
    // The first join took one request and each attempt takes one more, so a third request means
    // that the first attempt has already failed and the second has begun.
    QTRY_VERIFY(room.web.requestCount() >= 3);
    QCOMPARE(room.outcomes.count(), 1); // failures inside the series stay quiet
    room.chat.setRefusing(false);
    QTRY_COMPARE_WITH_TIMEOUT(room.outcomes.count(), 2, 10000);
    QCOMPARE(room.outcomeTexts().last(), Joined);
    // At most six requests, so the rejoin came within the first series of five attempts.
    QVERIFY(room.web.requestCount() <= 1 + 5);
}

void tst_ChatConnection::closeStopsAReconnectionSeries()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    room.web.setReply(500, "down");
    QBarrage::Limits limits = room.client.limits();
    // Leaves a gap of 2 * 100 = 200 ms after the first failed attempt, enough for close() to fall
    // between two attempts.
    limits.reconnectDelayUnitMs = 100;
    room.client.setLimits(limits);
    room.chat.abortLatest();
    QTRY_COMPARE(room.web.requestCount(), 2);
    room.client.close();
    // Without close(), further attempts would start roughly 200, 600 and 1400 ms after the first,
    // so the wait covers three that must not happen.
    QTest::qWait(1500);
    QCOMPARE(room.web.requestCount(), 2);
    QCOMPARE(room.outcomes.count(), 1);
}

void tst_ChatConnection::closeDuringLookupReportsNothing()
{
    LoopbackRoom room;
    room.web.setReply(HttpReply::neverAnswer());
    QBarrage::Limits limits = room.client.limits();
    // Far above the 5000 ms checked below, so a quick return can only come from close() and not
    // from the lookup's own time-out.
    limits.lookupTimeoutMs = 10000;
    room.client.setLimits(limits);
    // Fires while doConenct is still waiting, which works because that wait lets events be
    // processed. The call then returns false, but leaves no outcome: the program ended the lookup
    // itself.
    QTimer::singleShot(100, &room.client, &QBarrage::close);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!room.client.doConenct(1));
    QVERIFY2(clock.elapsed() < 5000, "close() must end a waiting lookup at once");
    QTest::qWait(200);
    QCOMPARE(room.outcomes.count(), 0);
    QCOMPARE(room.chat.connectionCount(), 0);
}

void tst_ChatConnection::newRoomReplacesTheJoinedOne()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    // Called without close() first; doConenct has to leave room 1 by itself.
    QVERIFY(room.client.doConenct(2));
    QTRY_COMPARE(room.outcomes.count(), 2);
    QCOMPARE(room.outcomeTexts().last(), Joined);
    QCOMPARE(room.lastReceived().value("name").toString(), QString("live2"));
    QTRY_COMPARE(room.chat.clientCount(), 1);
    // Leaving the old room on purpose is not a lost connection.
    QCOMPARE(room.linesContaining(ReconnectNotice), 0);
}

void tst_ChatConnection::everyEndedConnectionIsTold_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("closed by the program") << "close";
    QTest::newRow("join refused") << "rej";
    QTest::newRow("lost") << "abort";
}

// closed() is the socket's own word that its connection has ended, once for each connection.
void tst_ChatConnection::everyEndedConnectionIsTold()
{
    QFETCH(QString, ending);

    LoopbackRoom room;
    if (ending == "rej")
        room.chat.setJoinAnswer(ChatServer::JoinAnswer::Refuse);
    room.client.doConenct(1);
    QTRY_COMPARE(room.outcomes.count(), 1);
    // Checked without waiting: when a refusal has been reported its socket has already ended,
    // while a join that succeeded still has its connection open.
    QCOMPARE(room.closed.count(), ending == "rej" ? 1 : 0);
    if (ending == "close") {
        room.client.close();
    } else if (ending == "abort") {
        room.chat.abortLatest();
        // The client joins again by itself; that connection stays.
        QTRY_COMPARE(room.outcomes.count(), 2);
    }
    QTRY_COMPARE(room.closed.count(), 1);
    QTest::qWait(200);
    QCOMPARE(room.closed.count(), 1);
}

namespace {
// Held at file level because Qt takes a plain function as its message handler, which cannot carry
// a list of its own.
QStringList capturedLog;
void captureLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Written as file|category|text. All three go into one arg() call, so a "%1" inside a logged
    // message is not taken for a placeholder. Qt fills in the file only where the message log
    // context is compiled in, as in debug builds by default.
    capturedLog << QString("%1|%2|%3").arg(context.file, context.category, message);
}
} // namespace

void tst_ChatConnection::logLinesCarryTheirContext()
{
    LoopbackRoom room;
    capturedLog.clear();
    // Installed before the join, since the server address and the connecting state are logged
    // while it is under way.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    const bool joined = room.join(9);
    room.chat.sendToLatest(R"({"cmd":"cst","user":{"name":"A"},"data":"x"})");
    const bool chatArrived = QTest::qWaitFor([&room] { return room.lines.size() == 2; }, 5000);
    // Restored before the first QVERIFY. A failed QVERIFY returns from the function at once and
    // would leave the handler in place for the tests that follow.
    qInstallMessageHandler(previous);
    QVERIFY(joined);
    QVERIFY(chatArrived);

    const QString file = QStringLiteral("src/QBarrage.cpp|default|");
    QVERIFY2(capturedLog.contains(file + Expected::Log::ServerPath + " \"ws://" + room.chat.address() + "\""),
             qPrintable(capturedLog.join('\n')));
    QVERIFY(capturedLog.contains(file + "WebSocket onConnected"));
    QVERIFY(capturedLog.contains(file + Expected::Log::StateChanged + "QAbstractSocket::ConnectingState"));
    // QDebug puts a QString in quotes and escapes the quotes within it, so the expected text needs
    // both the outer pair and the backslashes.
    const QString ackLine = file + Expected::Log::MessageReceived + " \"{\\\"cmd\\\":\\\"ack\\\"}\"";
    QVERIFY2(capturedLog.contains(ackLine), qPrintable(ackLine));
}

void tst_ChatConnection::leftSocketsLogTheirEnd_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("another room") << "switch";
    QTest::newRow("refusal after the join") << "rej";
    QTest::newRow("closed by the program") << "close";
}

// How the connection we left ended is part of the record a presenter's report is read from.
void tst_ChatConnection::leftSocketsLogTheirEnd()
{
    QFETCH(QString, ending);

    LoopbackRoom room;
    QVERIFY(room.join(1));
    // Drops what the join logged, so that the states counted below belong to the leaving of the
    // room.
    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    if (ending == "switch")
        room.client.doConenct(2);
    else if (ending == "rej")
        room.chat.sendToLatest(ChatServer::RejMessage);
    else
        room.client.close();
    const QString prefix = "src/QBarrage.cpp|default|" + Expected::Log::StateChanged + "QAbstractSocket::";
    // The comparison yields 1 for "switch", where the new room's connection remains, and 0 for the
    // other endings.
    const bool ended = QTest::qWaitFor(
        [&] { return capturedLog.contains(prefix + "UnconnectedState") && room.chat.clientCount() == (ending == "switch"); },
        5000);
    QTest::qWait(100);
    qInstallMessageHandler(previous);
    QVERIFY2(ended, qPrintable(capturedLog.join('\n')));
    // count() matches whole entries. One closing and one unconnected line means that the old
    // socket logged its end once, and that a new connection added none.
    QCOMPARE(capturedLog.count(prefix + "ClosingState"), 1);
    QCOMPARE(capturedLog.count(prefix + "UnconnectedState"), 1);
}

void tst_ChatConnection::failuresLogTheirReason_data()
{
    QTest::addColumn<SetUp>("setUp");
    // What the chat server does after the join, if anything.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<QString>("line");

    const SetUp nothing = [](LoopbackRoom &) {};
    const SetUp lookupEmpty = [](LoopbackRoom &room) { room.web.setReply(200, ""); };
    // Rows made with this expect the line to be logged; the two rows for a switched-off category
    // are written out below.
    const auto row = [](const char *name, const SetUp &setUp, const char *fault, const QString &line) {
        QTest::newRow(name) << setUp << QString(fault) << true << line;
    };
    // Only the beginning of the line is given, because the port that follows differs from run to
    // run.
    row("lookup answered with an error", [](LoopbackRoom &room) { room.web.setReply(500, "oops"); }, "",
        "Lookup failed: \"Error transferring http://127.0.0.1");
    row("lookup answered with nothing", lookupEmpty, "", "Lookup failed: \"Empty answer\"");
    row("lookup answered with too much", [](LoopbackRoom &room) { room.web.setReply(200, QByteArray(1024 * 1024, 'a')); },
        "", "Lookup failed: \"Answer longer than 65536 bytes\"");
    row("chat server not listening",
        [](LoopbackRoom &room) { room.web.setReply(200, QString("127.0.0.1:%1").arg(closedLocalPort()).toUtf8()); }, "",
        "Connection failed: \"Connection refused\"");
    // The 300 ms in the text is the answer time-out that the test sets before it runs this row's
    // set-up.
    row("JOIN never answered", [](LoopbackRoom &room) { room.chat.setJoinAnswer(ChatServer::JoinAnswer::Silent); }, "",
        "Connection failed: \"No answer within 300 ms\"");
    row("connection aborted after the join", nothing, "peer aborts",
        Log::ConnectionLost + " \"The remote host closed the connection\"");
    row("unreadable message after the join", nothing, "unreadable", Log::ConnectionLost + " \"Unreadable message\"");
    // A failure writes no line of its own unless whoever reads the log asks for them.
    QTest::newRow("lookup failure, not asked for") << lookupEmpty << QString() << false << QStringLiteral("Lookup failed:");
    QTest::newRow("lost connection, not asked for") << nothing << "unreadable" << false << Log::ConnectionLost;
}

void tst_ChatConnection::failuresLogTheirReason()
{
    QFETCH(SetUp, setUp);
    QFETCH(QString, fault);
    QFETCH(bool, switchedOn);
    QFETCH(QString, line);
    // With the rule the failure category is switched on; an empty string removes the rules and
    // leaves the category at its default.
    QLoggingCategory::setFilterRules(switchedOn ? Expected::Log::FailureRule : QString());

    LoopbackRoom room;
    QBarrage::Limits limits = room.client.limits();
    limits.answerTimeoutMs = 300;
    room.client.setLimits(limits);
    setUp(room);
    const std::optional<ChatFault> struck = fault.isEmpty() ? std::nullopt : ChatFaults::named(fault);
    QVERIFY2(fault.isEmpty() || struck, qPrintable("no such fault: " + fault));

    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    room.client.doConenct(1);
    // The first outcome is either the failure itself or, in rows with a fault, the join that has
    // to be there before the fault can strike.
    bool ended = QTest::qWaitFor([&room] { return room.outcomes.count() > 0; }, 5000);
    if (struck) {
        ChatFaults::strike(room.chat, *struck);
        ended = QTest::qWaitFor([&room] { return room.linesContaining(ReconnectNotice) > 0; }, 5000);
    }
    // Stops the reconnection that a struck fault has set off, so that it does not go on logging
    // while the result is examined.
    room.client.close();
    qInstallMessageHandler(previous);
    QVERIFY(ended);

    // Filter rules hold for the whole process, so the tests that follow would otherwise run with
    // this row's rule.
    QLoggingCategory::setFilterRules(QString());

    const QString anyCategory = QStringLiteral("src/QBarrage.cpp|");
    // Searches whatever the category, so a row that is switched off also fails if the reason turns
    // up among the ordinary lines.
    const bool logged = std::any_of(capturedLog.cbegin(), capturedLog.cend(),
                                    [&](const QString &l) { return l.startsWith(anyCategory) && l.contains(line); });
    QVERIFY2(logged == switchedOn, qPrintable(capturedLog.join('\n')));
    if (switchedOn) {
        // In a category of its own, not among the connection's own lines.
        const QString prefix = QStringLiteral("src/QBarrage.cpp|lanque.client.failure|");
        const bool found = std::any_of(capturedLog.cbegin(), capturedLog.cend(),
                                       [&](const QString &l) { return l.startsWith(prefix + line); });
        QVERIFY2(found, qPrintable(capturedLog.join('\n')));
    }
}

void tst_ChatConnection::longMessagesAreLoggedShort()
{
    LoopbackRoom room;
    QVERIFY(room.join(1));
    const QString text = QString(10000, QLatin1Char('z'));
    // Cleared after the join, so the answer to the JOIN is not counted as a received message
    // below.
    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    room.chat.sendToLatest(R"({"cmd":"cst","user":{"name":"A"},"data":")" + text + "\"}");
    const bool arrived = QTest::qWaitFor([&room] { return room.lines.size() == 2; }, 5000);
    qInstallMessageHandler(previous);
    QVERIFY(arrived);
    // The chat line is made from the whole message all the same.
    QCOMPARE(room.linesContaining(QString(ChatMessage::MaxTextLength, QLatin1Char('z'))), 1);

    QStringList received;
    for (const QString &l : qAsConst(capturedLog)) {
        if (l.contains(Expected::Log::MessageReceived))
            received << l;
    }
    QCOMPARE(received.size(), 1);
    const QString logged = received.first();
    // The 200 leave room for what surrounds the shortened message: file, category, label, escaped
    // quotes and the closing note on its length.
    QVERIFY2(logged.size() < QBarrage::MaxLoggedMessageLength + 200, qPrintable(QString::number(logged.size())));
    QVERIFY(logged.contains(Expected::Log::MessageReceived + R"( "{\"cmd\":\"cst\",)"));
    // The JSON around the text has 41 characters before it and 2 after it, so the note gives the
    // full length, 10043, and not that of the part shown.
    QVERIFY2(logged.endsWith(QStringLiteral("... of %1 characters").arg(10000 + 43)), qPrintable(logged.right(60)));
}

// Runs the tests under a QCoreApplication, which gives the sockets and timers an event loop
// without needing a display. The moc file is included after it because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ChatConnection)
#include "tst_chatconnection.moc"
