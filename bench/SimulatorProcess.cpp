/*
 * Runs the simulator as a child process and follows it through its two output streams. Starting
 * blocks until standard output names the web port, from which the lookup address is built. After
 * that, lines on standard error set the joined and traffic flags and emit their signals, which
 * needs a running event loop.
 */
#include "SimulatorProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

#include <cstdio>

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    // Its log on standard error says when a client has joined and when all traffic is sent.
    m_process.setReadChannel(QProcess::StandardError);
    // The read channel chosen above is what canReadLine and readLine use in readLog.
    connect(&m_process, &QProcess::readyReadStandardError, this, &SimulatorProcess::readLog);
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

QString SimulatorProcess::defaultProgram()
{
    const QString fromEnvironment = qEnvironmentVariable("LANQUE_SIMULATOR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../tools/simulator/LanqueSimulator"));
}

bool SimulatorProcess::start(const QStringList &options, const QString &program)
{
    // Cleared before the launch, since readLog may already run during the waits below.
    m_joined = false;
    m_trafficDone = false;
    m_webPort = 0;
    m_process.start(program, options);
    if (!m_process.waitForStarted(5000)) {
        m_errorText = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    // The ready line comes once both servers listen.
    static const QRegularExpression ready(QStringLiteral("listening web=127\\.0\\.0\\.1:(\\d+) "));
    QByteArray output;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // This waits on standard error, the current read channel, so the ready line on standard
        // output may be noticed up to 100 ms late.
        m_process.waitForReadyRead(100);
        // The line may come in pieces. The pattern's closing space holds the match back until the
        // port's last digit is in.
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_webPort = static_cast<quint16>(match.captured(1).toUInt());
            return true;
        }
    }
    m_errorText = QStringLiteral("the simulator did not get ready: %1%2")
                      .arg(QString::fromUtf8(output), QString::fromUtf8(m_process.readAllStandardError()));
    stop();
    return false;
}

void SimulatorProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Blocks for up to 3 seconds, and as long again after the kill.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString SimulatorProcess::lookupUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/index.php?c=plugs&a=get_chat_server").arg(m_webPort);
}

void SimulatorProcess::readLog()
{
    // One signal can bring several lines or part of one; an unfinished line stays buffered until
    // the rest arrives.
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line == QLatin1String("chat: JOIN accepted")) {
            m_joined = true;
            emit joined();
        } else if (line.startsWith(QLatin1String("chat: all ")) && line.endsWith(QLatin1String(" messages sent"))) {
            // Set before the signal, so a slot that asks isTrafficDone sees true. It means sent,
            // not yet received by the client.
            m_trafficDone = true;
            emit trafficDone();
        } else if (line.contains(QLatin1String("refused")) || line.startsWith(QLatin1String("LanqueSimulator:"))) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(line));
        }
    }
}
