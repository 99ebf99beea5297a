#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

#include "XDesktop.h"

class QImage;
class SimulatorProcess;
class SpriteProcess;

// Checks for these tests, where every look at the screen asks the X server through a child
// process and takes a while on a loaded machine. Unlike QTRY_*, the time-out is wall-clock time
// however long each look takes, and the message (which may look at the screen itself) is built
// only when the check fails.
#define E2E_VERIFY(condition, message) \
    do { \
        if (!(condition)) \
            QFAIL(qPrintable(QString::fromUtf8(#condition) + QLatin1Char('\n') + QString(message))); \
    } while (false)

#define E2E_TRY_VERIFY(condition, message, timeoutMs) \
    do { \
        if (!EndToEnd::waitUntil([&] { return static_cast<bool>(condition); }, timeoutMs)) \
            QFAIL(qPrintable(QStringLiteral("not within %1 ms: ").arg(timeoutMs) \
                             + QString::fromUtf8(#condition) + QLatin1Char('\n') + QString(message))); \
    } while (false)

// What every end-to-end test shares: the platform simulator where the built program looks for
// it, the program itself, and waiting for things to happen on a loaded machine.
namespace EndToEnd {

// The texts the presenter is promised, exactly as the program shows them.
extern const QString LookupFailedText;
extern const QString NoAddressText;
extern const QString JoinRefusedText;
extern const QString ConnectionFailedText;
extern const QString ErrorBoxTitle;

// The port of the build's web host when that host is this machine, else 0. The program has no
// options: it looks the chat server up there and nowhere else.
quint16 configuredWebPort();

// Polls the condition, running the event loop in between, until it holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// Starts the simulator on the build's web port (its chat server on a free one) with the given
// switches.
bool startPlatform(SimulatorProcess &platform, const QStringList &arguments, QString *error);
// How often the simulator's log holds a line beginning with prefix, such as "web: GET".
int platformLogCount(SimulatorProcess &platform, const QString &prefix);

// Starts the program and waits until the presenter can use it: the connect window is on the
// screen and the tray icon sits in the tray.
bool startProgram(SpriteProcess &program, QString *error);

// How many colours a picture holds (sampling every other pixel): a background alone has one
// or two, a window with text on it many.
int colourCount(const QImage &picture);
// What the window shows once two grabs in a row agree: whatever it was drawing is drawn.
bool settledPicture(const XDesktop::Window &window, QImage *picture, int timeoutMs);

} // namespace EndToEnd
