#pragma once

#include <QString>

#include "HttpServer.h"

// The platform's web server as the client sees it: the chat-server lookup and the notice page
// that the tray opens. Everything else is not found.
class WebServer : public HttpServer
{
    Q_OBJECT
public:
    // How the lookup answers: with the chat server's address, or with one of the failures a
    // real web server shows.
    enum class LookupAnswer { Address, ServerError, EmptyBody, NeverAnswer, AddressWithLineBreak };

    static const QByteArray LookupPath;
    static const QByteArray NoticePath;

    explicit WebServer(QObject *parent = nullptr);

    void setChatAddress(const QString &address);
    void setLookupAnswer(LookupAnswer answer);
    LookupAnswer lookupAnswer() const;
    // How long every lookup answer waits (0: none).
    void setLookupDelay(int ms);

private:
    HttpReply route(const HttpRequest &request) const;
    HttpReply lookup() const;

    QString m_chatAddress;
    LookupAnswer m_lookupAnswer = LookupAnswer::Address;
    int m_lookupDelayMs = 0;
};
