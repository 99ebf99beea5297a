#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

class QHttpCall;
class QTimer;
class QWebSocket;

// The chat-room client: looks up the chat server, joins the room over a WebSocket with a
// checksummed JOIN, and turns the server's messages into outcomes and chat lines.
class QBarrage : public QObject
{
    Q_OBJECT
public:
    explicit QBarrage(QObject *parent = nullptr);
    ~QBarrage() override;

    QString buildJoinMessage();
    bool parseMessage(const QString &message);
    QString formatChatLine(QString name, QString text);

    // Seams for tests: the wall clock (milliseconds since the epoch), the JOIN's uid, the
    // platform's lookup URL, and the time limits of an attempt.
    using Clock = std::function<qint64()>;
    using UidSource = std::function<QUuid()>;
    void setClock(Clock clock);
    void setUidSource(UidSource uidSource);
    void setLookupUrl(const QString &url);
    void setLookupTimeout(int ms);
    void setAnswerTimeout(int ms);
    void setReconnectDelayUnit(int ms);

    static QString defaultLookupUrl();

    // Attempts a lost connection makes before the failure reaches the windows.
    static constexpr int MaxReconnectAttempts = 5;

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
    bool startAttempt();
    void failAttempt(const QString &err);
    void closeSocket();
    void startReconnecting();
    void reconnect();
    const QString &timeText();
    bool isCurrentSocket() const;

    QWebSocket *m_webSocket = nullptr;
    int m_homeCode = 0;
    QString m_serverUrl;
    bool m_suppressReconnect = false;
    const QString m_nameFontBegin;
    const QString m_nameFontEnd;
    const QString m_textFontBegin;
    const QString m_textFontEnd;
    const QString m_timeFontBegin;
    const QString m_timeFontEnd;
    const QString m_giftNameFontBegin;
    const QString m_giftNameFontEnd;

    // An attempt waits for "ack" or "rej"; it reports at most one outcome.
    bool m_awaitingAnswer = false;
    bool m_outcomeReported = false;
    // 0 outside a reconnection series, else the number of the attempt under way.
    int m_reconnectAttempt = 0;
    // Counts doConenct() and close() calls, so a lookup can tell it was overtaken.
    quint64 m_generation = 0;
    QPointer<QHttpCall> m_lookup;
    QTimer *m_answerTimer;
    QTimer *m_reconnectTimer;
    QString m_lookupUrl;
    int m_lookupTimeoutMs;
    int m_reconnectDelayUnitMs = 1000;

    Clock m_clock;
    UidSource m_uidSource;
    // The overlay's time text changes once a second; a busy room formats hundreds of lines
    // in that second.
    qint64 m_timeTextSecond = -1;
    QString m_timeText;
};
