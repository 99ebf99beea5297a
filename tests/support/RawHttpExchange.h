#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One HTTP exchange over a plain TCP socket, byte for byte, for tests that must see exactly
// what a web server sends (or that it sends nothing). Runs the event loop while it waits, so
// an in-process server keeps working.
struct RawHttpExchange
{
    // Nothing came back before the server closed or the wait ran out.
    bool answered = false;
    // The server closed the connection (after its answer, or without one).
    bool closedByServer = false;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw;

    QByteArray header(const QByteArray &name) const;

    static RawHttpExchange run(quint16 port, const QByteArray &request, int waitMs = 5000);
    // "GET <target> HTTP/1.1" with a Host header and nothing else.
    static QByteArray get(const QByteArray &target);
};
