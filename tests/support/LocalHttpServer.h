#pragma once

#include <QList>
#include <QString>

#include "HttpServer.h"

// A web server for one test, on 127.0.0.1 and a free port, listening from construction.
// Every request gets the standing reply unless replies were queued for the next requests.
class LocalHttpServer : public HttpServer
{
    Q_OBJECT
public:
    explicit LocalHttpServer(QObject *parent = nullptr);

    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString &path) const;

    void setReply(const HttpReply &reply);
    void setReply(int status, const QByteArray &body);
    void queueReply(const HttpReply &reply);

    int requestCount() const;
    HttpRequest lastRequest() const;

private:
    HttpReply m_reply = HttpReply::answer(200, QByteArray());
    QList<HttpReply> m_queued;
    int m_requestCount = 0;
    HttpRequest m_lastRequest;
};

// A port on 127.0.0.1 where nothing listens (taken and released at once).
quint16 closedLocalPort();
