#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>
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

QString chaosHelp()
{
    QStringList drawn;
    for (const Fault &fault : faultCatalogue()) {
        if (fault.isDrawnByChaos())
            drawn.append(fault.command);
    }
    return QStringLiteral("Strike faults one after another, drawn at random from the faults a stream meets "
                          "(%1; a fault that only meets new connections comes with a drop), and log each "
                          "as a \"fault\" line. The same seed gives the same faults in the same order.")
        .arg(drawn.join(QStringLiteral(", ")));
}

QCommandLineOption faultOption(const Fault &fault)
{
    switch (fault.optionValue) {
    case Fault::Value::Count:
        return QCommandLineOption(fault.option, QStringLiteral("After n messages to a joined client: %1.").arg(fault.help),
                                  QStringLiteral("n"));
    case Fault::Value::Seconds:
        return QCommandLineOption(fault.option, QStringLiteral("From the start: %1.").arg(fault.help),
                                  QStringLiteral("seconds"));
    case Fault::Value::None:
        break;
    }
    return QCommandLineOption(fault.option, QStringLiteral("From the start: %1.").arg(fault.help));
}

// Every option, in the order the help lists them; the faults' own come from the catalogue.
struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    // The client looks the chat server up on the build's web host; the simulator stands in for
    // it on that host's port.
    QCommandLineOption webPort{
        QStringLiteral("web-port"),
        QStringLiteral("Port of the web server (default %1, the build's web host; 0 picks a free one).")
            .arg(LanqueConfig::webPort),
        QStringLiteral("port"), QString::number(LanqueConfig::webPort)};
    QCommandLineOption chatPort{
        QStringLiteral("chat-port"),
        QStringLiteral("Port of the chat server (default: the web port + 1, so that two checkouts built "
                       "for different web ports do not meet; 0 picks a free one)."),
        QStringLiteral("port")};
    QCommandLineOption key{
        QStringLiteral("key"),
        QStringLiteral("Checksum key of the JOIN, 12 printable ASCII characters (default: the build's key)."),
        QStringLiteral("key"), QString::fromLatin1(LanqueConfig::checksumKey)};
    QCommandLineOption rate{
        QStringLiteral("rate"),
        QStringLiteral("Messages a second to each joined client (default %1; 0 sends none).").arg(DefaultRate),
        QStringLiteral("per-second"), QString::number(DefaultRate)};
    QCommandLineOption count{
        QStringLiteral("count"),
        QStringLiteral("Stop each client's traffic after this many messages (default: no end)."),
        QStringLiteral("n")};
    QCommandLineOption messages{
        QStringLiteral("messages"),
        QStringLiteral("Send the lines of this file (one JSON message a line) as they are, looped, "
                       "instead of the built-in sample."),
        QStringLiteral("file")};
    QCommandLineOption giftEvery{
        QStringLiteral("gift-every"),
        QStringLiteral("Make every n-th message of the built-in sample a gift and the rest chat "
                       "(default: about one in ten at random)."),
        QStringLiteral("n")};
    QVector<QPair<const Fault *, QCommandLineOption>> faults;
    QCommandLineOption dropPause{
        QStringLiteral("drop-pause"),
        QStringLiteral("Seconds new connections are refused after a drop (default 3)."),
        QStringLiteral("seconds"), QStringLiteral("3")};
    QCommandLineOption oversizeMb{
        QStringLiteral("oversize-mb"),
        QStringLiteral("Size of the --oversize-after message in megabytes (default 100)."),
        QStringLiteral("MB"), QStringLiteral("100")};
    QCommandLineOption numbered{
        QStringLiteral("numbered"),
        QStringLiteral("End each chat line of the built-in sample with [<session>:<seq>], so that what a "
                       "client shows can be matched to what was sent.")};
    QCommandLineOption chaos{QStringLiteral("chaos"), chaosHelp(), QStringLiteral("seed")};
    QCommandLineOption chaosEvery{
        QStringLiteral("chaos-every"),
        QStringLiteral("Seconds between two faults of --chaos, drawn between MIN and MAX (default 20-40)."),
        QStringLiteral("MIN-MAX"), QStringLiteral("20-40")};
    QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("Log only refused JOINs and errors.")};
    QCommandLineOption control{QStringLiteral("control"),
                               QStringLiteral("Take commands on standard input (listed below).")};

    explicit Options(QCommandLineParser &parser)
    {
        parser.addOptions({help, webPort, chatPort, key, rate, count, messages, giftEvery});
        for (const Fault &fault : faultCatalogue()) {
            if (!fault.option.isEmpty())
                faults.append({&fault, faultOption(fault)});
        }
        for (const auto &entry : qAsConst(faults))
            parser.addOption(entry.second);
        parser.addOptions({dropPause, oversizeMb, numbered, chaos, chaosEvery, quiet, control});
    }
};

void readPortsAndKey(const QCommandLineParser &parser, const Options &options, SimulatorSettings &settings)
{
    settings.webPort = static_cast<quint16>(integerOption(parser, options.webPort, 0, 65535));
    if (parser.isSet(options.chatPort))
        settings.chatPort = static_cast<quint16>(integerOption(parser, options.chatPort, 0, 65535));
    else if (settings.webPort != 0 && settings.webPort < 65535)
        settings.chatPort = settings.webPort + 1;
    settings.key = parser.value(options.key).toUtf8();
    if (settings.key.size() != 12
        || !QString::fromUtf8(settings.key).contains(QRegularExpression(QStringLiteral("^[ -~]{12}$"))))
        usageError(QStringLiteral("--key wants exactly 12 printable ASCII characters"));
}

void readTraffic(const QCommandLineParser &parser, const Options &options, SimulatorSettings &settings)
{
    settings.traffic.rate = numberOption(parser, options.rate);
    if (parser.isSet(options.count))
        settings.traffic.count = integerOption(parser, options.count, 0, std::numeric_limits<qint64>::max());
    if (parser.isSet(options.giftEvery)) {
        if (parser.isSet(options.messages))
            usageError(QStringLiteral("--gift-every applies to the built-in sample, not to --messages"));
        settings.traffic.source.setGiftEvery(
            static_cast<int>(integerOption(parser, options.giftEvery, 1, std::numeric_limits<int>::max())));
    }
    if (parser.isSet(options.messages)) {
        QString error;
        if (!TrafficSource::fromFile(parser.value(options.messages), &settings.traffic.source, &error))
            usageError(error);
    }
    settings.dropPauseMs = static_cast<int>(numberOption(parser, options.dropPause) * 1000);
    settings.traffic.oversizeBytes =
        integerOption(parser, options.oversizeMb, 1, Simulator::MaxOversizeMegabytes) * 1024 * 1024;
    settings.traffic.source.setNumbered(parser.isSet(options.numbered));
}

void readFaults(const QCommandLineParser &parser, const Options &options, SimulatorSettings &settings)
{
    QMap<Fault::Family, QString> givenOfFamily;
    for (const auto &entry : options.faults) {
        const Fault &fault = *entry.first;
        const QCommandLineOption &option = entry.second;
        if (!parser.isSet(option))
            continue;
        if (fault.family != Fault::Family::None) {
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
}

void readChaos(const QCommandLineParser &parser, const Options &options, SimulatorSettings &settings)
{
    if (parser.isSet(options.chaos)) {
        settings.chaos = true;
        settings.chaosSeed = static_cast<quint32>(integerOption(parser, options.chaos, 0, 0xffffffffLL));
    }
    const QString every = parser.value(options.chaosEvery);
    const QRegularExpressionMatch range =
        QRegularExpression(QStringLiteral("^(\\d+(?:\\.\\d+)?)-(\\d+(?:\\.\\d+)?)$")).match(every);
    const double min = range.captured(1).toDouble();
    const double max = range.captured(2).toDouble();
    if (!range.hasMatch() || min > max || min < 0.1 || max > 86400)
        usageError(QStringLiteral("--chaos-every wants MIN-MAX seconds, MIN at least 0.1 and not above MAX, "
                                  "not \"%1\"").arg(every));
    settings.chaosMinMs = int(min * 1000);
    settings.chaosMaxMs = int(max * 1000);
}

// Each command that worked is confirmed with "ok" on standard output, for scripts that wait
// for it; what went wrong goes to the log.
void takeCommands(StdinReader &reader, Simulator &simulator)
{
    QObject::connect(&reader, &StdinReader::lineRead, &simulator, [&simulator](const QString &line) {
        const QString error = simulator.control(line);
        if (error.isEmpty()) {
            std::fputs("ok\n", stdout);
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "LanqueSimulator: %s\n", error.toUtf8().constData());
        }
    });
    reader.start();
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
    const Options options(parser);
    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser.errorText());
    if (parser.isSet(options.help)) {
        std::fprintf(stdout, "%s\n%s", parser.helpText().toUtf8().constData(),
                     Simulator::controlHelp().toUtf8().constData());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

    SimulatorSettings settings;
    readPortsAndKey(parser, options, settings);
    readTraffic(parser, options, settings);
    readFaults(parser, options, settings);
    readChaos(parser, options, settings);
    settings.quiet = parser.isSet(options.quiet);
    if (parser.isSet(options.control) && !StdinReader::isAvailable())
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
    if (parser.isSet(options.control))
        takeCommands(stdinReader, simulator);

    std::fprintf(stdout, "%s\n", simulator.readyLine().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
