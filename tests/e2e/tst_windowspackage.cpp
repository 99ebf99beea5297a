// The Windows package, unpacked into a folder whose path holds Chinese characters and spaces,
// run under Wine on this test's X session as a presenter on Windows runs it, against the
// platform simulator: it joins and shows the room's lines, its overlay and lock handle are
// what Windows keeps on top and out of the taskbar, the handle locks and unlocks the overlay,
// the arrow keys fade it, Windows has its windows per-monitor DPI aware, the overlay and its
// handle come back above a game that takes the top without taking the game's foreground, the
// tray's menu opens at the first right click and closes at a click into the game, and its
// "退出" ends the program and everything it started.
//
// Input goes through the X server as on Linux (Wine turns it into Windows input); what the
// program tells Windows about its windows is read through Windows' own API, by
// lanque_windowstyles in the same Wine prefix. Wine 8 does not make a WS_EX_TRANSPARENT window
// click-through on X, so the click through a locked overlay is proven by the Linux tests.
//
// The game is tests/windows/lanque_standingame.exe, beside lanque_windowstyles.exe, started in
// the same Wine prefix: another program than ours, as a game is.
//
// tools/windows.sh --test runs it with LANQUE_WINDOWS_PACKAGE (the package's folder),
// LANQUE_WINDOWS_STYLES (lanque_windowstyles.exe) and WINEPREFIX set; without them it skips.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "EndToEnd.h"

namespace {

const QString ProgramFile = QStringLiteral("LanqueSprite.exe");
const QString GameFile = QStringLiteral("lanque_standingame.exe");
const QString OverlayTitle = QStringLiteral("Form");
const QString GameTitle = QStringLiteral("Stand-in game");
const QSize OverlaySize(284, 506);
const QSize HandleSize(16, 16);
const QString ReceivedLine = QStringLiteral("overlay line at_ms=");
const QString RaisedLine = QStringLiteral("topmost raised ");

// One top-level window as lanque_windowstyles prints it.
struct WindowsWindow
{
    quint64 handle = 0;
    quint64 owner = 0;
    bool visible = false;
    QRect rect;
    QStringList styles;
    QString file;
    // The DPI awareness Windows gives the window: UNAWARE, SYSTEM or PERMONITOR.
    QString dpiAwareness;
    QString title;

    bool has(const char *style) const { return styles.contains(QLatin1String(style)); }
};

// The program's and the game's windows from the top of Windows' stacking order down, and the
// window that has the foreground.
struct Stacking
{
    QList<WindowsWindow> windows;
    quint64 foreground = 0;

    // The place of the shown window of that title and size (within two pixels) from the top;
    // -1 when there is none.
    int indexOf(const QString &title, QSize size = QSize()) const
    {
        for (int i = 0; i < windows.size(); ++i) {
            const WindowsWindow &window = windows.at(i);
            if (window.visible && window.title == title
                && (size.isEmpty()
                    || (qAbs(window.rect.width() - size.width()) <= 2
                        && qAbs(window.rect.height() - size.height()) <= 2)))
                return i;
        }
        return -1;
    }
    WindowsWindow window(const QString &title, QSize size = QSize()) const
    {
        const int index = indexOf(title, size);
        return index < 0 ? WindowsWindow() : windows.at(index);
    }
    // The overlay and its handle both stand above the game, and the game has the foreground.
    bool overlayAboveGameInTheForeground() const
    {
        const int game = indexOf(GameTitle);
        const int overlay = indexOf(OverlayTitle, OverlaySize);
        const int handle = indexOf(OverlayTitle, HandleSize);
        return game >= 0 && overlay >= 0 && handle >= 0 && overlay < game && handle < game
            && foreground == windows.at(game).handle;
    }
};

// The stand-in game: a popup over the screen or a part of it, of another program than ours,
// which takes the foreground when it starts and, when asked, the top of the topmost band.
class StandInGame
{
public:
    StandInGame(const QString &launcher, const QString &prefix, const QString &program)
        : m_launcher(launcher)
        , m_prefix(prefix)
        , m_program(program)
    {
    }
    ~StandInGame() { stop(); }

    // Starts it and waits until it says it has taken the top: false when it does not.
    bool start(const QStringList &arguments)
    {
        m_process.start(m_launcher, QStringList{m_prefix, m_program} + arguments);
        return waitUntil([this] { return shownAtMs() > 0; }, 60000);
    }
    // When it came on the screen, in milliseconds since the epoch, once it has taken the top and
    // the foreground; 0 before that.
    qint64 shownAtMs()
    {
        static const QRegularExpression line(QStringLiteral("shown at_ms=(\\d+) took the top"));
        const QRegularExpressionMatch match = line.match(output());
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }

private:
    QString m_launcher;
    QString m_prefix;
    QString m_program;
    QProcess m_process;
    QString m_output;
};

QString launcher()
{
    return QStringLiteral(LANQUE_SOURCE_DIR "/tests/support/wine/wine-program.sh");
}

bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// The processes that run in our Wine prefix and mention text on their command line.
QStringList processesInPrefix(const QString &prefix, const QString &text)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly))
            continue;
        const QByteArray command = commandLine.readAll().replace('\0', ' ');
        if (!command.contains(text.toUtf8()))
            continue;
        if (environment.readAll().split('\0').contains("WINEPREFIX=" + prefix.toUtf8()))
            found << pid + QLatin1Char(' ') + QString::fromUtf8(command);
    }
    return found;
}

} // namespace

class tst_WindowsPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void joinShowsTheRoomsLinesOnTheOverlay();
    void overlayAndHandleStayOnTopOutOfTheTaskbar();
    void everyWindowIsPerMonitorDpiAware();
    void handleLocksAndUnlocksTheOverlay();
    void arrowKeysFadeTheOverlay();
    void overlayComesBackAboveAGameThatTakesTheTop_data();
    void overlayComesBackAboveAGameThatTakesTheTop();
    void gameThatIsNotTopmostNeverCoversTheOverlay();
    void windowThatRetakesTheTopAtOnceIsNotFought();
    void trayMenuClosesAtAClickIntoTheGame();
    void trayExitEndsTheProgramAndAllItStarted();
    void cleanupTestCase();

private:
    qint64 trayHostPid();
    QString gameProgram() const;
    // Locks the overlay from its handle, or unlocks it, and waits until Windows has it so.
    bool setLocked(bool locked);
    QList<WindowsWindow> windowsWindows();
    Stacking stacking();
    WindowsWindow windowsWindow(const QString &title, QSize size);
    QString describeWindows();

    QString m_prefix;
    QString m_styles;
    QTemporaryDir m_dir;
    EndToEnd::Session m_session;
};

void tst_WindowsPackage::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
    const QString package = qEnvironmentVariable("LANQUE_WINDOWS_PACKAGE");
    m_styles = qEnvironmentVariable("LANQUE_WINDOWS_STYLES");
    m_prefix = qEnvironmentVariable("WINEPREFIX");
    if (package.isEmpty() || m_styles.isEmpty() || m_prefix.isEmpty())
        QSKIP("no Windows package to try: tools/windows.sh --test names it, its window-style "
              "reader and its Wine prefix in LANQUE_WINDOWS_PACKAGE, LANQUE_WINDOWS_STYLES and "
              "WINEPREFIX");
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    // A presenter unpacks the .zip anywhere: here into a folder with Chinese and spaces.
    const QString folder = m_dir.path() + QStringLiteral("/岚雀 直播精灵/LanqueSprite 1.0");
    QVERIFY2(copyFolder(package, folder), qPrintable("cannot copy " + package + " to " + folder));

    SpriteProcess &program = m_session.program;
    Presenter &presenter = m_session.presenter;
    program.setCommand(launcher(), {m_prefix, folder + QLatin1Char('/') + ProgramFile});
    program.addLoggingRule(QStringLiteral("lanque.overlay.received.debug=true"));
    program.addLoggingRule(QStringLiteral("lanque.topmost.debug=true"));
    // Qt's Windows platform layer says what it asks of Windows as it starts.
    program.addLoggingRule(QStringLiteral("qt.qpa.windows.debug=true"));
    QString error;
    QVERIFY2(EndToEnd::startPlatform(m_session.platform, QStringList(), &error), qPrintable(error));
    QVERIFY2(program.start(), qPrintable(program.errorString()));
    // Wine's first start in a prefix on a new display takes a while on a loaded machine.
    E2E_TRY_VERIFY(presenter.connectWindow().shown(), "the connect window appears\n" + presenter.situation(),
                   60000);
    qint64 trayHost = 0;
    E2E_TRY_VERIFY((trayHost = trayHostPid()) != 0, "Wine's explorer keeps the tray", 20000);
    presenter.setTrayHost(trayHost);
    E2E_TRY_VERIFY(presenter.trayIcon().shown(), "the tray icon is in the tray\n" + presenter.situation(), 20000);
}

qint64 tst_WindowsPackage::trayHostPid()
{
    const QStringList explorers = processesInPrefix(m_prefix, QStringLiteral("explorer.exe"));
    return explorers.isEmpty() ? 0 : explorers.constFirst().section(QLatin1Char(' '), 0, 0).toLongLong();
}

QList<WindowsWindow> tst_WindowsPackage::windowsWindows()
{
    return stacking().windows;
}

Stacking tst_WindowsPackage::stacking()
{
    QProcess reader;
    reader.start(launcher(), {m_prefix, m_styles, ProgramFile, GameFile});
    if (!reader.waitForFinished(30000))
        return {};
    Stacking stacking;
    QList<WindowsWindow> &windows = stacking.windows;
    static const QRegularExpression line(QStringLiteral(
        "^hwnd=0x([0-9a-f]+) owner=0x([0-9a-f]+) visible=([01]) rect=(-?\\d+),(-?\\d+),(\\d+),(\\d+) "
        "exstyle=0x[0-9a-f]+((?: [A-Z]+)*) dpi=([A-Z]+) file=(\\S+) title=(.*)$"));
    static const QRegularExpression foregroundLine(QStringLiteral("^foreground=0x([0-9a-f]+)$"));
    for (const QString &text : QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch foreground = foregroundLine.match(text.trimmed());
        if (foreground.hasMatch())
            stacking.foreground = foreground.captured(1).toULongLong(nullptr, 16);
        const QRegularExpressionMatch match = line.match(text.trimmed());
        if (!match.hasMatch())
            continue;
        WindowsWindow window;
        window.handle = match.captured(1).toULongLong(nullptr, 16);
        window.owner = match.captured(2).toULongLong(nullptr, 16);
        window.visible = match.captured(3) == QLatin1String("1");
        window.rect = QRect(match.captured(4).toInt(), match.captured(5).toInt(),
                            match.captured(6).toInt(), match.captured(7).toInt());
        window.styles = match.captured(8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        window.dpiAwareness = match.captured(9);
        window.file = match.captured(10);
        window.title = match.captured(11);
        windows << window;
    }
    return stacking;
}

WindowsWindow tst_WindowsPackage::windowsWindow(const QString &title, QSize size)
{
    for (const WindowsWindow &window : windowsWindows()) {
        if (window.visible && window.title == title
            && qAbs(window.rect.width() - size.width()) <= 2 && qAbs(window.rect.height() - size.height()) <= 2)
            return window;
    }
    return WindowsWindow();
}

QString tst_WindowsPackage::describeWindows()
{
    const Stacking now = stacking();
    QStringList lines{QStringLiteral("windows of %1 and %2 as Windows has them, topmost first:")
                          .arg(ProgramFile, GameFile)};
    for (const WindowsWindow &window : now.windows) {
        lines << QStringLiteral("  0x%1 owner 0x%2 %3 %4x%5+%6+%7 [%8] dpi %9 %10 \"%11\"")
                     .arg(window.handle, 0, 16)
                     .arg(window.owner, 0, 16)
                     .arg(window.visible ? QStringLiteral("shown") : QStringLiteral("hidden"))
                     .arg(window.rect.width())
                     .arg(window.rect.height())
                     .arg(window.rect.x())
                     .arg(window.rect.y())
                     .arg(window.styles.join(QLatin1Char(' ')), window.dpiAwareness, window.file, window.title);
    }
    lines << QStringLiteral("  foreground 0x%1").arg(now.foreground, 0, 16);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + m_session.presenter.situation();
}

void tst_WindowsPackage::joinShowsTheRoomsLinesOnTheOverlay()
{
    QVERIFY2(m_session.join(), qPrintable(m_session.error()));
    const XSession::Window overlay = m_session.presenter.overlay();
    E2E_TRY_VERIFY(m_session.program.count(ReceivedLine) >= 3, "the overlay receives the room's lines\n"
                   + m_session.program.tail(), 20000);
    // What Wine draws of them: a background alone is one or two colours, lines of text many.
    E2E_TRY_VERIFY(EndToEnd::colourCount(XSession::grab(overlay)) > 8,
                   "the overlay shows text on the screen\n" + m_session.presenter.situation(), 20000);
}

void tst_WindowsPackage::overlayAndHandleStayOnTopOutOfTheTaskbar()
{
    const WindowsWindow overlay = windowsWindow(OverlayTitle, OverlaySize);
    const WindowsWindow handle = windowsWindow(OverlayTitle, HandleSize);
    E2E_VERIFY(overlay.handle && handle.handle, "the overlay and its handle are shown\n" + describeWindows());
    for (const WindowsWindow &window : {overlay, handle}) {
        E2E_VERIFY(window.has("TOPMOST") && window.has("TOOLWINDOW") && !window.has("APPWINDOW"),
                   "topmost tool windows, not in the taskbar\n" + describeWindows());
    }
    // Windows keeps an owned window above its owner. Wine 8 lists the owner first all the
    // same, while the X server stacks the handle on top, where the clicks below find it.
    E2E_VERIFY(handle.owner == overlay.handle, "the handle is owned by the overlay\n" + describeWindows());
}

// The executable's manifest says nothing of DPI: Qt's Windows platform layer makes the process
// per-monitor aware as it starts, before the first window, so that Windows leaves each window
// to Qt's own scaling on every monitor, at its scale, instead of stretching a bitmap of it.
// Wine 8 reports every window per-monitor aware whatever the process asked for, so what the
// program asks of Windows is read too: SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE),
// once, as Qt logs it.
void tst_WindowsPackage::everyWindowIsPerMonitorDpiAware()
{
    E2E_VERIFY(m_session.program.count(QStringLiteral("setProcessDpiAwareness ")) == 1
                   && m_session.program.count(QStringLiteral("setProcessDpiAwareness 2")) == 1,
               "Qt asks Windows once for per-monitor DPI awareness\n" + m_session.program.tail(60));

    // The connect window (hidden by the join), the overlay and its lock handle.
    int windows = 0;
    for (const WindowsWindow &window : windowsWindows()) {
        if (window.title != OverlayTitle && window.title != QStringLiteral("岚雀直播精灵"))
            continue;
        ++windows;
        E2E_VERIFY(window.dpiAwareness == QLatin1String("PERMONITOR"),
                   "Windows has every window of the program per-monitor DPI aware\n" + describeWindows());
    }
    E2E_VERIFY(windows >= 3, "the program's windows are there to ask about\n" + describeWindows());
}

void tst_WindowsPackage::handleLocksAndUnlocksTheOverlay()
{
    const auto overlayStyles = [this] { return windowsWindow(OverlayTitle, OverlaySize); };
    E2E_VERIFY(!overlayStyles().has("TRANSPARENT"), "unlocked at first\n" + describeWindows());

    E2E_VERIFY(m_session.presenter.clickLockHandle(), m_session.presenter.lastError());
    E2E_TRY_VERIFY(overlayStyles().has("TRANSPARENT") && overlayStyles().has("LAYERED"),
                   "locked: mouse input passes through the overlay\n" + describeWindows(), 10000);
    E2E_TRY_VERIFY(overlayStyles().has("TOPMOST"), "still on top when locked\n" + describeWindows(), 10000);

    E2E_VERIFY(m_session.presenter.clickLockHandle(), m_session.presenter.lastError());
    E2E_TRY_VERIFY(overlayStyles().handle && !overlayStyles().has("TRANSPARENT"),
                   "unlocked again: the overlay takes the mouse\n" + describeWindows(), 10000);
    E2E_TRY_VERIFY(overlayStyles().has("TOPMOST"), "still on top when unlocked\n" + describeWindows(), 10000);
}

void tst_WindowsPackage::arrowKeysFadeTheOverlay()
{
    Presenter &presenter = m_session.presenter;
    const XSession::Window overlay = presenter.overlay();
    E2E_VERIFY(overlay.shown(), presenter.situation());
    // A click on the overlay gives it the keyboard; a line arriving meanwhile changes the
    // picture too, so the room is quiet by now or the comparison waits for a settled one.
    E2E_VERIFY(XSession::click(overlay.geometry.center()), XSession::lastError());
    QImage before;
    E2E_VERIFY(EndToEnd::settledPicture(overlay, &before, 20000), "the overlay settles");
    E2E_VERIFY(presenter.pressKeysOnOverlay(QStringLiteral("Right"), 40), presenter.lastError());
    QImage darker;
    E2E_VERIFY(EndToEnd::settledPicture(overlay, &darker, 20000), "the overlay settles");
    E2E_VERIFY(darker != before, "Right darkens the overlay's background\n" + presenter.situation());
    E2E_VERIFY(presenter.pressKeysOnOverlay(QStringLiteral("Left"), 40), presenter.lastError());
    QImage lighter;
    E2E_VERIFY(EndToEnd::settledPicture(overlay, &lighter, 20000), "the overlay settles");
    E2E_VERIFY(lighter != darker, "Left fades the overlay's background again\n" + presenter.situation());
}

QString tst_WindowsPackage::gameProgram() const
{
    return QFileInfo(m_styles).dir().filePath(GameFile);
}

bool tst_WindowsPackage::setLocked(bool locked)
{
    // Locking and unlocking hide the overlay for a moment: only a shown overlay tells.
    const auto is = [this](bool locked) {
        const WindowsWindow overlay = windowsWindow(OverlayTitle, OverlaySize);
        return overlay.handle && overlay.has("TRANSPARENT") == locked;
    };
    if (!waitUntil([&] { return is(true) || is(false); }, 10000))
        return false;
    if (is(locked))
        return true;
    return m_session.presenter.clickLockHandle() && waitUntil([&] { return is(locked); }, 10000);
}

void tst_WindowsPackage::overlayComesBackAboveAGameThatTakesTheTop_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("unlocked") << false;
    QTest::newRow("locked") << true;
}

// A full-screen game that makes itself topmost and takes the foreground: the overlay and its
// handle are back above it within a second, and stay there, while the game keeps the foreground
// (and with it the keyboard) at every look.
void tst_WindowsPackage::overlayComesBackAboveAGameThatTakesTheTop()
{
    QFETCH(bool, locked);
    SpriteProcess &program = m_session.program;
    E2E_VERIFY(setLocked(locked), "the handle sets the lock\n" + describeWindows());

    const int logFrom = program.log().size();
    StandInGame game(launcher(), m_prefix, gameProgram());
    E2E_VERIFY(game.start({QStringLiteral("--topmost"), QStringLiteral("--seconds"), QStringLiteral("60")}),
               "the game starts and takes the top\n" + game.output());
    const qint64 shown = game.shownAtMs();

    // Both raised, each by itself, within a second of the game coming on the screen above them.
    const auto raisedAt = [&](const QString &window) -> qint64 {
        const QVector<SpriteProcess::LogLine> raised = program.linesStartingWith(RaisedLine + window, logFrom);
        return raised.isEmpty() ? 0 : raised.constFirst().text.section(QStringLiteral("at_ms="), 1).toLongLong();
    };
    E2E_TRY_VERIFY(raisedAt(QStringLiteral("BarrageView ")) && raisedAt(QStringLiteral("BarrageViewCtrl ")),
                   "the overlay and its handle are raised\n" + program.tail() + describeWindows(), 10000);
    for (const QString &window : {QStringLiteral("BarrageView "), QStringLiteral("BarrageViewCtrl ")}) {
        const qint64 after = raisedAt(window) - shown;
        E2E_VERIFY(after >= 0 && after < 1000,
                   QStringLiteral("%1raised %2 ms after the game came on the screen\n").arg(window).arg(after)
                       + program.tail());
    }

    // What Windows says, twice a second for eight seconds.
    E2E_TRY_VERIFY(stacking().overlayAboveGameInTheForeground(),
                   "the overlay and its handle above the game, the game in the foreground\n" + describeWindows(),
                   10000);
    const int watchFrom = program.log().size();
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 8000) {
        const Stacking now = stacking();
        E2E_VERIFY(now.overlayAboveGameInTheForeground(),
                   QStringLiteral("after %1 ms: ").arg(watch.elapsed()) + describeWindows());
        E2E_VERIFY(now.window(OverlayTitle, OverlaySize).has("TRANSPARENT") == locked,
                   "the lock is kept\n" + describeWindows());
        QTest::qWait(500);
    }
    // The game took the top as it started, and no more: once above it, the program kept still.
    const QVector<SpriteProcess::LogLine> raised = program.linesStartingWith(RaisedLine, logFrom);
    QStringList raises;
    for (const SpriteProcess::LogLine &line : raised)
        raises << line.text;
    E2E_VERIFY(program.count(RaisedLine, watchFrom) == 0, "no raise while on top; raises:\n" + raises.join('\n'));

    game.stop();
    E2E_VERIFY(setLocked(false), "the handle unlocks the overlay\n" + describeWindows());
}

// The common borderless game is not topmost: it stays below the overlay, which has nothing to do.
void tst_WindowsPackage::gameThatIsNotTopmostNeverCoversTheOverlay()
{
    SpriteProcess &program = m_session.program;
    const int logFrom = program.log().size();
    StandInGame game(launcher(), m_prefix, gameProgram());
    E2E_VERIFY(game.start({QStringLiteral("--seconds"), QStringLiteral("60")}),
               "the game starts\n" + game.output());
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 4000) {
        E2E_VERIFY(stacking().overlayAboveGameInTheForeground(),
                   QStringLiteral("after %1 ms: ").arg(watch.elapsed()) + describeWindows());
        QTest::qWait(500);
    }
    E2E_VERIFY(program.count(RaisedLine, logFrom) == 0, "nothing to raise\n" + program.tail());
}

// A window that takes the top of the band back every 5 ms: the program answers less and less
// often instead of fighting it, keeps running and never takes the foreground.
void tst_WindowsPackage::windowThatRetakesTheTopAtOnceIsNotFought()
{
    SpriteProcess &program = m_session.program;
    const int logFrom = program.log().size();
    StandInGame game(launcher(), m_prefix, gameProgram());
    E2E_VERIFY(game.start({QStringLiteral("--topmost"), QStringLiteral("--every"), QStringLiteral("5"),
                           QStringLiteral("--seconds"), QStringLiteral("60")}),
               "the game starts\n" + game.output());
    const qint64 shown = game.shownAtMs();
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 8000) {
        const Stacking now = stacking();
        const int gameAt = now.indexOf(GameTitle);
        E2E_VERIFY(gameAt >= 0 && now.foreground == now.windows.at(gameAt).handle,
                   "the game keeps the foreground\n" + describeWindows());
        QTest::qWait(500);
    }
    E2E_VERIFY(program.isRunning(), "the program runs on\n" + program.tail());
    // Covered again at every look, each window is raised after 0.5, 1.5, 3.5 and 7.5 s: at most
    // four times in the first eight seconds.
    int raises = 0;
    for (const SpriteProcess::LogLine &line : program.linesStartingWith(RaisedLine, logFrom)) {
        if (line.text.section(QStringLiteral("at_ms="), 1).toLongLong() <= shown + 8000)
            ++raises;
    }
    E2E_VERIFY(raises >= 2 && raises <= 8,
               QStringLiteral("%1 raises in the game's first eight seconds\n").arg(raises) + program.tail(30));
}

// The presenter opens the tray's menu and clicks back into the game instead: the menu closes at
// that click, the first time.
void tst_WindowsPackage::trayMenuClosesAtAClickIntoTheGame()
{
    Presenter &presenter = m_session.presenter;
    StandInGame game(launcher(), m_prefix, gameProgram());
    // A game window at the left of the screen, away from the overlay and the tray.
    E2E_VERIFY(game.start({QStringLiteral("--rect"), QStringLiteral("40,120,480,360"), QStringLiteral("--seconds"),
                           QStringLiteral("60")}),
               "the game starts\n" + game.output());
    E2E_TRY_VERIFY(stacking().indexOf(GameTitle) >= 0, "the game is on the screen\n" + describeWindows(), 10000);

    XSession::Window menu;
    E2E_VERIFY(presenter.openTrayMenu(&menu), presenter.lastError());
    E2E_VERIFY(XSession::click(QPoint(40 + 240, 120 + 180)), XSession::lastError());
    const auto menuOpen = [&] {
        for (const XSession::Window &window : presenter.popups()) {
            if (window.id == menu.id)
                return true;
        }
        return false;
    };
    E2E_TRY_VERIFY(!menuOpen(), "the menu closes at the click into the game\n" + presenter.situation(), 10000);
    E2E_VERIFY(m_session.program.isRunning(), "the program runs on\n" + m_session.program.tail());
}

void tst_WindowsPackage::trayExitEndsTheProgramAndAllItStarted()
{
    SpriteProcess &program = m_session.program;
    // The first right click opens the menu and the click on "退出" takes: no second try.
    E2E_VERIFY(m_session.presenter.chooseExitFromTrayMenu(), m_session.presenter.lastError());
    E2E_VERIFY(program.process().waitForFinished(10000),
               "the program ends within 10 s of \"退出\"\n" + m_session.presenter.situation());
    E2E_VERIFY(program.process().exitStatus() == QProcess::NormalExit && program.process().exitCode() == 0,
               QStringLiteral("exit code %1\n").arg(program.process().exitCode()) + program.tail(60));
    E2E_TRY_VERIFY(processesInPrefix(m_prefix, ProgramFile).isEmpty(),
                   "nothing of the program runs on\n" + processesInPrefix(m_prefix, ProgramFile).join('\n'),
                   10000);
}

void tst_WindowsPackage::cleanupTestCase()
{
    m_session.program.stop();
}

QTEST_MAIN(tst_WindowsPackage)
#include "tst_windowspackage.moc"
