/*
 * Runs the simulator as a child and turns its two output streams into state. Standard output
 * carries the ready line, from which start() takes the ports, and the "ok" answers that command()
 * waits for; standard error is cut into lines that drive logLine(), joined() and trafficDone().
 * Both streams are kept whole from one start() to the next and are read as the process's signals
 * arrive, so the flags and counters only move while events are processed or standardError() is
 * called.
 */
#include "SimulatorProcess.h"

#include <QRegularExpression>

#include <cstdio>

#include "ExpectedTexts.h"
#include "WaitUntil.h"

QString SimulatorProcess::programPath()
{
    return QStringLiteral(LANQUE_SIMULATOR_PATH);
}

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimulatorProcess::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &SimulatorProcess::readLog);
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

bool SimulatorProcess::start(const QStringList &arguments, int waitMs)
{
    // Everything learnt from an earlier run is cleared first, or its ready line would match at
    // once and give old ports.
    m_stdout.clear();
    m_stderr.clear();
    m_logLinesRead = 0;
    m_oksSeen = 0;
    m_webPort = 0;
    m_chatPort = 0;
    m_joined = false;
    m_trafficDone = false;
    m_process.start(programPath(), QStringList{QStringLiteral("--web-port"), QStringLiteral("0"),
                                               QStringLiteral("--chat-port"), QStringLiteral("0")}
                                       + arguments);
    // It prints this once both servers listen.
    static const QRegularExpression ready(QStringLiteral(
        "^LanqueSimulator listening web=127\\.0\\.0\\.1:(\\d+) chat=127\\.0\\.0\\.1:(\\d+)$"),
        QRegularExpression::MultilineOption);
    QRegularExpressionMatch match;
    const bool started = waitUntil([&] {
        match = ready.match(QString::fromUtf8(m_stdout));
        // A process that failed to start or has already ended stops the wait early; the missing
        // match then tells this from success.
        return match.hasMatch() || m_process.state() == QProcess::NotRunning;
    }, waitMs, 10);
    if (!started || !match.hasMatch()) {
        // The message is put together before stop(), so that ending the process can't change the
        // error it quotes.
        m_error = QStringLiteral("no ready line from %1 (%2; stdout \"%3\", stderr \"%4\")")
                      .arg(programPath(), m_process.errorString(), QString::fromUtf8(m_stdout),
                           standardError());
        stop();
        return false;
    }
    m_webPort = static_cast<quint16>(match.captured(1).toUInt());
    m_chatPort = static_cast<quint16>(match.captured(2).toUInt());
    return true;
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
    return QStringLiteral("http://127.0.0.1:%1").arg(m_webPort) + Expected::LookupPath;
}

QString SimulatorProcess::errorString() const
{
    return m_error;
}

QString SimulatorProcess::standardError()
{
    readLog();
    return QString::fromUtf8(m_stderr);
}

bool SimulatorProcess::isJoined() const
{
    return m_joined;
}

bool SimulatorProcess::isTrafficDone() const
{
    return m_trafficDone;
}

void SimulatorProcess::echoTroubles()
{
    // Each call adds another connection, so calling this twice prints every such line twice.
    connect(this, &SimulatorProcess::logLine, this, [](const QString &line) {
        if (line.contains(QLatin1String("refused")) || line.startsWith(QLatin1String("LanqueSimulator:")))
            std::fprintf(stderr, "simulator: %s\n", qPrintable(line));
    });
}

bool SimulatorProcess::command(const QString &line, int waitMs)
{
    // Taken before the write, so that answers already read don't satisfy this command.
    const int oksBefore = m_oksSeen;
    m_process.write(line.toUtf8() + '\n');
    return waitUntil([&] { return m_oksSeen > oksBefore; }, waitMs, 10);
}

QProcess &SimulatorProcess::process()
{
    return m_process;
}

void SimulatorProcess::readOutput()
{
    // Line ends are replaced in the whole buffer, not just the new bytes, so a "\r\n" split
    // between two reads is still found. A leftover "\r" would keep a line from equalling "ok".
    m_stdout += m_process.readAllStandardOutput();
    // A Windows program ends its lines in "\r\n".
    m_stdout.replace("\r\n", "\n");
    // Recounted from all the output each time: a ready line followed by "ok\nok\n" gives 2,
    // however the bytes were divided among reads.
    m_oksSeen = QString::fromUtf8(m_stdout).split(QLatin1Char('\n')).count(QStringLiteral("ok"));
}

void SimulatorProcess::readLog()
{
    m_stderr += m_process.readAllStandardError();
    m_stderr.replace("\r\n", "\n");
    // Only whole lines; the log is a few lines per connection, never per message.
    const QList<QByteArray> lines = m_stderr.split('\n');
    // The last piece of the split is either empty or an unfinished line, so it is left for a later
    // call. "a\nb\nc" reports a and b; c follows once its newline has come.
    for (int i = m_logLinesRead; i + 1 < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        ++m_logLinesRead;
        emit logLine(line);
        if (line == QLatin1String("chat: JOIN accepted")) {
            // The flag is set before the signal, so a slot that asks isJoined() gets true.
            m_joined = true;
            emit joined();
        } else if (line.startsWith(QLatin1String("chat: all "))
                   && line.endsWith(QLatin1String(" messages sent"))) {
            m_trafficDone = true;
            emit trafficDone();
        }
    }
}
