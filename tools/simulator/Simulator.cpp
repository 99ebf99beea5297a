#include "Simulator.h"

#include <QHash>

#include <cstdio>

namespace {

const char ControlHelp[] =
    "Commands on standard input (with --control), one a line:\n"
    "  say <text>        send <text> as it is to every client\n"
    "  drop              drop every client and refuse new ones for the drop pause\n"
    "  refuse on|off     refuse new connections, or take them again\n"
    "  freeze            every joined client's session stops reading, answering (pings\n"
    "                    included) and sending; its TCP connection stays open\n"
    "  reject            send \"rej\" to every joined client, after its acknowledgement\n"
    "  malformed         send every joined client a text that is not JSON\n"
    "  oversize <MB>     send every joined client one chat message of <MB> megabytes\n"
    "  lookup address|crlf|fail|empty|hang\n"
    "                    how the chat-server lookup answers from now on\n"
    "  join check|accept|reject|silent\n"
    "                    how JOINs are answered from now on\n"
    "  quit              end the simulator\n"
    "Each command that worked is confirmed with the line \"ok\" on standard output.\n";

} // namespace

Simulator::Simulator(const SimulatorSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_web(new WebServer(this))
    , m_chat(new ChatServer(this))
{
    m_web->setLookupAnswer(settings.lookupAnswer);
    m_chat->setJoinAnswer(settings.joinAnswer);
    m_chat->setValidator(JoinValidator(settings.key));
    m_chat->setTraffic(settings.traffic);
    m_chat->setDropPause(settings.dropPauseMs);

    connect(m_web, &HttpServer::requestReceived, this, [this](const HttpRequest &request) {
        log(QStringLiteral("web: %1").arg(QString::fromLatin1(request.requestLine)));
    });
    connect(m_chat, &ChatServer::clientConnected, this, [this] {
        log(QStringLiteral("chat: client connected (%1 now)").arg(m_chat->clientCount()));
    });
    connect(m_chat, &ChatServer::clientDisconnected, this, [this] {
        log(QStringLiteral("chat: client disconnected (%1 left)").arg(m_chat->clientCount()));
    });
    connect(m_chat, &ChatServer::joinAnswered, this, [this](bool accepted, const QString &reason) {
        if (accepted)
            log(QStringLiteral("chat: JOIN accepted"));
        else
            logAlways(QStringLiteral("chat: JOIN refused: %1").arg(reason));
    });
    connect(m_chat, &ChatServer::trafficDone, this, [this](qint64 sent) {
        log(QStringLiteral("chat: all %1 messages sent").arg(sent));
    });
    connect(m_chat, &ChatServer::dropped, this, [this](qint64 sent) {
        log(QStringLiteral("chat: connection dropped after %1 messages").arg(sent));
    });
    connect(m_chat, &ChatServer::faultStruck, this, [this](const QString &what) {
        log(QStringLiteral("chat: %1").arg(what));
    });
    connect(m_chat, &ChatServer::refusingChanged, this, [this](bool refusing) {
        if (refusing)
            log(QStringLiteral("chat: refusing new connections"));
        else if (m_chat->isListening())
            log(QStringLiteral("chat: taking connections again"));
        else
            logAlways(QStringLiteral("chat: cannot listen again: %1").arg(m_chat->errorString()));
    });
}

bool Simulator::start(QString *error)
{
    // The chat server first: the web server hands out its real port.
    if (!m_chat->listen(m_settings.chatPort)) {
        *error = QStringLiteral("chat server cannot listen on 127.0.0.1:%1: %2")
                     .arg(m_settings.chatPort)
                     .arg(m_chat->errorString());
        return false;
    }
    m_web->setChatAddress(m_chat->address());
    if (!m_web->listen(m_settings.webPort)) {
        *error = QStringLiteral("web server cannot listen on 127.0.0.1:%1: %2")
                     .arg(m_settings.webPort)
                     .arg(m_web->errorString());
        return false;
    }
    return true;
}

QString Simulator::readyLine() const
{
    return QStringLiteral("LanqueSimulator listening web=127.0.0.1:%1 chat=%2")
        .arg(m_web->port())
        .arg(m_chat->address());
}

QString Simulator::controlHelp()
{
    return QString::fromUtf8(ControlHelp);
}

QString Simulator::control(const QString &command)
{
    const int space = command.indexOf(QLatin1Char(' '));
    const QString verb = command.left(space);
    const QString argument = space < 0 ? QString() : command.mid(space + 1);

    if (verb == QLatin1String("say") && space >= 0) {
        m_chat->broadcast(argument);
        return QString();
    }
    if (verb == QLatin1String("drop") && argument.isEmpty()) {
        m_chat->dropClients();
        return QString();
    }
    if (argument.isEmpty()) {
        if (verb == QLatin1String("freeze")) {
            m_chat->freezeJoined();
            return QString();
        }
        if (verb == QLatin1String("reject")) {
            m_chat->rejectJoined();
            return QString();
        }
        if (verb == QLatin1String("malformed")) {
            m_chat->sendMalformedToJoined();
            return QString();
        }
    }
    if (verb == QLatin1String("oversize")) {
        bool ok = false;
        const int megabytes = argument.toInt(&ok);
        if (ok && megabytes >= 1 && megabytes <= MaxOversizeMegabytes) {
            m_chat->sendOversizeToJoined(qint64(megabytes) * 1024 * 1024);
            return QString();
        }
    }
    if (verb == QLatin1String("refuse")
        && (argument == QLatin1String("on") || argument == QLatin1String("off"))) {
        m_chat->setRefusing(argument == QLatin1String("on"));
        return QString();
    }
    if (verb == QLatin1String("lookup")) {
        static const QHash<QString, WebServer::LookupAnswer> answers = {
            {QStringLiteral("address"), WebServer::LookupAnswer::Address},
            {QStringLiteral("crlf"), WebServer::LookupAnswer::AddressWithLineBreak},
            {QStringLiteral("fail"), WebServer::LookupAnswer::ServerError},
            {QStringLiteral("empty"), WebServer::LookupAnswer::EmptyBody},
            {QStringLiteral("hang"), WebServer::LookupAnswer::NeverAnswer},
        };
        if (answers.contains(argument)) {
            m_web->setLookupAnswer(answers.value(argument));
            return QString();
        }
    }
    if (verb == QLatin1String("join")) {
        static const QHash<QString, ChatServer::JoinAnswer> answers = {
            {QStringLiteral("check"), ChatServer::JoinAnswer::Check},
            {QStringLiteral("accept"), ChatServer::JoinAnswer::Accept},
            {QStringLiteral("reject"), ChatServer::JoinAnswer::Refuse},
            {QStringLiteral("silent"), ChatServer::JoinAnswer::Silent},
        };
        if (answers.contains(argument)) {
            m_chat->setJoinAnswer(answers.value(argument));
            return QString();
        }
    }
    if (verb == QLatin1String("quit") && argument.isEmpty()) {
        emit quitRequested();
        return QString();
    }
    return QStringLiteral("unknown command \"%1\"").arg(command);
}

WebServer *Simulator::webServer()
{
    return m_web;
}

ChatServer *Simulator::chatServer()
{
    return m_chat;
}

void Simulator::log(const QString &line) const
{
    if (!m_settings.quiet)
        logAlways(line);
}

void Simulator::logAlways(const QString &line) const
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}
