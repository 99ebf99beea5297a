/*
 * Answers HTTP requests with replies a test sets beforehand, and keeps the request count and the
 * latest request for it to check.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QtDebug>

LocalHttpServer::LocalHttpServer(QObject *parent)
    : HttpServer(parent)
{
    setHandler([this](const HttpRequest &request) {
        ++m_requestCount;
        m_lastRequest = request;
        // Queued replies go out once each, in order, before the standing one: with A and B queued
        // and R standing, four requests get A, B, R, R.
        return m_queued.isEmpty() ? m_reply : m_queued.takeFirst();
    });
    if (!listen(0))
        qWarning("LocalHttpServer cannot listen on 127.0.0.1: %s", qPrintable(errorString()));
}

QString LocalHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LocalHttpServer::setReply(const HttpReply &reply)
{
    m_reply = reply;
}

void LocalHttpServer::setReply(int status, const QByteArray &body)
{
    // Replaces the standing reply only; replies already queued still go first.
    m_reply = HttpReply::answer(status, body);
}

void LocalHttpServer::queueReply(const HttpReply &reply)
{
    m_queued.append(reply);
}

int LocalHttpServer::requestCount() const
{
    return m_requestCount;
}

HttpRequest LocalHttpServer::lastRequest() const
{
    return m_lastRequest;
}

quint16 closedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() gives 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
