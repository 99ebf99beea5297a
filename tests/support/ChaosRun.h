#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The real program joined to the simulator's chaos for a while, with the presenter in front of
// it answering every error box by trying again, and what the presenter saw measured against
// what the simulator did. Shared by the chaos test of the suite and the chaos soak of the
// benchmarks; it needs the X session of x11/run-in-x11.sh and the build's web port.
namespace ChaosRun {

struct Settings
{
    quint32 seed = 1;
    int seconds = 180;
    // Seconds between two faults, "MIN-MAX".
    QString every = QStringLiteral("20-40");
    // Chat lines a second.
    double rate = 5;
    // The presenter's own doings between the faults, drawn from the same seed: bringing the
    // connect window back from the tray while joined, locking and unlocking, dragging and
    // fading the overlay, minimising the connect window; and, answering an error box, now and
    // then another room. Seconds between two of them, "MIN-MAX"; empty for a presenter who only
    // answers error boxes.
    QString actEvery = QStringLiteral("8-16");
    // Where the X server can change its screens at run time: how (the monitors' sizes, left
    // to right). The presenter's doings then include a change of the screens, as a game's
    // display mode, a laptop leaving its dock or a projector make.
    std::function<bool(const QList<QSize> &)> changeScreens;
    // Seconds between two samples of the program's resident memory, each a line of the run's
    // log ("chaos rss at_s=<s> mb=<MB>"), so that a long run shows its memory's curve; 0 for
    // none.
    int rssEveryS = 600;
};

struct Figures
{
    int faults = 0;
    // From a fault that ended the chat to the presenter being told (the notice line on the
    // overlay, or the error box), and to the next join: the longest of each.
    double maxSilentS = 0;
    double maxRejoinS = 0;
    // Lines sent before any fault struck their connection that the overlay never showed, and
    // lines it showed more than once. A connection the presenter left for another room owes
    // the lines that reached the program before it left.
    int lostLines = 0;
    int duplicateLines = 0;
    // Lines shown after a line sent later on the same connection.
    int outOfOrderLines = 0;
    // Lines of a room shown after the program had joined another room.
    int strayLines = 0;
    // Joins of another room than the one before, and those of them with no error box since
    // the join before: the connect window asked for a room while the chat was joined.
    int roomSwitches = 0;
    int switchesWhileJoined = 0;
    // What the presenter did besides answering boxes, and how often the program did not do
    // what the presenter meant (the overlay did not follow a drag, moved while locked, kept
    // its fade, the tray did not bring the connect window back ...).
    int actions = 0;
    int failedActions = 0;
    // The longest time the overlay or its lock handle was seen off the screen.
    double maxOffscreenS = 0;
    // Changes of the screens, and the longest wait after one for the overlay's top and its
    // handle to be on a screen.
    int screenChanges = 0;
    double maxBackOnScreenS = 0;
    int boxes = 0;
    // Resident memory at the end less just after the first join.
    double rssDriftMb = 0;
    // The samples of rssEveryS: seconds since the first join, and MB resident then.
    QVector<QPair<int, double>> rssSamples;
    // Times the program ended without being asked.
    int exits = 0;
    int shownLines = 0;
    // One line for each fault and what the presenter saw of it, and the worst of each kind:
    // what a failure message shows.
    QStringList story;
};

// What a run leaves to be measured: the two logs, and when the presenter saw an error box;
// times in milliseconds since the epoch.
struct Record
{
    QStringList simulatorLog;
    QStringList programLog;
    QVector<qint64> boxes;
    // The presenter's doings and what came of them, for the story.
    QVector<QPair<qint64, QString>> actions;
    qint64 startedAtMs = 0;
    qint64 endedAtMs = 0;
};

// False with the reason in error when the run could not be made at all (no simulator, no
// program, never joined).
bool run(const Settings &settings, Figures *figures, QString *error);

// The figures of a record that the logs tell (all but memory and exits), with its story.
void measure(const Record &record, Figures *figures);

} // namespace ChaosRun
