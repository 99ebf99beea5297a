#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "LanqueConfig.h"
#include "Faults.h"
#include "Simulator.h"
#include "StdinReader.h"

namespace {

constexpr double DefaultRate = 3;

// The client looks the chat server up on the build's web host; the simulator stands in for it
// on that host's port.
quint16 defaultWebPort()
{
    const QString host = QString::fromLatin1(LanqueConfig::webHost);
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = colon < 0 ? 80 : host.mid(colon + 1).toUInt(&ok);
    return colon < 0 || (ok && port <= 65535) ? static_cast<quint16>(port) : 0;
}

[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "LanqueSimulator: %s\nTry LanqueSimulator --help.\n",
                 message.toUtf8().constData());
    std::exit(2);
}

qint64 integerOption(const QCommandLineParser &parser, const QCommandLineOption &option,
                     qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = parser.value(option).toLongLong(&ok);
    if (!ok || value < min || value > max)
        usageError(QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                       .arg(option.names().constFirst())
                       .arg(min)
                       .arg(max)
                       .arg(parser.value(option)));
    return value;
}

double numberOption(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || !(value >= 0) || value > 1e7)
        usageError(QStringLiteral("--%1 wants a number from 0 to 10000000, not \"%2\"")
                       .arg(option.names().constFirst(), parser.value(option)));
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("LanqueSimulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stands in for the streaming platform on 127.0.0.1: a web server that answers the "
        "chat-server lookup (and serves the notice page), and a chat server that checks JOINs "
        "and sends the room's chat messages and gift notices. When both listen it prints\n"
        "  LanqueSimulator listening web=127.0.0.1:<port> chat=127.0.0.1:<port>\n"
        "on standard output."));
    const QCommandLineOption helpOption(
        {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(helpOption);

    const QCommandLineOption webPort(
        QStringLiteral("web-port"),
        QStringLiteral("Port of the web server (default %1, the build's web host; 0 picks a free one).")
            .arg(defaultWebPort()),
        QStringLiteral("port"), QString::number(defaultWebPort()));
    const QCommandLineOption chatPort(
        QStringLiteral("chat-port"),
        QStringLiteral("Port of the chat server (default: the web port + 1, so that two checkouts built "
                       "for different web ports do not meet; 0 picks a free one)."),
        QStringLiteral("port"));
    const QCommandLineOption key(
        QStringLiteral("key"),
        QStringLiteral("Checksum key of the JOIN, 12 printable ASCII characters (default: the build's key)."),
        QStringLiteral("key"), QString::fromLatin1(LanqueConfig::checksumKey));
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("Messages a second to each joined client (default %1; 0 sends none).").arg(DefaultRate),
        QStringLiteral("per-second"), QString::number(DefaultRate));
    const QCommandLineOption count(
        QStringLiteral("count"),
        QStringLiteral("Stop each client's traffic after this many messages (default: no end)."),
        QStringLiteral("n"));
    const QCommandLineOption messages(
        QStringLiteral("messages"),
        QStringLiteral("Send the lines of this file (one JSON message a line) as they are, looped, "
                       "instead of the built-in sample."),
        QStringLiteral("file"));
    const QCommandLineOption giftEvery(
        QStringLiteral("gift-every"),
        QStringLiteral("Make every n-th message of the built-in sample a gift and the rest chat "
                       "(default: about one in ten at random)."),
        QStringLiteral("n"));
    const QCommandLineOption oversizeMb(
        QStringLiteral("oversize-mb"),
        QStringLiteral("Size of the --oversize-after message in megabytes (default 100)."),
        QStringLiteral("MB"), QStringLiteral("100"));
    const QCommandLineOption dropPause(
        QStringLiteral("drop-pause"),
        QStringLiteral("Seconds new connections are refused after a drop (default 3)."),
        QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption numbered(
        QStringLiteral("numbered"),
        QStringLiteral("End each chat line of the built-in sample with [<session>:<seq>], so that what a "
                       "client shows can be matched to what was sent."));
    QStringList drawn;
    for (const Fault &fault : faultCatalogue()) {
        if (fault.chaosArgument)
            drawn.append(fault.command);
    }
    const QCommandLineOption chaos(
        QStringLiteral("chaos"),
        QStringLiteral("Strike faults one after another, drawn at random from the faults a stream meets "
                       "(%1; a fault that only meets new connections comes with a drop), and log each "
                       "as a \"fault\" line. The same seed gives the same faults in the same order.")
            .arg(drawn.join(QStringLiteral(", "))),
        QStringLiteral("seed"));
    const QCommandLineOption chaosEvery(
        QStringLiteral("chaos-every"),
        QStringLiteral("Seconds between two faults of --chaos, drawn between MIN and MAX (default 20-40)."),
        QStringLiteral("MIN-MAX"), QStringLiteral("20-40"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Log only refused JOINs and errors."));
    const QCommandLineOption control(
        QStringLiteral("control"),
        QStringLiteral("Take commands on standard input (listed below)."));
    parser.addOptions({webPort, chatPort, key, rate, count, messages, giftEvery});
    // The faults' options, as the catalogue declares them.
    QList<QPair<const Fault *, QCommandLineOption>> faultOptions;
    for (const Fault &fault : faultCatalogue()) {
        if (fault.option.isEmpty())
            continue;
        QString help;
        QString valueName;
        switch (fault.optionValue) {
        case Fault::Value::None:
            help = QStringLiteral("From the start: %1.").arg(fault.help);
            break;
        case Fault::Value::Count:
            help = QStringLiteral("After n messages to a joined client: %1.").arg(fault.help);
            valueName = QStringLiteral("n");
            break;
        case Fault::Value::Seconds:
            help = QStringLiteral("From the start: %1.").arg(fault.help);
            valueName = QStringLiteral("seconds");
            break;
        }
        faultOptions.append({&fault, QCommandLineOption(fault.option, help, valueName)});
        parser.addOption(faultOptions.last().second);
    }
    parser.addOptions({dropPause, oversizeMb, numbered, chaos, chaosEvery, quiet, control});

    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fprintf(stdout, "%s\n%s", parser.helpText().toUtf8().constData(),
                     Simulator::controlHelp().toUtf8().constData());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    SimulatorSettings settings;
    settings.webPort = static_cast<quint16>(integerOption(parser, webPort, 0, 65535));
    if (parser.isSet(chatPort))
        settings.chatPort = static_cast<quint16>(integerOption(parser, chatPort, 0, 65535));
    else if (settings.webPort != 0 && settings.webPort < 65535)
        settings.chatPort = settings.webPort + 1;
    settings.key = parser.value(key).toUtf8();
    if (settings.key.size() != 12 || !QString::fromUtf8(settings.key).contains(
            QRegularExpression(QStringLiteral("^[ -~]{12}$"))))
        usageError(QStringLiteral("--key wants exactly 12 printable ASCII characters"));
    settings.traffic.rate = numberOption(parser, rate);
    if (parser.isSet(count))
        settings.traffic.count = integerOption(parser, count, 0, std::numeric_limits<qint64>::max());
    if (parser.isSet(giftEvery)) {
        if (parser.isSet(messages))
            usageError(QStringLiteral("--gift-every applies to the built-in sample, not to --messages"));
        settings.traffic.source.setGiftEvery(
            static_cast<int>(integerOption(parser, giftEvery, 1, std::numeric_limits<int>::max())));
    }
    if (parser.isSet(messages)) {
        QString error;
        if (!TrafficSource::fromFile(parser.value(messages), &settings.traffic.source, &error))
            usageError(error);
    }
    settings.dropPauseMs = static_cast<int>(numberOption(parser, dropPause) * 1000);
    settings.traffic.oversizeBytes =
        integerOption(parser, oversizeMb, 1, Simulator::MaxOversizeMegabytes) * 1024 * 1024;
    QHash<QString, QString> givenOfFamily;
    for (const auto &entry : qAsConst(faultOptions)) {
        const Fault &fault = *entry.first;
        const QCommandLineOption &option = entry.second;
        if (!parser.isSet(option))
            continue;
        if (!fault.family.isEmpty()) {
            const QString other = givenOfFamily.value(fault.family);
            if (!other.isEmpty())
                usageError(QStringLiteral("--%1, --%2 exclude each other").arg(other, fault.option));
            givenOfFamily.insert(fault.family, fault.option);
        }
        double value = 0;
        if (fault.optionValue == Fault::Value::Count)
            value = double(integerOption(parser, option, 0, qint64(1) << 52));
        else if (fault.optionValue == Fault::Value::Seconds)
            value = numberOption(parser, option);
        fault.configure(settings, value);
    }
    settings.traffic.source.setNumbered(parser.isSet(numbered));
    if (parser.isSet(chaos)) {
        settings.chaos = true;
        settings.chaosSeed = static_cast<quint32>(integerOption(parser, chaos, 0, 0xffffffffLL));
    }
    const QRegularExpressionMatch every =
        QRegularExpression(QStringLiteral("^(\\d+(?:\\.\\d+)?)-(\\d+(?:\\.\\d+)?)$")).match(parser.value(chaosEvery));
    if (!every.hasMatch() || every.captured(1).toDouble() > every.captured(2).toDouble()
        || every.captured(1).toDouble() < 0.1 || every.captured(2).toDouble() > 86400)
        usageError(QStringLiteral("--chaos-every wants MIN-MAX seconds, MIN at least 0.1 and not above MAX, "
                                  "not \"%1\"").arg(parser.value(chaosEvery)));
    settings.chaosMinMs = int(every.captured(1).toDouble() * 1000);
    settings.chaosMaxMs = int(every.captured(2).toDouble() * 1000);
    settings.quiet = parser.isSet(quiet);
    if (parser.isSet(control) && !StdinReader::isAvailable())
        usageError(QStringLiteral("--control is not available on this system"));

    Simulator simulator(settings);
    QObject::connect(&simulator, &Simulator::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "LanqueSimulator: %s\n", error.toUtf8().constData());
        return 1;
    }

    StdinReader stdinReader;
    if (parser.isSet(control)) {
        QObject::connect(&stdinReader, &StdinReader::lineRead, &simulator, [&simulator](const QString &line) {
            const QString error = simulator.control(line);
            if (error.isEmpty()) {
                std::fputs("ok\n", stdout);
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "LanqueSimulator: %s\n", error.toUtf8().constData());
            }
        });
        stdinReader.start();
    }

    std::fprintf(stdout, "%s\n", simulator.readyLine().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
