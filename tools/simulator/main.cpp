#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "LanqueConfig.h"
#include "Simulator.h"
#include "StdinReader.h"

namespace {

constexpr quint16 DefaultChatPort = 47801;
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

// At most one switch of a family may be given; the first given is the answer.
template <typename Answer>
std::optional<Answer> exclusiveSwitch(const QCommandLineParser &parser,
                                      const QList<QPair<const QCommandLineOption *, Answer>> &family)
{
    std::optional<Answer> chosen;
    QStringList given;
    for (const auto &member : family) {
        if (parser.isSet(*member.first)) {
            given.append(QStringLiteral("--") + member.first->names().constFirst());
            if (!chosen)
                chosen = member.second;
        }
    }
    if (given.size() > 1)
        usageError(QStringLiteral("%1 exclude each other").arg(given.join(QStringLiteral(", "))));
    return chosen;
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
        QStringLiteral("Port of the chat server (default %1; 0 picks a free one).").arg(DefaultChatPort),
        QStringLiteral("port"), QString::number(DefaultChatPort));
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
    const QCommandLineOption lookupFail(QStringLiteral("lookup-fail"),
                                        QStringLiteral("The lookup answers HTTP 500."));
    const QCommandLineOption lookupEmpty(QStringLiteral("lookup-empty"),
                                         QStringLiteral("The lookup answers 200 with an empty body."));
    const QCommandLineOption lookupCrlf(
        QStringLiteral("lookup-crlf"),
        QStringLiteral("The lookup answers the address followed by a line break (CR LF)."));
    const QCommandLineOption lookupHang(QStringLiteral("lookup-hang"),
                                        QStringLiteral("The lookup takes the connection and never answers."));
    const QCommandLineOption joinReject(QStringLiteral("join-reject"),
                                        QStringLiteral("Refuse every JOIN."));
    const QCommandLineOption joinSilent(QStringLiteral("join-silent"),
                                        QStringLiteral("Never answer a JOIN."));
    const QCommandLineOption dropAfter(
        QStringLiteral("drop-after"),
        QStringLiteral("Drop a client's connection after this many messages, then refuse new "
                       "connections for the drop pause."),
        QStringLiteral("n"));
    const QCommandLineOption dropPause(
        QStringLiteral("drop-pause"),
        QStringLiteral("Seconds new connections are refused after a drop (default 3)."),
        QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption malformedAfter(
        QStringLiteral("malformed-after"),
        QStringLiteral("Send one text that is not JSON after this many messages."),
        QStringLiteral("n"));
    const QCommandLineOption rejectAfter(
        QStringLiteral("reject-after"),
        QStringLiteral("Send \"rej\" after this many messages, though the JOIN was acknowledged."),
        QStringLiteral("n"));
    const QCommandLineOption freezeAfter(
        QStringLiteral("freeze-after"),
        QStringLiteral("Freeze a joined client's session after this many messages: it stops reading, "
                       "answering (pings included) and sending, and the TCP connection stays open."),
        QStringLiteral("n"));
    const QCommandLineOption oversizeAfter(
        QStringLiteral("oversize-after"),
        QStringLiteral("Send one chat message of --oversize-mb megabytes after this many messages."),
        QStringLiteral("n"));
    const QCommandLineOption oversizeMb(
        QStringLiteral("oversize-mb"),
        QStringLiteral("Size of the --oversize-after message in megabytes (default 100)."),
        QStringLiteral("MB"), QStringLiteral("100"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Log only refused JOINs and errors."));
    const QCommandLineOption control(
        QStringLiteral("control"),
        QStringLiteral("Take commands on standard input (listed below)."));
    parser.addOptions({webPort, chatPort, key, rate, count, messages, giftEvery, lookupFail,
                       lookupEmpty, lookupCrlf, lookupHang, joinReject, joinSilent, dropAfter,
                       dropPause, malformedAfter, rejectAfter, freezeAfter, oversizeAfter,
                       oversizeMb, quiet, control});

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
    settings.chatPort = static_cast<quint16>(integerOption(parser, chatPort, 0, 65535));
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
    if (parser.isSet(dropAfter))
        settings.traffic.dropAfter = integerOption(parser, dropAfter, 0, std::numeric_limits<qint64>::max());
    settings.dropPauseMs = static_cast<int>(numberOption(parser, dropPause) * 1000);
    if (parser.isSet(malformedAfter))
        settings.traffic.malformedAfter =
            integerOption(parser, malformedAfter, 0, std::numeric_limits<qint64>::max());
    const qint64 maxCount = std::numeric_limits<qint64>::max();
    if (parser.isSet(rejectAfter))
        settings.traffic.rejectAfter = integerOption(parser, rejectAfter, 0, maxCount);
    if (parser.isSet(freezeAfter))
        settings.traffic.freezeAfter = integerOption(parser, freezeAfter, 0, maxCount);
    if (parser.isSet(oversizeAfter))
        settings.traffic.oversizeAfter = integerOption(parser, oversizeAfter, 0, maxCount);
    settings.traffic.oversizeBytes =
        integerOption(parser, oversizeMb, 1, Simulator::MaxOversizeMegabytes) * 1024 * 1024;
    settings.lookupAnswer = exclusiveSwitch<WebServer::LookupAnswer>(
                                parser, {{&lookupFail, WebServer::LookupAnswer::ServerError},
                                         {&lookupEmpty, WebServer::LookupAnswer::EmptyBody},
                                         {&lookupCrlf, WebServer::LookupAnswer::AddressWithLineBreak},
                                         {&lookupHang, WebServer::LookupAnswer::NeverAnswer}})
                                .value_or(WebServer::LookupAnswer::Address);
    settings.joinAnswer = exclusiveSwitch<ChatServer::JoinAnswer>(
                              parser, {{&joinReject, ChatServer::JoinAnswer::Refuse},
                                       {&joinSilent, ChatServer::JoinAnswer::Silent}})
                              .value_or(ChatServer::JoinAnswer::Check);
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
