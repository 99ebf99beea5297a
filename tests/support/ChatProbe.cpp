#include "ChatProbe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

ChatProbe::ChatProbe(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { m_messages.append(text); });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        // The socket reads in a queued call but tells of its end at once, which on Windows can
        // come first: take the messages and the close frame it read before its end.
        QCoreApplication::sendPostedEvents(&m_socket, QEvent::MetaCall);
        m_disconnected = true;
    });
}

bool ChatProbe::open(const QString &url, int waitMs)
{
    m_disconnected = false;
    QEventLoop loop;
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    connect(&m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &loop,
            &QEventLoop::quit);
    m_socket.open(QUrl(url));
    loop.exec();
    return isConnected();
}

void ChatProbe::send(const QString &text)
{
    m_socket.sendTextMessage(text);
}

QStringList ChatProbe::messages() const
{
    return m_messages;
}

bool ChatProbe::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

bool ChatProbe::wasDisconnected() const
{
    return m_disconnected;
}

QWebSocketProtocol::CloseCode ChatProbe::closeCode() const
{
    return m_socket.closeCode();
}

QWebSocket &ChatProbe::socket()
{
    return m_socket;
}
