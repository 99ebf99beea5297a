/*
 * Brings up the simulator and the program for an end-to-end test, and reads back what they log and
 * show. Session::start() runs startPlatform() and then startProgram(); join() comes after it,
 * since it types into the connect window that startProgram() waited for. The steps that start,
 * join or end something return false with the reason in a string, which Session keeps for error().
 */
#include "EndToEnd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QTest>

#include "LanqueConfig.h"

namespace EndToEnd {

quint16 configuredWebPort()
{
    const QLatin1String name(LanqueConfig::webHostName);
    const bool local = name == QLatin1String("127.0.0.1") || name == QLatin1String("localhost");
    return local ? LanqueConfig::webPort : 0;
}

bool startPlatform(SimulatorProcess &platform, const QStringList &arguments, QString *error)
{
    const quint16 port = configuredWebPort();
    // The last --web-port given wins over the free port the helper asks for.
    if (!platform.start(QStringList{QStringLiteral("--web-port"), QString::number(port)} + arguments)) {
        *error = QStringLiteral("the simulator did not start on web port %1 (is another one "
                                "running?): %2")
                     .arg(port)
                     .arg(platform.errorString());
        return false;
    }
    // The caller's arguments follow the port, so a --web-port among them would win; the program
    // would then look in the wrong place, and this check reports it.
    if (platform.webPort() != port) {
        *error = QStringLiteral("the simulator listens on web port %1, not on the build's %2")
                     .arg(platform.webPort())
                     .arg(port);
        return false;
    }
    return true;
}

int platformLogCount(SimulatorProcess &platform, const QString &prefix)
{
    // The helper reads the simulator's log from the event loop; let it catch up first.
    QCoreApplication::processEvents();
    int n = 0;
    for (const QString &line : platform.standardError().split(QLatin1Char('\n')))
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

bool startProgram(SpriteProcess &program, QString *error)
{
    if (!program.start()) {
        *error = program.errorString();
        return false;
    }
    Presenter presenter(program);
    if (!waitUntil([&] { return presenter.connectWindow().shown(); }, 20000)) {
        *error = QStringLiteral("the connect window did not appear within 20 s\n")
            + presenter.situation();
        return false;
    }
    // The tray wait has its own 20 s after the window's, so a slow start can take about 40 s
    // before it fails.
    if (!waitUntil([&] { return presenter.trayIcon().shown(); }, 20000)) {
        *error = QStringLiteral("the tray icon did not appear in the tray within 20 s\n")
            + presenter.situation();
        return false;
    }
    return true;
}

bool endsCleanlyAfterExit(SpriteProcess &program, QString *error)
{
    QElapsedTimer sinceExit;
    sinceExit.start();
    const bool ended = program.process().waitForFinished(2000);
    if (!ended) {
        // This wait cannot rescue the check; it only tells a slow end from a hang. A program
        // ending after 3.5 s still gives false, with about 3500 ms in the message.
        program.process().waitForFinished(20000);
        *error = QStringLiteral("the program ends within 2 s of \"退出\"; %1\n%2")
                     .arg(program.isRunning() ? QStringLiteral("it still runs")
                                              : QStringLiteral("it ended after %1 ms").arg(sinceExit.elapsed()))
                     .arg(program.tail());
        return false;
    }
    if (program.process().exitStatus() != QProcess::NormalExit || program.process().exitCode() != 0) {
        *error = QStringLiteral("exit code %1\n").arg(program.process().exitCode()) + program.tail(60);
        return false;
    }
    return true;
}

int colourCount(const QImage &picture)
{
    QSet<QRgb> colours;
    // Stepping by two both ways reads a quarter of the pixels: 284x506 gives 142 x 253 = 35926
    // samples. A null picture has no rows and gives 0.
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    }
    return colours.size();
}

bool settledPicture(const XSession::Window &window, QImage *picture, int timeoutMs)
{
    QImage previous = XSession::grab(window);
    QDeadlineTimer deadline(timeoutMs);
    // The deadline is looked at only between rounds, so the last one may overrun it by the 250 ms
    // and a grab. On a time-out the picture holds the latest grab, though it had not settled.
    while (!deadline.hasExpired()) {
        // Long enough apart for a repaint the program has pending to reach the server.
        QTest::qWait(250);
        *picture = XSession::grab(window);
        if (*picture == previous)
            return true;
        previous = *picture;
    }
    return false;
}

bool Session::start(const QStringList &platformArguments)
{
    // The order matters: the program looks the chat server up through the simulator. If the
    // simulator fails, the program is not started and m_error keeps the first reason.
    return startPlatform(platform, platformArguments, &m_error) && startProgram(program, &m_error);
}

bool Session::join(const QString &room, int timeoutMs)
{
    if (!presenter.enterRoomNumber(room)) {
        m_error = presenter.lastError();
        return false;
    }
    // Success above means only that the keys were sent; the join itself shows when the overlay is
    // up and the connect window gone.
    if (!waitUntil([this] { return presenter.joined(); }, timeoutMs)) {
        m_error = QStringLiteral("room %1 not joined within %2 ms\n%3")
                      .arg(room)
                      .arg(timeoutMs)
                      .arg(presenter.situation());
        return false;
    }
    return true;
}

QString Session::error() const
{
    return m_error;
}

} // namespace EndToEnd
