#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>

#include <functional>

class QTcpServer;
class QTcpSocket;

// One request as it came off the wire: the request line and the headers. A GET has no body,
// and the web server's callers never send one, so nothing after the headers is read.
struct HttpRequest
{
    QByteArray requestLine;
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name (names are case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
};

// What the server does with a request: answer it, hold the connection open without a word
// (a web server that stalls), or close the connection without an answer.
struct HttpReply
{
    enum class Kind { Answer, NeverAnswer, CloseWithoutAnswer };

    Kind kind = Kind::Answer;
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    // An answer waits this long first, as an overloaded web server's does.
    int delayMs = 0;

    static HttpReply answer(int status, const QByteArray &body,
                            const QByteArray &contentType = "text/plain; charset=utf-8");
    static HttpReply neverAnswer();
    static HttpReply closeWithoutAnswer();
};

// A minimal HTTP/1.1 server on 127.0.0.1: one request per connection, answered with
// "Connection: close". Enough for the chat-server lookup and a notice page, and for tests
// that need a web server misbehaving in a controlled way.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Port 0 picks a free port; port() then tells which.
    bool listen(quint16 port);
    bool isListening() const;
    quint16 port() const;
    QString errorString() const;

    void setHandler(Handler handler);

    // Connections accepted and not yet closed, held ones included.
    int openConnectionCount() const;

signals:
    void requestReceived(const HttpRequest &request);

private:
    void acceptConnections();
    void readRequest(QTcpSocket *socket);
    void reply(QTcpSocket *socket, const HttpReply &reply);

    QTcpServer *m_server;
    Handler m_handler;
    // Bytes of requests whose headers have not all arrived yet.
    QHash<QTcpSocket *, QByteArray> m_partial;
    int m_openConnections = 0;
};
