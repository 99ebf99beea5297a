#include "QBarrage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <utility>

#include "ChatLine.h"
#include "ChatMessage.h"
#include "ClientStrings.h"
#include "LanqueConfig.h"
#include "QHttpCall.h"

// Why an attempt or a connection failed. The presenter is told through the windows; these
// lines are for whoever reads a presenter's report, and are off unless asked for.
Q_LOGGING_CATEGORY(lcClientFailure, ClientStrings::Log::FailureCategory, QtWarningMsg)

namespace {

QString connectionFailedText()
{
    return ClientStrings::shown(ClientStrings::ConnectionFailed);
}

} // namespace

QBarrage::QBarrage(QObject *parent)
    : QObject(parent)
    , m_answerTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
    , m_heartbeatTimer(new QTimer(this))
    , m_lookupUrl(defaultLookupUrl())
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_uidSource([] { return QUuid::createUuid(); })
{
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(m_limits.answerTimeoutMs);
    connect(m_answerTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Opening || m_state == State::AwaitingAnswer)
            failAttempt(QStringLiteral("No answer within %1 ms").arg(m_answerTimer->interval()),
                        connectionFailedText());
    });
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &QBarrage::reconnect);
    m_heartbeatTimer->setSingleShot(true);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &QBarrage::checkHeartbeat);
    m_joinedClock.start();
}

QBarrage::~QBarrage()
{
    // A lookup in progress returns into startAttempt() once we are gone; it finds out there.
    if (m_lookup)
        m_lookup->abort();
    if (QWebSocket *socket = std::exchange(m_webSocket, nullptr)) {
        // A socket destroyed while joined still reports that it is unconnected; that is the
        // end of the run, not a lost connection to recover.
        socket->disconnect(this);
        // A receiver of one of its notifications may be what ends us.
        socket->deleteLater();
    }
}

QBarrage::State QBarrage::state() const
{
    return m_state;
}

bool QBarrage::isRepeatedRejoin() const
{
    return m_repeatedRejoin;
}

void QBarrage::setStateObserver(StateObserver observer)
{
    m_stateObserver = std::move(observer);
}

void QBarrage::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_stateObserver)
        m_stateObserver(state);
}

QString QBarrage::defaultLookupUrl()
{
    return QStringLiteral("http://") + QLatin1String(LanqueConfig::webHost)
        + QLatin1String(ClientStrings::LookupPath);
}

void QBarrage::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_timeTextSecond = -1;
}

void QBarrage::setUidSource(UidSource uidSource)
{
    m_uidSource = std::move(uidSource);
}

void QBarrage::setLookupUrl(const QString &url)
{
    m_lookupUrl = url;
}

void QBarrage::setLimits(const Limits &limits)
{
    m_limits = limits;
    m_answerTimer->setInterval(m_limits.answerTimeoutMs);
}

bool QBarrage::doConenct(int home_code)
{
    // The presenter's own request ends whatever runs, a reconnection series included.
    m_series = Series();
    m_homeCode = home_code;
    return startAttempt();
}

bool QBarrage::startAttempt()
{
    endAttempt();

    m_webSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    m_webSocket->setMaxAllowedIncomingMessageSize(MaxIncomingMessageSize);
    m_webSocket->setMaxAllowedIncomingFrameSize(MaxIncomingMessageSize);
    connect(m_webSocket, &QWebSocket::connected, this, &QBarrage::onConnected);
    connect(m_webSocket, &QWebSocket::disconnected, this, &QBarrage::closed);
    connect(m_webSocket, &QWebSocket::stateChanged, this, &QBarrage::stateChanged);
    connect(m_webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &QBarrage::onSocketError);
    // A pong is the answer to our probe of a quiet room.
    connect(m_webSocket, &QWebSocket::pong, this,
            [this] { m_lastArrivalMs = m_joinedClock.elapsed(); });

    setState(State::LookingUp);
    QHttpCall lookup;
    lookup.setTimeout(m_limits.lookupTimeoutMs);
    m_lookup = &lookup;
    const QPointer<QBarrage> alive(this);
    const bool requestOk = lookup.call(m_lookupUrl);
    // The wait ran the event loop: we may have been destroyed, or close() or a newer attempt
    // may have taken over. Either way this attempt has nothing more to do or report.
    if (!alive || m_lookup != &lookup)
        return false;
    m_lookup = nullptr;

    const QString address = requestOk ? lookup.getValue() : QString();
    if (!requestOk || address.isEmpty()) {
        qCDebug(lcClientFailure) << ClientStrings::Log::LookupFailed
                                 << (requestOk ? QStringLiteral("Empty answer") : lookup.errorString());
        endFailedAttempt(
            ClientStrings::shown(requestOk ? ClientStrings::NoAddress : ClientStrings::LookupFailed));
        return false;
    }

    m_serverUrl = QStringLiteral("ws://") + address;
    qDebug() << ClientStrings::Log::ServerPath << m_serverUrl;
    setState(State::Opening);
    m_answerTimer->start();
    m_webSocket->open(QUrl(m_serverUrl, QUrl::TolerantMode));
    return true;
}

// Stops whatever the attempt cycle runs, without a word; the caller says what comes next.
void QBarrage::endAttempt()
{
    m_answerTimer->stop();
    m_reconnectTimer->stop();
    m_heartbeatTimer->stop();
    if (m_lookup) {
        m_lookup->abort();
        m_lookup = nullptr;
    }
    retireSocket(Ending::Close);
}

// We are done with the current socket: we act on nothing more it says, and it goes once control
// is back in the event loop that runs now. We may be inside one of its own notifications, and a
// receiver of what we emit from there may run a modal box: a delete posted from here waits for
// that box, where one posted from inside the box's loop would not.
void QBarrage::retireSocket(Ending ending)
{
    QWebSocket *socket = std::exchange(m_webSocket, nullptr);
    if (!socket)
        return;
    socket->disconnect(this);
    // How the old connection ended still goes to the log, which is what a presenter's report
    // is read from, and its end is still told.
    connect(socket, &QWebSocket::stateChanged, this, &QBarrage::stateChanged);
    connect(socket, &QWebSocket::disconnected, this, &QBarrage::closed);
    if (socket->state() == QAbstractSocket::ConnectedState && ending == Ending::Close) {
        // Qt sends the close frame and ends the connection within the call.
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    } else if (socket->state() != QAbstractSocket::UnconnectedState) {
        // Nothing to say goodbye to before the handshake is done, nor to a server that has said
        // goodbye or stopped answering. Not from inside its own notification; posted before the
        // delete, so that it runs first.
        QMetaObject::invokeMethod(socket, &QWebSocket::abort, Qt::QueuedConnection);
    }
    socket->deleteLater();
}

// The attempt ended before the server's answer.
void QBarrage::failAttempt(const QString &reason, const QString &err)
{
    qCDebug(lcClientFailure) << ClientStrings::Log::ConnectionFailed << reason;
    endFailedAttempt(err);
}

void QBarrage::endFailedAttempt(const QString &err)
{
    m_answerTimer->stop();
    retireSocket(Ending::Close);
    retryOrGiveUp(err);
}

void QBarrage::retryOrGiveUp(const QString &err)
{
    if (!scheduleNextAttempt())
        emit socketConnected(false, err);
}

// False when the series has no attempt left (or there is none): it is over, and the caller
// reports the failure.
bool QBarrage::scheduleNextAttempt()
{
    if (m_series.attempt > 0 && m_series.attempt < MaxReconnectAttempts) {
        // Attempt n failed: the next one follows 2^n delay units later (2, 4, 8, 16 s).
        setState(State::WaitingToReconnect);
        m_reconnectTimer->start(m_limits.reconnectDelayUnitMs << m_series.attempt);
        ++m_series.attempt;
        return true;
    }
    m_series = Series();
    setState(State::Idle);
    return false;
}

// The joined connection ended without the presenter asking for it.
void QBarrage::loseConnection(const QString &reason, Ending ending)
{
    qCDebug(lcClientFailure) << ClientStrings::Log::ConnectionLost << reason;
    m_heartbeatTimer->stop();
    retireSocket(ending);
    bool carriesOn = true;
    if (m_series.attempt > 0 && m_joinedClock.elapsed() < m_limits.stableJoinMs) {
        // A rejoin of the series that did not hold counts as one more failed attempt.
        carriesOn = scheduleNextAttempt();
    } else {
        m_series = Series();
        m_series.attempt = 1;
        setState(State::WaitingToReconnect);
        // Not from inside the dying socket's notification: once control is back in the loop.
        m_reconnectTimer->start(0);
    }
    // Every loss is told, also that of a rejoin that did not hold: otherwise the overlay's last
    // line would go on saying that the room is joined while we wait to try again.
    const QPointer<QBarrage> alive(this);
    emit addChatView(
        formatChatLine(ChatLine::systemSender(), ClientStrings::shown(ClientStrings::ReconnectNotice)));
    // The series is over; unless a receiver of the notice has started something else since.
    if (!carriesOn && alive && m_state == State::Idle && m_series.attempt == 0)
        emit socketConnected(false, connectionFailedText());
}

void QBarrage::reconnect()
{
    if (m_state == State::WaitingToReconnect)
        startAttempt();
}

// False when a receiver destroyed us.
bool QBarrage::acceptJoin()
{
    // Every "ack" is reported as it comes. A second one on the same connection is no new join,
    // though: the connection keeps its age and its probe.
    if (m_state != State::Joined) {
        m_answerTimer->stop();
        setState(State::Joined);
        m_joinedClock.start();
        m_lastArrivalMs = 0;
        m_pingSentMs = -1;
        // parseMessage() may be handed an answer without any connection (the decoding tests
        // do): there is then nothing to probe.
        if (m_webSocket)
            m_heartbeatTimer->start(m_limits.pingIntervalMs);
        m_repeatedRejoin = m_series.greeted;
        if (m_series.attempt > 0)
            m_series.greeted = true;
    }

    const QPointer<QBarrage> alive(this);
    emit socketConnected(true, QString());
    if (!alive)
        return false;
    emit addChatView(lineOf({ChatMessage::Item::Kind::Acknowledged, QString(), QString()}));
    return !alive.isNull();
}

// A refusal ends everything, a reconnection series included, whenever it comes.
void QBarrage::refuseJoin()
{
    endAttempt();
    setState(State::Idle);
    m_series = Series();
    emit socketConnected(false, ClientStrings::shown(ClientStrings::JoinRefused));
}

void QBarrage::checkHeartbeat()
{
    if (m_state != State::Joined)
        return;
    const qint64 now = m_joinedClock.elapsed();
    if (m_pingSentMs >= 0) {
        if (m_lastArrivalMs < m_pingSentMs) {
            loseConnection(QStringLiteral("No answer to a ping within %1 ms").arg(m_limits.pongTimeoutMs),
                           Ending::Abort);
            return;
        }
        m_pingSentMs = -1;
    }
    const qint64 quiet = now - m_lastArrivalMs;
    if (quiet < m_limits.pingIntervalMs) {
        m_heartbeatTimer->start(int(m_limits.pingIntervalMs - quiet));
        return;
    }
    m_pingSentMs = now;
    m_webSocket->ping();
    m_heartbeatTimer->start(m_limits.pongTimeoutMs);
}

void QBarrage::onSocketError()
{
    if (!m_webSocket)
        return;
    qCDebug(lcClientFailure) << ClientStrings::Log::SocketError << m_webSocket->errorString();
    if (!takeMessagesBeforeTheEnd())
        return;
    // An address the socket cannot even try (a malformed URL) fails with an error and no
    // change of state.
    if ((m_state == State::Opening || m_state == State::AwaitingAnswer)
        && m_webSocket->state() == QAbstractSocket::UnconnectedState)
        failAttempt(m_webSocket->errorString(), connectionFailedText());
}

// A chat server that answers and ends the connection at once (an "ack" or a last line, then
// its close) has both arrive together. Qt's WebSocket reads its socket in a queued call but
// tells of the socket's end at once; on Windows, where the end comes as a window message of
// its own, that message can be handled before the queued read, and the answer would come after
// the attempt had been given up. What the socket read before its end is taken first. False when
// that ended our use of the socket (a refusal, an unreadable message).
bool QBarrage::takeMessagesBeforeTheEnd()
{
    QWebSocket *socket = m_webSocket;
    QCoreApplication::sendPostedEvents(socket, QEvent::MetaCall);
    return m_webSocket == socket;
}

QString QBarrage::socketEndReason() const
{
    if (m_webSocket->error() != QAbstractSocket::UnknownSocketError)
        return m_webSocket->errorString();
    return QStringLiteral("Closed with code %1 %2")
        .arg(int(m_webSocket->closeCode()))
        .arg(m_webSocket->closeReason())
        .trimmed();
}

void QBarrage::onConnected()
{
    if (m_state != State::Opening)
        return;
    qDebug() << ClientStrings::Log::Connected;
    connect(m_webSocket, &QWebSocket::textMessageReceived, this,
            &QBarrage::onTextMessageReceived, Qt::UniqueConnection);
    setState(State::AwaitingAnswer);
    m_webSocket->sendTextMessage(buildJoinMessage());
    m_answerTimer->start();
}

void QBarrage::onDisconnected()
{
    qDebug() << ClientStrings::Log::Disconnected;
    if (m_webSocket)
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void QBarrage::onTextMessageReceived(QString message)
{
    m_lastArrivalMs = m_joinedClock.elapsed();
    if (message.size() <= MaxLoggedMessageLength)
        qDebug() << ClientStrings::Log::MessageReceived << message;
    else
        qDebug() << ClientStrings::Log::MessageReceived << message.left(MaxLoggedMessageLength) << "... of"
                 << message.size() << "characters";

    if (apply(ChatMessage::decode(message)) != Verdict::Unreadable)
        return;
    if (m_state == State::AwaitingAnswer)
        failAttempt(QStringLiteral("Unreadable answer"), connectionFailedText());
    else if (m_state == State::Joined)
        loseConnection(QStringLiteral("Unreadable message"), Ending::Close);
}

void QBarrage::stateChanged(QAbstractSocket::SocketState state)
{
    qDebug() << ClientStrings::Log::StateChanged << state;
    // The sockets we have left are only logged.
    if (sender() != m_webSocket)
        return;
    if ((state == QAbstractSocket::UnconnectedState || state == QAbstractSocket::ClosingState)
        && !takeMessagesBeforeTheEnd())
        return;
    if (state == QAbstractSocket::UnconnectedState) {
        if (m_state == State::Opening || m_state == State::AwaitingAnswer)
            failAttempt(socketEndReason(), connectionFailedText());
        else if (m_state == State::Joined)
            loseConnection(socketEndReason(), Ending::Close);
    } else if (state == QAbstractSocket::ClosingState && m_state == State::Joined) {
        // The server said goodbye, or the socket refused what it sent (a message over the size
        // limit, a broken frame) and is closing on its own while more may still pour in.
        loseConnection(socketEndReason(), Ending::Abort);
    }
}

void QBarrage::close()
{
    endAttempt();
    setState(State::Idle);
    m_series = Series();
}

QString QBarrage::buildJoinMessage()
{
    const QString uid = m_uidSource().toString(QUuid::WithBraces).toLower();
    // Seconds since the epoch in 64 bits: a 32-bit count turns negative in January 2038.
    const qint64 timestamp = m_clock() / 1000;
    const QString name = QString::asprintf("live%d", m_homeCode);
    const QByteArray checksumText = QString::asprintf("%s%lld%s", qUtf8Printable(uid),
                                                      static_cast<long long>(timestamp),
                                                      LanqueConfig::checksumKey).toUtf8();
    const QString checksum = QString::fromLatin1(
        QCryptographicHash::hash(checksumText, QCryptographicHash::Md5).toHex());
    const QString group = QString::asprintf("live%d_0", m_homeCode);

    QJsonObject join;
    join.insert(QStringLiteral("cmd"), QStringLiteral("JOIN"));
    join.insert(QStringLiteral("uid"), uid);
    join.insert(QStringLiteral("name"), name);
    join.insert(QStringLiteral("group"), group);
    join.insert(QStringLiteral("checksum"), checksum);
    join.insert(QStringLiteral("timestamp"), timestamp);
    return QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact));
}

bool QBarrage::parseMessage(const QString &message)
{
    return apply(ChatMessage::decode(message)) == Verdict::Read;
}

QBarrage::Verdict QBarrage::apply(const ChatMessage::Decoded &decoded)
{
    if (decoded.unreadable)
        return Verdict::Unreadable;
    const QPointer<QBarrage> alive(this);
    for (const ChatMessage::Item &item : decoded.items) {
        switch (item.kind) {
        case ChatMessage::Item::Kind::Acknowledged:
            if (!acceptJoin())
                return Verdict::Gone;
            break;
        case ChatMessage::Item::Kind::Refused:
            refuseJoin();
            return Verdict::Refused;
        case ChatMessage::Item::Kind::Gift:
        case ChatMessage::Item::Kind::ChatLine:
            emit addChatView(lineOf(item));
            // A receiver may have ended us; the rest of the message is then no one's business.
            if (!alive)
                return Verdict::Gone;
            break;
        }
    }
    return Verdict::Read;
}

QString QBarrage::lineOf(const ChatMessage::Item &item)
{
    return ChatLine::lineOf(item, timeText());
}

const QString &QBarrage::timeText()
{
    const qint64 ms = m_clock();
    // Floor division: the second a moment belongs to, also before the epoch.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != m_timeTextSecond) {
        m_timeTextSecond = second;
        m_timeText = ChatLine::timeText(second * 1000);
    }
    return m_timeText;
}

QString QBarrage::formatChatLine(QString name, QString text)
{
    return ChatLine::format(name, timeText(), text);
}
