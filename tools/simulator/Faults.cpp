#include "Faults.h"

#include <QRandomGenerator>

#include <algorithm>

#include "Simulator.h"

namespace {

using Family = Fault::Family;
using Value = Fault::Value;
constexpr Fault::Kind Strikes = Fault::Kind::Fault;
constexpr Fault::Kind Steers = Fault::Kind::Steering;

// "[seconds]": empty for ever, else a whole number of seconds; -1 when it is neither.
int optionalSeconds(const QString &argument)
{
    if (argument.isEmpty())
        return 0;
    bool ok = false;
    const int seconds = argument.toInt(&ok);
    return ok && seconds > 0 && seconds <= 24 * 3600 ? seconds : -1;
}

QString wantsSeconds(const QString &argument)
{
    return QStringLiteral("wants a whole number of seconds, not \"%1\"").arg(argument);
}

// What the commands do.

// A command that takes no argument.
Fault::Strike bare(std::function<void(Simulator &)> action)
{
    return [action](Simulator &simulator, const QString &argument) {
        if (!argument.isEmpty())
            return QStringLiteral("takes no argument");
        action(simulator);
        return QString();
    };
}

QString say(Simulator &simulator, const QString &argument)
{
    if (argument.isEmpty())
        return QStringLiteral("wants a text");
    simulator.chatServer()->broadcast(argument);
    return QString();
}

QString drop(Simulator &simulator, const QString &argument)
{
    if (!argument.isEmpty() && argument != QLatin1String("no-pause"))
        return QStringLiteral("wants nothing or no-pause, not \"%1\"").arg(argument);
    simulator.chatServer()->dropClients(argument.isEmpty());
    return QString();
}

QString oversize(Simulator &simulator, const QString &argument)
{
    bool ok = false;
    const int megabytes = argument.toInt(&ok);
    if (!ok || megabytes < 1 || megabytes > Simulator::MaxOversizeMegabytes)
        return QStringLiteral("wants megabytes from 1 to %1").arg(Simulator::MaxOversizeMegabytes);
    simulator.chatServer()->sendOversizeToJoined(qint64(megabytes) * 1024 * 1024);
    return QString();
}

QString fragment(Simulator &simulator, const QString &argument)
{
    bool ok = argument.isEmpty();
    const int bytes = ok ? 3 : argument.toInt(&ok);
    if (!ok || bytes < 1)
        return QStringLiteral("wants a frame size in bytes, not \"%1\"").arg(argument);
    simulator.chatServer()->sendFragmentedToJoined(quint64(bytes));
    return QString();
}

QString restart(Simulator &simulator, const QString &argument)
{
    const int seconds = argument.isEmpty() ? ChatServer::DefaultRestartMs / 1000 : optionalSeconds(argument);
    if (seconds < 0)
        return wantsSeconds(argument);
    simulator.chatServer()->restart(seconds * 1000);
    return QString();
}

QString refuse(Simulator &simulator, const QString &argument)
{
    if (argument == QLatin1String("on") || argument == QLatin1String("off")) {
        simulator.chatServer()->setRefusing(argument == QLatin1String("on"));
        return QString();
    }
    const int seconds = optionalSeconds(argument);
    if (seconds <= 0)
        return QStringLiteral("wants on, off or seconds, not \"%1\"").arg(argument);
    simulator.chatServer()->refuseFor(seconds * 1000);
    return QString();
}

void lookupAddressAtOnce(Simulator &simulator)
{
    simulator.webServer()->setLookupAnswer(WebServer::LookupAnswer::Address);
    simulator.webServer()->setLookupDelay(0);
}

QString lookupSlow(Simulator &simulator, const QString &argument)
{
    bool ok = false;
    const double seconds = argument.toDouble(&ok);
    if (!ok || !(seconds >= 0) || seconds > 3600)
        return wantsSeconds(argument);
    simulator.webServer()->setLookupDelay(int(seconds * 1000));
    return QString();
}

// How the lookup or the JOIN is answered from now on: for the [seconds] given, or for ever.
Fault::Strike answerFor(Family family, std::function<void(Simulator &)> answer)
{
    return [family, answer](Simulator &simulator, const QString &argument) {
        const int seconds = optionalSeconds(argument);
        if (seconds < 0)
            return wantsSeconds(argument);
        answer(simulator);
        simulator.restoreLater(family, seconds * 1000);
        return QString();
    };
}

Fault::Strike lookupAnswers(WebServer::LookupAnswer answer)
{
    return answerFor(Family::Lookup, [answer](Simulator &simulator) { simulator.webServer()->setLookupAnswer(answer); });
}

Fault::Strike joinAnswers(ChatServer::JoinAnswer answer)
{
    return answerFor(Family::Join, [answer](Simulator &simulator) { simulator.chatServer()->setJoinAnswer(answer); });
}

// What the options set.

Fault::Configure afterMessages(qint64 TrafficPlan::*count)
{
    return [count](SimulatorSettings &settings, double n) { settings.traffic.*count = qint64(n); };
}

Fault::Configure lookupFromStart(WebServer::LookupAnswer answer)
{
    return [answer](SimulatorSettings &settings, double) { settings.lookupAnswer = answer; };
}

Fault::Configure joinFromStart(ChatServer::JoinAnswer answer)
{
    return [answer](SimulatorSettings &settings, double) { settings.joinAnswer = answer; };
}

void lookupDelayFromStart(SimulatorSettings &settings, double seconds)
{
    settings.lookupDelayMs = int(seconds * 1000);
}

// How the chaos draws them.

Fault::Chaos drawnBetween(int min, int max)
{
    return {[min, max](QRandomGenerator &random) { return QString::number(min + random.bounded(max - min + 1)); }};
}

Fault::Chaos neverDrawn()
{
    return {};
}

Fault::Chaos withoutArgument()
{
    return {[](QRandomGenerator &) { return QString(); }};
}

// Lasts a few seconds and meets only the client's next connections.
Fault::Chaos forAFewSeconds()
{
    Fault::Chaos chaos = drawnBetween(3, 10);
    chaos.meetsNewConnectionsOnly = true;
    return chaos;
}

// Slow, but within the client's patience of 10 s; it lasts until the chaos puts the lookup back.
Fault::Chaos slowLookup()
{
    Fault::Chaos chaos = drawnBetween(2, 6);
    chaos.meetsNewConnectionsOnly = true;
    chaos.restores = Family::Lookup;
    return chaos;
}

QVector<Fault> buildCatalogue()
{
    using Lookup = WebServer::LookupAnswer;
    using Join = ChatServer::JoinAnswer;
    // Each row: the command and its argument, the option and what it takes, the help, whether
    // it is a fault, its family, what the command does, what the option sets, and how the chaos
    // draws it. A refusal of the chat ("reject", "join reject") is never drawn: it ends the chat
    // by design.
    return {
        {"say", "<text>", "", Value::None, "<text> goes as it is to every client",
         Steers, Family::None, say, nullptr, neverDrawn()},
        {"drop", "[no-pause]", "drop-after", Value::Count,
         "the server drops the connection (going away), then refuses new connections for the drop "
         "pause (the command: not with no-pause)",
         Strikes, Family::None, drop, afterMessages(&TrafficPlan::dropAfter), withoutArgument()},
        {"malformed", "", "malformed-after", Value::Count, "one text that is not JSON",
         Strikes, Family::None, bare([](Simulator &s) { s.chatServer()->sendMalformedToJoined(); }),
         afterMessages(&TrafficPlan::malformedAfter), withoutArgument()},
        {"freeze", "", "freeze-after", Value::Count,
         "the session stops reading, answering (pings included) and sending; its TCP connection "
         "stays open",
         Strikes, Family::None, bare([](Simulator &s) { s.chatServer()->freezeJoined(); }),
         afterMessages(&TrafficPlan::freezeAfter), withoutArgument()},
        {"reject", "", "reject-after", Value::Count, "\"rej\", though the JOIN was acknowledged",
         Strikes, Family::None, bare([](Simulator &s) { s.chatServer()->rejectJoined(); }),
         afterMessages(&TrafficPlan::rejectAfter), neverDrawn()},
        // Over the client's limit of 1 MiB, small enough to cost the chaos run nothing.
        {"oversize", "<MB>", "oversize-after", Value::Count,
         "one chat message of --oversize-mb (the command: <MB>) megabytes",
         Strikes, Family::None, oversize, afterMessages(&TrafficPlan::oversizeAfter), drawnBetween(2, 8)},
        {"fragment", "[bytes]", "fragment-after", Value::Count,
         "one chat message cut into WebSocket frames of a few bytes (the command: [bytes], default 3)",
         Strikes, Family::None, fragment, afterMessages(&TrafficPlan::fragmentAfter), drawnBetween(1, 8)},
        {"restart", "[seconds]", "restart-after", Value::Count,
         "the chat server ends as its process would (every connection closes without a goodbye) "
         "and listens again after a second (the command: [seconds])",
         Strikes, Family::None, restart, afterMessages(&TrafficPlan::restartAfter), drawnBetween(1, 5)},
        {"refuse", "on|off|<seconds>", "", Value::None,
         "new connections are refused (for <seconds>, or until \"refuse off\"); the clients it has stay",
         Strikes, Family::None, refuse, nullptr, forAFewSeconds()},

        {"lookup address", "", "", Value::None, "the lookup answers the chat server's address, at once",
         Steers, Family::Lookup, bare(lookupAddressAtOnce), nullptr, neverDrawn()},
        {"lookup fail", "[seconds]", "lookup-fail", Value::None, "the lookup answers HTTP 500",
         Strikes, Family::Lookup, lookupAnswers(Lookup::ServerError), lookupFromStart(Lookup::ServerError),
         forAFewSeconds()},
        {"lookup empty", "[seconds]", "lookup-empty", Value::None, "the lookup answers 200 with an empty body",
         Strikes, Family::Lookup, lookupAnswers(Lookup::EmptyBody), lookupFromStart(Lookup::EmptyBody), neverDrawn()},
        {"lookup crlf", "[seconds]", "lookup-crlf", Value::None,
         "the lookup answers the address followed by a line break (CR LF)",
         Strikes, Family::Lookup, lookupAnswers(Lookup::AddressWithLineBreak),
         lookupFromStart(Lookup::AddressWithLineBreak), neverDrawn()},
        {"lookup hang", "[seconds]", "lookup-hang", Value::None,
         "the lookup takes the connection and never answers",
         Strikes, Family::Lookup, lookupAnswers(Lookup::NeverAnswer), lookupFromStart(Lookup::NeverAnswer),
         forAFewSeconds()},
        // A delay, not an answer: it goes with any answer of the lookup.
        {"lookup slow", "<seconds>", "lookup-slow", Value::Seconds,
         "every lookup answer waits that many seconds (until \"lookup address\")",
         Strikes, Family::None, lookupSlow, lookupDelayFromStart, slowLookup()},

        {"join check", "[seconds]", "", Value::None, "JOINs are checked as the platform checks them",
         Steers, Family::Join, joinAnswers(Join::Check), nullptr, neverDrawn()},
        {"join accept", "[seconds]", "", Value::None, "every JOIN is accepted, whatever it holds",
         Steers, Family::Join, joinAnswers(Join::Accept), nullptr, neverDrawn()},
        {"join reject", "[seconds]", "join-reject", Value::None, "every JOIN is refused",
         Strikes, Family::Join, joinAnswers(Join::Refuse), joinFromStart(Join::Refuse), neverDrawn()},
        {"join silent", "[seconds]", "join-silent", Value::None, "no JOIN is answered",
         Strikes, Family::Join, joinAnswers(Join::Silent), joinFromStart(Join::Silent), neverDrawn()},
        {"join drop", "[seconds]", "join-drop", Value::None,
         "every JOIN is acknowledged and the connection then dropped",
         Strikes, Family::Join, joinAnswers(Join::AcceptThenDrop), joinFromStart(Join::AcceptThenDrop),
         forAFewSeconds()},

        {"hush", "", "", Value::None, "every client's traffic stops; the connections stay",
         Steers, Family::None, bare([](Simulator &s) { s.chatServer()->stopTraffic(); }), nullptr, neverDrawn()},
        {"quit", "", "", Value::None, "the simulator ends",
         Steers, Family::None, bare([](Simulator &s) { emit s.quitRequested(); }), nullptr, neverDrawn()},
    };
}

} // namespace

QString Fault::name() const
{
    return QString(command).replace(QLatin1Char(' '), QLatin1Char('-'));
}

QString Fault::familyName(Family family)
{
    switch (family) {
    case Family::Lookup:
        return QStringLiteral("lookup");
    case Family::Join:
        return QStringLiteral("join");
    case Family::None:
        break;
    }
    return QString();
}

const QVector<Fault> &faultCatalogue()
{
    static const QVector<Fault> catalogue = buildCatalogue();
    return catalogue;
}

const Fault &dropFault()
{
    static const Fault &drop = *std::find_if(faultCatalogue().cbegin(), faultCatalogue().cend(),
                                             [](const Fault &fault) { return fault.command == QLatin1String("drop"); });
    return drop;
}
