#include "HttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Anything longer is not one of our lookups; refuse it rather than buffer without end.
constexpr int MaxHeaderBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool parseRequest(const QByteArray &head, HttpRequest *request)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    request->requestLine = lines.value(0);
    const QList<QByteArray> parts = request->requestLine.split(' ');
    if (parts.size() != 3 || parts.at(0).isEmpty() || !parts.at(1).startsWith('/')
        || !parts.at(2).startsWith("HTTP/"))
        return false;
    request->method = parts.at(0);
    request->target = parts.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon <= 0)
            return false;
        request->headers.append({lines.at(i).left(colon).trimmed(),
                                 lines.at(i).mid(colon + 1).trimmed()});
    }
    return true;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

HttpReply HttpReply::answer(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

HttpReply HttpReply::neverAnswer()
{
    HttpReply reply;
    reply.kind = Kind::NeverAnswer;
    return reply;
}

HttpReply HttpReply::closeWithoutAnswer()
{
    HttpReply reply;
    reply.kind = Kind::CloseWithoutAnswer;
    return reply;
}

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_handler([](const HttpRequest &) { return HttpReply::answer(404, "Not Found"); })
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
}

HttpServer::~HttpServer()
{
    // A socket torn down while still connected reports its disconnection: that must not
    // reach this half-destroyed server.
    const auto sockets = findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool HttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

bool HttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QString HttpServer::errorString() const
{
    return m_server->errorString();
}

void HttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

int HttpServer::openConnectionCount() const
{
    return m_openConnections;
}

void HttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        ++m_openConnections;
        m_partial.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_partial.remove(socket);
            --m_openConnections;
            socket->deleteLater();
        });
        // Bytes may have arrived with the connection itself.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void HttpServer::readRequest(QTcpSocket *socket)
{
    const auto partial = m_partial.find(socket);
    if (partial == m_partial.end()) {
        // The request has been handled; whatever else the client sends is not ours to read.
        socket->readAll();
        return;
    }
    partial->append(socket->readAll());
    const int end = partial->indexOf("\r\n\r\n");
    if (end < 0) {
        if (partial->size() > MaxHeaderBytes) {
            m_partial.erase(partial);
            reply(socket, HttpReply::answer(431, reasonPhrase(431)));
        }
        return;
    }
    const QByteArray head = partial->left(end);
    m_partial.erase(partial);

    HttpRequest request;
    if (!parseRequest(head, &request)) {
        reply(socket, HttpReply::answer(400, reasonPhrase(400)));
        return;
    }
    emit requestReceived(request);
    reply(socket, m_handler(request));
}

void HttpServer::reply(QTcpSocket *socket, const HttpReply &reply)
{
    switch (reply.kind) {
    case HttpReply::Kind::NeverAnswer:
        // Keep the connection until the client gives up; it is closed with the server.
        return;
    case HttpReply::Kind::CloseWithoutAnswer:
        socket->disconnectFromHost();
        return;
    case HttpReply::Kind::Answer:
        break;
    }
    if (reply.delayMs > 0) {
        HttpReply now = reply;
        now.delayMs = 0;
        // The socket is its own context: a client that gives up first takes the answer with it.
        QTimer::singleShot(reply.delayMs, socket, [this, socket, now] { this->reply(socket, now); });
        return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += reply.body;
    socket->write(response);
    socket->disconnectFromHost();
}
