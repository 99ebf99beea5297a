/*
 * Runs a WebServer inside the test's own process and sends it raw request bytes over a local
 * connection, then checks status, headers, body and who closes the connection. Tables of rows
 * cover the answers by path and lookup switch and the requests to be refused, while separate tests
 * cover a lookup that hangs and a request that arrives in pieces. Client and server share one
 * event loop, so a test has to let that loop run before the server can read or answer.
 */
#include <QTcpSocket>
#include <QtTest>

#include "RawHttpExchange.h"
#include "WebServer.h"

// The platform's web server as the simulator plays it, checked on the wire: the client puts
// the lookup body after "ws://" with only the white space around it dropped, so any other
// stray byte there is a failed connection.
class tst_WebServer : public QObject
{
    Q_OBJECT

private slots:
    void answersByPathAndLookupSwitch_data();
    void answersByPathAndLookupSwitch();
    void lookupThatHangsKeepsTheConnectionWithoutAWord();
    void requestArrivingInPiecesIsAnswered();
    void refusesWhatIsNotAnHttpRequest_data();
    void refusesWhatIsNotAnHttpRequest();
};

using LookupAnswer = WebServer::LookupAnswer;
// Needed for a column of this type in the test data, and it has to stand before the first
// addColumn() that uses it.
Q_DECLARE_METATYPE(LookupAnswer)

void tst_WebServer::answersByPathAndLookupSwitch_data()
{
    QTest::addColumn<LookupAnswer>("answer");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body"); // a null array: any body

    const QByteArray lookup = RawHttpExchange::get(WebServer::LookupPath);
    const QByteArray plain = "text/plain; charset=utf-8";
    const QByteArray html = "text/html; charset=utf-8";

    QTest::newRow("lookup: the bare address")
        << LookupAnswer::Address << lookup << 200 << plain << QByteArray("127.0.0.1:47999");
    // The query is read by its parameters: neither their order nor an extra one, as in the next
    // row, changes the answer.
    QTest::newRow("lookup with the query the other way round")
        << LookupAnswer::Address << RawHttpExchange::get("/index.php?a=get_chat_server&c=plugs")
        << 200 << plain << QByteArray("127.0.0.1:47999");
    QTest::newRow("lookup with a cache breaker")
        << LookupAnswer::Address << RawHttpExchange::get("/index.php?c=plugs&a=get_chat_server&_=1")
        << 200 << plain << QByteArray("127.0.0.1:47999");
    QTest::newRow("lookup: the address and a line break")
        << LookupAnswer::AddressWithLineBreak << lookup << 200 << plain << QByteArray("127.0.0.1:47999\r\n");
    QTest::newRow("lookup fails") << LookupAnswer::ServerError << lookup << 500 << plain << QByteArray();
    // An empty array, unlike the null one in the row above, makes the test insist that the body
    // has no bytes.
    QTest::newRow("lookup empty") << LookupAnswer::EmptyBody << lookup << 200 << plain << QByteArray("");
    QTest::newRow("lookup posted") << LookupAnswer::Address
                                   << QByteArray("POST /index.php?c=plugs&a=get_chat_server HTTP/1.1\r\n"
                                                 "Host: 127.0.0.1\r\nContent-Length: 0\r\n\r\n")
                                   << 405 << plain << QByteArray();

    QTest::newRow("notice page") << LookupAnswer::Address << RawHttpExchange::get(WebServer::NoticePath)
                                 << 200 << html << QByteArray();
    // The switch touches the lookup only, so this page must answer as usual.
    QTest::newRow("notice page while the lookup fails")
        << LookupAnswer::ServerError << RawHttpExchange::get(WebServer::NoticePath) << 200 << html
        << QByteArray();

    // Near misses: the right path with the query missing, cut short or wrong, the right query on
    // another path, and paths close to a notice page. A match by prefix alone would let some of
    // them through.
    const char *const unknown[] = {"/", "/index.php", "/index.php?c=plugs", "/index.php?c=plugs&a=other",
                                   "/index.html?c=plugs&a=get_chat_server", "/notice/9.html",
                                   "/notice/8.html/x"};
    for (const char *path : unknown) {
        QTest::newRow(qPrintable(QStringLiteral("not found: %1").arg(QLatin1String(path))))
            << LookupAnswer::Address << RawHttpExchange::get(path) << 404 << plain << QByteArray();
    }
}

void tst_WebServer::answersByPathAndLookupSwitch()
{
    QFETCH(LookupAnswer, answer);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    WebServer server;
    // Nothing listens on this port. The address is only text for the server to hand out, so a
    // fixed one will do.
    server.setChatAddress(QStringLiteral("127.0.0.1:47999"));
    server.setLookupAnswer(answer);
    QVERIFY(server.listen(0));

    const RawHttpExchange exchange = RawHttpExchange::run(server.port(), request);
    QVERIFY2(exchange.answered, exchange.raw.constData());
    QCOMPARE(exchange.status, status);
    QCOMPARE(exchange.header("Content-Type"), contentType);
    // The length is compared with the bytes that really came, so a body cut short or followed by
    // stray bytes fails.
    QCOMPARE(exchange.header("Content-Length").toInt(), exchange.body.size());
    QCOMPARE(exchange.header("Connection"), QByteArray("close"));
    QVERIFY2(exchange.closedByServer, "the server keeps the connection after its answer");
    if (!body.isNull())
        QCOMPARE(exchange.body, body);
    if (contentType == "text/html; charset=utf-8")
        QVERIFY(exchange.body.contains("<html"));
}

void tst_WebServer::lookupThatHangsKeepsTheConnectionWithoutAWord()
{
    WebServer server;
    server.setChatAddress(QStringLiteral("127.0.0.1:47999"));
    server.setLookupAnswer(LookupAnswer::NeverAnswer);
    QVERIFY(server.listen(0));

    // The exchange gives up after 300 ms of silence, and its end then takes the client's side of
    // the connection away.
    const RawHttpExchange exchange =
        RawHttpExchange::run(server.port(), RawHttpExchange::get(WebServer::LookupPath), 300);
    // Both checks are needed: a server that closed without a word would also leave raw empty, but
    // its client would learn of the failure at once instead of waiting.
    QVERIFY(!exchange.closedByServer);
    QVERIFY2(exchange.raw.isEmpty(), exchange.raw.constData());
    // The client has gone; so does the held connection.
    QTRY_COMPARE(server.openConnectionCount(), 0);

    // Other pages still answer.
    QCOMPARE(RawHttpExchange::run(server.port(), RawHttpExchange::get(WebServer::NoticePath)).status, 200);
}

void tst_WebServer::requestArrivingInPiecesIsAnswered()
{
    WebServer server;
    server.setChatAddress(QStringLiteral("127.0.0.1:47999"));
    QVERIFY(server.listen(0));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(5000));
    const QByteArray request = RawHttpExchange::get(WebServer::LookupPath);
    // Pieces of seven bytes cut through the request line and the headers wherever they fall. A
    // request of 60 bytes goes out in nine writes, the last of four bytes, as mid() stops at the
    // end.
    for (int i = 0; i < request.size(); i += 7) {
        client.write(request.mid(i, 7));
        QVERIFY(client.waitForBytesWritten(5000));
        // Lets the server, which lives in this same thread, read between two pieces. Without it
        // the pieces could pile up and be read as one.
        QTest::qWait(2);
    }
    QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState || client.bytesAvailable() > 0);
    // The server closes after its answer, so once the socket is unconnected the response is
    // complete. What has arrived stays readable after that.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    const QByteArray response = client.readAll();
    QVERIFY2(response.startsWith("HTTP/1.1 200 OK\r\n"), response.constData());
    // The blank line directly before the address and nothing after it show that the body is the
    // address alone.
    QVERIFY(response.endsWith("\r\n\r\n127.0.0.1:47999"));
}

void tst_WebServer::refusesWhatIsNotAnHttpRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    QTest::newRow("no target") << QByteArray("GET\r\n\r\n") << 400;
    QTest::newRow("target without a slash") << QByteArray("GET index.php HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("not HTTP") << QByteArray("GET / SMTP\r\n\r\n") << 400;
    // The path "/" would give 404 in a well-formed request, so 400 here shows that the headers are
    // checked before the path is looked up.
    QTest::newRow("header without a colon") << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n") << 400;
    // The header value runs to 70 * 1024 = 71680 bytes with no line end. The server must give up
    // with 431 instead of waiting for the rest.
    QTest::newRow("headers without end")
        << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(70 * 1024, 'a') << 431;
}

void tst_WebServer::refusesWhatIsNotAnHttpRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    // No chat address or lookup switch is set, because these requests must be refused before
    // either matters.
    WebServer server;
    QVERIFY(server.listen(0));
    const RawHttpExchange exchange = RawHttpExchange::run(server.port(), request);
    QCOMPARE(exchange.status, status);
    QVERIFY(exchange.closedByServer);
}

QTEST_GUILESS_MAIN(tst_WebServer)
#include "tst_webserver.moc"
