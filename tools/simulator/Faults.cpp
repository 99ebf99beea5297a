#include "Faults.h"

#include <QRandomGenerator>

#include "Simulator.h"

namespace {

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

QString drawBetween(QRandomGenerator &random, int min, int max)
{
    return QString::number(min + random.bounded(max - min + 1));
}

// How the lookup or the JOIN is answered ("lookup fail", "join drop"), from now on: for the
// seconds given, or for ever.
Fault answerFault(const QString &family, const QString &word, const QString &help,
                  const std::function<void(SimulatorSettings &)> &configure,
                  const std::function<void(Simulator &)> &apply)
{
    Fault fault;
    fault.name = family + QLatin1Char('-') + word;
    fault.option = fault.name;
    fault.command = family + QLatin1Char(' ') + word;
    fault.commandArgument = QStringLiteral("[seconds]");
    fault.help = help;
    fault.family = family;
    fault.configure = [configure](SimulatorSettings &settings, double) { configure(settings); };
    fault.strike = [family, apply](Simulator &simulator, const QString &argument) {
        const int seconds = optionalSeconds(argument);
        if (seconds < 0)
            return wantsSeconds(argument);
        apply(simulator);
        simulator.restoreLater(family, seconds * 1000);
        return QString();
    };
    return fault;
}

Fault lookupFault(const QString &word, WebServer::LookupAnswer answer, const QString &help)
{
    return answerFault(
        QStringLiteral("lookup"), word, help,
        [answer](SimulatorSettings &settings) { settings.lookupAnswer = answer; },
        [answer](Simulator &simulator) { simulator.webServer()->setLookupAnswer(answer); });
}

Fault joinFault(const QString &word, ChatServer::JoinAnswer answer, const QString &help)
{
    return answerFault(
        QStringLiteral("join"), word, help,
        [answer](SimulatorSettings &settings) { settings.joinAnswer = answer; },
        [answer](Simulator &simulator) { simulator.chatServer()->setJoinAnswer(answer); });
}

// Drawn by the chaos to last a few seconds: it meets only the client's next connections.
Fault forAFewSeconds(Fault fault)
{
    fault.chaosArgument = [](QRandomGenerator &random) { return drawBetween(random, 3, 10); };
    fault.meetsNewConnectionsOnly = true;
    return fault;
}

// A command that takes no argument.
std::function<QString(Simulator &, const QString &)> bare(std::function<void(Simulator &)> action)
{
    return [action](Simulator &simulator, const QString &argument) {
        if (!argument.isEmpty())
            return QStringLiteral("takes no argument");
        action(simulator);
        return QString();
    };
}

QVector<Fault> buildCatalogue()
{
    QVector<Fault> catalogue;

    Fault say;
    say.name = QStringLiteral("say");
    say.command = QStringLiteral("say");
    say.commandArgument = QStringLiteral("<text>");
    say.help = QStringLiteral("<text> goes as it is to every client");
    say.isFault = false;
    say.strike = [](Simulator &simulator, const QString &argument) {
        if (argument.isEmpty())
            return QStringLiteral("wants a text");
        simulator.chatServer()->broadcast(argument);
        return QString();
    };
    catalogue.append(say);

    Fault drop;
    drop.name = QStringLiteral("drop");
    drop.option = QStringLiteral("drop-after");
    drop.optionValue = Fault::Value::Count;
    drop.command = QStringLiteral("drop");
    drop.commandArgument = QStringLiteral("[no-pause]");
    drop.help = QStringLiteral("the server drops the connection (going away), then refuses new "
                               "connections for the drop pause (the command: not with no-pause)");
    drop.configure = [](SimulatorSettings &settings, double n) { settings.traffic.dropAfter = qint64(n); };
    drop.strike = [](Simulator &simulator, const QString &argument) {
        if (!argument.isEmpty() && argument != QLatin1String("no-pause"))
            return QStringLiteral("wants nothing or no-pause, not \"%1\"").arg(argument);
        simulator.chatServer()->dropClients(argument.isEmpty());
        return QString();
    };
    drop.chaosArgument = [](QRandomGenerator &) { return QString(); };
    catalogue.append(drop);

    Fault malformed;
    malformed.name = QStringLiteral("malformed");
    malformed.option = QStringLiteral("malformed-after");
    malformed.optionValue = Fault::Value::Count;
    malformed.command = QStringLiteral("malformed");
    malformed.help = QStringLiteral("one text that is not JSON");
    malformed.configure = [](SimulatorSettings &settings, double n) { settings.traffic.malformedAfter = qint64(n); };
    malformed.strike = bare([](Simulator &simulator) { simulator.chatServer()->sendMalformedToJoined(); });
    malformed.chaosArgument = drop.chaosArgument;
    catalogue.append(malformed);

    Fault freeze;
    freeze.name = QStringLiteral("freeze");
    freeze.option = QStringLiteral("freeze-after");
    freeze.optionValue = Fault::Value::Count;
    freeze.command = QStringLiteral("freeze");
    freeze.help = QStringLiteral("the session stops reading, answering (pings included) and sending; "
                                 "its TCP connection stays open");
    freeze.configure = [](SimulatorSettings &settings, double n) { settings.traffic.freezeAfter = qint64(n); };
    freeze.strike = bare([](Simulator &simulator) { simulator.chatServer()->freezeJoined(); });
    freeze.chaosArgument = drop.chaosArgument;
    catalogue.append(freeze);

    // Never drawn by the chaos: a refusal ends the chat by design.
    Fault reject;
    reject.name = QStringLiteral("reject");
    reject.option = QStringLiteral("reject-after");
    reject.optionValue = Fault::Value::Count;
    reject.command = QStringLiteral("reject");
    reject.help = QStringLiteral("\"rej\", though the JOIN was acknowledged");
    reject.configure = [](SimulatorSettings &settings, double n) { settings.traffic.rejectAfter = qint64(n); };
    reject.strike = bare([](Simulator &simulator) { simulator.chatServer()->rejectJoined(); });
    catalogue.append(reject);

    Fault oversize;
    oversize.name = QStringLiteral("oversize");
    oversize.option = QStringLiteral("oversize-after");
    oversize.optionValue = Fault::Value::Count;
    oversize.command = QStringLiteral("oversize");
    oversize.commandArgument = QStringLiteral("<MB>");
    oversize.help = QStringLiteral("one chat message of --oversize-mb (the command: <MB>) megabytes");
    oversize.configure = [](SimulatorSettings &settings, double n) { settings.traffic.oversizeAfter = qint64(n); };
    oversize.strike = [](Simulator &simulator, const QString &argument) {
        bool ok = false;
        const int megabytes = argument.toInt(&ok);
        if (!ok || megabytes < 1 || megabytes > Simulator::MaxOversizeMegabytes)
            return QStringLiteral("wants megabytes from 1 to %1").arg(Simulator::MaxOversizeMegabytes);
        simulator.chatServer()->sendOversizeToJoined(qint64(megabytes) * 1024 * 1024);
        return QString();
    };
    // Over the client's limit of 1 MiB, small enough to cost the run nothing.
    oversize.chaosArgument = [](QRandomGenerator &random) { return drawBetween(random, 2, 8); };
    catalogue.append(oversize);

    Fault fragment;
    fragment.name = QStringLiteral("fragment");
    fragment.option = QStringLiteral("fragment-after");
    fragment.optionValue = Fault::Value::Count;
    fragment.command = QStringLiteral("fragment");
    fragment.commandArgument = QStringLiteral("[bytes]");
    fragment.help = QStringLiteral("one chat message cut into WebSocket frames of a few bytes (the "
                                   "command: [bytes], default 3)");
    fragment.configure = [](SimulatorSettings &settings, double n) { settings.traffic.fragmentAfter = qint64(n); };
    fragment.strike = [](Simulator &simulator, const QString &argument) {
        bool ok = argument.isEmpty();
        const int bytes = ok ? 3 : argument.toInt(&ok);
        if (!ok || bytes < 1)
            return QStringLiteral("wants a frame size in bytes, not \"%1\"").arg(argument);
        simulator.chatServer()->sendFragmentedToJoined(quint64(bytes));
        return QString();
    };
    fragment.chaosArgument = [](QRandomGenerator &random) { return drawBetween(random, 1, 8); };
    catalogue.append(fragment);

    Fault restart;
    restart.name = QStringLiteral("restart");
    restart.option = QStringLiteral("restart-after");
    restart.optionValue = Fault::Value::Count;
    restart.configure = [](SimulatorSettings &settings, double n) { settings.traffic.restartAfter = qint64(n); };
    restart.command = QStringLiteral("restart");
    restart.commandArgument = QStringLiteral("[seconds]");
    restart.help = QStringLiteral("the chat server ends as its process would (every connection closes "
                                  "without a goodbye) and listens again after a second (the command: "
                                  "[seconds])");
    restart.strike = [](Simulator &simulator, const QString &argument) {
        const int seconds = argument.isEmpty() ? ChatServer::DefaultRestartMs / 1000 : optionalSeconds(argument);
        if (seconds < 0)
            return wantsSeconds(argument);
        simulator.chatServer()->restart(seconds * 1000);
        return QString();
    };
    restart.chaosArgument = [](QRandomGenerator &random) { return drawBetween(random, 1, 5); };
    catalogue.append(restart);

    Fault refuse;
    refuse.name = QStringLiteral("refuse");
    refuse.command = QStringLiteral("refuse");
    refuse.commandArgument = QStringLiteral("on|off|<seconds>");
    refuse.help = QStringLiteral("new connections are refused (for <seconds>, or until \"refuse off\"); "
                                 "the clients it has stay");
    refuse.strike = [](Simulator &simulator, const QString &argument) {
        if (argument == QLatin1String("on") || argument == QLatin1String("off")) {
            simulator.chatServer()->setRefusing(argument == QLatin1String("on"));
            return QString();
        }
        const int seconds = optionalSeconds(argument);
        if (seconds <= 0)
            return QStringLiteral("wants on, off or seconds, not \"%1\"").arg(argument);
        simulator.chatServer()->refuseFor(seconds * 1000);
        return QString();
    };
    catalogue.append(forAFewSeconds(refuse));

    Fault lookupAddress = lookupFault(QStringLiteral("address"), WebServer::LookupAnswer::Address,
                                      QStringLiteral("the lookup answers the chat server's address, at once"));
    lookupAddress.option.clear();
    lookupAddress.commandArgument.clear();
    lookupAddress.isFault = false;
    lookupAddress.strike = bare([](Simulator &simulator) {
        simulator.webServer()->setLookupAnswer(WebServer::LookupAnswer::Address);
        simulator.webServer()->setLookupDelay(0);
    });
    catalogue.append(lookupAddress);
    catalogue.append(forAFewSeconds(lookupFault(QStringLiteral("fail"), WebServer::LookupAnswer::ServerError,
                                                QStringLiteral("the lookup answers HTTP 500"))));
    catalogue.append(lookupFault(QStringLiteral("empty"), WebServer::LookupAnswer::EmptyBody,
                                 QStringLiteral("the lookup answers 200 with an empty body")));
    catalogue.append(lookupFault(QStringLiteral("crlf"), WebServer::LookupAnswer::AddressWithLineBreak,
                                 QStringLiteral("the lookup answers the address followed by a line break (CR LF)")));
    catalogue.append(forAFewSeconds(lookupFault(QStringLiteral("hang"), WebServer::LookupAnswer::NeverAnswer,
                                                QStringLiteral("the lookup takes the connection and never answers"))));

    Fault lookupSlow;
    lookupSlow.name = QStringLiteral("lookup-slow");
    lookupSlow.option = QStringLiteral("lookup-slow");
    lookupSlow.optionValue = Fault::Value::Seconds;
    lookupSlow.command = QStringLiteral("lookup slow");
    lookupSlow.commandArgument = QStringLiteral("<seconds>");
    lookupSlow.help = QStringLiteral("every lookup answer waits that many seconds (until \"lookup address\")");
    lookupSlow.configure = [](SimulatorSettings &settings, double seconds) {
        settings.lookupDelayMs = int(seconds * 1000);
    };
    lookupSlow.strike = [](Simulator &simulator, const QString &argument) {
        bool ok = false;
        const double seconds = argument.toDouble(&ok);
        if (!ok || !(seconds >= 0) || seconds > 3600)
            return wantsSeconds(argument);
        simulator.webServer()->setLookupDelay(int(seconds * 1000));
        return QString();
    };
    // Slow, but within the client's patience of 10 s; it lasts until the chaos puts the
    // lookup back.
    lookupSlow.chaosArgument = [](QRandomGenerator &random) { return drawBetween(random, 2, 6); };
    lookupSlow.meetsNewConnectionsOnly = true;
    lookupSlow.chaosRestores = QStringLiteral("lookup");
    catalogue.append(lookupSlow);

    Fault joinCheck = joinFault(QStringLiteral("check"), ChatServer::JoinAnswer::Check,
                                QStringLiteral("JOINs are checked as the platform checks them"));
    Fault joinAccept = joinFault(QStringLiteral("accept"), ChatServer::JoinAnswer::Accept,
                                 QStringLiteral("every JOIN is accepted, whatever it holds"));
    for (Fault *steer : {&joinCheck, &joinAccept}) {
        steer->option.clear();
        steer->isFault = false;
        catalogue.append(*steer);
    }
    catalogue.append(joinFault(QStringLiteral("reject"), ChatServer::JoinAnswer::Refuse,
                               QStringLiteral("every JOIN is refused")));
    catalogue.append(joinFault(QStringLiteral("silent"), ChatServer::JoinAnswer::Silent,
                               QStringLiteral("no JOIN is answered")));
    catalogue.append(forAFewSeconds(joinFault(QStringLiteral("drop"), ChatServer::JoinAnswer::AcceptThenDrop,
                                              QStringLiteral("every JOIN is acknowledged and the connection then dropped"))));

    Fault hush;
    hush.name = QStringLiteral("hush");
    hush.command = QStringLiteral("hush");
    hush.help = QStringLiteral("every client's traffic stops; the connections stay");
    hush.isFault = false;
    hush.strike = bare([](Simulator &simulator) { simulator.chatServer()->stopTraffic(); });
    catalogue.append(hush);

    Fault quit;
    quit.name = QStringLiteral("quit");
    quit.command = QStringLiteral("quit");
    quit.help = QStringLiteral("the simulator ends");
    quit.isFault = false;
    quit.strike = bare([](Simulator &simulator) { emit simulator.quitRequested(); });
    catalogue.append(quit);

    return catalogue;
}

} // namespace

const QVector<Fault> &faultCatalogue()
{
    static const QVector<Fault> catalogue = buildCatalogue();
    return catalogue;
}
