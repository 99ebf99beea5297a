/*
 * Runs the program as a child and makes its standard error a searchable, timestamped log. start()
 * sets the environment so that the wanted lines are printed bare, readLog() cuts the stream into
 * lines, and the query methods go through log(), which first drains the pipe. Received chat
 * messages are recovered from that log by undoing the quoting and parsing the JSON. Indexes count
 * from the start of the log, so a caller can note its size and later pass it as from to see only
 * newer lines.
 */
#include "SpriteProcess.h"

#include <QJsonDocument>
#include <QProcessEnvironment>

#include "ChildProcess.h"
#include "ExpectedTexts.h"

namespace {

// The space belongs to the prefix, so cutting the prefix off leaves text that begins at the
// opening quote.
const QString MessageReceived = Expected::Log::MessageReceived + QLatin1Char(' ');

// The program writes text values the way Qt's debug stream quotes them: in double quotes,
// with quotes, backslashes and unprintable characters escaped.
QString unquoteDebugString(const QString &quoted)
{
    // Text that is not wrapped in quotes is returned unchanged.
    if (quoted.size() < 2 || !quoted.startsWith(QLatin1Char('"')) || !quoted.endsWith(QLatin1Char('"')))
        return quoted;
    const QString body = quoted.mid(1, quoted.size() - 2);
    QString text;
    text.reserve(body.size());
    for (int i = 0; i < body.size(); ++i) {
        const QChar ch = body.at(i);
        // A backslash with nothing after it is kept as an ordinary character, which also keeps the
        // read below inside the text.
        if (ch != QLatin1Char('\\') || i + 1 == body.size()) {
            text += ch;
            continue;
        }
        const QChar escaped = body.at(++i);
        switch (escaped.unicode()) {
        case 'n': text += QLatin1Char('\n'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'b': text += QLatin1Char('\b'); break;
        case 'f': text += QLatin1Char('\f'); break;
        case 'u':
        case 'U':
        case 'x': {
            // The letter fixes how many hex digits follow. For \x41 two digits are read, 0x41 is
            // appended as "A", and i moves past both digits. If they are not hex, the letter stays
            // and only the backslash is lost.
            const int digits = escaped == QLatin1Char('u') ? 4 : escaped == QLatin1Char('U') ? 8 : 2;
            bool ok = false;
            const uint code = body.mid(i + 1, digits).toUInt(&ok, 16);
            if (ok) {
                text += QString::fromUcs4(&code, 1);
                i += digits;
            } else {
                text += escaped;
            }
            break;
        }
        // Covers \" and \\, which stand for the character after the backslash.
        default: text += escaped; break;
        }
    }
    return text;
}

} // namespace

QString SpriteProcess::programPath()
{
    return QStringLiteral(LANQUE_SPRITE_PATH);
}

SpriteProcess::SpriteProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The log is all we read, so waiting for input waits for the log.
    m_process.setReadChannel(QProcess::StandardError);
    connect(&m_process, &QProcess::readyReadStandardError, this, &SpriteProcess::readLog);
}

SpriteProcess::~SpriteProcess()
{
    stop();
}

void SpriteProcess::setCommand(const QString &program, const QStringList &arguments)
{
    m_program = program;
    m_arguments = arguments;
}

// Rules are put into the environment by start(), so one added later has no effect on a program
// already running.
void SpriteProcess::addLoggingRule(const QString &rule)
{
    m_loggingRules.append(rule);
}

bool SpriteProcess::start()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Distributions may switch debug output off by default; the log lines are what we read.
    // Why a connection failed or was lost is what a failing test's log must tell, and what
    // some tests wait for.
    const QStringList rules = QStringList{QStringLiteral("default.debug=true"), Expected::Log::FailureRule}
        + m_loggingRules;
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules.join(QLatin1Char(';')));
    // Bare messages, whatever pattern the caller's environment asks for.
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
    m_process.setProcessEnvironment(environment);
    // Started before the process, so log times include the program's own startup.
    m_clock.start();
    m_process.start(m_program, m_arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }
    return true;
}

void SpriteProcess::stop()
{
    stopProcess(m_process);
}

qint64 SpriteProcess::pid() const
{
    return m_process.processId();
}

bool SpriteProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QProcess &SpriteProcess::process()
{
    return m_process;
}

QString SpriteProcess::errorString() const
{
    return m_error;
}

qint64 SpriteProcess::elapsedMs() const
{
    return m_clock.elapsed();
}

const QVector<SpriteProcess::LogLine> &SpriteProcess::log()
{
    // Take what the pipe holds now, also when the caller has not run the event loop since the
    // program wrote it.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0)) {
    }
    // Also needed when the loop did not run: a program that has ended may have left output that is
    // still unread.
    readLog();
    return m_lines;
}

QVector<SpriteProcess::LogLine> SpriteProcess::linesStartingWith(const QString &prefix, int from)
{
    QVector<LogLine> found;
    const QVector<LogLine> &lines = log();
    // A negative from counts as 0, and one past the end finds nothing.
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        if (lines.at(i).text.startsWith(prefix))
            found.append(lines.at(i));
    }
    return found;
}

int SpriteProcess::count(const QString &prefix, int from)
{
    return linesStartingWith(prefix, from).size();
}

int SpriteProcess::indexOf(const QString &prefix, int from)
{
    const QVector<LogLine> &lines = log();
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        // The result is a position in the whole log, not relative to from; pass it plus one to
        // look for the next match.
        if (lines.at(i).text.startsWith(prefix))
            return i;
    }
    return -1;
}

QVector<QJsonObject> SpriteProcess::receivedMessages(int from)
{
    QVector<QJsonObject> messages;
    for (const LogLine &line : linesStartingWith(MessageReceived, from)) {
        const QString text = unquoteDebugString(line.text.mid(MessageReceived.size()));
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        // Text that is not a JSON object is kept under "raw", so the list has one entry for each
        // matching log line.
        messages.append(document.isObject() ? document.object()
                                            : QJsonObject{{QStringLiteral("raw"), text}});
    }
    return messages;
}

int SpriteProcess::receivedCount(const QString &cmd, int from)
{
    int n = 0;
    for (const QJsonObject &message : receivedMessages(from))
        n += message.value(QLatin1String("cmd")).toString() == cmd ? 1 : 0;
    return n;
}

QString SpriteProcess::tail(int lines)
{
    const QVector<LogLine> &all = log();
    QStringList texts;
    // With 10 lines in the log, tail(3) starts at index 7; asking for more than there are starts
    // at 0.
    for (int i = qMax(0, all.size() - lines); i < all.size(); ++i)
        texts << QStringLiteral("  [%1 ms] %2").arg(all.at(i).atMs).arg(all.at(i).text);
    return QStringLiteral("program log (last %1 lines, running: %2):\n%3")
        .arg(texts.size())
        .arg(isRunning() ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(texts.join(QLatin1Char('\n')));
}

void SpriteProcess::readLog()
{
    // Bytes after the last newline wait in m_pending: "ab\ncd" yields "ab" and keeps "cd".
    // Decoding only whole lines also keeps a UTF-8 character split between two reads intact.
    m_pending += m_process.readAllStandardError();
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // The time is when the line was read, which is later than when it was written if the
        // caller was not processing events.
        m_lines.append({m_clock.elapsed(), QString::fromUtf8(m_pending.left(end))});
        m_pending.remove(0, end + 1);
    }
}
