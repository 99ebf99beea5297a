#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocketProtocol>

#include "TrafficSource.h"

class QTcpSocket;
class QTimer;
class QWebSocket;

// How a joined client is fed. Counts below zero switch a limit or a fault off.
struct TrafficPlan
{
    TrafficSource source;
    double rate = 0;          // messages a second; 0 sends none
    qint64 count = -1;        // stop after this many
    qint64 dropAfter = -1;    // the server drops the connection after this many
    qint64 malformedAfter = -1; // one text that is not JSON after this many
    qint64 rejectAfter = -1;    // a "rej" after this many, though the JOIN was acknowledged
    qint64 freezeAfter = -1;    // the session freezes after this many
    qint64 oversizeAfter = -1;  // one chat message of oversizeBytes after this many
    qint64 oversizeBytes = 100 * 1024 * 1024;
};

// One client of the chat server: its socket, whether it has joined, and the pump that sends
// it the room's traffic.
class ChatSession : public QObject
{
    Q_OBJECT
public:
    // A non-JSON text, for clients that must show they survive (or refuse) garbage.
    static const QString MalformedMessage;

    // A chat message of about `bytes` bytes of UTF-8, valid JSON, for clients that must show
    // they survive one.
    static QString oversizeMessage(qint64 bytes);

    // Takes the socket over. `connection` is the TCP connection under it, which freeze() stops.
    ChatSession(QWebSocket *socket, QTcpSocket *connection, QObject *parent = nullptr);
    ~ChatSession() override;

    bool isJoined() const;
    void setJoined();

    void send(const QString &text);
    void close(QWebSocketProtocol::CloseCode code);
    void abort();
    // As a hung server or a dead network path: the session stops reading, answering (pings
    // included) and sending, and the TCP connection stays open. There is no way back.
    void freeze();
    bool isFrozen() const;

    void startTraffic(const TrafficPlan &plan);
    void stopTraffic();
    qint64 trafficSent() const;

signals:
    void textMessageReceived(const QString &text);
    void disconnected();
    // The plan's count has gone out.
    void trafficDone(qint64 sent);
    // The plan's drop point is reached: the server decides how to drop.
    void dropDue(qint64 sent);
    // The plan's refusal point is reached: the server sends its "rej".
    void rejectDue(qint64 sent);
    // A fault of the plan struck: "froze", "sent an unreadable message", ...
    void faultStruck(const QString &what);

private:
    void pump();
    bool afterSend();

    QWebSocket *m_socket;
    QPointer<QTcpSocket> m_connection;
    bool m_joined = false;
    bool m_frozen = false;
    TrafficPlan m_plan;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    qint64 m_sent = 0;
    bool m_malformedSent = false;
    bool m_oversizeSent = false;
};
