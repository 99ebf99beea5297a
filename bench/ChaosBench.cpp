// The real program, LanqueSprite, through a stream of faults: run this under
// tests/support/x11/run-in-x11.sh (a real X session with a tray host). The simulator's chaos
// strikes faults drawn from a seed, one every --every MIN-MAX seconds, while chat lines come
// at --rate a second, numbered; the presenter answers every error box by reading it for 3 s,
// closing it and typing the room number again. The program logs each line its overlay takes
// (its logging category lanque.overlay.received), which is how what the presenter saw is read.
//
//   chaos_faults            faults struck
//   chaos_max_silent_s      the longest time from a fault that ended the chat to the presenter
//                           being told: the notice line on the overlay, or the error box
//   chaos_max_rejoin_s      the longest time from such a fault to the next "joined" line after
//                           the presenter was told
//   chaos_lost_lines        lines sent before any fault struck their connection, never shown
//   chaos_duplicate_lines   lines shown more than once
//   chaos_boxes             error boxes the presenter closed
//   chaos_rss_drift_mb      resident memory at the end less just after the first join
//   chaos_exits             times the program ended by itself
//
// Between the faults the presenter, drawing from the same seed, brings the connect window back
// from the tray and types another room into it while joined, locks and unlocks the overlay,
// drags it, fades it with the arrow keys, and minimises and restores the connect window, every
// --act-every MIN-MAX seconds; answering an error box, one time in three the presenter types
// another room:
//
//   chaos_presenter_actions  what the presenter did
//   chaos_failed_actions     doings the program did not carry out as the presenter meant
//   chaos_room_switches      joins of another room than the one before
//   chaos_switches_while_joined  of those, the ones with no error box since the join before
//   chaos_stray_lines        lines of a room shown after the program had joined another
//   chaos_out_of_order_lines lines shown after a line sent later on their connection
//   chaos_max_offscreen_s    the longest time the overlay's top or its handle was off the screen
//   chaos_screen_changes     changes of the screens' sizes and number (on a resizable X
//                            session, LANQUE_X11_RESIZABLE=1, which bench/run starts)
//   chaos_max_back_on_screen_s  the longest wait after one for the whole overlay and its
//                            handle to be on a screen again
//
// Options: --minutes N (4), --seed N (1), --every MIN-MAX (15-30), --rate N (5),
// --act-every MIN-MAX (8-16; "none" for a presenter who only answers error boxes),
// --rss-every-minutes N (10; 0 for none): the program's resident memory, a line of standard
// error each time ("chaos rss at_s=… mb=…").
// What happened, fault by fault, goes to standard error.

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

#include "ChaosRun.h"
#include "Figures.h"
#include "XSession.h"

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    ChaosRun::Settings settings;
    settings.seconds = Figures::intArgument(arguments, QStringLiteral("--minutes"), 4) * 60;
    settings.seed = quint32(Figures::intArgument(arguments, QStringLiteral("--seed"), 1));
    settings.every = Figures::stringArgument(arguments, QStringLiteral("--every"), QStringLiteral("15-30"));
    settings.rate = Figures::intArgument(arguments, QStringLiteral("--rate"), 5);
    settings.actEvery = Figures::stringArgument(arguments, QStringLiteral("--act-every"), settings.actEvery);
    settings.rssEveryS = Figures::intArgument(arguments, QStringLiteral("--rss-every-minutes"), settings.rssEveryS / 60) * 60;
    if (XSession::screensResizable())
        settings.changeScreens = XSession::setScreens;

    ChaosRun::Figures figures;
    QString error;
    if (!ChaosRun::run(settings, &figures, &error)) {
        std::fprintf(stderr, "chaos: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "chaos: seed %u, %d s, %d lines shown\n%s\n", settings.seed, settings.seconds,
                 figures.shownLines, qPrintable(figures.story.join(QLatin1Char('\n'))));
    Figures::print("chaos_faults", figures.faults, "faults", 0);
    Figures::print("chaos_max_silent_s", figures.maxSilentS, "s");
    Figures::print("chaos_max_rejoin_s", figures.maxRejoinS, "s");
    Figures::print("chaos_lost_lines", figures.lostLines, "lines", 0);
    Figures::print("chaos_duplicate_lines", figures.duplicateLines, "lines", 0);
    Figures::print("chaos_boxes", figures.boxes, "boxes", 0);
    Figures::print("chaos_rss_drift_mb", figures.rssDriftMb, "MB");
    Figures::print("chaos_exits", figures.exits, "exits", 0);
    Figures::print("chaos_presenter_actions", figures.actions, "actions", 0);
    Figures::print("chaos_failed_actions", figures.failedActions, "actions", 0);
    Figures::print("chaos_room_switches", figures.roomSwitches, "switches", 0);
    Figures::print("chaos_switches_while_joined", figures.switchesWhileJoined, "switches", 0);
    Figures::print("chaos_stray_lines", figures.strayLines, "lines", 0);
    Figures::print("chaos_out_of_order_lines", figures.outOfOrderLines, "lines", 0);
    Figures::print("chaos_max_offscreen_s", figures.maxOffscreenS, "s");
    Figures::print("chaos_screen_changes", figures.screenChanges, "changes", 0);
    Figures::print("chaos_max_back_on_screen_s", figures.maxBackOnScreenS, "s");
    return 0;
}
