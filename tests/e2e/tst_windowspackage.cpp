// The Windows package, unpacked into a folder whose path holds Chinese characters and spaces,
// run under Wine on this test's X session as a presenter on Windows runs it, against the
// platform simulator: it joins and shows the room's lines, its overlay and lock handle are
// what Windows keeps on top and out of the taskbar, the handle locks and unlocks the overlay,
// the arrow keys fade it, Windows has its windows per-monitor DPI aware, and the tray's "退出"
// ends it and everything it started.
//
// Input goes through the X server as on Linux (Wine turns it into Windows input); what the
// program tells Windows about its windows is read through Windows' own API, by
// lanque_windowstyles in the same Wine prefix. Wine 8 does not make a WS_EX_TRANSPARENT window
// click-through on X, so the click through a locked overlay is proven by the Linux tests.
//
// tools/windows.sh --test runs it with LANQUE_WINDOWS_PACKAGE (the package's folder),
// LANQUE_WINDOWS_STYLES (lanque_windowstyles.exe) and WINEPREFIX set; without them it skips.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "EndToEnd.h"

namespace {

const QString ProgramFile = QStringLiteral("LanqueSprite.exe");
const QString OverlayTitle = QStringLiteral("Form");
const QString ReceivedLine = QStringLiteral("overlay line at_ms=");

// One top-level window as lanque_windowstyles prints it.
struct WindowsWindow
{
    quint64 handle = 0;
    quint64 owner = 0;
    bool visible = false;
    QRect rect;
    QStringList styles;
    // The DPI awareness Windows gives the window: UNAWARE, SYSTEM or PERMONITOR.
    QString dpiAwareness;
    QString title;

    bool has(const char *style) const { return styles.contains(QLatin1String(style)); }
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
    void trayExitEndsTheProgramAndAllItStarted();
    void cleanupTestCase();

private:
    qint64 trayHostPid();
    QList<WindowsWindow> windowsWindows();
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
    QProcess reader;
    reader.start(launcher(), {m_prefix, m_styles, ProgramFile});
    if (!reader.waitForFinished(30000))
        return {};
    QList<WindowsWindow> windows;
    static const QRegularExpression line(QStringLiteral(
        "^hwnd=0x([0-9a-f]+) owner=0x([0-9a-f]+) visible=([01]) rect=(-?\\d+),(-?\\d+),(\\d+),(\\d+) "
        "exstyle=0x[0-9a-f]+((?: [A-Z]+)*) dpi=([A-Z]+) title=(.*)$"));
    for (const QString &text : QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'))) {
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
        window.title = match.captured(10);
        windows << window;
    }
    return windows;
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
    QStringList lines{QStringLiteral("windows of %1 as Windows has them, topmost first:").arg(ProgramFile)};
    for (const WindowsWindow &window : windowsWindows()) {
        lines << QStringLiteral("  0x%1 owner 0x%2 %3 %4x%5+%6+%7 [%8] dpi %9 \"%10\"")
                     .arg(window.handle, 0, 16)
                     .arg(window.owner, 0, 16)
                     .arg(window.visible ? QStringLiteral("shown") : QStringLiteral("hidden"))
                     .arg(window.rect.width())
                     .arg(window.rect.height())
                     .arg(window.rect.x())
                     .arg(window.rect.y())
                     .arg(window.styles.join(QLatin1Char(' ')), window.dpiAwareness, window.title);
    }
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
    const WindowsWindow overlay = windowsWindow(OverlayTitle, QSize(284, 506));
    const WindowsWindow handle = windowsWindow(OverlayTitle, QSize(16, 16));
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
    const auto overlayStyles = [this] { return windowsWindow(OverlayTitle, QSize(284, 506)); };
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

void tst_WindowsPackage::trayExitEndsTheProgramAndAllItStarted()
{
    SpriteProcess &program = m_session.program;
    // Under Wine on a loaded machine the first right click on the tray icon now and then opens
    // no menu, or the menu misses the click on its last item (not traced to Wine or to us): the
    // presenter tries again, at most three times, and each miss is written to the log.
    QString missed;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (m_session.presenter.chooseExitFromTrayMenu()) {
            if (program.process().waitForFinished(10000))
                break;
            missed = QStringLiteral("the program still runs 10 s after \"退出\"");
        } else {
            missed = m_session.presenter.lastError();
        }
        qWarning("try %d of the tray's 退出 missed: %s", attempt, qPrintable(missed));
        XSession::key(QStringLiteral("Escape"));
    }
    E2E_VERIFY(program.process().state() == QProcess::NotRunning,
               "the program ends after \"退出\": " + missed + "\n" + program.tail());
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
