#include "SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

namespace {

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

QString SimulatorProcess::programPath()
{
    return QStringLiteral(LANQUE_SIMULATOR_PATH);
}

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimulatorProcess::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_stderr += m_process.readAllStandardError(); });
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

bool SimulatorProcess::start(const QStringList &arguments, int waitMs)
{
    m_process.start(programPath(), QStringList{QStringLiteral("--web-port"), QStringLiteral("0"),
                                               QStringLiteral("--chat-port"), QStringLiteral("0")}
                                       + arguments);
    static const QRegularExpression ready(QStringLiteral(
        "^LanqueSimulator listening web=127\\.0\\.0\\.1:(\\d+) chat=127\\.0\\.0\\.1:(\\d+)$"),
        QRegularExpression::MultilineOption);
    QRegularExpressionMatch match;
    const bool started = waitFor([&] {
        match = ready.match(QString::fromUtf8(m_stdout));
        return match.hasMatch() || m_process.state() == QProcess::NotRunning;
    }, waitMs);
    if (!started || !match.hasMatch()) {
        m_error = QStringLiteral("no ready line from %1 (stdout \"%2\", stderr \"%3\")")
                      .arg(programPath(), QString::fromUtf8(m_stdout), standardError());
        return false;
    }
    m_webPort = static_cast<quint16>(match.captured(1).toUInt());
    m_chatPort = static_cast<quint16>(match.captured(2).toUInt());
    return true;
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void SimulatorProcess::stop()
{
    stopProcess(m_process);
}

quint16 SimulatorProcess::webPort() const
{
    return m_webPort;
}

quint16 SimulatorProcess::chatPort() const
{
    return m_chatPort;
}

QString SimulatorProcess::lookupUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/index.php?c=plugs&a=get_chat_server").arg(m_webPort);
}

QString SimulatorProcess::errorString() const
{
    return m_error;
}

QString SimulatorProcess::standardError()
{
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

bool SimulatorProcess::command(const QString &line, int waitMs)
{
    const int oksBefore = m_oksSeen;
    m_process.write(line.toUtf8() + '\n');
    return waitFor([&] { return m_oksSeen > oksBefore; }, waitMs);
}

QProcess &SimulatorProcess::process()
{
    return m_process;
}

void SimulatorProcess::readOutput()
{
    m_stdout += m_process.readAllStandardOutput();
    m_oksSeen = QString::fromUtf8(m_stdout).split(QLatin1Char('\n')).count(QStringLiteral("ok"));
}
