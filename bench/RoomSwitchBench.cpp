// A presenter who goes from room to room all evening: the program's own objects wired by
// QUiManager (connect window, overlay, lock handle, chat client, tray) in this process,
// offscreen, joined to the local platform simulator (its own process) with a little chat.
// Joined, the connect window asks for no other room, so each switch goes through a failure:
// the chat server refuses the joined room (the simulator's "reject"), the error box comes with
// the connect window and is answered, the new number is typed over the old one, Enter, and the
// switch is done when the new room is joined. Every --every switches the process's resident
// memory is read.
//
//   roomswitch_rss_mb_<n>        VmRSS after n switches (n = 0: after the first join)
//   roomswitch_kb_per_switch_<n> growth over the --every switches that end at n, per switch
//   roomswitch_ms_per_switch     wall-clock time of one switch, median
//
// Options: --switches N (1600), --every N (400), --rate N (10 chat lines a second).
// Under heaptrack (heaptrack build-bench/bench/lanque_bench_roomswitch, then heaptrack_print)
// it shows where the memory of the switches goes.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "Figures.h"
#include "ProcessStats.h"
#include "QUiManager.h"
#include "SimulatorProcess.h"
#include "SpriteApplication.h"
#include "WaitUntil.h"

namespace {

// The log lines of a thousand joins are not what this measures; they cost what they cost.
std::FILE *logSink = nullptr;
void logHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::fprintf(logSink, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

double ownRssMb()
{
    return ProcessStats::residentMb(QCoreApplication::applicationPid());
}

// Types the room number over what the field holds and presses Enter; false when the room was
// not joined within a minute.
bool joinRoom(QUiManager &manager, int room, const int &joins)
{
    const int before = joins;
    auto *field = manager.mainWindow().findChild<QLineEdit *>(QStringLiteral("edit_home_code"));
    if (!field || !field->isEnabled())
        return false;
    field->selectAll();
    QTest::keyClicks(field, QString::number(room));
    QTest::keyClick(field, Qt::Key_Return);
    return waitUntil([&] { return joins > before; }, 60000);
}

// One switch as the presenter makes it: the chat server ends the joined room's chat, the box
// is answered (by the box closer that runs meanwhile), and the new room is typed.
bool switchTo(QUiManager &manager, SimulatorProcess &simulator, int room, const int &joins, const int &failures)
{
    const int before = failures;
    if (!simulator.command(QStringLiteral("reject")))
        return false;
    // Counted once the connect window has had its outcome, box and all.
    if (!waitUntil([&] { return failures > before; }, 60000))
        return false;
    return joinRoom(manager, room, joins);
}

} // namespace

int main(int argc, char *argv[])
{
    SpriteApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int switches = Figures::intArgument(arguments, QStringLiteral("--switches"), 1600);
    const int every = qMax(1, Figures::intArgument(arguments, QStringLiteral("--every"), 400));
    const int rate = Figures::intArgument(arguments, QStringLiteral("--rate"), 10);

    logSink = std::fopen("/dev/null", "w");
    qInstallMessageHandler(logHandler);

    SimulatorProcess simulator;
    // Its log is not echoed: every switch has the chat server refuse a joined room on purpose,
    // and a switch that goes wrong ends the run with the reason.
    if (!simulator.start({QStringLiteral("--control"), QStringLiteral("--rate"), QString::number(rate)})) {
        std::fprintf(stderr, "roomswitch: %s\n", qPrintable(simulator.errorString()));
        return 1;
    }

    QUiManager manager;
    manager.barrage().setLookupUrl(simulator.lookupUrl());
    int joins = 0;
    int failures = 0;
    QString failure;
    QObject::connect(&manager.barrage(), &QBarrage::socketConnected, &manager,
                     [&](bool success, const QString &err) {
                         if (success) {
                             ++joins;
                         } else {
                             ++failures;
                             failure = err;
                         }
                     });
    // The presenter reads each box and answers it.
    QTimer boxCloser;
    boxCloser.setInterval(5);
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    boxCloser.start();
    manager.showUi();
    if (!joinRoom(manager, 100000, joins)) {
        std::fprintf(stderr, "roomswitch: the first room was not joined: %s\n", qPrintable(failure));
        return 1;
    }
    pauseFor(2000);

    double lastRss = ownRssMb();
    Figures::print("roomswitch_rss_mb_0", lastRss, "MB");
    QVector<double> switchMs;
    QElapsedTimer clock;
    for (int n = 1; n <= switches; ++n) {
        clock.start();
        if (!switchTo(manager, simulator, 100000 + n, joins, failures)) {
            std::fprintf(stderr, "roomswitch: switch %d did not join: %s\n", n, qPrintable(failure));
            return 1;
        }
        switchMs.append(double(clock.elapsed()));
        if (n % every == 0) {
            // A little chat in the new room, as between switches, then a quiet moment.
            pauseFor(1000);
            const double rss = ownRssMb();
            const QByteArray at = QByteArray::number(n);
            Figures::print(("roomswitch_rss_mb_" + at).constData(), rss, "MB");
            Figures::print(("roomswitch_kb_per_switch_" + at).constData(), (rss - lastRss) * 1024 / every, "KB");
            lastRss = rss;
        }
    }
    Figures::print("roomswitch_ms_per_switch", Figures::percentile(switchMs, 0.5), "ms", 0);
    manager.barrage().close();
    simulator.stop();
    return 0;
}
