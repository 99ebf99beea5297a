#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A chat server that speaks the WebSocket protocol byte by byte, on 127.0.0.1 and a free port:
// it completes the opening handshake and then writes whatever frames a test makes, including
// the ones no well-behaved server (and no QWebSocketServer) would send.
class RawChatServer : public QObject
{
    Q_OBJECT
public:
    // One frame as the client sent it, unmasked.
    struct Frame
    {
        int opcode = 0;
        bool fin = false;
        QByteArray payload;
    };

    explicit RawChatServer(QObject *parent = nullptr);

    // "127.0.0.1:<port>", the lookup body that leads the client here.
    QString address() const;

    // Handshakes completed since construction.
    int connectionCount() const;
    // The latest client, once its handshake is done, until it disconnects.
    bool hasClient() const;

    // A frame sent by a server: never masked.
    static QByteArray frame(int opcode, const QByteArray &payload, bool fin = true, int reservedBits = 0);
    // A frame header that announces `length` payload bytes, without the payload.
    static QByteArray frameHeader(int opcode, quint64 length, bool fin = true);
    static QByteArray textFrame(const QByteArray &utf8) { return frame(0x1, utf8); }

    void send(const QByteArray &bytes);

    // What the latest client has sent since its handshake, frame by frame.
    QList<Frame> clientFrames() const;
    // The status code of the latest client's close frame, or 0 if it sent none.
    int clientCloseCode() const;

private:
    void readClient(QTcpSocket *socket);

    QTcpServer *m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_request;
    QByteArray m_received;
    bool m_handshakeDone = false;
    int m_connectionCount = 0;
};
