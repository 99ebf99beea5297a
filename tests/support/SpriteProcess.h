#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

// The built LanqueSprite started as the presenter starts it (no arguments, no configuration),
// with its debug log read from standard error as it is written, the lines that say why a
// connection failed included.
class SpriteProcess : public QObject
{
    Q_OBJECT
public:
    // One line of the program's log and when the test heard it, in milliseconds since start().
    struct LogLine
    {
        qint64 atMs;
        QString text;
    };

    static QString programPath();

    explicit SpriteProcess(QObject *parent = nullptr);
    ~SpriteProcess() override;

    // Starts program with arguments instead of the program of this build: the Windows package
    // under Wine, through a launcher that becomes the program by exec, so that pid() stays the
    // process whose windows the X server shows.
    void setCommand(const QString &program, const QStringList &arguments);
    // A rule of Qt's logging rules for the next start(), such as
    // "lanque.overlay.received.debug=true": it switches on one of the program's diagnostic
    // records.
    void addLoggingRule(const QString &rule);
    // False (with the reason in errorString()) when the program does not start.
    bool start();
    // Ends it (SIGTERM, then kill) if it still runs, and waits for it.
    void stop();

    qint64 pid() const;
    bool isRunning() const;
    QProcess &process();
    QString errorString() const;
    // Milliseconds since start(), on the clock of the log lines.
    qint64 elapsedMs() const;

    // The complete lines of its log so far.
    const QVector<LogLine> &log();
    // Lines that begin with prefix, from the line numbered from on.
    QVector<LogLine> linesStartingWith(const QString &prefix, int from = 0);
    int count(const QString &prefix, int from = 0);
    // Number of the first line at or after from that begins with prefix, else -1.
    int indexOf(const QString &prefix, int from = 0);
    // The chat server's messages as the program logged them ("Message received:"), parsed;
    // a message that is not a JSON object comes back as an object holding only "raw".
    QVector<QJsonObject> receivedMessages(int from = 0);
    int receivedCount(const QString &cmd, int from = 0);
    // The last lines of the log, for failure messages.
    QString tail(int lines = 15);

private:
    void readLog();

    QProcess m_process;
    QString m_program = programPath();
    QStringList m_arguments;
    QStringList m_loggingRules;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    QVector<LogLine> m_lines;
    QString m_error;
};
