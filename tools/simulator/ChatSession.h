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
    qint64 fragmentAfter = -1;  // one chat message in frames of fragmentBytes after this many
    quint64 fragmentBytes = 3;
    qint64 restartAfter = -1;   // the chat server restarts after this many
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
    // A chat message worth cutting into many frames.
    static const QString FragmentedMessage;

    // Takes the socket over. `connection` is the TCP connection under it, which freeze() stops.
    // `id` names the session in the log and in numbered chat lines.
    ChatSession(int id, QWebSocket *socket, QTcpSocket *connection, QObject *parent = nullptr);
    ~ChatSession() override;

    int id() const;

    bool isJoined() const;
    void setJoined();

    void send(const QString &text);
    void close(QWebSocketProtocol::CloseCode code);
    void abort();
    // One message in WebSocket frames of frameBytes bytes each, as a slow or fussy server
    // splits what it sends.
    void sendFragmented(const QString &text, quint64 frameBytes);
    // As the chat server's process ending: the TCP connection ends after what was sent, with
    // no closing handshake.
    void endWithoutClosing();
    // As a hung server or a dead network path: the session stops reading, answering (pings
    // included) and sending, and the TCP connection stays open. There is no way back.
    void freeze();
    bool isFrozen() const;

    void startTraffic(const TrafficPlan &plan);
    void stopTraffic();
    qint64 trafficSent() const;
    // A fault ended the chat on this session: the traffic sent until now was owed to the
    // client, whatever comes after may be lost with the connection.
    void markChatEnded(const QString &by);
    bool isChatEnded() const;
    // Traffic sent before the chat ended (all of it while it has not).
    qint64 trafficOwed() const;

signals:
    void textMessageReceived(const QString &text);
    void disconnected();
    // The plan's count has gone out.
    void trafficDone(qint64 sent);
    // The plan's drop point is reached: the server decides how to drop.
    void dropDue(qint64 sent);
    // The plan's refusal point is reached: the server sends its "rej".
    void rejectDue(qint64 sent);
    // The plan's restart point is reached: the whole server restarts.
    void restartDue(qint64 sent);
    // A fault of the plan struck: "froze", "sent an unreadable message", ...
    void faultStruck(const QString &what);
    // A fault ended the chat; by names the fault.
    void chatEnded(const QString &by);

private:
    void pump();
    bool afterSend();

    int m_id;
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
    bool m_fragmentSent = false;
    qint64 m_owed = -1;
};
