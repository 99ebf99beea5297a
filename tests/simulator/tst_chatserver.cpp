#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include "ChatProbe.h"
#include "ChatServer.h"
#include "JoinVectors.h"
#include "UnderWine.h"

using namespace JoinVectors;
using JoinAnswer = ChatServer::JoinAnswer;
Q_DECLARE_METATYPE(JoinAnswer)

// The simulator's chat server against a bare WebSocket client on loopback: how it answers
// JOINs, what traffic follows, and the faults it stages on request.
class tst_ChatServer : public QObject
{
    Q_OBJECT

private slots:
    void answersTheJoin_data();
    void answersTheJoin();
    void answersOnlyTheFirstJoin();
    void trafficFollowsTheAckInOrder();
    void noTrafficAtRateZero();
    void sampleTrafficLooksLikeABusyRoom();
    void floodMixSendsAGiftEveryNthMessage();
    void messagesFileIsSentAsItIsAndLooped();
    void messagesFileMustHoldAMessage();
    void faultsStrikeAfterTheirCount_data();
    void faultsStrikeAfterTheirCount();
    void faultsAfterTheJoin_data();
    void faultsAfterTheJoin();
    void frozenSessionAnswersNothingAndKeepsTheConnection();
    void dropRefusesNewConnectionsForThePause();
    void refusingOnRequestKeepsTheClientsItHas();
    void speaksToAllOrToTheLatestClient();
    void fragmentedMessageArrivesWholeFromManyFrames();
    void joinDropAcknowledgesThenDrops();
    void restartEndsEveryConnectionAfterWhatWasSentAndListensAgain();
    void faultThatEndsTheChatTellsWhatWentOutBefore_data();
    void faultThatEndsTheChatTellsWhatWentOutBefore();
    void numberedLinesNameTheirConnectionAndPlaceAndJoinsTheirRoom();
};

namespace {

// A server on a free port with a fixed clock, so the JOIN vectors are fresh.
struct Server
{
    ChatServer chat;

    explicit Server(const TrafficPlan &plan = TrafficPlan())
    {
        chat.setValidator(JoinValidator(Key));
        chat.setClock([] { return Now; });
        chat.setTraffic(plan);
        if (!chat.listen(0))
            qFatal("chat server cannot listen: %s", qPrintable(chat.errorString()));
    }
    QString url() const { return QStringLiteral("ws://") + chat.address(); }
};

TrafficPlan plan(double rate, qint64 count)
{
    TrafficPlan traffic;
    traffic.rate = rate;
    traffic.count = count;
    return traffic;
}

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// What a client heard, one word a message: "ack", the seq of a traffic message, "X" for the
// malformed text; "|closed" when the server ended the connection.
QString transcript(const ChatProbe &probe)
{
    QStringList words;
    for (const QString &message : probe.messages()) {
        if (message == ChatServer::AckMessage)
            words << QStringLiteral("ack");
        else if (message == ChatSession::MalformedMessage)
            words << QStringLiteral("X");
        else if (message == ChatServer::RejMessage)
            words << QStringLiteral("rej");
        else if (message == ChatSession::FragmentedMessage)
            words << QStringLiteral("F");
        else if (message.size() > 1024 * 1024)
            words << QStringLiteral("big");
        else
            words << QString::number(parsed(message).value(QLatin1String("seq")).toInt());
    }
    if (probe.wasDisconnected())
        words << QStringLiteral("|closed");
    return words.join(QLatin1Char(' '));
}

// Polls until a fresh client gets in; the number of refused tries until then.
int triesUntilConnected(const QString &url, int maxTries)
{
    for (int tries = 0; tries < maxTries; ++tries) {
        ChatProbe probe;
        if (probe.open(url))
            return tries;
        QTest::qWait(20);
    }
    return -1;
}

// How long a server's outage lasted by its own word: from its refusingChanged(true) to its
// refusingChanged(false). A machine under load only makes the outage look longer to a client
// that polls; what the server promises is that it refuses for the whole outage and then
// takes connections again.
class OutageWatch
{
public:
    explicit OutageWatch(ChatServer &chat)
    {
        m_clock.start();
        QObject::connect(&chat, &ChatServer::refusingChanged, &m_context, [this](bool refusing) {
            (refusing ? m_downAtMs : m_backAtMs) = m_clock.elapsed();
        });
    }
    // -1 until the server is back.
    qint64 lastedMs() const { return m_downAtMs >= 0 && m_backAtMs >= 0 ? m_backAtMs - m_downAtMs : -1; }
    // The outage's timer is a coarse one, which may fire up to 5 % early.
    static bool coversAtLeast(qint64 lastedMs, int outageMs) { return lastedMs >= outageMs * 95 / 100; }

private:
    QObject m_context;
    QElapsedTimer m_clock;
    qint64 m_downAtMs = -1;
    qint64 m_backAtMs = -1;
};

} // namespace

void tst_ChatServer::answersTheJoin_data()
{
    QTest::addColumn<JoinAnswer>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reply"); // empty: none
    QTest::addColumn<QString>("reason");

    const QString ack = ChatServer::AckMessage;
    const QString rej = ChatServer::RejMessage;
    QTest::newRow("check: good") << JoinAnswer::Check << joinWith({}) << ack << QString();
    QTest::newRow("check: wrong key")
        << JoinAnswer::Check << joinWith({{"checksum", ChecksumOtherKey}}) << rej << QStringLiteral("checksum");
    QTest::newRow("check: clock too far ahead")
        << JoinAnswer::Check << joinWith({{"timestamp", Now + 301}, {"checksum", ChecksumPlus301}}) << rej
        << QStringLiteral("timestamp");
    QTest::newRow("check: chatter instead of a JOIN")
        << JoinAnswer::Check << QStringLiteral("hello") << rej << QStringLiteral("not JSON");
    QTest::newRow("accept: any JOIN") << JoinAnswer::Accept << joinWith({{"checksum", "0"}}) << ack << QString();
    QTest::newRow("accept: chatter is not a JOIN")
        << JoinAnswer::Accept << QStringLiteral("{\"cmd\":\"cst\"}") << QString() << QString();
    QTest::newRow("refuse: even a good JOIN")
        << JoinAnswer::Refuse << joinWith({}) << rej << QStringLiteral("refused");
    QTest::newRow("silent: not even a good JOIN") << JoinAnswer::Silent << joinWith({}) << QString() << QString();
}

void tst_ChatServer::answersTheJoin()
{
    QFETCH(JoinAnswer, mode);
    QFETCH(QString, message);
    QFETCH(QString, reply);
    QFETCH(QString, reason);

    Server server(plan(0, -1));
    server.chat.setJoinAnswer(mode);
    QSignalSpy answered(&server.chat, &ChatServer::joinAnswered);
    QSignalSpy received(&server.chat, &ChatServer::textMessageReceived);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(message);

    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), message);
    if (reply.isEmpty()) {
        QTest::qWait(200);
        QVERIFY2(probe.messages().isEmpty(), qPrintable(probe.messages().join(QLatin1Char('\n'))));
        QCOMPARE(answered.count(), 0);
        return;
    }
    QTRY_COMPARE(probe.messages(), QStringList{reply});
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).toBool(), reply == ChatServer::AckMessage);
    const QString loggedReason = answered.at(0).at(1).toString();
    QVERIFY2(reason.isEmpty() ? loggedReason.isEmpty() : loggedReason.contains(reason),
             qPrintable(loggedReason));
    // The client decides what to do after a refusal; the server does not hang up on it.
    QVERIFY(probe.isConnected());
}

void tst_ChatServer::answersOnlyTheFirstJoin()
{
    Server server(plan(0, -1));
    QSignalSpy received(&server.chat, &ChatServer::textMessageReceived);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));
    probe.send(joinWith({}));
    probe.send(joinWith({{"checksum", "0"}}));
    QTRY_COMPARE(received.count(), 3);
    QTest::qWait(100);
    QCOMPARE(probe.messages(), QStringList{ChatServer::AckMessage});
}

void tst_ChatServer::trafficFollowsTheAckInOrder()
{
    const int count = 3000;
    Server server(plan(100000, count));
    QSignalSpy done(&server.chat, &ChatServer::trafficDone);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    probe.send(joinWith({}));
    QTRY_COMPARE_WITH_TIMEOUT(probe.messages().size(), count + 1, 20000);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QTest::qWait(100);
    QCOMPARE(probe.messages().size(), count + 1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toLongLong(), qint64(count));

    QCOMPARE(probe.messages().first(), ChatServer::AckMessage);
    qint64 lastSentMs = before;
    for (int i = 1; i <= count; ++i) {
        const QJsonObject message = parsed(probe.messages().at(i));
        QCOMPARE(message.value(QLatin1String("seq")).toInt(), i);
        const qint64 sentMs = static_cast<qint64>(message.value(QLatin1String("sent_ms")).toDouble());
        QVERIFY2(sentMs >= lastSentMs && sentMs <= after, qPrintable(probe.messages().at(i)));
        lastSentMs = sentMs;
    }
}

void tst_ChatServer::noTrafficAtRateZero()
{
    Server server(plan(0, -1));
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));
    QTRY_COMPARE(probe.messages().size(), 1);
    QTest::qWait(200);
    QCOMPARE(probe.messages(), QStringList{ChatServer::AckMessage});
}

void tst_ChatServer::sampleTrafficLooksLikeABusyRoom()
{
    TrafficSource source;
    int gifts = 0;
    int chats = 0;
    bool nonAscii = false;
    bool markup = false;
    QSet<QString> names;
    QSet<QString> texts;
    for (int seq = 1; seq <= 2000; ++seq) {
        const QString text = source.next(seq, 1700000000123);
        const QJsonObject message = parsed(text);
        QVERIFY2(!message.isEmpty(), qPrintable(text));
        QCOMPARE(message.value(QLatin1String("seq")).toInt(), seq);
        QCOMPARE(message.value(QLatin1String("sent_ms")).toDouble(), 1700000000123.0);
        const QString name = message.value(QLatin1String("user")).toObject().value(QLatin1String("name")).toString();
        QVERIFY2(!name.isEmpty(), qPrintable(text));
        names << name;

        const QString cmd = message.value(QLatin1String("cmd")).toString();
        if (cmd == QLatin1String("gift")) {
            ++gifts;
            QCOMPARE(message.value(QLatin1String("amount")).toString(), QStringLiteral("1"));
        } else {
            ++chats;
            QCOMPARE(cmd, QStringLiteral("cst"));
            const QString data = message.value(QLatin1String("data")).toString();
            QVERIFY2(!data.isEmpty(), qPrintable(text));
            texts << data;
        }
        for (const QChar c : name + text)
            nonAscii = nonAscii || c.unicode() > 0x7f;
        markup = markup || name.contains(QLatin1Char('<')) || name.contains(QLatin1Char('&'));
    }
    QCOMPARE(gifts + chats, 2000);
    QVERIFY2(gifts > 100 && gifts < 300, qPrintable(QStringLiteral("%1 gifts in 2000").arg(gifts)));
    QVERIFY(names.size() >= 10);
    QVERIFY(texts.size() >= 15);
    QVERIFY(nonAscii);
    QVERIFY(markup);
    const QString allTexts = QStringList(texts.values()).join(QString());
    for (const char *piece : {"<b>", "&", "\"", "😂"})
        QVERIFY2(allTexts.contains(QString::fromUtf8(piece)), piece);
}

void tst_ChatServer::floodMixSendsAGiftEveryNthMessage()
{
    TrafficSource source;
    source.setGiftEvery(50);
    QVector<int> giftSeqs;
    for (int seq = 1; seq <= 400; ++seq) {
        const QJsonObject message = parsed(source.next(seq, 1700000000123));
        QCOMPARE(message.value(QLatin1String("seq")).toInt(), seq);
        const QString cmd = message.value(QLatin1String("cmd")).toString();
        if (cmd == QLatin1String("gift"))
            giftSeqs << seq;
        else
            QVERIFY2(cmd == QLatin1String("cst") && !message.value(QLatin1String("data")).toString().isEmpty(),
                     qPrintable(QStringLiteral("message %1 is neither chat nor gift").arg(seq)));
    }
    QCOMPARE(giftSeqs, (QVector<int>{50, 100, 150, 200, 250, 300, 350, 400}));
}

void tst_ChatServer::messagesFileIsSentAsItIsAndLooped()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("{\"cmd\":\"cst\",\"user\":{\"name\":\"甲\"},\"data\":\"一\"}\n"
               "\n"
               "not JSON, sent anyway\r\n"
               "  {\"cmd\":\"gift\",\"user\":{\"name\":\"b\"},\"amount\":1}");
    file.close();

    TrafficPlan traffic = plan(1000, 7);
    QString error;
    QVERIFY2(TrafficSource::fromFile(file.fileName(), &traffic.source, &error), qPrintable(error));
    Server server(traffic);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));
    QTRY_COMPARE(probe.messages().size(), 8);
    QTest::qWait(100);

    const QString first = QStringLiteral("{\"cmd\":\"cst\",\"user\":{\"name\":\"甲\"},\"data\":\"一\"}");
    const QString second = QStringLiteral("not JSON, sent anyway");
    const QString third = QStringLiteral("  {\"cmd\":\"gift\",\"user\":{\"name\":\"b\"},\"amount\":1}");
    QCOMPARE(probe.messages(), (QStringList{ChatServer::AckMessage, first, second, third, first, second,
                                            third, first}));
}

void tst_ChatServer::messagesFileMustHoldAMessage()
{
    TrafficSource source;
    QString error;
    QVERIFY(!TrafficSource::fromFile(QStringLiteral("/nonexistent/messages.jsonl"), &source, &error));
    QVERIFY2(error.contains(QStringLiteral("/nonexistent/messages.jsonl")), qPrintable(error));

    QTemporaryFile blank;
    QVERIFY(blank.open());
    blank.write("\n  \r\n\n");
    blank.close();
    error.clear();
    QVERIFY(!TrafficSource::fromFile(blank.fileName(), &source, &error));
    QVERIFY2(error.contains(QStringLiteral("no message")), qPrintable(error));
}

void tst_ChatServer::faultsStrikeAfterTheirCount_data()
{
    QTest::addColumn<qint64>("malformedAfter");
    QTest::addColumn<qint64>("dropAfter");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");

    QTest::newRow("malformed after 3") << qint64(3) << qint64(-1) << qint64(5) << "ack 1 2 3 X 4 5";
    QTest::newRow("malformed at once") << qint64(0) << qint64(-1) << qint64(2) << "ack X 1 2";
    QTest::newRow("malformed after the last") << qint64(2) << qint64(-1) << qint64(2) << "ack 1 2 X";
    QTest::newRow("drop after 4") << qint64(-1) << qint64(4) << qint64(-1) << "ack 1 2 3 4 |closed";
    QTest::newRow("drop at once") << qint64(-1) << qint64(0) << qint64(-1) << "ack |closed";
    QTest::newRow("malformed, then drop") << qint64(2) << qint64(2) << qint64(-1) << "ack 1 2 X |closed";
    QTest::newRow("count reached before the drop") << qint64(-1) << qint64(10) << qint64(3) << "ack 1 2 3";
}

void tst_ChatServer::faultsStrikeAfterTheirCount()
{
    QFETCH(qint64, malformedAfter);
    QFETCH(qint64, dropAfter);
    QFETCH(qint64, count);
    QFETCH(QString, expected);

    TrafficPlan traffic = plan(2000, count);
    traffic.malformedAfter = malformedAfter;
    traffic.dropAfter = dropAfter;
    Server server(traffic);
    server.chat.setDropPause(0);
    QSignalSpy dropped(&server.chat, &ChatServer::dropped);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));

    const bool drops = expected.endsWith(QLatin1String("|closed"));
    if (drops) {
        QTRY_VERIFY(probe.wasDisconnected());
        QCOMPARE(probe.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toLongLong(), dropAfter);
    } else {
        QTRY_COMPARE(probe.messages().size(), expected.count(QLatin1Char(' ')) + 1);
        QTest::qWait(100);
    }
    QCOMPARE(transcript(probe), expected);
}

void tst_ChatServer::faultsAfterTheJoin_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<QString>("expected");

    QTest::newRow("refusal after 2") << "reject" << qint64(2) << "ack 1 2 rej";
    QTest::newRow("refusal at once") << "reject" << qint64(0) << "ack rej";
    QTest::newRow("freeze after 3") << "freeze" << qint64(3) << "ack 1 2 3";
    QTest::newRow("freeze at once") << "freeze" << qint64(0) << "ack";
    QTest::newRow("oversize after 1") << "oversize" << qint64(1) << "ack 1 big 2 3 4";
    QTest::newRow("fragments after 2") << "fragment" << qint64(2) << "ack 1 2 F 3 4";
}

void tst_ChatServer::faultsAfterTheJoin()
{
    QFETCH(QString, fault);
    QFETCH(qint64, after);
    QFETCH(QString, expected);

    TrafficPlan traffic = plan(2000, 4);
    if (fault == "reject")
        traffic.rejectAfter = after;
    else if (fault == "freeze")
        traffic.freezeAfter = after;
    traffic.oversizeAfter = fault == "oversize" ? after : -1;
    traffic.fragmentAfter = fault == "fragment" ? after : -1;
    traffic.oversizeBytes = 2 * 1024 * 1024;
    Server server(traffic);
    QSignalSpy faults(&server.chat, &ChatServer::faultStruck);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));

    QTRY_COMPARE(probe.messages().size(), expected.count(QLatin1Char(' ')) + 1);
    // Nothing follows a refusal or a freeze; the client is left to end the connection.
    QTest::qWait(200);
    QCOMPARE(transcript(probe), expected);
    QVERIFY(probe.isConnected());
    QCOMPARE(faults.count(), 1);
}

void tst_ChatServer::frozenSessionAnswersNothingAndKeepsTheConnection()
{
    Server server(plan(0, -1));
    QSignalSpy received(&server.chat, &ChatServer::textMessageReceived);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));
    QTRY_COMPARE(probe.messages().size(), 1);
    QSignalSpy pongs(&probe.socket(), &QWebSocket::pong);
    probe.socket().ping();
    QTRY_COMPARE(pongs.count(), 1);

    QCOMPARE(server.chat.freezeJoined(), 1);
    probe.socket().ping();
    probe.send(QStringLiteral("anyone there?"));
    server.chat.broadcast(QStringLiteral("{\"cmd\":\"cst\"}"));
    QTest::qWait(500);
    QCOMPARE(pongs.count(), 1);
    QCOMPARE(received.count(), 1); // the JOIN only
    QVERIFY(probe.isConnected());
    QCOMPARE(server.chat.clientCount(), 1);
    // A frozen session is no longer joined as far as later faults go.
    QCOMPARE(server.chat.freezeJoined(), 0);
}

void tst_ChatServer::dropRefusesNewConnectionsForThePause()
{
    SKIP_UNDER_WINE("listening again on the port it has just closed: Wine's Linux sockets refuse the bind that Windows allows beside connections in TIME_WAIT");
    TrafficPlan traffic = plan(1000, -1);
    traffic.dropAfter = 2;
    Server server(traffic);
    server.chat.setDropPause(400);
    QSignalSpy refusing(&server.chat, &ChatServer::refusingChanged);
    OutageWatch outage(server.chat);

    ChatProbe first;
    QVERIFY(first.open(server.url()));
    first.send(joinWith({}));
    QTRY_VERIFY(first.wasDisconnected());
    QCOMPARE(transcript(first), QStringLiteral("ack 1 2 |closed"));

    // Turned away while the pause lasts; no event runs between asking and trying, so the pause
    // cannot end in between. (A loaded machine may have let it run out by now.)
    if (server.chat.isRefusing()) {
        ChatProbe refused;
        QVERIFY2(!refused.open(server.url()), "a connection got in during the pause");
        QCOMPARE(refused.socket().error(), QAbstractSocket::ConnectionRefusedError);
    }
    QTRY_VERIFY_WITH_TIMEOUT(outage.lastedMs() >= 0, 20000);
    QVERIFY2(OutageWatch::coversAtLeast(outage.lastedMs(), 400), qPrintable(QString::number(outage.lastedMs())));
    QVERIFY(triesUntilConnected(server.url(), 200) >= 0);
    QCOMPARE(refusing.count(), 2);
    QCOMPARE(refusing.at(0).at(0).toBool(), true);
    QCOMPARE(refusing.at(1).at(0).toBool(), false);

    // Back on the same port, and the next connection gets its own traffic from the start.
    ChatProbe second;
    QVERIFY(second.open(server.url()));
    second.send(joinWith({}));
    QTRY_VERIFY(second.wasDisconnected());
    QCOMPARE(transcript(second), QStringLiteral("ack 1 2 |closed"));
}

void tst_ChatServer::refusingOnRequestKeepsTheClientsItHas()
{
    Server server(plan(0, -1));
    ChatProbe kept;
    QVERIFY(kept.open(server.url()));
    QTRY_COMPARE(server.chat.clientCount(), 1);

    server.chat.setRefusing(true);
    QVERIFY(server.chat.isRefusing());
    ChatProbe refused;
    QVERIFY(!refused.open(server.url()));
    server.chat.broadcast(QStringLiteral("still here"));
    QTRY_COMPARE(kept.messages(), QStringList{QStringLiteral("still here")});

    server.chat.setRefusing(false);
    QVERIFY(!server.chat.isRefusing());
    ChatProbe taken;
    QVERIFY(taken.open(server.url()));
    QTRY_COMPARE(server.chat.clientCount(), 2);
}

void tst_ChatServer::speaksToAllOrToTheLatestClient()
{
    Server server(plan(0, -1));
    ChatProbe older;
    ChatProbe newer;
    QVERIFY(older.open(server.url()));
    QVERIFY(newer.open(server.url()));
    QTRY_COMPARE(server.chat.clientCount(), 2);

    server.chat.broadcast(QStringLiteral("all"));
    QVERIFY(server.chat.sendToLatest(QStringLiteral("latest")));
    QTRY_COMPARE(newer.messages(), (QStringList{QStringLiteral("all"), QStringLiteral("latest")}));
    QTRY_COMPARE(older.messages(), QStringList{QStringLiteral("all")});

    QVERIFY(server.chat.abortLatest());
    QTRY_VERIFY(newer.wasDisconnected());
    QTRY_COMPARE(server.chat.clientCount(), 1);
    QVERIFY(older.isConnected());

    QVERIFY(server.chat.closeLatest());
    QTRY_VERIFY(older.wasDisconnected());
    QCOMPARE(older.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    QTRY_COMPARE(server.chat.clientCount(), 0);
    QVERIFY(!server.chat.sendToLatest(QStringLiteral("nobody")));
}

void tst_ChatServer::fragmentedMessageArrivesWholeFromManyFrames()
{
    Server server(plan(0, -1));
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    QSignalSpy frames(&probe.socket(), &QWebSocket::textFrameReceived);
    probe.send(joinWith({}));
    QTRY_COMPARE(probe.messages().size(), 1);

    QCOMPARE(server.chat.sendFragmentedToJoined(4), 1);
    QTRY_COMPARE(probe.messages().size(), 2);
    QCOMPARE(probe.messages().last(), ChatSession::FragmentedMessage);
    // The ack came in one frame; the message in one frame per 4 bytes of its UTF-8.
    const int bytes = ChatSession::FragmentedMessage.toUtf8().size();
    QCOMPARE(frames.count() - 1, (bytes + 3) / 4);
    QVERIFY(probe.isConnected());
}

void tst_ChatServer::joinDropAcknowledgesThenDrops()
{
    Server server(plan(1000, -1));
    server.chat.setJoinAnswer(JoinAnswer::AcceptThenDrop);
    QSignalSpy ended(&server.chat, &ChatServer::chatEnded);
    QSignalSpy sessions(&server.chat, &ChatServer::sessionEnded);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));
    QTRY_VERIFY(probe.wasDisconnected());
    QCOMPARE(transcript(probe), QStringLiteral("ack |closed"));
    QCOMPARE(probe.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(2).toString(), QStringLiteral("join-drop"));
    // No drop pause: the next client gets in at once, and is dropped the same way.
    ChatProbe next;
    QVERIFY(next.open(server.url()));
    next.send(joinWith({}));
    QTRY_VERIFY(next.wasDisconnected());
    QCOMPARE(transcript(next), QStringLiteral("ack |closed"));
    QTRY_COMPARE(sessions.count(), 2);
}

void tst_ChatServer::restartEndsEveryConnectionAfterWhatWasSentAndListensAgain()
{
    SKIP_UNDER_WINE("listening again on the port it has just closed: Wine's Linux sockets refuse the bind that Windows allows beside connections in TIME_WAIT");
    Server server(plan(500, -1));
    QSignalSpy ended(&server.chat, &ChatServer::chatEnded);
    OutageWatch outage(server.chat);
    ChatProbe frozen;
    QVERIFY(frozen.open(server.url()));
    frozen.send(joinWith({}));
    // Chat follows the ack at once: a slow machine sees more than the ack before it freezes.
    QTRY_VERIFY(!frozen.messages().isEmpty());
    QCOMPARE(server.chat.freezeJoined(), 1);
    ChatProbe joined;
    QVERIFY(joined.open(server.url()));
    joined.send(joinWith({}));
    QTRY_VERIFY(joined.messages().size() > 20);

    QCOMPARE(server.chat.restart(400), 1);
    // Down at once: the outage's timer cannot run before this try.
    ChatProbe refused;
    QVERIFY2(!refused.open(server.url()), "a connection got in while the server was down");
    QTRY_VERIFY(joined.wasDisconnected());
    QTRY_VERIFY(frozen.wasDisconnected());
    QCOMPARE(ended.count(), 2);
    QCOMPARE(ended.at(1).at(2).toString(), QStringLiteral("restart"));
    // The connection ended after every message the server had sent on it.
    const qint64 owed = ended.at(1).at(1).toLongLong();
    QStringList expected{QStringLiteral("ack")};
    for (qint64 seq = 1; seq <= owed; ++seq)
        expected << QString::number(seq);
    expected << QStringLiteral("|closed");
    QCOMPARE(transcript(joined), expected.join(QLatin1Char(' ')));

    QTRY_VERIFY_WITH_TIMEOUT(outage.lastedMs() >= 0, 20000);
    QVERIFY2(OutageWatch::coversAtLeast(outage.lastedMs(), 400), qPrintable(QString::number(outage.lastedMs())));
    QVERIFY(triesUntilConnected(server.url(), 200) >= 0);
}

void tst_ChatServer::faultThatEndsTheChatTellsWhatWentOutBefore_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("after");

    QTest::newRow("unreadable message") << "malformed" << qint64(3);
    QTest::newRow("freeze") << "freeze" << qint64(2);
    QTest::newRow("drop") << "drop" << qint64(4);
    QTest::newRow("message over the limit") << "oversize" << qint64(1);
    QTest::newRow("late refusal") << "reject" << qint64(2);
    QTest::newRow("restart") << "restart" << qint64(3);
}

void tst_ChatServer::faultThatEndsTheChatTellsWhatWentOutBefore()
{
    QFETCH(QString, fault);
    QFETCH(qint64, after);

    TrafficPlan traffic = plan(200, -1);
    traffic.malformedAfter = fault == "malformed" ? after : -1;
    traffic.freezeAfter = fault == "freeze" ? after : -1;
    traffic.dropAfter = fault == "drop" ? after : -1;
    traffic.oversizeAfter = fault == "oversize" ? after : -1;
    traffic.oversizeBytes = 2 * 1024 * 1024;
    traffic.rejectAfter = fault == "reject" ? after : -1;
    traffic.restartAfter = fault == "restart" ? after : -1;
    Server server(traffic);
    server.chat.setDropPause(0);
    QSignalSpy ended(&server.chat, &ChatServer::chatEnded);
    QSignalSpy sessions(&server.chat, &ChatServer::sessionEnded);
    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(joinWith({}));
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(1).toLongLong(), after);
    QCOMPARE(ended.at(0).at(2).toString(), fault);
    // A frozen session hears nothing, the end of its connection included.
    if (fault == "freeze")
        return;

    // Whatever it sends after, the account of what was owed stays.
    QTest::qWait(100);
    probe.socket().abort();
    QTRY_COMPARE(sessions.count(), 1);
    QCOMPARE(sessions.at(0).at(2).toLongLong(), after);
    QVERIFY(sessions.at(0).at(1).toLongLong() >= after);
    QCOMPARE(ended.count(), 1);
}

void tst_ChatServer::numberedLinesNameTheirConnectionAndPlaceAndJoinsTheirRoom()
{
    TrafficPlan traffic = plan(1000, 3);
    traffic.source.setNumbered(true);
    traffic.source.setGiftEvery(1000);
    Server server(traffic);
    QSignalSpy joined(&server.chat, &ChatServer::sessionJoined);
    ChatProbe first;
    ChatProbe second;
    // The second client is in another room: its connection is told apart by the join.
    const QJsonObject otherRoom{{QStringLiteral("name"), QStringLiteral("live-7")},
                                {QStringLiteral("group"), QStringLiteral("live-7_0")}};
    for (ChatProbe *probe : {&first, &second}) {
        QVERIFY(probe->open(server.url()));
        probe->send(joinWith(probe == &first ? QJsonObject() : otherRoom));
        QTRY_COMPARE(probe->messages().size(), 4);
    }
    for (int seq = 1; seq <= 3; ++seq) {
        QVERIFY2(parsed(first.messages().at(seq)).value(QLatin1String("data")).toString()
                     .endsWith(QStringLiteral(" [1:%1]").arg(seq)),
                 qPrintable(first.messages().at(seq)));
        QVERIFY2(parsed(second.messages().at(seq)).value(QLatin1String("data")).toString()
                     .endsWith(QStringLiteral(" [2:%1]").arg(seq)),
                 qPrintable(second.messages().at(seq)));
    }
    QCOMPARE(joined.count(), 2);
    QCOMPARE(joined.at(0), (QVariantList{1, QStringLiteral("live123456")}));
    QCOMPARE(joined.at(1), (QVariantList{2, QStringLiteral("live-7")}));
}

QTEST_GUILESS_MAIN(tst_ChatServer)
#include "tst_chatserver.moc"
