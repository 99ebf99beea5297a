#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

// The local platform simulator run as a process of its own, as the benchmarks need it: its
// traffic is generated and sent on its own core, not inside the program being measured.
class SimulatorProcess : public QObject
{
    Q_OBJECT
public:
    explicit SimulatorProcess(QObject *parent = nullptr);
    ~SimulatorProcess() override;

    // LanqueSimulator beside the benchmark in the build tree, or $LANQUE_SIMULATOR.
    static QString defaultProgram();

    // Starts it with the given options and waits until it listens; false (with the reason in
    // errorText) when it ends or stays silent instead.
    bool start(const QStringList &options, const QString &program = defaultProgram());
    void stop();

    quint16 webPort() const { return m_webPort; }
    QString lookupUrl() const;
    bool isJoined() const { return m_joined; }
    bool isTrafficDone() const { return m_trafficDone; }
    QString errorText() const { return m_errorText; }

signals:
    void joined();
    void trafficDone();

private:
    void readLog();

    QProcess m_process;
    quint16 m_webPort = 0;
    bool m_joined = false;
    bool m_trafficDone = false;
    QString m_errorText;
};
