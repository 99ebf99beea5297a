/*
 * Runs QHttpCall against small web servers on the loopback address and checks its result, value
 * and error text. A call blocks its caller but keeps the event loop turning, which is what lets a
 * timer abort it, or a server living in the same thread answer it. The data-driven tests cover how
 * a body becomes an address and how an oversized answer is cut off; the others cover failed
 * connections, time-out, abort and reuse of one object.
 */
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "ExpectedTexts.h"
#include "LocalHttpServer.h"
#include "QHttpCall.h"

using Expected::LookupPath;

class tst_QHttpCall : public QObject
{
    Q_OBJECT
private slots:
    void bodyIsTheAddress_data();
    void bodyIsTheAddress();
    void sendsAPlainGetOfTheLookupPath();
    void unreachableServerFails();
    void serverThatClosesWithoutAnswerFails();
    void serverThatNeverAnswersTimesOutAfterTenSeconds();
    void endlessAnswerIsCutOffAtOnce_data();
    void endlessAnswerIsCutOffAtOnce();
    void abortEndsAWaitingCall();
    void eachCallReplacesTheValue();
    void otherEventsRunWhileWaiting();
};

void tst_QHttpCall::bodyIsTheAddress_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");

    QTest::newRow("host and port") << 200 << QByteArray("127.0.0.1:47801") << true << "127.0.0.1:47801";
    QTest::newRow("host, port and path") << 200 << QByteArray("chat.example:8080/ws") << true
                                         << "chat.example:8080/ws";
    // An empty body with status 200 is a success with an empty value, so a true result alone does
    // not mean there is an address.
    QTest::newRow("empty body") << 200 << QByteArray() << true << "";
    QTest::newRow("line feed after the address") << 200 << QByteArray("127.0.0.1:47801\n") << true
                                                 << "127.0.0.1:47801";
    QTest::newRow("CR LF after the address") << 200 << QByteArray("127.0.0.1:47801\r\n") << true
                                             << "127.0.0.1:47801";
    QTest::newRow("spaces and tabs around") << 200 << QByteArray(" \t host:1 \t\r\n\r\n") << true << "host:1";
    // C2 A0 is the no-break space in UTF-8, so white space has to be judged on decoded text, not
    // on single bytes. The h after it also ends the hex escape; a letter from a to f would be read
    // as part of it.
    QTest::newRow("no-break spaces around") << 200 << QByteArray("\xC2\xA0host:1\xC2\xA0") << true << "host:1";
    QTest::newRow("white space inside is kept") << 200 << QByteArray(" host :1/a b\n") << true << "host :1/a b";
    QTest::newRow("white space only") << 200 << QByteArray(" \r\n\t ") << true << "";
    QTest::newRow("byte-order mark dropped") << 200 << QByteArray("\xEF\xBB\xBFhost:1") << true << "host:1";
    QTest::newRow("byte-order mark, then white space") << 200 << QByteArray("\xEF\xBB\xBF host:1\r\n") << true
                                                       << "host:1";
    // The length is given because a plain C string would end at the NUL: 6 bytes of address, 1 NUL
    // and 7 of garbage make 14.
    QTest::newRow("ends at NUL") << 200 << QByteArray("host:1\0garbage", 14) << true << "host:1";
    // The cut at the NUL has to come before the trimming. Trimmed first, the line break would
    // still be inside the text and would remain at the end of the value.
    QTest::newRow("line break before NUL") << 200 << QByteArray("host:1\r\n\0garbage", 16) << true << "host:1";
    QTest::newRow("NUL first") << 200 << QByteArray("\0host:1", 7) << true << "";
    QTest::newRow("UTF-8 host") << 200 << QByteArray("聊天.example:1") << true << QStringLiteral("聊天.example:1");
    // The limit is inclusive: exactly MaxAnswerBytes still succeeds, while one byte more fails and
    // leaves the value empty.
    QTest::newRow("body at the limit") << 200 << QByteArray(QHttpCall::MaxAnswerBytes, 'a') << true
                                       << QString(QHttpCall::MaxAnswerBytes, 'a');
    QTest::newRow("one byte over the limit") << 200 << QByteArray(QHttpCall::MaxAnswerBytes + 1, 'a') << false << "";
    QTest::newRow("address, then a megabyte of padding")
        << 200 << QByteArray("host:1\0") + QByteArray(1024 * 1024, ' ') << false << "";
    // With an error status the call fails but the body is still kept as the value, so a filled
    // value is no sign of success.
    QTest::newRow("server error page") << 500 << QByteArray("<h1>oops</h1>") << false << "<h1>oops</h1>";
    QTest::newRow("not found") << 404 << QByteArray() << false << "";
}

void tst_QHttpCall::bodyIsTheAddress()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, value);

    LocalHttpServer server;
    server.setReply(status, body);
    QHttpCall call;
    QCOMPARE(call.call(server.url(LookupPath)), ok);
    // The value is compared after failures too, since the rows differ in what a failed call leaves
    // behind.
    QCOMPARE(call.getValue(), value);
}

void tst_QHttpCall::sendsAPlainGetOfTheLookupPath()
{
    LocalHttpServer server;
    server.setReply(200, "host:1");
    QHttpCall call;
    QVERIFY(call.call(server.url(LookupPath)));
    const HttpRequest request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, LookupPath.toUtf8());
    QVERIFY2(request.header("Cookie").isNull(), "a lookup carries no cookies");
}

void tst_QHttpCall::unreachableServerFails()
{
    QHttpCall call;
    QVERIFY(!call.call(QStringLiteral("http://127.0.0.1:%1%2").arg(closedLocalPort()).arg(LookupPath)));
    QCOMPARE(call.getValue(), QString());
}

void tst_QHttpCall::serverThatClosesWithoutAnswerFails()
{
    LocalHttpServer server;
    server.setReply(HttpReply::closeWithoutAnswer());
    QHttpCall call;
    // A connection closed without any answer must not pass for an empty body, which would count as
    // success.
    QVERIFY(!call.call(server.url(LookupPath)));
}

void tst_QHttpCall::serverThatNeverAnswersTimesOutAfterTenSeconds()
{
    LocalHttpServer server;
    server.setReply(HttpReply::neverAnswer());
    QHttpCall call;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(!call.call(server.url(LookupPath)), "a lookup that never gets an answer must fail");
    const qint64 elapsed = clock.elapsed();
    // The error text tells a time-out apart from other failures, which would also return false.
    QCOMPARE(call.errorString(), QStringLiteral("No answer within %1 ms").arg(QHttpCall::DefaultTimeoutMs));
    // The network layer's timer is a coarse one, which may fire up to 5 % early.
    QVERIFY2(elapsed >= QHttpCall::DefaultTimeoutMs * 95 / 100 && elapsed < 3 * QHttpCall::DefaultTimeoutMs,
             qPrintable(QString("expected the 10 s time-out, waited %1 ms").arg(elapsed)));
    // One request only: a call that timed out is not tried again.
    QCOMPARE(server.requestCount(), 1);
}

namespace {

// A web server whose answer to any request is a body without end: it writes as fast as the
// client reads, until the client hangs up or `limit` bytes have gone out.
class FloodingWebServer : public QObject
{
public:
    // The head is sent as it stands, so it must hold the status line, the headers and the closing
    // blank line. Port 0 lets the system pick a free port, which url() then reports.
    explicit FloodingWebServer(const QByteArray &head, qint64 limit)
        : m_head(head)
        , m_limit(limit)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                // A request may arrive in several pieces, each raising readyRead. The property on
                // the socket makes sure the head goes out once, ahead of the body.
                if (socket->property("answering").toBool())
                    return;
                socket->setProperty("answering", true);
                socket->write(m_head);
                feed(socket);
            });
            // Each time the socket has passed bytes on, the buffer is topped up again; this keeps
            // the body flowing without a loop that blocks the thread.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this] { m_clientGone = true; });
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(LookupPath); }
    qint64 bodyBytesWritten() const { return m_written; }
    bool clientGone() const { return m_clientGone; }

private:
    // Queues 64 KiB chunks until 256 KiB or more are waiting in the socket, the limit is reached
    // or the client has gone. Without the cap on waiting bytes the whole body would pile up in
    // memory at once. The count covers bytes handed to the socket, not those the client has read,
    // and leaves out the head. A limit of 200 MiB is exactly 3200 chunks, so the body matches the
    // announced length.
    void feed(QTcpSocket *socket)
    {
        static const QByteArray chunk(64 * 1024, 'x');
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()
               && m_written < m_limit) {
            socket->write(chunk);
            m_written += chunk.size();
        }
    }

    QTcpServer m_server;
    const QByteArray m_head;
    const qint64 m_limit;
    qint64 m_written = 0;
    bool m_clientGone = false;
};

} // namespace

void tst_QHttpCall::endlessAnswerIsCutOffAtOnce_data()
{
    QTest::addColumn<QByteArray>("head");

    const qint64 twoHundredMegabytes = 200LL * 1024 * 1024;
    // With no length given, only counting the bytes as they arrive can reveal that the answer is
    // too long.
    QTest::newRow("length not given") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                                    "Connection: close\r\n\r\n");
    QTest::newRow("200 MB announced")
        << "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(twoHundredMegabytes)
               + "\r\n\r\n";
    // The limit holds for error pages as well, although the call would fail on the status anyway.
    QTest::newRow("error page of 200 MB")
        << "HTTP/1.1 502 Bad Gateway\r\nContent-Length: " + QByteArray::number(twoHundredMegabytes) + "\r\n\r\n";
}

// An address is a few dozen bytes: a web server sending megabytes is cut off as soon as its
// body passes the limit, and the call fails like any other, long before its time-out.
void tst_QHttpCall::endlessAnswerIsCutOffAtOnce()
{
    QFETCH(QByteArray, head);

    // The limit equals the Content-Length in the data rows; change them together, or the server's
    // body no longer fits its own head.
    FloodingWebServer server(head, 200LL * 1024 * 1024);
    QHttpCall call;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(!call.call(server.url()), "a lookup whose answer has no end must fail");
    // Ending within half the time-out shows that the size limit stopped the call, not the timer.
    QVERIFY2(clock.elapsed() < QHttpCall::DefaultTimeoutMs / 2,
             qPrintable(QString("the call ended only after %1 ms").arg(clock.elapsed())));
    QCOMPARE(call.getValue(), QString());
    QCOMPARE(call.errorString(), QString("Answer longer than 65536 bytes"));
    // The server shares this thread and learns of the hang-up only when events run, which may be
    // after call() has returned; hence the retrying check.
    QTRY_VERIFY(server.clientGone());
    // What the kernel's socket buffers hold on loopback, and not much more, went out.
    QVERIFY2(server.bodyBytesWritten() < 32 * 1024 * 1024,
             qPrintable(QString("the server got to send %1 bytes").arg(server.bodyBytesWritten())));
}

void tst_QHttpCall::abortEndsAWaitingCall()
{
    LocalHttpServer server;
    server.setReply(HttpReply::neverAnswer());
    QHttpCall call;
    // The timer fires inside the event loop that call() runs while it waits, so abort() reaches a
    // call in progress.
    QTimer::singleShot(100, &call, [&call] { call.abort(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!call.call(server.url(LookupPath)));
    // 5 s is half the default time-out, so a call that merely timed out would not pass.
    QVERIFY2(clock.elapsed() < 5000, "abort() must end the wait at once");
}

void tst_QHttpCall::eachCallReplacesTheValue()
{
    LocalHttpServer server;
    server.queueReply(HttpReply::answer(200, "first:1"));
    // The second answer is empty on purpose: a value left over from the first call would show up
    // as first:1.
    server.queueReply(HttpReply::answer(200, ""));
    QHttpCall call;
    QVERIFY(call.call(server.url(LookupPath)));
    QCOMPARE(call.getValue(), QString("first:1"));
    QVERIFY(call.call(server.url(LookupPath)));
    QCOMPARE(call.getValue(), QString());
    // Two requests show that the second result came from the server and not from a stored answer.
    QCOMPARE(server.requestCount(), 2);
}

void tst_QHttpCall::otherEventsRunWhileWaiting()
{
    LocalHttpServer server;
    server.setReply(HttpReply::neverAnswer());
    QHttpCall call;
    // The short time-out ends the wait soon, yet leaves the 50 ms timer ample time to fire during
    // it.
    call.setTimeout(500);
    bool timerRan = false;
    QTimer::singleShot(50, this, [&timerRan] { timerRan = true; });
    QVERIFY(!call.call(server.url(LookupPath)));
    QVERIFY2(timerRan, "the wait must keep delivering the program's other events");
}

QTEST_GUILESS_MAIN(tst_QHttpCall)
#include "tst_qhttpcall.moc"
