// A busy room through the whole chat path: the local platform simulator, as its own process,
// sends a room's traffic over loopback to the program's own objects wired by QUiManager (the
// chat client, the shown overlay, the connect window and the tray), and every line is timed
// from the simulator's send to its append on the overlay.
//
// How a line's latency is known: the simulator stamps each message with "seq" and "sent_ms"
// (milliseconds since the epoch when it sent it), which the client ignores. The client logs
// each message it receives, "Message received:" and the text, just before decoding it, so
// our message handler reads the stamp from that log line; the lines the message makes are
// emitted within the same call, and a slot connected after the overlay's receiveChat takes
// the time of the append. A message makes one line (chat or gift notice) in the simulated
// room; a message whose seq is not above the last one counted adds no line to the count.
// The handler still formats every debug line as Qt's default handler does and writes it to
// /dev/null, so logging costs what it costs in the program.
//
// Options: --rate N and --seconds N for the main run (2000 lines a second for 30 s);
// --ladder R1,R2,... and --ladder-seconds N (5) for the highest rate sustained with every line
// delivered and a 99th percentile under 100 ms; --no-ladder skips it.

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "ClientStrings.h"
#include "Figures.h"
#include "QUiManager.h"
#include "SimulatorProcess.h"
#include "SpriteApplication.h"

namespace {

constexpr int HomeCode = 123456;
constexpr double LatencyGoalMs = 100;

struct Stamp
{
    qint64 seq = -1;
    qint64 sentMs = 0;
};

Stamp lastReceived;
qint64 messagesLogged = 0;
QtMessageHandler defaultHandler = nullptr;
FILE *logSink = nullptr;

// The number after a member name in a logged message; QDebug quotes the text and escapes its
// quotes, so the member reads \"seq\":12 there.
qint64 loggedMember(const QString &text, QLatin1String name)
{
    int at = text.indexOf(name);
    if (at < 0)
        return -1;
    at += name.size();
    qint64 value = 0;
    const int start = at;
    while (at < text.size() && text.at(at).isDigit())
        value = value * 10 + text.at(at++).digitValue();
    return at > start ? value : -1;
}

void logHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg) {
        defaultHandler(type, context, text);
        return;
    }
    if (text.startsWith(QLatin1String(ClientStrings::Log::MessageReceived))) {
        lastReceived.seq = loggedMember(text, QLatin1String("\\\"seq\\\":"));
        lastReceived.sentMs = loggedMember(text, QLatin1String("\\\"sent_ms\\\":"));
        ++messagesLogged;
    }
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), logSink);
    std::fflush(logSink);
}

struct RoomRun
{
    QString error;
    qint64 expected = 0;
    qint64 received = 0;
    QVector<double> latenciesMs;
    double linesPerSecond = 0;
    // What the simulator really sent: it may fall behind the rate asked of it.
    double offeredPerSecond = 0;

    qint64 lost() const { return expected - received; }
    double p99() const { return Figures::percentile(latenciesMs, 0.99); }
};

RoomRun runRoom(int rate, int seconds)
{
    RoomRun run;
    run.expected = qint64(rate) * seconds;
    SimulatorProcess simulator;
    simulator.echoTroubles();
    if (!simulator.start({QStringLiteral("--rate"), QString::number(rate),
                          QStringLiteral("--count"), QString::number(run.expected)})) {
        run.error = simulator.errorString();
        return run;
    }

    QUiManager manager;
    manager.barrage().setLookupUrl(simulator.lookupUrl());
    qint64 lastSeq = 0;
    qint64 firstAppendMs = 0;
    qint64 lastAppendMs = 0;
    qint64 firstSentMs = 0;
    qint64 lastSentMs = 0;
    run.latenciesMs.reserve(int(run.expected));
    // Connected after QUiManager's own connection, so it runs once receiveChat has returned.
    QObject::connect(&manager.barrage(), &QBarrage::addChatView, &manager, [&](const QString &) {
        const Stamp stamp = lastReceived;
        if (stamp.seq <= lastSeq)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (run.received == 0) {
            firstAppendMs = now;
            firstSentMs = stamp.sentMs;
        }
        lastSeq = stamp.seq;
        lastAppendMs = now;
        lastSentMs = stamp.sentMs;
        ++run.received;
        run.latenciesMs.append(double(now - stamp.sentMs));
    });
    QObject::connect(&manager.barrage(), &QBarrage::socketConnected, &manager,
                     [&run](bool success, const QString &err) {
                         if (!success)
                             run.error = QStringLiteral("the join failed: %1").arg(err);
                     });

    // Done when every line is in, when the join failed, or when nothing more comes once the
    // simulator has sent everything: 30 checks in a row, a few seconds, without a message in
    // between. The checks run only when the event loop is idle, so a client still busy with
    // data it has not read yet does not count as stalled.
    QEventLoop loop;
    QTimer check;
    qint64 messagesSeen = -1;
    int idleChecks = 0;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + seconds * 1000LL + 120000;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        idleChecks = messagesLogged == messagesSeen ? idleChecks + 1 : 0;
        messagesSeen = messagesLogged;
        const bool stalled = simulator.isTrafficDone() && idleChecks >= 30;
        if (run.received >= run.expected || !run.error.isEmpty() || stalled
            || QDateTime::currentMSecsSinceEpoch() > deadline)
            loop.quit();
    });
    check.start(100);
    QTimer::singleShot(0, &manager, [&manager] { manager.startBarrage(HomeCode); });
    loop.exec();

    manager.barrage().close();
    simulator.stop();
    if (run.received > 1) {
        run.linesPerSecond = (run.received - 1) * 1000.0 / qMax<qint64>(1, lastAppendMs - firstAppendMs);
        run.offeredPerSecond = (run.received - 1) * 1000.0 / qMax<qint64>(1, lastSentMs - firstSentMs);
    }
    if (run.received == 0 && run.error.isEmpty())
        run.error = QStringLiteral("no line arrived");
    return run;
}

void report(const char *what, int rate, const RoomRun &run)
{
    std::fprintf(stderr, "e2e %s: %d lines/s asked, %.0f sent, %.0f appended; p99 %.0f ms, lost %lld%s%s\n",
                 what, rate, run.offeredPerSecond, run.linesPerSecond, run.p99(),
                 static_cast<long long>(run.lost()), run.error.isEmpty() ? "" : "; ",
                 qPrintable(run.error));
}

} // namespace

int main(int argc, char *argv[])
{
    SpriteApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int rate = Figures::intArgument(arguments, QStringLiteral("--rate"), 2000);
    const int seconds = Figures::intArgument(arguments, QStringLiteral("--seconds"), 30);
    const int ladderSeconds = Figures::intArgument(arguments, QStringLiteral("--ladder-seconds"), 5);
    QVector<int> ladder;
    const QString ladderText = Figures::stringArgument(arguments, QStringLiteral("--ladder"),
                                                       QStringLiteral("2000,3000,4000,6000,8000,12000,16000,24000,32000"));
    for (const QString &step : ladderText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ladder.append(step.toInt());

    logSink = std::fopen("/dev/null", "w");
    defaultHandler = qInstallMessageHandler(logHandler);

    const RoomRun main = runRoom(rate, seconds);
    report("main run", rate, main);
    if (!main.error.isEmpty())
        return 1;
    Figures::print("e2e_lines_per_s", main.linesPerSecond, "lines/s", 0);
    Figures::print("e2e_p50_latency_ms", Figures::percentile(main.latenciesMs, 0.5), "ms", 0);
    Figures::print("e2e_p99_latency_ms", main.p99(), "ms", 0);
    Figures::print("e2e_max_latency_ms", Figures::percentile(main.latenciesMs, 1.0), "ms", 0);
    Figures::print("e2e_lost", double(main.lost()), "lines", 0);

    if (arguments.contains(QStringLiteral("--no-ladder")))
        return 0;
    // A step counts when every line arrived, the 99th percentile stayed under the goal, and
    // the simulator really offered (nearly) the rate asked of it.
    int sustained = 0;
    for (const int step : ladder) {
        const RoomRun run = runRoom(step, ladderSeconds);
        report("step", step, run);
        if (!run.error.isEmpty() || run.lost() != 0 || run.p99() >= LatencyGoalMs
            || run.offeredPerSecond < 0.9 * step)
            break;
        sustained = step;
    }
    Figures::print("e2e_max_sustained_lines_per_s", sustained, "lines/s", 0);
    return 0;
}
