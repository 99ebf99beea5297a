#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocketProtocol>

#include <functional>

#include "ChatSession.h"
#include "JoinValidator.h"

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocketServer;

// The platform's chat server on 127.0.0.1: takes WebSocket clients, answers their JOIN, feeds
// joined clients the room's traffic, and misbehaves on request.
class ChatServer : public QObject
{
    Q_OBJECT
public:
    // How a JOIN is answered: checked like the real server does, or accepted, refused or
    // ignored whatever it holds, or accepted and the connection dropped right after the "ack"
    // (a server that cannot keep what it lets in).
    enum class JoinAnswer { Check, Accept, Refuse, Silent, AcceptThenDrop };

    // Seconds since the epoch; the JOIN's timestamp is judged against it.
    using Clock = std::function<qint64()>;

    static const QString AckMessage;
    static const QString RejMessage;
    static constexpr int DefaultDropPauseMs = 3000;
    // How long a restart keeps the server down unless told otherwise.
    static constexpr int DefaultRestartMs = 1000;

    explicit ChatServer(QObject *parent = nullptr);
    ~ChatServer() override;

    // Port 0 picks a free port; the server keeps it through pauses.
    bool listen(quint16 port);
    bool isListening() const;
    quint16 port() const;
    // What the web server hands out: "127.0.0.1:<port>".
    QString address() const;
    QString errorString() const;

    void setJoinAnswer(JoinAnswer answer);
    JoinAnswer joinAnswer() const;
    void setValidator(const JoinValidator &validator);
    void setClock(Clock clock);
    void setTraffic(const TrafficPlan &plan);
    // How long new connections are refused after a drop.
    void setDropPause(int ms);

    // A refusing server does not listen at all, so a client's connection attempt fails at
    // once, as when the chat server is down.
    void setRefusing(bool refusing);
    bool isRefusing() const;
    // Refuses new connections for this long, then takes them again (unless refusing on request).
    void refuseFor(int ms);

    int clientCount() const;
    // Every client's traffic stops; the connections stay.
    void stopTraffic();
    void broadcast(const QString &text);
    // The latest client to connect; false when there is none.
    bool sendToLatest(const QString &text);
    bool closeLatest(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Ends the latest client's TCP connection without a closing handshake, as a broken
    // network does.
    bool abortLatest();
    // Drops every client as a failing server does and refuses new ones for the drop pause,
    // unless told not to pause.
    void dropClients(bool pause = true);

    // Faults for every joined client; each returns how many it struck.
    // Stops reading, answering and sending; the TCP connections stay open.
    int freezeJoined();
    // A "rej" although the JOIN was acknowledged.
    int rejectJoined();
    int sendMalformedToJoined();
    int sendOversizeToJoined(qint64 bytes);
    // One chat message cut into frames of frameBytes; it ends nothing.
    int sendFragmentedToJoined(quint64 frameBytes);
    // As the chat server's process ending and coming back: every connection ends without a
    // goodbye, frozen ones included, and nothing listens for downMs. Returns the joined
    // clients whose chat it ended.
    int restart(int downMs);

signals:
    void clientConnected();
    void clientDisconnected();
    void textMessageReceived(const QString &text);
    void joinAnswered(bool accepted, const QString &reason);
    // A client has joined: room is the JOIN's room name ("live<number>"), so that its traffic
    // can be told from another room's.
    void sessionJoined(int session, const QString &room);
    void trafficDone(qint64 sent);
    void dropped(qint64 sent);
    void refusingChanged(bool refusing);
    // A fault struck a joined client: "froze a client", "refused a joined client", ...
    void faultStruck(const QString &what);
    // A fault ended the chat of a joined client (though its connection may stay open, as a
    // frozen one does); by names the fault, owed is the traffic it was sent before.
    void chatEnded(int session, qint64 owed, const QString &by);
    // A client's connection has ended: of the traffic it was sent, owed went out before any
    // fault ended its chat.
    void sessionEnded(int session, qint64 sent, qint64 owed);

private:
    void acceptTcpConnections();
    void acceptConnections();
    QTcpSocket *takeConnectionOf(const QWebSocket *socket);
    QList<ChatSession *> joinedSessions() const;
    void reject(ChatSession *session);
    void answer(ChatSession *session, const QString &text);
    void drop(ChatSession *session, bool pause = true);
    void updateListening();

    // Takes the TCP connections and hands them to the WebSocket server for the handshake, so
    // a session can reach the connection under its socket (to freeze it).
    QTcpServer *m_listener;
    QWebSocketServer *m_server;
    QList<QPointer<QTcpSocket>> m_handshaking;
    quint16 m_port = 0;
    QString m_listenError;
    QList<ChatSession *> m_sessions;
    JoinAnswer m_joinAnswer = JoinAnswer::Check;
    JoinValidator m_validator;
    Clock m_clock;
    TrafficPlan m_traffic;
    QTimer *m_dropPause;
    QTimer *m_refusePause;
    int m_nextSessionId = 1;
    bool m_refusingOnRequest = false;
    bool m_refusing = false;
};
