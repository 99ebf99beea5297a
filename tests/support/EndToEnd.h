#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

#include "Presenter.h"
#include "SimulatorProcess.h"
#include "SpriteProcess.h"
#include "WaitUntil.h"
#include "XSession.h"

class QImage;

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
        if (!waitUntil([&] { return static_cast<bool>(condition); }, timeoutMs)) \
            QFAIL(qPrintable(QStringLiteral("not within %1 ms: ").arg(timeoutMs) \
                             + QString::fromUtf8(#condition) + QLatin1Char('\n') + QString(message))); \
    } while (false)

// At the start of every end-to-end test case: the program looks the chat server up on the
// build's web host and nowhere else, so the simulator can stand in only when that is this
// machine.
#define E2E_REQUIRE_LOCAL_PLATFORM() \
    do { \
        if (EndToEnd::configuredWebPort() == 0) \
            QSKIP("the build's web host is not this machine, so the simulator cannot stand in for it"); \
    } while (false)

// What every end-to-end test shares: the platform simulator where the built program looks for
// it, the program itself, and waiting for things to happen on a loaded machine.
namespace EndToEnd {

// The port of the build's web host when that host is this machine, else 0. The program has no
// options: it looks the chat server up there and nowhere else.
quint16 configuredWebPort();

// Starts the simulator on the build's web port (its chat server on a free one) with the given
// switches.
bool startPlatform(SimulatorProcess &platform, const QStringList &arguments, QString *error);
// How often the simulator's log holds a line beginning with prefix, such as "web: GET".
int platformLogCount(SimulatorProcess &platform, const QString &prefix);

// Starts the program and waits until the presenter can use it: the connect window is on the
// screen and the tray icon sits in the tray.
bool startProgram(SpriteProcess &program, QString *error);

// After "退出": the program ends within 2 s, normally and with exit code 0. False with what it
// did instead in error.
bool endsCleanlyAfterExit(SpriteProcess &program, QString *error);

// How many colours a picture holds (sampling every other pixel): a background alone has one
// or two, a window with text on it many.
int colourCount(const QImage &picture);
// What the window shows once two grabs in a row agree: whatever it was drawing is drawn.
bool settledPicture(const XSession::Window &window, QImage *picture, int timeoutMs);

// What every test starts with: the simulator where the built program looks the chat server
// up, the program, and the presenter in front of it.
class Session
{
public:
    SimulatorProcess platform;
    SpriteProcess program;
    Presenter presenter{program};

    // Starts the simulator with the switches, then the program, and waits until the presenter
    // can use it; false with the reason in error().
    bool start(const QStringList &platformArguments = QStringList());
    // Types the room number into the connect window, presses Enter, and waits until the
    // program has joined (the overlay replaces the connect window).
    bool join(const QString &room = QStringLiteral("123456"), int timeoutMs = 20000);
    QString error() const;

private:
    QString m_error;
};

} // namespace EndToEnd
