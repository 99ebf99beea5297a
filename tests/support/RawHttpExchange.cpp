/*
 * Sends a ready-made request over a socket, collects the bytes that come back and splits them into
 * status, headers and body. run() drives a local event loop that ends when the server closes, the
 * connection fails or the deadline passes, and it parses only after that. The end of a response is
 * not detected, so a server that keeps the connection open makes run() last the whole waitMs.
 */
#include "RawHttpExchange.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

QByteArray RawHttpExchange::header(const QByteArray &name) const
{
    // The first header of that name wins, and a missing one gives an empty array.
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

QByteArray RawHttpExchange::get(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

RawHttpExchange RawHttpExchange::run(quint16 port, const QByteArray &request, int waitMs)
{
    RawHttpExchange exchange;
    QTcpSocket socket;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                     [&] { exchange.raw += socket.readAll(); });
    // The loop is the context object and is destroyed before the socket, so a disconnect during
    // the socket's own destruction no longer reaches this lambda.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        exchange.closedByServer = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&] {
        // When the server closes, the error can arrive while the socket still counts as connected;
        // the disconnected handler then ends the loop and sets closedByServer. A refused
        // connection never gets there, so it has to quit here.
        if (socket.state() != QAbstractSocket::ConnectedState)
            loop.quit();
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    deadline.start(waitMs);
    loop.exec();
    exchange.raw += socket.readAll();

    const int headEnd = exchange.raw.indexOf("\r\n\r\n");
    // Without a complete head only raw and closedByServer are filled in; answered stays false even
    // if some bytes came.
    if (headEnd < 0)
        return exchange;
    const QList<QByteArray> lines = exchange.raw.left(headEnd).split('\n');
    // "HTTP/1.1 404 Not Found" splits into words of which the second gives 404. A missing or
    // non-numeric word gives 0, which leaves answered false.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    exchange.status = statusLine.value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        exchange.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
    }
    exchange.body = exchange.raw.mid(headEnd + 4);
    exchange.answered = exchange.status > 0;
    return exchange;
}
