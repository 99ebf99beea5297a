#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocket>

// A bare WebSocket client for tests of chat servers: it sends what it is told and records
// what comes back, without any of the client's own rules.
class ChatProbe : public QObject
{
    Q_OBJECT
public:
    explicit ChatProbe(QObject *parent = nullptr);

    // Waits until the socket is connected or has given up; true when connected.
    bool open(const QString &url, int waitMs = 5000);
    void send(const QString &text);

    QStringList messages() const;
    bool isConnected() const;
    // Set once the server's closing handshake or a broken connection ended it.
    bool wasDisconnected() const;
    QWebSocketProtocol::CloseCode closeCode() const;
    QWebSocket &socket();

private:
    QStringList m_messages;
    bool m_disconnected = false;
    // Last: it may still report its disconnection while it is destroyed.
    QWebSocket m_socket;
};
