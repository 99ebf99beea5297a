// The real program, LanqueSprite, as the presenter runs it, in an X session: run this under
// tests/support/x11/run-in-x11.sh. The program is built to look the chat server up on the web
// host compiled into it, so the local platform simulator listens on that host's port.
//
//   startup_ms            from the process's start to its connect window being mapped (with
//                         no window manager, as here, the server exposes a top-level window as
//                         it maps it); we listen to the root window's SubstructureNotify events
//                         through Xlib, so no polling competes with the program for the CPU.
//                         The median of several starts; startup_cpu_ms beside it is the
//                         program's own CPU time by then, which a busy machine does not
//                         stretch.
//   rss_after_10k_mb      VmRSS once 10,000 lines have come in and the program has gone idle;
//   rss_after_1m_mb       the same process after 1,000,000. The simulator of the first part is
//                         ended and a second one takes its place on the same port: the program
//                         reconnects by itself, as it does when the chat server goes away, and
//                         receives the rest. rss_peak_mb is the most it held on the way.
//   idle_cpu_ms_per_10s   CPU time of all the program's threads over 10 s, joined to a room
//                         that says nothing, after the welcome balloon has closed.
//   flood_cpu_pct_<rate>  CPU time of all its threads over 10 s in the middle of a steady
//                         flood of <rate> lines a second (a gift every 50th), as a share of
//                         one core; the median of three such windows one after the other, each
//                         printed beside it; a fresh program and chat server for each rate.
//   flood_peak_rss_mb     the most resident memory any of the floods made it hold.
//   paint_latency_p99_ms  from a line's arrival to the end of the paint that first shows it
//                         (or newer lines that pushed it out of view), 99th percentile of the
//                         lines of the measured windows; the worst of the rates. The program logs
//                         these waits itself in the logging category
//                         lanque.overlay.paintlatency.
//
// The program joins as the presenter does: a click into the room-number field, the number
// typed, Return (xdotool). Its debug output is counted as it comes, to know that every message
// has arrived: each traffic message is logged once with its "seq".
//
// With --wine-prefix DIR, --program names the Windows package's LanqueSprite.exe and the program
// runs under Wine in that prefix, through tests/support/wine/wine-program.sh, which becomes Wine
// by exec: the process measured is the Wine process (wine64, named LanqueSprite.ex by the kernel)
// that holds the Windows program, its VmRSS and its threads' CPU time. Its VmRSS counts Wine's
// own DLLs and loader beside the program's. Wine does part of a Windows program's work in the
// prefix's wineserver (window messages, input, timers), which Windows does in its kernel on the
// program's own threads: the wineserver's CPU time over the same windows is printed beside the
// program's. Figures then carry a wine_ prefix (wine_startup_ms, wine_flood_cpu_pct_100, ...).
// Wine is not Windows: these compare builds over time, they do not say what Windows does.
//
// Options: --program PATH (LanqueSprite of this build), --rate N (20000 messages a second),
// --first N (10000), --total N (1000000), --idle-seconds N (10), --startups N (7),
// --flood-rates N,N,.. (100,1000,10000), --flood-seconds N (10), --flood-windows N (3),
// --flood-warmup N (5 s), --flood-scale F (1: the display's scale, 1.5 for 150 %),
// --only startup,memory,idle,flood (any of them; all by default), --wine-prefix DIR.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cstdio>

#include "Figures.h"
#include "LanqueConfig.h"
#include "ProcessStats.h"
#include "SimulatorProcess.h"
#include "WaitUntil.h"
#include "X11WindowWatch.h"

namespace {

constexpr int HomeCode = 123456;
const char ConnectWindowTitle[] = "岚雀直播精灵";

// The centre of the room-number field in the connect window.
constexpr int RoomFieldX = 135 + 151 / 2;
constexpr int RoomFieldY = 180 + 31 / 2;

// Thrown rather than exit(): on the way out to main() the program and the simulator of the
// failed measure are ended by their destructors, so that no simulator is left holding the web
// port for the next run.
struct Failure
{
    QString why;
};

[[noreturn]] void fail(const QString &why)
{
    throw Failure{why};
}

void progress(const QString &what)
{
    std::fprintf(stderr, "desktop: %s\n", qPrintable(what));
}

// How the program is started: this build's LanqueSprite, or the Windows package under Wine.
struct Launch
{
    QString program;
    QStringList arguments;
    QString winePrefix;

    bool underWine() const { return !winePrefix.isEmpty(); }
};

Launch g_launch;

// The figures of the program under Wine are named apart from the Linux build's, so that both
// can sit in one run's output.
void figure(const QByteArray &name, double value, const char *unit, int decimals = 1)
{
    Figures::print(QByteArray((g_launch.underWine() ? "wine_" : "") + name).constData(), value, unit, decimals);
}

// The wineserver of our prefix: Wine does part of the program's work there. 0 when there is none.
qint64 wineserverPid()
{
    if (!g_launch.underWine())
        return 0;
    const QByteArray setting = "WINEPREFIX=" + QFile::encodeName(g_launch.winePrefix);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
        // Debian names the 64-bit server wineserver64.
        if (!name.open(QIODevice::ReadOnly) || !name.readAll().startsWith("wineserver"))
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(setting))
            return pid.toLongLong();
    }
    return 0;
}

// CPU time of our wineserver so far, in milliseconds; 0 when not under Wine.
double wineserverCpuMs()
{
    const qint64 pid = wineserverPid();
    return pid ? qMax(0.0, ProcessStats::cpuMs(pid)) : 0;
}

// LanqueSprite as a child process, with its debug output counted rather than kept.
class Program
{
public:
    // `scale`: the display's scale the program runs at (1.5 for a 150 % display).
    explicit Program(const Launch &launch, bool logPaintLatency = false, double scale = 1.0)
        : m_launch(launch)
        , m_scale(scale)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (logPaintLatency)
            environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                               QStringList{environment.value(QStringLiteral("QT_LOGGING_RULES")),
                                           QStringLiteral("lanque.overlay.paintlatency.debug=true")}
                                   .join(QLatin1Char(';')));
        if (scale != 1.0)
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { countLog(); });
    }

    ~Program() { stop(); }

    void start()
    {
        m_process.start(m_launch.program, m_launch.arguments);
        if (!m_process.waitForStarted(10000))
            fail(QStringLiteral("cannot start %1: %2").arg(m_launch.program, m_process.errorString()));
    }

    void stop() { stopProcess(m_process); }

    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 trafficMessages() const { return m_trafficMessages; }

    // Paint waits the program reports from now on are added up, milliseconds to lines.
    void recordPaintLatency(bool on) { m_recordingLatency = on; }
    const QMap<int, qint64> &paintLatency() const { return m_paintLatency; }

    // Clicks into the room-number field, types the room and presses Return.
    void join(unsigned long window)
    {
        const QString id = QString::number(window);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(qRound(RoomFieldX * m_scale)),
                 QString::number(qRound(RoomFieldY * m_scale)), QStringLiteral("click"), QStringLiteral("1")});
        // Select-all lets a second try replace the digits of the first.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                 QString::number(HomeCode)});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Waits until the program has used next to no CPU for two seconds.
    bool waitUntilIdle(int timeoutMs)
    {
        QVector<double> samples;
        return waitUntil([&] {
            samples.append(ProcessStats::cpuMs(pid()));
            // Sampled every 50 ms: 40 samples are two seconds.
            if (samples.size() > 41)
                samples.removeFirst();
            return samples.size() > 40 && samples.last() - samples.first() < 20;
        }, timeoutMs);
    }

private:
    static void xdotool(const QStringList &arguments)
    {
        if (QProcess::execute(QStringLiteral("xdotool"), arguments) != 0)
            fail(QStringLiteral("xdotool %1 failed").arg(arguments.join(QLatin1Char(' '))));
    }

    void countLog()
    {
        // Each traffic message is logged once, quoted, so its seq member reads \"seq\":.
        static const QByteArray marker = QByteArrayLiteral("\\\"seq\\\":");
        const QByteArray read = m_process.readAllStandardError();
        QByteArray chunk = m_tail + read;
        m_trafficMessages += chunk.count(marker);
        // A marker cut in two by the pipe is counted with the next chunk; the tail kept is too
        // short to hold a whole one.
        m_tail = chunk.right(marker.size() - 1);
        readPaintLatency(read);
    }

    // "overlay paint latency ms: 3x120 4x17 ..." lines, which may come cut by the pipe.
    void readPaintLatency(const QByteArray &read)
    {
        static const QByteArray prefix = QByteArrayLiteral("overlay paint latency ms:");
        m_latencyTail += read;
        int from = 0;
        int keep = qMax(0, m_latencyTail.size() - (prefix.size() - 1));
        for (;;) {
            const int at = m_latencyTail.indexOf(prefix, from);
            if (at < 0)
                break;
            const int end = m_latencyTail.indexOf('\n', at);
            if (end < 0) {
                keep = at;
                break;
            }
            if (m_recordingLatency) {
                const QByteArray pairs = m_latencyTail.mid(at + prefix.size(), end - at - prefix.size());
                for (const QByteArray &pair : pairs.simplified().split(' ')) {
                    const int x = pair.indexOf('x');
                    if (x > 0)
                        m_paintLatency[pair.left(x).toInt()] += pair.mid(x + 1).toLongLong();
                }
            }
            from = end + 1;
            keep = qMax(keep, from);
        }
        m_latencyTail.remove(0, keep);
    }

    Launch m_launch;
    double m_scale;
    QProcess m_process;
    QByteArray m_tail;
    qint64 m_trafficMessages = 0;
    QByteArray m_latencyTail;
    bool m_recordingLatency = false;
    QMap<int, qint64> m_paintLatency;
};

QStringList simulatorOptions(int rate, qint64 count)
{
    QStringList options{QStringLiteral("--web-port"), QString::number(LanqueConfig::webPort),
                        QStringLiteral("--chat-port"), QStringLiteral("0"),
                        QStringLiteral("--rate"), QString::number(rate)};
    if (count >= 0)
        options << QStringLiteral("--count") << QString::number(count);
    return options;
}

void startSimulator(SimulatorProcess &simulator, const QStringList &options)
{
    simulator.echoTroubles();
    if (!simulator.start(options))
        fail(simulator.errorString());
}

// Starts the program and joins the room the simulator holds.
void startJoined(Program &program, SimulatorProcess &simulator)
{
    X11WindowWatch watch;
    if (!watch.isOpen())
        fail(QStringLiteral("cannot open the X display \"%1\"").arg(qEnvironmentVariable("DISPLAY")));
    program.start();
    const unsigned long window = watch.waitForMapped(QString::fromUtf8(ConnectWindowTitle), 30000);
    if (!window)
        fail(QStringLiteral("the connect window did not appear"));
    program.join(window);
    if (!waitUntil([&simulator] { return simulator.isJoined(); }, 15000)) {
        // Under Wine the first click can come before the just-mapped window takes input. The
        // log says so, so that a join lost on Linux too is seen.
        progress(QStringLiteral("not joined 15 s after typing the room; typing it again"));
        program.join(window);
        if (!waitUntil([&simulator] { return simulator.isJoined(); }, 30000))
            fail(QStringLiteral("the program did not join the room"));
    }
}

void measureStartup(const Launch &launch, int starts)
{
    QVector<double> times;
    QVector<double> cpuTimes;
    for (int i = 0; i < starts; ++i) {
        Program program(launch);
        X11WindowWatch watch;
        if (!watch.isOpen())
            fail(QStringLiteral("cannot open the X display"));
        QElapsedTimer clock;
        clock.start();
        program.start();
        if (!watch.waitForMapped(QString::fromUtf8(ConnectWindowTitle), 30000))
            fail(QStringLiteral("the connect window did not appear"));
        times.append(clock.nsecsElapsed() / 1e6);
        cpuTimes.append(ProcessStats::cpuMs(program.pid()));
        program.stop();
        progress(QStringLiteral("start %1: %2 ms, %3 ms of CPU")
                     .arg(i + 1)
                     .arg(times.last(), 0, 'f', 0)
                     .arg(cpuTimes.last(), 0, 'f', 0));
    }
    figure("startup_ms", Figures::median(times), "ms", 0);
    figure("startup_cpu_ms", Figures::median(cpuTimes), "ms", 0);
}

void waitForLines(Program &program, qint64 lines, int timeoutMs)
{
    if (!waitUntil([&] { return program.trafficMessages() >= lines || !program.isRunning(); }, timeoutMs)
        || !program.isRunning())
        fail(QStringLiteral("%1 of %2 lines arrived").arg(program.trafficMessages()).arg(lines));
    if (!program.waitUntilIdle(600000))
        fail(QStringLiteral("the program did not go idle"));
}

void measureMemory(const Launch &launch, int rate, qint64 first, qint64 total)
{
    Program program(launch);
    QElapsedTimer clock;
    clock.start();
    {
        SimulatorProcess simulator;
        startSimulator(simulator, simulatorOptions(rate, first));
        startJoined(program, simulator);
        waitForLines(program, first, 1800000);
        figure("rss_after_10k_mb", ProcessStats::residentMb(program.pid()), "MB", 1);
        progress(QStringLiteral("%1 lines in %2 s").arg(program.trafficMessages()).arg(clock.elapsed() / 1000));
    }
    // The chat server has gone away; the program reconnects to the one now on the same port.
    SimulatorProcess simulator;
    startSimulator(simulator, simulatorOptions(rate, total - first));
    if (!waitUntil([&simulator] { return simulator.isJoined(); }, 90000))
        fail(QStringLiteral("the program did not reconnect"));
    waitForLines(program, total, 3600000);
    figure("rss_after_1m_mb", ProcessStats::residentMb(program.pid()), "MB", 1);
    figure("rss_peak_mb", ProcessStats::peakResidentMb(program.pid()), "MB", 1);
    progress(QStringLiteral("%1 lines in %2 s, %3 s of CPU")
                 .arg(program.trafficMessages())
                 .arg(clock.elapsed() / 1000)
                 .arg(ProcessStats::cpuMs(program.pid()) / 1000, 0, 'f', 1));
}

void measureIdle(const Launch &launch, int seconds)
{
    Program program(launch);
    SimulatorProcess simulator;
    startSimulator(simulator, simulatorOptions(0, -1));
    startJoined(program, simulator);
    // The welcome balloon closes itself 5 s after the join; the quiet room is what follows.
    pauseFor(6000);
    const double before = ProcessStats::cpuMs(program.pid());
    const double serverBefore = wineserverCpuMs();
    pauseFor(seconds * 1000);
    const double used = ProcessStats::cpuMs(program.pid()) - before;
    figure("idle_cpu_ms_per_10s", used * 10.0 / seconds, "ms", 1);
    if (g_launch.underWine())
        figure("idle_wineserver_cpu_ms_per_10s", (wineserverCpuMs() - serverBefore) * 10.0 / seconds, "ms", 1);
    figure("rss_joined_idle_mb", ProcessStats::residentMb(program.pid()), "MB", 1);
}

// The smallest wait that at least the given share of the lines did not exceed.
int latencyPercentile(const QMap<int, qint64> &waits, double share)
{
    qint64 total = 0;
    for (qint64 lines : waits)
        total += lines;
    qint64 seen = 0;
    for (auto it = waits.cbegin(); it != waits.cend(); ++it) {
        seen += it.value();
        if (seen >= share * total)
            return it.key();
    }
    return -1;
}

void measureFlood(const Launch &launch, const QVector<int> &rates, int seconds, int windows, int warmupSeconds,
                  double scale)
{
    // Figures of another display scale carry it in their names.
    const QByteArray suffix = scale == 1.0 ? QByteArray() : "_at_" + QByteArray::number(qRound(scale * 100));
    double peakMb = 0;
    int worstP99 = -1;
    for (int rate : rates) {
        Program program(launch, true, scale);
        SimulatorProcess simulator;
        startSimulator(simulator, simulatorOptions(rate, -1) << QStringLiteral("--gift-every") << QStringLiteral("50"));
        startJoined(program, simulator);
        pauseFor(warmupSeconds * 1000);
        program.recordPaintLatency(true);
        const qint64 linesBefore = program.trafficMessages();
        // Consecutive windows of the same flood: on a shared machine a noisy spell of another
        // tenant's work lands in one of them, and the median leaves it out.
        QVector<double> shares;
        QVector<double> serverShares;
        double before = ProcessStats::cpuMs(program.pid());
        double serverBefore = wineserverCpuMs();
        for (int window = 0; window < windows; ++window) {
            pauseFor(seconds * 1000);
            const double now = ProcessStats::cpuMs(program.pid());
            const double serverNow = wineserverCpuMs();
            shares.append((now - before) / (seconds * 10.0));
            serverShares.append((serverNow - serverBefore) / (seconds * 10.0));
            before = now;
            serverBefore = serverNow;
        }
        const qint64 lines = program.trafficMessages() - linesBefore;
        // The last second's waits are reported with the next paint.
        pauseFor(1500);
        program.recordPaintLatency(false);
        if (!program.isRunning())
            fail(QStringLiteral("the program ended during the flood of %1 lines a second").arg(rate));
        const QVector<double> byWindow = shares;
        std::sort(shares.begin(), shares.end());
        figure("flood_cpu_pct_" + QByteArray::number(rate) + suffix, shares.at(shares.size() / 2), "%", 1);
        if (g_launch.underWine())
            figure("flood_wineserver_cpu_pct_" + QByteArray::number(rate) + suffix, Figures::median(serverShares), "%", 1);
        QStringList spread;
        for (double share : byWindow)
            spread.append(QString::number(share, 'f', 1));
        progress(QStringLiteral("%1 lines/s: CPU of each %2 s window %3 %")
                     .arg(rate)
                     .arg(seconds)
                     .arg(spread.join(QStringLiteral(", "))));
        figure("flood_received_per_s_" + QByteArray::number(rate) + suffix, double(lines) / (seconds * windows), "lines/s", 0);
        const int p99 = latencyPercentile(program.paintLatency(), 0.99);
        figure("paint_latency_p99_ms_" + QByteArray::number(rate) + suffix, p99, "ms", 0);
        progress(QStringLiteral("%1 lines/s: median wait %2 ms, worst %3 ms")
                     .arg(rate)
                     .arg(latencyPercentile(program.paintLatency(), 0.5))
                     .arg(program.paintLatency().isEmpty() ? -1 : program.paintLatency().lastKey()));
        worstP99 = qMax(worstP99, p99);
        peakMb = qMax(peakMb, ProcessStats::peakResidentMb(program.pid()));
    }
    figure("flood_peak_rss_mb" + suffix, peakMb, "MB", 1);
    figure("paint_latency_p99_ms" + suffix, worstP99, "ms", 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString path = Figures::stringArgument(
        arguments, QStringLiteral("--program"),
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../LanqueSprite")));
    const int rate = Figures::intArgument(arguments, QStringLiteral("--rate"), 20000);
    const int first = Figures::intArgument(arguments, QStringLiteral("--first"), 10000);
    const int total = Figures::intArgument(arguments, QStringLiteral("--total"), 1000000);
    const int idleSeconds = qMax(1, Figures::intArgument(arguments, QStringLiteral("--idle-seconds"), 10));
    const int starts = qMax(1, Figures::intArgument(arguments, QStringLiteral("--startups"), 7));
    const QStringList only = Figures::stringArgument(arguments, QStringLiteral("--only"))
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto wanted = [&only](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    g_launch.program = path;
    g_launch.winePrefix = Figures::stringArgument(arguments, QStringLiteral("--wine-prefix"));
    if (g_launch.underWine()) {
        g_launch.arguments = QStringList{g_launch.winePrefix, path};
        g_launch.program = QStringLiteral(LANQUE_SOURCE_DIR "/tests/support/wine/wine-program.sh");
    }
    QVector<int> floodRates;
    for (const QString &rate : Figures::stringArgument(arguments, QStringLiteral("--flood-rates"),
                                                       QStringLiteral("100,1000,10000"))
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts))
        floodRates.append(rate.toInt());
    const int floodSeconds = qMax(1, Figures::intArgument(arguments, QStringLiteral("--flood-seconds"), 10));
    const int floodWindows = qMax(1, Figures::intArgument(arguments, QStringLiteral("--flood-windows"), 3));
    const double floodScale = Figures::stringArgument(arguments, QStringLiteral("--flood-scale"), QStringLiteral("1")).toDouble();
    const int floodWarmup = qMax(0, Figures::intArgument(arguments, QStringLiteral("--flood-warmup"), 5));
    try {
        if (total < first)
            fail(QStringLiteral("--total must not be below --first"));
        if (wanted("startup"))
            measureStartup(g_launch, starts);
        if (wanted("memory"))
            measureMemory(g_launch, rate, first, total);
        if (wanted("idle"))
            measureIdle(g_launch, idleSeconds);
        if (wanted("flood"))
            measureFlood(g_launch, floodRates, floodSeconds, floodWindows, floodWarmup,
                         floodScale > 0 ? floodScale : 1.0);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "desktop: %s\n", qPrintable(failure.why));
        return 1;
    }
    return 0;
}
