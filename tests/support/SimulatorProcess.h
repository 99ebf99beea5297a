#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Ends a child process of a test: SIGTERM, then kill if it has not gone within five seconds.
void stopProcess(QProcess &process);

// The LanqueSimulator program run as a child process on free ports, for tests that want the
// platform exactly as the demo and the benchmarks see it.
class SimulatorProcess : public QObject
{
    Q_OBJECT
public:
    // The simulator built with this tree.
    static QString programPath();

    explicit SimulatorProcess(QObject *parent = nullptr);
    ~SimulatorProcess() override;

    // Starts it with "--web-port 0 --chat-port 0" followed by the arguments and waits for its
    // ready line; false (with the reason in errorString()) when it does not come.
    bool start(const QStringList &arguments = QStringList(), int waitMs = 10000);
    // Ends it (SIGTERM, then kill) and waits for it.
    void stop();

    quint16 webPort() const;
    quint16 chatPort() const;
    QString lookupUrl() const;
    QString errorString() const;

    // Everything it wrote to stderr so far.
    QString standardError();

    // With --control: sends one command and waits for its "ok".
    bool command(const QString &line, int waitMs = 5000);

    QProcess &process();

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
    int m_oksSeen = 0;
    quint16 m_webPort = 0;
    quint16 m_chatPort = 0;
    QString m_error;
};
