/*
 * Plays the chat server on the loopback address, with faults that can be struck on demand. A TCP
 * listener takes each connection and hands it to a WebSocket server for the handshake;
 * acceptConnections then wraps the result in a ChatSession, whose signals lead back here. The
 * first accepted JOIN, judged by answer under the current JoinAnswer, starts the session's
 * traffic. The fault methods act on the sessions in m_sessions, while updateListening alone closes
 * and reopens the listener, from one request flag and two pause timers.
 */
#include "ChatServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Text that is not a JSON object yields an empty object and so an empty command, which is not a
// JOIN; no separate error check is needed. The comparison is case-sensitive.
bool isJoinMessage(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.object().value(QLatin1String("cmd")).toString() == QLatin1String("JOIN");
}

QString roomNameOf(const QString &join)
{
    return QJsonDocument::fromJson(join.toUtf8()).object().value(QLatin1String("name")).toString();
}

} // namespace

const QString ChatServer::AckMessage = QStringLiteral("{\"cmd\":\"ack\"}");
const QString ChatServer::RejMessage = QStringLiteral("{\"cmd\":\"rej\"}");

ChatServer::ChatServer(QObject *parent)
    : QObject(parent)
    , m_listener(new QTcpServer(this))
    , m_server(new QWebSocketServer(QStringLiteral("LanqueSimulator"),
                                    QWebSocketServer::NonSecureMode, this))
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
    , m_dropPause(new QTimer(this))
    , m_refusePause(new QTimer(this))
{
    // A single-shot QTimer is already inactive when it emits timeout, so updateListening, called
    // from that signal, sees the pause as over.
    m_dropPause->setSingleShot(true);
    m_dropPause->setInterval(DefaultDropPauseMs);
    connect(m_dropPause, &QTimer::timeout, this, &ChatServer::updateListening);
    m_refusePause->setSingleShot(true);
    connect(m_refusePause, &QTimer::timeout, this, &ChatServer::updateListening);
    connect(m_listener, &QTcpServer::newConnection, this, &ChatServer::acceptTcpConnections);
    connect(m_server, &QWebSocketServer::newConnection, this, &ChatServer::acceptConnections);
}

ChatServer::~ChatServer()
{
    // The list holds the sessions that have not reported a disconnect; the others were taken out
    // of it and left to deleteLater.
    qDeleteAll(m_sessions);
}

bool ChatServer::listen(quint16 port)
{
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        m_listenError = m_listener->errorString();
        return false;
    }
    // Port 0 lets the system choose, so the real port is read back. It is kept because
    // updateListening must reopen on the same one for clients to find the server again.
    m_port = m_listener->serverPort();
    return true;
}

bool ChatServer::isListening() const
{
    return m_listener->isListening();
}

quint16 ChatServer::port() const
{
    // Stays the same while the listener is closed, so address remains usable during a pause.
    return m_port;
}

QString ChatServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString ChatServer::errorString() const
{
    return m_listenError;
}

void ChatServer::setJoinAnswer(JoinAnswer answer)
{
    m_joinAnswer = answer;
}

ChatServer::JoinAnswer ChatServer::joinAnswer() const
{
    return m_joinAnswer;
}

void ChatServer::setValidator(const JoinValidator &validator)
{
    // Consulted only while the join answer is Check.
    m_validator = validator;
}

void ChatServer::setClock(Clock clock)
{
    // The default gives seconds since the epoch; the value is handed to the validator with each
    // message checked.
    m_clock = std::move(clock);
}

void ChatServer::setTraffic(const TrafficPlan &plan)
{
    // Read when a join is accepted, so sessions whose traffic has started are not given the new
    // plan.
    m_traffic = plan;
}

void ChatServer::setDropPause(int ms)
{
    // With 0 or less, a dropped client can reconnect at once, as drop then starts no pause.
    m_dropPause->setInterval(ms);
}

void ChatServer::setRefusing(bool refusing)
{
    // Only one of three reasons to refuse: clearing it does not reopen the listener while a pause
    // timer still runs.
    m_refusingOnRequest = refusing;
    updateListening();
}

bool ChatServer::isRefusing() const
{
    return m_refusing;
}

void ChatServer::refuseFor(int ms)
{
    // A new call restarts the timer and replaces the time left: 5000 followed by 100 ends 100 ms
    // after the second call. A negative time counts as 0, which still closes the listener until
    // the event loop runs.
    m_refusePause->start(qMax(0, ms));
    updateListening();
}

int ChatServer::clientCount() const
{
    return m_sessions.size();
}

void ChatServer::stopTraffic()
{
    for (ChatSession *session : qAsConst(m_sessions))
        session->stopTraffic();
}

void ChatServer::broadcast(const QString &text)
{
    // Reaches clients that have not joined as well.
    for (ChatSession *session : qAsConst(m_sessions))
        session->send(text);
}

bool ChatServer::sendToLatest(const QString &text)
{
    if (m_sessions.isEmpty())
        return false;
    // Sessions are appended as they connect, so the last is the newest one still connected, joined
    // or not.
    m_sessions.last()->send(text);
    return true;
}

bool ChatServer::closeLatest(QWebSocketProtocol::CloseCode code)
{
    if (m_sessions.isEmpty())
        return false;
    m_sessions.last()->close(code);
    return true;
}

bool ChatServer::abortLatest()
{
    if (m_sessions.isEmpty())
        return false;
    m_sessions.last()->abort();
    return true;
}

void ChatServer::dropClients(bool pause)
{
    // Works on a copy, because a session that disconnects is removed from m_sessions, which would
    // disturb a loop over it.
    const QList<ChatSession *> sessions = m_sessions;
    for (ChatSession *session : sessions)
        drop(session, pause);
}

int ChatServer::freezeJoined()
{
    const QList<ChatSession *> sessions = joinedSessions();
    for (ChatSession *session : sessions) {
        session->markChatEnded(QStringLiteral("freeze"));
        session->freeze();
        emit faultStruck(QStringLiteral("froze a client"));
    }
    return sessions.size();
}

int ChatServer::rejectJoined()
{
    const QList<ChatSession *> sessions = joinedSessions();
    for (ChatSession *session : sessions)
        reject(session);
    return sessions.size();
}

int ChatServer::sendMalformedToJoined()
{
    const QList<ChatSession *> sessions = joinedSessions();
    for (ChatSession *session : sessions) {
        session->markChatEnded(QStringLiteral("malformed"));
        session->send(ChatSession::MalformedMessage);
        emit faultStruck(QStringLiteral("sent an unreadable message"));
    }
    return sessions.size();
}

int ChatServer::sendOversizeToJoined(qint64 bytes)
{
    // The message is built once for all recipients, and not at all when nobody has joined.
    const QList<ChatSession *> sessions = joinedSessions();
    if (sessions.isEmpty())
        return 0;
    const QString message = ChatSession::oversizeMessage(bytes);
    for (ChatSession *session : sessions) {
        session->markChatEnded(QStringLiteral("oversize"));
        session->send(message);
        emit faultStruck(QStringLiteral("sent a message of %1 bytes").arg(bytes));
    }
    return sessions.size();
}

int ChatServer::sendFragmentedToJoined(quint64 frameBytes)
{
    const QList<ChatSession *> sessions = joinedSessions();
    for (ChatSession *session : sessions) {
        // Unlike the malformed and oversize messages, this one does not mark the chat as ended.
        session->sendFragmented(ChatSession::FragmentedMessage, frameBytes);
        emit faultStruck(QStringLiteral("sent a message in frames of %1 bytes").arg(frameBytes));
    }
    return sessions.size();
}

int ChatServer::restart(int downMs)
{
    int ended = 0;
    const QList<ChatSession *> sessions = m_sessions;
    for (ChatSession *session : sessions) {
        // Every session is ended, but only chats still running are counted: clients that never
        // joined, or whose chat an earlier fault had ended, are left out of the result.
        if (session->isJoined() && !session->isChatEnded()) {
            session->markChatEnded(QStringLiteral("restart"));
            ++ended;
        }
        session->endWithoutClosing();
    }
    refuseFor(downMs);
    emit faultStruck(QStringLiteral("restarted"));
    return ended;
}

// The sessions the fault methods may strike. The list is a snapshot, so callers can act on it
// while m_sessions changes; a frozen session is left out, one whose chat has ended is not.
QList<ChatSession *> ChatServer::joinedSessions() const
{
    QList<ChatSession *> joined;
    for (ChatSession *session : m_sessions) {
        if (session->isJoined() && !session->isFrozen())
            joined.append(session);
    }
    return joined;
}

void ChatServer::reject(ChatSession *session)
{
    session->markChatEnded(QStringLiteral("reject"));
    // Stopped before the refusal is sent, so that no planned traffic follows it. The connection is
    // not closed from this side.
    session->stopTraffic();
    session->send(RejMessage);
    emit faultStruck(QStringLiteral("refused a joined client"));
}

void ChatServer::acceptTcpConnections()
{
    while (QTcpSocket *connection = m_listener->nextPendingConnection()) {
        // Noted before the hand-over, since takeConnectionOf looks here for the TCP socket once
        // the handshake is done.
        m_handshaking.append(connection);
        m_server->handleConnection(connection);
    }
}

// Finds the TCP socket beneath a WebSocket by its peer's address and port; on loopback the address
// is the same for all, so the port tells clients apart. The same pass clears out entries that are
// gone or disconnected, such as failed handshakes. Returns null when nothing matches.
QTcpSocket *ChatServer::takeConnectionOf(const QWebSocket *socket)
{
    QTcpSocket *found = nullptr;
    for (auto it = m_handshaking.begin(); it != m_handshaking.end();) {
        QTcpSocket *connection = *it;
        if (connection && connection->peerPort() == socket->peerPort()
            && connection->peerAddress() == socket->peerAddress() && !found) {
            found = connection;
            it = m_handshaking.erase(it);
        } else if (!connection || connection->state() == QAbstractSocket::UnconnectedState) {
            it = m_handshaking.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

void ChatServer::acceptConnections()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        auto *session = new ChatSession(m_nextSessionId++, socket, takeConnectionOf(socket), this);
        m_sessions.append(session);
        connect(session, &ChatSession::textMessageReceived, this,
                [this, session](const QString &text) { answer(session, text); });
        connect(session, &ChatSession::trafficDone, this, &ChatServer::trafficDone);
        connect(session, &ChatSession::dropDue, this, [this, session] { drop(session); });
        connect(session, &ChatSession::rejectDue, this, [this, session] { reject(session); });
        // Not from inside the session's own timer: the restart ends the session.
        connect(session, &ChatSession::restartDue, this, [this] { restart(DefaultRestartMs); },
                Qt::QueuedConnection);
        connect(session, &ChatSession::faultStruck, this, &ChatServer::faultStruck);
        connect(session, &ChatSession::chatEnded, this,
                [this, session](const QString &by) {
                    emit chatEnded(session->id(), session->trafficOwed(), by);
                });
        connect(session, &ChatSession::disconnected, this, [this, session] {
            // Removed first, so that clientCount is already right for whoever hears the signals
            // below. The session is still emitting its own signal here, hence deleteLater and not
            // delete.
            m_sessions.removeOne(session);
            if (session->isJoined())
                emit sessionEnded(session->id(), session->trafficSent(), session->trafficOwed());
            session->deleteLater();
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

void ChatServer::answer(ChatSession *session, const QString &text)
{
    emit textMessageReceived(text);
    // Only messages before the join are answered; later ones are just reported by the signal
    // above.
    if (session->isJoined())
        return;

    QString reason;
    switch (m_joinAnswer) {
    case JoinAnswer::Silent:
        return;
    case JoinAnswer::Check:
        // An empty reason means the join is accepted. Here the validator sees any text, while
        // Accept and Refuse ignore whatever is not a JOIN.
        reason = m_validator.refusalReason(text, m_clock());
        break;
    case JoinAnswer::Accept:
    case JoinAnswer::AcceptThenDrop:
        if (!isJoinMessage(text))
            return;
        break;
    case JoinAnswer::Refuse:
        if (!isJoinMessage(text))
            return;
        reason = QStringLiteral("every JOIN is refused");
        break;
    }

    if (!reason.isEmpty()) {
        session->send(RejMessage);
        emit joinAnswered(false, reason);
        return;
    }
    session->send(AckMessage);
    session->setJoined();
    emit joinAnswered(true, QString());
    emit sessionJoined(session->id(), roomNameOf(text));
    // The client gets its ack and then a close, without any traffic, hence the 0. The listener
    // stays open, as this path does not go through drop.
    if (m_joinAnswer == JoinAnswer::AcceptThenDrop) {
        session->markChatEnded(QStringLiteral("join-drop"));
        session->close(QWebSocketProtocol::CloseCodeGoingAway);
        emit dropped(0);
        return;
    }
    session->startTraffic(m_traffic);
}

void ChatServer::drop(ChatSession *session, bool pause)
{
    session->markChatEnded(QStringLiteral("drop"));
    const qint64 sent = session->trafficSent();
    session->close(QWebSocketProtocol::CloseCodeGoingAway);
    // The timer must be running before updateListening looks at it, or the listener would stay
    // open.
    if (pause && m_dropPause->interval() > 0)
        m_dropPause->start();
    updateListening();
    emit dropped(sent);
}

void ChatServer::updateListening()
{
    // Any one reason keeps the listener closed: when a refuseFor pause runs out during a
    // setRefusing(true), nothing changes and no signal is sent.
    const bool refusing = m_refusingOnRequest || m_dropPause->isActive() || m_refusePause->isActive();
    if (refusing == m_refusing)
        return;
    m_refusing = refusing;
    if (refusing) {
        // Closing the listener only turns new connections away; established sessions carry on.
        m_listener->close();
    } else if (m_port != 0 && !m_listener->listen(QHostAddress::LocalHost, m_port)) {
        m_listenError = m_listener->errorString();
    }
    emit refusingChanged(refusing);
}
