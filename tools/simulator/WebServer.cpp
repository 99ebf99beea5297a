#include "WebServer.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

bool isLookup(const QUrl &url)
{
    const QUrlQuery query(url);
    return url.path() == QLatin1String("/index.php")
        && query.queryItemValue(QStringLiteral("c")) == QLatin1String("plugs")
        && query.queryItemValue(QStringLiteral("a")) == QLatin1String("get_chat_server");
}

const char NoticePage[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"zh-CN\">\n"
    "<head><meta charset=\"utf-8\"><title>公告</title></head>\n"
    "<body>\n"
    "<h1>公告</h1>\n"
    "<p>这是本地模拟平台的公告页。</p>\n"
    "<p>This is the notice page of the local platform simulator.</p>\n"
    "</body>\n"
    "</html>\n";

} // namespace

const QByteArray WebServer::LookupPath = "/index.php?c=plugs&a=get_chat_server";
const QByteArray WebServer::NoticePath = "/notice/8.html";

WebServer::WebServer(QObject *parent)
    : HttpServer(parent)
{
    setHandler([this](const HttpRequest &request) { return route(request); });
}

void WebServer::setChatAddress(const QString &address)
{
    m_chatAddress = address;
}

void WebServer::setLookupAnswer(LookupAnswer answer)
{
    m_lookupAnswer = answer;
}

WebServer::LookupAnswer WebServer::lookupAnswer() const
{
    return m_lookupAnswer;
}

void WebServer::setLookupDelay(int ms)
{
    m_lookupDelayMs = qMax(0, ms);
}

HttpReply WebServer::route(const HttpRequest &request) const
{
    const QUrl url(QString::fromLatin1(request.target));
    const bool known = isLookup(url) || url.path() == QLatin1String(NoticePath);
    if (!known)
        return HttpReply::answer(404, "Not Found");
    if (request.method != "GET")
        return HttpReply::answer(405, "Method Not Allowed");
    if (isLookup(url)) {
        HttpReply reply = lookup();
        reply.delayMs = m_lookupDelayMs;
        return reply;
    }
    return HttpReply::answer(200, NoticePage, "text/html; charset=utf-8");
}

HttpReply WebServer::lookup() const
{
    switch (m_lookupAnswer) {
    case LookupAnswer::Address:
        break;
    case LookupAnswer::ServerError:
        return HttpReply::answer(500, "Internal Server Error");
    case LookupAnswer::EmptyBody:
        return HttpReply::answer(200, QByteArray());
    case LookupAnswer::NeverAnswer:
        return HttpReply::neverAnswer();
    case LookupAnswer::AddressWithLineBreak:
        // As many web servers end a plain-text body.
        return HttpReply::answer(200, m_chatAddress.toUtf8() + "\r\n");
    }
    // The bare address, as the platform's own web server sends it.
    return HttpReply::answer(200, m_chatAddress.toUtf8());
}
