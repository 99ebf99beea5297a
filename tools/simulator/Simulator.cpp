#include "Simulator.h"

#include <QDateTime>
#include <QTimer>

#include <cstdio>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

Simulator::Simulator(const SimulatorSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_web(new WebServer(this))
    , m_chat(new ChatServer(this))
    , m_chaosRandom(settings.chaosSeed)
    , m_chaosTimer(new QTimer(this))
{
    m_web->setLookupAnswer(settings.lookupAnswer);
    m_web->setLookupDelay(settings.lookupDelayMs);
    m_chat->setJoinAnswer(settings.joinAnswer);
    m_chat->setValidator(JoinValidator(settings.key));
    m_chat->setTraffic(settings.traffic);
    m_chat->setDropPause(settings.dropPauseMs);
    m_chaosTimer->setSingleShot(true);
    connect(m_chaosTimer, &QTimer::timeout, this, &Simulator::strikeChaos);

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
    connect(m_chat, &ChatServer::sessionJoined, this, [this](int session, const QString &room) {
        log(QStringLiteral("joined at_ms=%1 session=%2 room=%3").arg(nowMs()).arg(session).arg(room));
    });
    connect(m_chat, &ChatServer::chatEnded, this, [this](int session, qint64 owed, const QString &by) {
        log(QStringLiteral("ended at_ms=%1 session=%2 owed=%3 by=%4").arg(nowMs()).arg(session).arg(owed).arg(by));
    });
    connect(m_chat, &ChatServer::sessionEnded, this, [this](int session, qint64 sent, qint64 owed) {
        log(QStringLiteral("session id=%1 sent=%2 owed=%3").arg(session).arg(sent).arg(owed));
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
    if (m_settings.chaos) {
        log(QStringLiteral("chaos: seed %1, a fault every %2-%3 s")
                .arg(m_settings.chaosSeed)
                .arg(m_settings.chaosMinMs / 1000.0)
                .arg(m_settings.chaosMaxMs / 1000.0));
        scheduleChaos();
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
    QString help = QStringLiteral("Commands on standard input (with --control), one a line:\n");
    for (const Fault &fault : faultCatalogue()) {
        if (fault.command.isEmpty())
            continue;
        QString usage = fault.command;
        if (!fault.commandArgument.isEmpty())
            usage += QLatin1Char(' ') + fault.commandArgument;
        help += QStringLiteral("  %1").arg(usage, -28);
        if (usage.size() > 28)
            help += QStringLiteral("\n  %1").arg(QString(), -28);
        help += QStringLiteral("  %1\n").arg(fault.help);
    }
    help += QStringLiteral("A [seconds] given puts things back as they were at the start after that "
                           "long.\nEach command that worked is confirmed with the line \"ok\" on "
                           "standard output.\n");
    return help;
}

QString Simulator::control(const QString &command)
{
    // The longest command that the line begins with: "lookup slow 3" is "lookup slow".
    const Fault *found = nullptr;
    for (const Fault &fault : faultCatalogue()) {
        if (fault.command.isEmpty() || (found && found->command.size() >= fault.command.size()))
            continue;
        if (command == fault.command || command.startsWith(fault.command + QLatin1Char(' ')))
            found = &fault;
    }
    if (!found)
        return QStringLiteral("unknown command \"%1\"").arg(command);
    const QString error = strike(*found, command.mid(found->command.size() + 1), QStringLiteral("control"));
    return error.isEmpty() ? error : QStringLiteral("\"%1\": %2").arg(command, error);
}

QString Simulator::strike(const Fault &fault, const QString &argument, const QString &by)
{
    const QString error = fault.strike(*this, argument);
    if (error.isEmpty() && fault.isFault()) {
        log(QStringLiteral("fault at_ms=%1 name=%2 arg=%3 by=%4")
                .arg(nowMs())
                .arg(fault.name(), argument.isEmpty() ? QStringLiteral("-") : argument, by));
    }
    return error;
}

void Simulator::restoreLater(Fault::Family family, int ms)
{
    QTimer *timer = m_restoreTimers.value(family);
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, family] { restore(family); });
        m_restoreTimers.insert(family, timer);
    }
    if (ms > 0)
        timer->start(ms);
    else
        timer->stop();
}

void Simulator::restore(Fault::Family family)
{
    switch (family) {
    case Fault::Family::Lookup:
        m_web->setLookupAnswer(m_settings.lookupAnswer);
        m_web->setLookupDelay(m_settings.lookupDelayMs);
        break;
    case Fault::Family::Join:
        m_chat->setJoinAnswer(m_settings.joinAnswer);
        break;
    case Fault::Family::None:
        break;
    }
    log(QStringLiteral("restored at_ms=%1 what=%2").arg(nowMs()).arg(Fault::familyName(family)));
}

void Simulator::scheduleChaos()
{
    const int spread = m_settings.chaosMaxMs - m_settings.chaosMinMs;
    m_chaosTimer->start(m_settings.chaosMinMs + (spread > 0 ? int(m_chaosRandom.bounded(spread + 1)) : 0));
}

// Each draw takes its numbers from the seed's generator in the same order, so one seed gives
// one sequence of faults, whatever the client does meanwhile.
void Simulator::strikeChaos()
{
    QVector<const Fault *> drawable;
    for (const Fault &fault : faultCatalogue()) {
        if (fault.isDrawnByChaos())
            drawable.append(&fault);
    }
    const Fault &fault = *drawable.at(int(m_chaosRandom.bounded(drawable.size())));
    const QString argument = fault.chaos.argument(m_chaosRandom);
    strike(fault, argument, QStringLiteral("chaos"));
    if (fault.chaos.meetsNewConnectionsOnly) {
        // Lasts a few seconds, and the client's rejoin meets it: the chat is dropped with it,
        // with no pause of our own that would keep the client away until it is over.
        if (fault.chaos.restores != Fault::Family::None)
            restoreLater(fault.chaos.restores, 5000 + int(m_chaosRandom.bounded(10001)));
        strike(dropFault(), QStringLiteral("no-pause"), QStringLiteral("chaos"));
    }
    scheduleChaos();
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
