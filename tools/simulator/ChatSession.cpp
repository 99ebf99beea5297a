#include "ChatSession.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <cmath>
#include <limits>

namespace {

// Traffic goes out in batches on this tick, so thousands of messages a second cost a hundred
// timer events, not thousands.
constexpr int TickMs = 10;
// A frozen session's connection takes no more than this from the network, so what the client
// keeps sending backs up in the kernel as it does behind a hung server.
constexpr qint64 FrozenReadBufferBytes = 4096;

} // namespace

const QString ChatSession::MalformedMessage = QStringLiteral("this is not JSON {");
const QString ChatSession::FragmentedMessage = QStringLiteral(
    "{\"cmd\":\"cst\",\"user\":{\"name\":\"碎片\"},\"data\":\"一条分成很多帧的消息 / one message in many frames\"}");

QString ChatSession::oversizeMessage(qint64 bytes)
{
    const QString head = QStringLiteral("{\"cmd\":\"cst\",\"user\":{\"name\":\"flood\"},\"data\":\"");
    const QString tail = QStringLiteral("\"}");
    const qint64 fill = qMax<qint64>(1, bytes - head.size() - tail.size());
    return head + QString(int(qMin<qint64>(fill, std::numeric_limits<int>::max() / 2)), QLatin1Char('x')) + tail;
}

ChatSession::ChatSession(int id, QWebSocket *socket, QTcpSocket *connection, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_socket(socket)
    , m_connection(connection)
    , m_timer(new QTimer(this))
{
    m_socket->setParent(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &ChatSession::pump);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &ChatSession::textMessageReceived);
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        m_timer->stop();
        emit disconnected();
    });
}

ChatSession::~ChatSession()
{
    // Its disconnection, reported while it is destroyed, is not news to anyone.
    m_socket->disconnect(this);
}

int ChatSession::id() const
{
    return m_id;
}

bool ChatSession::isJoined() const
{
    return m_joined;
}

void ChatSession::setJoined()
{
    m_joined = true;
}

void ChatSession::send(const QString &text)
{
    m_socket->sendTextMessage(text);
}

void ChatSession::close(QWebSocketProtocol::CloseCode code)
{
    m_timer->stop();
    m_socket->close(code);
}

void ChatSession::abort()
{
    m_timer->stop();
    m_socket->abort();
}

void ChatSession::sendFragmented(const QString &text, quint64 frameBytes)
{
    const quint64 usual = m_socket->outgoingFrameSize();
    m_socket->setOutgoingFrameSize(qMax<quint64>(1, frameBytes));
    m_socket->sendTextMessage(text);
    m_socket->setOutgoingFrameSize(usual);
}

void ChatSession::endWithoutClosing()
{
    m_timer->stop();
    if (!m_connection) {
        m_socket->abort();
        return;
    }
    // A frozen connection hears nothing, its own end included: let it.
    m_connection->blockSignals(false);
    // A process that ends has the system close its sockets: what it wrote still goes out,
    // then the connection ends without a WebSocket goodbye.
    m_connection->disconnectFromHost();
}

void ChatSession::freeze()
{
    m_timer->stop();
    m_frozen = true;
    if (!m_connection)
        return;
    m_connection->setReadBufferSize(FrozenReadBufferBytes);
    // The WebSocket layer reads, answers pings and notices a close only when the connection
    // tells it that something happened.
    m_connection->blockSignals(true);
}

bool ChatSession::isFrozen() const
{
    return m_frozen;
}

void ChatSession::startTraffic(const TrafficPlan &plan)
{
    m_plan = plan;
    m_sent = 0;
    m_malformedSent = false;
    m_oversizeSent = false;
    m_fragmentSent = false;
    m_clock.start();
    // A fault set at zero messages strikes right after the join.
    if (!afterSend())
        return;
    if (m_plan.count == 0)
        emit trafficDone(0);
    else if (m_plan.rate > 0)
        m_timer->start();
}

void ChatSession::stopTraffic()
{
    m_timer->stop();
}

qint64 ChatSession::trafficSent() const
{
    return m_sent;
}

void ChatSession::markChatEnded(const QString &by)
{
    if (!m_joined || m_owed >= 0)
        return;
    m_owed = m_sent;
    emit chatEnded(by);
}

bool ChatSession::isChatEnded() const
{
    return m_owed >= 0;
}

qint64 ChatSession::trafficOwed() const
{
    return m_owed >= 0 ? m_owed : m_sent;
}

void ChatSession::pump()
{
    // What is due follows from the time since the start, so a late tick catches up and the
    // rate holds however the timer jitters.
    qint64 due = static_cast<qint64>(std::floor(m_plan.rate * m_clock.elapsed() / 1000.0));
    if (m_plan.count >= 0)
        due = qMin(due, m_plan.count);
    while (m_sent < due) {
        ++m_sent;
        m_socket->sendTextMessage(m_plan.source.next(m_sent, QDateTime::currentMSecsSinceEpoch(), m_id));
        if (!afterSend())
            return;
    }
    if (m_plan.count >= 0 && m_sent >= m_plan.count) {
        m_timer->stop();
        emit trafficDone(m_sent);
    }
}

// False when the session stops sending.
bool ChatSession::afterSend()
{
    if (m_sent == m_plan.malformedAfter && !m_malformedSent) {
        m_malformedSent = true;
        markChatEnded(QStringLiteral("malformed"));
        m_socket->sendTextMessage(MalformedMessage);
        emit faultStruck(QStringLiteral("sent an unreadable message"));
    }
    if (m_sent == m_plan.oversizeAfter && !m_oversizeSent) {
        m_oversizeSent = true;
        markChatEnded(QStringLiteral("oversize"));
        m_socket->sendTextMessage(oversizeMessage(m_plan.oversizeBytes));
        emit faultStruck(QStringLiteral("sent a message of %1 bytes").arg(m_plan.oversizeBytes));
    }
    if (m_sent == m_plan.fragmentAfter && !m_fragmentSent) {
        m_fragmentSent = true;
        sendFragmented(FragmentedMessage, m_plan.fragmentBytes);
        emit faultStruck(QStringLiteral("sent a message in frames of %1 bytes").arg(m_plan.fragmentBytes));
    }
    if (m_sent == m_plan.rejectAfter) {
        m_timer->stop();
        markChatEnded(QStringLiteral("reject"));
        emit rejectDue(m_sent);
        return false;
    }
    if (m_sent == m_plan.freezeAfter) {
        markChatEnded(QStringLiteral("freeze"));
        freeze();
        emit faultStruck(QStringLiteral("froze a client"));
        return false;
    }
    if (m_sent == m_plan.restartAfter) {
        m_timer->stop();
        emit restartDue(m_sent);
        return false;
    }
    if (m_sent == m_plan.dropAfter) {
        m_timer->stop();
        markChatEnded(QStringLiteral("drop"));
        emit dropDue(m_sent);
        return false;
    }
    return true;
}
