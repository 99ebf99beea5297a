/*
 * Checks the local HTTP and chat servers by talking to them over real loopback sockets. Each test
 * builds its own server, so no replies, counts or recorded messages carry over from one test to
 * the next. HTTP replies are read either through Qt's network stack, which shows the error a Qt
 * client would see, or through a raw exchange, which shows the bytes and the closing of the
 * connection. The chat tests drive the server with probe clients. Results that arrive through the
 * event loop are polled with the QTRY macros, while plain comparisons check what must already
 * hold.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include "ChatProbe.h"
#include "LocalChatServer.h"
#include "LocalHttpServer.h"
#include "RawHttpExchange.h"

// The fixtures every network test leans on: if they lie, those tests prove nothing.
class tst_LocalServers : public QObject
{
    Q_OBJECT

private slots:
    void httpServerListensOnLoopbackFromConstruction();
    void httpServerServesQueuedRepliesBeforeTheStandingOne();
    void httpServerRemembersTheLastRequest();
    void httpServerHoldsANeverAnsweredConnectionOpen();
    void httpServerCanCloseWithoutAnswer();
    void chatServerAcceptsAnyJoinAndRecordsEverything();
    void chatServerTalksToTheLatestClient();
};

namespace {

struct Fetched
{
    QNetworkReply::NetworkError error;
    // 0 when no HTTP status arrived: the attribute is then an invalid QVariant, which toInt()
    // turns into 0.
    int status;
    QByteArray body;
};

// Makes a GET look synchronous: the spy's wait runs an event loop until the reply finishes or five
// seconds pass.
Fetched fetch(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(5000);
    const Fetched fetched{reply->error(),
                          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                          reply->readAll()};
    // The values were copied out above, so the reply can go here, before the manager that is its
    // parent.
    delete reply;
    return fetched;
}

} // namespace

void tst_LocalServers::httpServerListensOnLoopbackFromConstruction()
{
    LocalHttpServer server;
    QVERIFY(server.isListening());
    QVERIFY(server.port() != 0);
    QCOMPARE(server.url(QStringLiteral("/a?b=c")),
             QStringLiteral("http://127.0.0.1:%1/a?b=c").arg(server.port()));
}

void tst_LocalServers::httpServerServesQueuedRepliesBeforeTheStandingOne()
{
    LocalHttpServer server;
    server.setReply(200, "standing");
    server.queueReply(HttpReply::answer(500, "first"));
    server.queueReply(HttpReply::answer(200, "second"));

    const Fetched first = fetch(server.url(QStringLiteral("/")));
    QCOMPARE(first.status, 500);
    QCOMPARE(first.error, QNetworkReply::InternalServerError);
    QCOMPARE(fetch(server.url(QStringLiteral("/"))).body, QByteArray("second"));
    // The queue is used up after two requests. The standing reply is asked for twice to show that
    // serving it does not consume it.
    QCOMPARE(fetch(server.url(QStringLiteral("/"))).body, QByteArray("standing"));
    QCOMPARE(fetch(server.url(QStringLiteral("/"))).body, QByteArray("standing"));
    QCOMPARE(server.requestCount(), 4);
}

void tst_LocalServers::httpServerRemembersTheLastRequest()
{
    LocalHttpServer server;
    // An earlier request with another target, so that the checks below fail if the server keeps
    // the first one.
    RawHttpExchange::run(server.port(), RawHttpExchange::get("/first"));
    const RawHttpExchange exchange = RawHttpExchange::run(
        server.port(), "GET /index.php?c=plugs HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Probe:  yes \r\n\r\n");
    QVERIFY(exchange.answered);

    const HttpRequest request = server.lastRequest();
    QCOMPARE(request.requestLine, QByteArray("GET /index.php?c=plugs HTTP/1.1"));
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/index.php?c=plugs"));
    QCOMPARE(request.header("x-probe"), QByteArray("yes"));
    QCOMPARE(request.header("Host"), QByteArray("127.0.0.1"));
    // Null, not merely empty: a header that was not sent can be told from one sent without a
    // value.
    QVERIFY(request.header("Accept").isNull());
}

void tst_LocalServers::httpServerHoldsANeverAnsweredConnectionOpen()
{
    LocalHttpServer server;
    server.setReply(HttpReply::neverAnswer());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(5000));
    client.write(RawHttpExchange::get("/"));
    // The request must have arrived before the silence is timed; otherwise an empty socket would
    // prove nothing.
    QTRY_COMPARE(server.requestCount(), 1);

    QTest::qWait(200);
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(client.bytesAvailable(), 0);
    QCOMPARE(server.openConnectionCount(), 1);

    // Once the client gives up, the server lets the connection go.
    client.abort();
    QTRY_COMPARE(server.openConnectionCount(), 0);
}

void tst_LocalServers::httpServerCanCloseWithoutAnswer()
{
    LocalHttpServer server;
    server.setReply(HttpReply::closeWithoutAnswer());
    const RawHttpExchange exchange = RawHttpExchange::run(server.port(), RawHttpExchange::get("/"));
    QVERIFY(exchange.closedByServer);
    QVERIFY2(exchange.raw.isEmpty(), exchange.raw.constData());
    QCOMPARE(fetch(server.url(QStringLiteral("/"))).error, QNetworkReply::RemoteHostClosedError);
}

void tst_LocalServers::chatServerAcceptsAnyJoinAndRecordsEverything()
{
    LocalChatServer server;
    QVERIFY(server.isListening());
    QCOMPARE(server.url(), QStringLiteral("ws://127.0.0.1:%1").arg(server.port()));

    ChatProbe probe;
    QVERIFY(probe.open(server.url()));
    probe.send(QStringLiteral("hello"));
    probe.send(QStringLiteral("{\"cmd\":\"JOIN\",\"checksum\":\"not checked here\"}"));
    // Comparing the whole list also shows that "hello" drew no answer. The acknowledgement comes
    // despite the bogus checksum.
    QTRY_COMPARE(probe.messages(), QStringList{ChatServer::AckMessage});
    probe.send(QStringLiteral("after"));

    // The JOIN counts too: "hello", JOIN and "after" make three.
    QTRY_COMPARE(server.receivedMessages().size(), 3);
    QCOMPARE(server.receivedMessages().first(), QStringLiteral("hello"));
    QCOMPARE(server.receivedMessages().last(), QStringLiteral("after"));
    // No traffic of its own: the test decides what the client hears.
    QTest::qWait(100);
    QCOMPARE(probe.messages().size(), 1);
}

void tst_LocalServers::chatServerTalksToTheLatestClient()
{
    LocalChatServer server;
    ChatProbe older;
    ChatProbe newer;
    QVERIFY(older.open(server.url()));
    QVERIFY(newer.open(server.url()));
    QTRY_COMPARE(server.clientCount(), 2);
    QCOMPARE(server.connectionCount(), 2);

    QVERIFY(server.sendToLatest(QStringLiteral("{\"cmd\":\"ack\"}")));
    QTRY_COMPARE(newer.messages(), QStringList{QStringLiteral("{\"cmd\":\"ack\"}")});
    QVERIFY(server.closeLatest(QWebSocketProtocol::CloseCodePolicyViolated));
    QTRY_VERIFY(newer.wasDisconnected());
    QCOMPARE(newer.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    QVERIFY(older.isConnected());
    QVERIFY(older.messages().isEmpty());
    // The two counts part here: clientCount falls from 2 to 1 with the close, while
    // connectionCount still includes the closed connection and stays at 2.
    QTRY_COMPARE(server.clientCount(), 1);
    QCOMPARE(server.connectionCount(), 2);
}

// Runs on a QCoreApplication: sockets need an event loop but no display.
QTEST_GUILESS_MAIN(tst_LocalServers)
#include "tst_localservers.moc"
