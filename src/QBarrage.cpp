#include "QBarrage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "ChatMessage.h"
#include "LanqueConfig.h"
#include "QHttpCall.h"

namespace {

// A JOIN the chat server has not answered by then is a failed attempt; the same limit holds
// for opening the socket, so a server that takes the connection and stalls cannot hang us.
constexpr int DefaultAnswerTimeoutMs = 10000;

QString connectionFailedText()
{
    return QBarrage::tr("连接直播服务器失败，请查看网络是否连接！");
}

} // namespace

QBarrage::QBarrage(QObject *parent)
    : QObject(parent)
    , m_nameFontBegin(QStringLiteral("<font size='2' color='#0AA0FF'>"))
    , m_nameFontEnd(QStringLiteral("</font>"))
    , m_textFontBegin(QStringLiteral("<font size='2' color='#FFFFFF'>"))
    , m_textFontEnd(QStringLiteral("</font>"))
    , m_timeFontBegin(QStringLiteral("<font size='1' color='#D3D3D3'>"))
    , m_timeFontEnd(QStringLiteral("</font>"))
    , m_giftNameFontBegin(QStringLiteral("<font size='1' color='#0AFAFC'>"))
    , m_giftNameFontEnd(QStringLiteral("</font>"))
    , m_answerTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
    , m_lookupUrl(defaultLookupUrl())
    , m_lookupTimeoutMs(QHttpCall::DefaultTimeoutMs)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_uidSource([] { return QUuid::createUuid(); })
{
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(DefaultAnswerTimeoutMs);
    connect(m_answerTimer, &QTimer::timeout, this, [this] { failAttempt(connectionFailedText()); });
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &QBarrage::reconnect);
}

QBarrage::~QBarrage()
{
    if (m_lookup)
        m_lookup->abort();
    // A socket destroyed while joined still reports that it is unconnected; that is the end of
    // the run, not a lost connection to recover.
    m_suppressReconnect = true;
    if (m_webSocket)
        m_webSocket->disconnect(this);
    delete m_webSocket;
    m_webSocket = nullptr;
}

QString QBarrage::defaultLookupUrl()
{
    return QStringLiteral("http://") + QLatin1String(LanqueConfig::webHost)
        + QStringLiteral("/index.php?c=plugs&a=get_chat_server");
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

void QBarrage::setLookupTimeout(int ms)
{
    m_lookupTimeoutMs = ms;
}

void QBarrage::setAnswerTimeout(int ms)
{
    m_answerTimer->setInterval(ms);
}

void QBarrage::setReconnectDelayUnit(int ms)
{
    m_reconnectDelayUnitMs = ms;
}

bool QBarrage::doConenct(int home_code)
{
    // The presenter's own request ends any reconnection series.
    m_reconnectAttempt = 0;
    m_reconnectTimer->stop();
    m_homeCode = home_code;
    return startAttempt();
}

bool QBarrage::startAttempt()
{
    // Set before the old socket closes, so its unconnected notification starts nothing.
    m_suppressReconnect = true;
    m_awaitingAnswer = false;
    m_outcomeReported = false;
    m_answerTimer->stop();
    const quint64 generation = ++m_generation;

    if (m_webSocket) {
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        // We may be running inside one of its notifications: let it go once they return.
        m_webSocket->deleteLater();
        m_webSocket = nullptr;
    }

    m_webSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    connect(m_webSocket, &QWebSocket::connected, this, &QBarrage::onConnected);
    connect(m_webSocket, &QWebSocket::disconnected, this, &QBarrage::closed);
    connect(m_webSocket, &QWebSocket::stateChanged, this, &QBarrage::stateChanged);
    // An address the socket cannot even try (a malformed URL) fails with an error and no
    // change of state.
    connect(m_webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this] {
                if (isCurrentSocket() && m_awaitingAnswer
                    && m_webSocket->state() == QAbstractSocket::UnconnectedState)
                    failAttempt(connectionFailedText());
            });

    QHttpCall lookup;
    lookup.setTimeout(m_lookupTimeoutMs);
    m_lookup = &lookup;
    const bool requestOk = lookup.call(m_lookupUrl);
    m_lookup = nullptr;

    // close() or a newer attempt ran while we waited: this attempt has nothing to report.
    if (generation != m_generation)
        return false;

    const QString address = requestOk ? lookup.getValue() : QString();
    if (!requestOk || address.isEmpty()) {
        failAttempt(requestOk ? tr("直播服务地址有误，请联系客服或开发人员！")
                              : tr("获取直播服务地址失败，请查看网络是否连接！"));
        return false;
    }

    m_serverUrl = QStringLiteral("ws://") + address;
    qDebug() << "WebSocket ser path:" << m_serverUrl;
    m_awaitingAnswer = true;
    m_answerTimer->start();
    m_webSocket->open(QUrl(m_serverUrl, QUrl::TolerantMode));
    return true;
}

void QBarrage::failAttempt(const QString &err)
{
    m_outcomeReported = true;
    m_awaitingAnswer = false;
    m_answerTimer->stop();
    closeSocket();

    if (m_reconnectAttempt > 0 && m_reconnectAttempt < MaxReconnectAttempts) {
        // Attempt n failed: the next one follows 2^n delay units later (2, 4, 8, 16 s).
        m_reconnectTimer->start(m_reconnectDelayUnitMs << m_reconnectAttempt);
        ++m_reconnectAttempt;
        return;
    }
    m_reconnectAttempt = 0;
    emit socketConnected(false, err);
}

void QBarrage::closeSocket()
{
    m_suppressReconnect = true;
    if (m_webSocket)
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void QBarrage::startReconnecting()
{
    m_suppressReconnect = true;
    emit addChatView(formatChatLine(tr("系统信息"), tr("网络恢复正在重连...")));
    m_reconnectAttempt = 1;
    // Not from inside the dying socket's notification: once control is back in the loop.
    m_reconnectTimer->start(0);
}

void QBarrage::reconnect()
{
    startAttempt();
}

bool QBarrage::isCurrentSocket() const
{
    return m_webSocket && sender() == m_webSocket;
}

void QBarrage::onConnected()
{
    if (!isCurrentSocket())
        return;
    qDebug() << "WebSocket onConnected";
    connect(m_webSocket, &QWebSocket::textMessageReceived, this,
            &QBarrage::onTextMessageReceived, Qt::UniqueConnection);
    m_webSocket->sendTextMessage(buildJoinMessage());
    if (m_awaitingAnswer)
        m_answerTimer->start();
}

void QBarrage::onDisconnected()
{
    qDebug() << "WebSocket onDisconnected";
    if (m_webSocket)
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void QBarrage::onTextMessageReceived(QString message)
{
    if (sender() && !isCurrentSocket())
        return;
    qDebug() << "Message received:" << message;
    if (!parseMessage(message))
        closeSocket();
}

void QBarrage::stateChanged(QAbstractSocket::SocketState state)
{
    qDebug() << "state changed : " << state;
    if (state != QAbstractSocket::UnconnectedState || !isCurrentSocket())
        return;
    if (m_awaitingAnswer)
        failAttempt(connectionFailedText());
    else if (!m_suppressReconnect)
        startReconnecting();
}

void QBarrage::close()
{
    m_suppressReconnect = true;
    ++m_generation;
    m_awaitingAnswer = false;
    m_answerTimer->stop();
    m_reconnectAttempt = 0;
    m_reconnectTimer->stop();
    if (m_lookup)
        m_lookup->abort();
    if (m_webSocket)
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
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
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return false;

    const QString cmd = ChatMessage::readAsText(object.value(QLatin1String("cmd")));
    if (cmd == QLatin1String("ack")) {
        if (!m_outcomeReported) {
            m_outcomeReported = true;
            m_awaitingAnswer = false;
            m_answerTimer->stop();
            // Joined: a connection lost from now on starts a reconnection series.
            m_suppressReconnect = false;
            m_reconnectAttempt = 0;
            emit socketConnected(true, QString());
            emit addChatView(formatChatLine(tr("系统信息"), tr("连接直播室成功")));
        }
    } else if (cmd == QLatin1String("rej")) {
        m_awaitingAnswer = false;
        m_answerTimer->stop();
        m_reconnectAttempt = 0;
        closeSocket();
        if (!m_outcomeReported) {
            m_outcomeReported = true;
            emit socketConnected(false, tr("服务器拒绝连接，请联系客服或开发人员！"));
        }
        return false;
    }

    const auto userIt = object.constFind(QLatin1String("user"));
    if (userIt == object.constEnd())
        return true;
    const QString name = ChatMessage::htmlEscape(ChatMessage::confineDirection(ChatMessage::clip(
        ChatMessage::readAsText(userIt->toObject().value(QLatin1String("name"))),
        ChatMessage::MaxNameLength)));

    const auto amountIt = object.constFind(QLatin1String("amount"));
    if (amountIt != object.constEnd() && ChatMessage::readAsText(*amountIt) == QLatin1String("1")) {
        const QString gift = m_giftNameFontBegin + name + m_giftNameFontEnd + tr("送给主播10个云晶");
        emit addChatView(formatChatLine(tr("系统信息"), gift));
    }

    if (cmd == QLatin1String("cst")) {
        const QString data = ChatMessage::readAsText(object.value(QLatin1String("data")));
        if (!data.isEmpty())
            emit addChatView(formatChatLine(
                name, ChatMessage::htmlEscape(ChatMessage::confineDirection(
                          ChatMessage::clip(data, ChatMessage::MaxTextLength)))));
    }
    return true;
}

const QString &QBarrage::timeText()
{
    const qint64 ms = m_clock();
    // Floor division: the second a moment belongs to, also before the epoch.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != m_timeTextSecond) {
        m_timeTextSecond = second;
        m_timeText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("HH:mm:ss"));
    }
    return m_timeText;
}

QString QBarrage::formatChatLine(QString name, QString text)
{
    const QString &time = timeText();
    QString line;
    line.reserve(m_nameFontBegin.size() + name.size() + m_nameFontEnd.size() + 1
                 + m_timeFontBegin.size() + time.size() + m_timeFontEnd.size() + 4
                 + m_textFontBegin.size() + text.size() + m_textFontEnd.size());
    line += m_nameFontBegin;
    line += name;
    line += m_nameFontEnd;
    line += QLatin1Char(' ');
    line += m_timeFontBegin;
    line += time;
    line += m_timeFontEnd;
    line += QLatin1String("<br>");
    line += m_textFontBegin;
    line += text;
    line += m_textFontEnd;
    return line;
}
