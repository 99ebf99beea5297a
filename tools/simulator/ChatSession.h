#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QWebSocketProtocol>

#include "TrafficSource.h"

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
};

// One client of the chat server: its socket, whether it has joined, and the pump that sends
// it the room's traffic.
class ChatSession : public QObject
{
    Q_OBJECT
public:
    // A non-JSON text, for clients that must show they survive (or refuse) garbage.
    static const QString MalformedMessage;

    // Takes the socket over.
    ChatSession(QWebSocket *socket, QObject *parent = nullptr);
    ~ChatSession() override;

    bool isJoined() const;
    void setJoined();

    void send(const QString &text);
    void close(QWebSocketProtocol::CloseCode code);
    void abort();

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

private:
    void pump();
    bool afterSend();

    QWebSocket *m_socket;
    bool m_joined = false;
    TrafficPlan m_plan;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    qint64 m_sent = 0;
    bool m_malformedSent = false;
};
