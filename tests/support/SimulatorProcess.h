#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "ChildProcess.h"

// The LanqueSimulator program run as a child process, for tests and benchmarks that want the
// platform exactly as the demo sees it, with its traffic made on a core of its own rather than
// inside the process being measured. It listens on free ports unless the arguments name some.
class SimulatorProcess : public QObject
{
    Q_OBJECT
public:
    // The simulator built with this tree.
    static QString programPath();

    explicit SimulatorProcess(QObject *parent = nullptr);
    ~SimulatorProcess() override;

    // Starts it with "--web-port 0 --chat-port 0" followed by the arguments (the last port
    // given wins) and waits for its ready line; false (with the reason in errorString()) when
    // it ends or stays silent instead.
    bool start(const QStringList &arguments = QStringList(), int waitMs = 10000);
    // Ends it (SIGTERM, then kill) and waits for it.
    void stop();

    quint16 webPort() const;
    quint16 chatPort() const;
    QString lookupUrl() const;
    QString errorString() const;

    // Everything it wrote to its log (standard error) so far.
    QString standardError();
    // Its log has said that a client's JOIN got in, or that the traffic asked for is all sent.
    bool isJoined() const;
    bool isTrafficDone() const;

    // From now on copies the lines of its log that say something went wrong (a refused JOIN,
    // its own complaints) to our standard error, for runs whose log no one else reads.
    void echoTroubles();

    // With --control: sends one command and waits for its "ok".
    bool command(const QString &line, int waitMs = 5000);

    QProcess &process();

signals:
    void joined();
    void trafficDone();
    // One complete line of its log, as it comes.
    void logLine(const QString &line);

private:
    void readOutput();
    void readLog();

    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
    int m_logLinesRead = 0;
    int m_oksSeen = 0;
    quint16 m_webPort = 0;
    quint16 m_chatPort = 0;
    bool m_joined = false;
    bool m_trafficDone = false;
    QString m_error;
};
