#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

#include "QHttpCall.h"

class QTimer;
class QWebSocket;

namespace ChatMessage {
struct Decoded;
struct Item;
} // namespace ChatMessage

// The chat-room client: looks up the chat server, joins the room over a WebSocket with a
// checksummed JOIN, and turns the server's messages into outcomes and chat lines.
class QBarrage : public QObject
{
    Q_OBJECT
public:
    // Where the attempt cycle stands. A connection attempt runs LookingUp, Opening and
    // AwaitingAnswer and ends Joined or back in Idle with its outcome reported; a connection
    // lost after the join waits in WaitingToReconnect between the attempts of a reconnection
    // series.
    enum class State { Idle, LookingUp, Opening, AwaitingAnswer, Joined, WaitingToReconnect };
    Q_ENUM(State)

    explicit QBarrage(QObject *parent = nullptr);
    ~QBarrage() override;

    State state() const;
    // Whether the latest join is a later rejoin of a reconnection series, whose first rejoin
    // was already greeted: it is reported like any join, but a server that keeps dropping us
    // must not flood the tray with welcome balloons.
    bool isRepeatedRejoin() const;

    QString buildJoinMessage();
    // Decodes one message and acts on it: the join's outcome, the state, the lines.
    bool parseMessage(const QString &message);
    QString formatChatLine(QString name, QString text);
    // The overlay line one item of a message makes: the welcome, a gift notice or a chat line;
    // nothing for a refusal.
    QString lineOf(const ChatMessage::Item &item);

    // Seams for tests: the wall clock (milliseconds since the epoch), the JOIN's uid and the
    // platform's lookup URL.
    using Clock = std::function<qint64()>;
    using UidSource = std::function<QUuid()>;
    void setClock(Clock clock);
    void setUidSource(UidSource uidSource);
    void setLookupUrl(const QString &url);
    // Hears every change of state() as it happens.
    using StateObserver = std::function<void(State)>;
    void setStateObserver(StateObserver observer);

    static QString defaultLookupUrl();

    // A JOIN the chat server has not answered by then is a failed attempt; the same limit holds
    // for opening the socket, so a server that takes the connection and stalls cannot hang us.
    static constexpr int AnswerTimeoutMs = 10000;
    // TCP says nothing for hours when the path dies without a close (Wi-Fi gone, the laptop
    // asleep, a router forgetting the flow, a frozen server). A room quiet this long is asked
    // with a ping; a healthy server answers it with a pong at once.
    static constexpr int PingIntervalMs = 15000;
    static constexpr int PongTimeoutMs = 10000;
    // A server that takes the JOIN and drops us again is no recovery: only a join that lasts
    // this long ends the reconnection series.
    static constexpr int StableJoinMs = 60000;
    // A series rejoins at once; when its attempt n fails, the next follows 2^n of these later.
    static constexpr int ReconnectDelayUnitMs = 1000;
    // Attempts a reconnection series makes before the failure reaches the windows.
    static constexpr int MaxReconnectAttempts = 5;
    // Larger messages and frames end the connection: the platform's chat lines are a few
    // hundred bytes, and Qt would otherwise buffer up to 2 GB of one message.
    static constexpr qint64 MaxIncomingMessageSize = 1024 * 1024;
    // "Message received:" shows no more of a message than this.
    static constexpr int MaxLoggedMessageLength = 4096;

    // The time limits of an attempt and of a joined connection: the program's own, unless a
    // test, to run the paths behind them in its time, sets others (all of them at once, so
    // that none is left over from an earlier set-up). Each takes effect where it is next used.
    struct Limits
    {
        // The platform's lookup: this long without a byte from the web server.
        int lookupTimeoutMs = QHttpCall::DefaultTimeoutMs;
        // Opening the chat server's socket, and the JOIN's answer.
        int answerTimeoutMs = AnswerTimeoutMs;
        int reconnectDelayUnitMs = ReconnectDelayUnitMs;
        // Quiet time after which a joined connection is probed with a ping, and how long the
        // probe waits for a pong or any message.
        int pingIntervalMs = PingIntervalMs;
        int pongTimeoutMs = PongTimeoutMs;
        // A rejoin must last this long before a later loss starts a new reconnection series.
        int stableJoinMs = StableJoinMs;
    };
    void setLimits(const Limits &limits);
    const Limits &limits() const { return m_limits; }

signals:
    void closed();
    void addChatView(QString data);
    void socketConnected(bool success, QString err);

public slots:
    bool doConenct(int home_code);
    void onConnected();
    void onDisconnected();
    void onTextMessageReceived(QString message);
    void stateChanged(QAbstractSocket::SocketState state);
    void close();

private:
    enum class Verdict { Read, Unreadable, Refused, Gone };
    enum class Ending { Close, Abort };

    void setState(State state);
    Verdict apply(const ChatMessage::Decoded &decoded);
    bool startAttempt();
    void endAttempt();
    void retireSocket(Ending ending);
    void failAttempt(const QString &reason, const QString &err);
    void endFailedAttempt(const QString &err);
    void retryOrGiveUp(const QString &err);
    bool scheduleNextAttempt();
    void loseConnection(const QString &reason, Ending ending);
    bool acceptJoin();
    void refuseJoin();
    void reconnect();
    void checkHeartbeat();
    void onSocketError();
    bool takeMessagesBeforeTheEnd();
    QString socketEndReason() const;
    const QString &timeText();

    QWebSocket *m_webSocket = nullptr;
    int m_homeCode = 0;
    QString m_serverUrl;

    State m_state = State::Idle;
    // A reconnection series starts when a joined connection is lost and ends with a join that
    // lasts, with the presenter's own request, or with the failure reported after its last
    // attempt. Its first rejoin is greeted like a join; later ones are not, so a server that
    // keeps dropping us does not flood the tray with balloons.
    struct Series
    {
        int attempt = 0; // 0: no series; else the attempt under way or next
        bool greeted = false;
    };
    Series m_series;
    bool m_repeatedRejoin = false;
    // The lookup this attempt waits on; anything that ends the attempt abandons it.
    QPointer<QHttpCall> m_lookup;
    QTimer *m_answerTimer;
    QTimer *m_reconnectTimer;
    QTimer *m_heartbeatTimer;
    // Since the join: when anything last arrived, and when the outstanding ping went out (-1:
    // none).
    QElapsedTimer m_joinedClock;
    qint64 m_lastArrivalMs = 0;
    qint64 m_pingSentMs = -1;
    QString m_lookupUrl;
    Limits m_limits;

    Clock m_clock;
    UidSource m_uidSource;
    StateObserver m_stateObserver;
    // The overlay's time text changes once a second; a busy room formats hundreds of lines
    // in that second.
    qint64 m_timeTextSecond = -1;
    QString m_timeText;
};
