/*
 * Looks at an X display and sends it input by running command-line tools and reading what they
 * print. The tool calls go through runTool, which blocks until the tool ends and returns its text;
 * parsers below it turn that text into ids, names and rectangles. Process-wide window lists join
 * three sources: xdotool's ids for the process, xwininfo's children of the root, and WM_STATE for
 * what is left over. Nothing is cached, so two calls may describe different moments. Screen
 * geometry and screenshots come from Qt instead and need a running QGuiApplication.
 */
#include "XSession.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QWidget>

namespace XSession {

namespace {

// Success does not clear it, so the text means something only straight after a call that returned
// false. It is one plain global without a lock: keep the calls on one thread.
QString g_lastError;

// Runs one X tool to its end and returns its standard output; false in *ok when it could
// not run or ended with a code other than 0 or the one given as "nothing found".
QString runTool(const QString &program, const QStringList &args, bool *ok, int nothingFound = -1)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Window titles are UTF-8; in a C locale the tools print them as conversion errors.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, args);
    // For messages only: the arguments are joined without quoting, while the process gets them as
    // a list and no shell splits them.
    const QString command = program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
    *ok = false;
    if (!process.waitForStarted(10000)) {
        g_lastError = QStringLiteral("%1 did not start: %2").arg(command, process.errorString());
        return QString();
    }
    if (!process.waitForFinished(20000)) {
        process.kill();
        // Lets the killed tool be reaped here, so that the QProcess is not destroyed while its
        // program still runs.
        process.waitForFinished(1000);
        g_lastError = QStringLiteral("%1 did not finish within 20 s").arg(command);
        return QString();
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (code != 0 && code != nothingFound) {
        g_lastError = QStringLiteral("%1 failed (exit %2): %3")
                          .arg(command)
                          .arg(code)
                          .arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
        return QString();
    }
    *ok = true;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The ids are decimal here, unlike the hexadecimal ones of xwininfo. A failed search gives an
// empty set, just as a process without visible windows does; only g_lastError tells them apart.
QSet<quint32> viewableWindowIds(qint64 pid)
{
    bool ok;
    // xdotool search ends with 1 when no window matches.
    const QString output = runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), QString::number(pid)},
                                   &ok, 1);
    QSet<quint32> ids;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ids.insert(line.trimmed().toUInt());
    return ids;
}

// Every child of the root window as xwininfo lists it: id, name and screen rectangle, as in
//      0x40001e "错误": ("LanqueSprite" "LanqueSprite")  346x85+457+318  +457+318
QList<Window> rootChildren()
{
    bool ok;
    const QString output = runTool(QStringLiteral("xwininfo"),
                                   {QStringLiteral("-root"), QStringLiteral("-children")}, &ok);
    // Captures 1 and 2 are id and name, 3 and 4 the size, 5 and 6 the last pair of offsets, which
    // is the place on the screen; the pair joined to the size is relative to the parent and is
    // skipped. Offsets may be negative, as in "+-5+10". The greedy name runs to the last fitting
    // quote, so a title may hold quotes itself; "(has no name)" leaves capture 2 empty.
    static const QRegularExpression line(QStringLiteral(
        R"re(^\s*(0x[0-9a-fA-F]+) (?:"(.*)"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)re"),
        QRegularExpression::MultilineOption);
    QList<Window> windows;
    auto matches = line.globalMatch(output);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        Window window;
        window.id = match.captured(1).toUInt(nullptr, 16);
        window.name = match.captured(2);
        // QRect wants the position first, so the sample line above becomes QRect(457, 318, 346,
        // 85).
        window.geometry = QRect(match.captured(5).toInt(), match.captured(6).toInt(),
                                match.captured(3).toInt(), match.captured(4).toInt());
        windows.append(window);
    }
    return windows;
}

// Where xwininfo -id names the window on its first line, as in
//     xwininfo: Window id: 0x1e00006 "岚雀直播精灵"
QString infoName(const QString &info)
{
    // Anchored at the line's end, so quotes inside a title stay part of it. A window without a
    // name does not match and gives an empty string.
    static const QRegularExpression name(QStringLiteral(R"re(Window id: 0x[0-9a-fA-F]+ "(.*)"\s*$)re"),
                                         QRegularExpression::MultilineOption);
    return name.match(info).captured(1);
}

// xwininfo -id: a null string when the server does not know the window.
QString windowInfo(quint32 id)
{
    bool ok;
    const QString info = runTool(QStringLiteral("xwininfo"),
                                 {QStringLiteral("-id"), QString::number(id)}, &ok);
    // The added newline keeps a successful answer from being null even when the tool printed
    // nothing, so null stays the sign of failure that callers test with isNull().
    return ok ? info + QLatin1Char('\n') : QString();
}

// Reads the whole number after "label:" at the start of a line: "  Width: 346" gives 346. A label
// that is not there gives 0, which cannot be told from a real 0, so check first that info is not
// null.
int infoField(const QString &info, const char *label)
{
    const QRegularExpression field(QStringLiteral("^\\s*%1:\\s*(-?\\d+)")
                                       .arg(QRegularExpression::escape(QLatin1String(label))),
                                   QRegularExpression::MultilineOption);
    return field.match(info).captured(1).toInt();
}

QRect infoGeometry(const QString &info)
{
    return QRect(infoField(info, "Absolute upper-left X"), infoField(info, "Absolute upper-left Y"),
                 infoField(info, "Width"), infoField(info, "Height"));
}

QString coordinate(int value)
{
    return QString::number(value);
}

} // namespace

namespace {

// One process's viewable windows, split into top-level ones and those another program holds
// inside its own. A window in a frame of the window manager counts as top-level.
void viewableWindows(qint64 pid, QList<Window> *topLevel, QList<Window> *embedded)
{
    // Ids found among the root's children are taken out of the set as they are listed. What
    // remains has another parent: a window manager's frame or another program's window.
    QSet<quint32> ids = viewableWindowIds(pid);
    for (const Window &window : rootChildren()) {
        if (ids.remove(window.id))
            topLevel->append(window);
    }
    for (const quint32 id : qAsConst(ids)) {
        const QString info = windowInfo(id);
        // The window may have closed since the search; it is left out rather than listed with a
        // rectangle of zeros.
        if (info.isNull())
            continue;
        Window window;
        window.id = id;
        window.geometry = infoGeometry(info);
        // Both kinds sit below some other window, so the parent does not tell them apart; the
        // WM_STATE a manager puts on the windows it manages does. Embedded windows are listed
        // without a name.
        if (managedState(id).isEmpty()) {
            embedded->append(window);
        } else {
            window.name = infoName(info);
            topLevel->append(window);
        }
    }
}

} // namespace

QList<Window> topLevelWindows(qint64 pid)
{
    QList<Window> topLevel;
    QList<Window> embedded;
    viewableWindows(pid, &topLevel, &embedded);
    return topLevel;
}

// Makes the same full split as topLevelWindows() and keeps the other half. Calling both runs the
// tools twice, and a window may change sides in between.
QList<Window> embeddedWindows(qint64 pid)
{
    QList<Window> topLevel;
    QList<Window> embedded;
    viewableWindows(pid, &topLevel, &embedded);
    return embedded;
}

QStringList windowTypes(const Window &window)
{
    bool ok;
    // _NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_POPUP_MENU, _NET_WM_WINDOW_TYPE_NORMAL
    const QString output = runTool(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), QString::number(window.id),
                                    QStringLiteral("_NET_WM_WINDOW_TYPE")},
                                   &ok);
    const int equals = output.indexOf(QLatin1Char('='));
    QStringList types;
    for (const QString &type : output.mid(equals + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        types << type.trimmed();
    // Without an equals sign there was no list, because the property is missing or xprop failed.
    // Then mid(0) above has split the whole text, and those pieces must not pass for types.
    return equals < 0 ? QStringList() : types;
}

// winId() creates the native window if the widget has none yet, so asking can itself bring the
// window into being on the server, unmapped.
QRect serverGeometry(const QWidget &window)
{
    const QString info = windowInfo(quint32(window.winId()));
    return info.isNull() ? QRect() : infoGeometry(info);
}

// A failed query gives a null string, which contains nothing, so an unknown window counts as not
// viewable.
bool isViewable(const QWidget &window)
{
    return windowInfo(quint32(window.winId())).contains(QLatin1String("Map State: IsViewable"));
}

bool isOverrideRedirect(const QWidget &window)
{
    return windowInfo(quint32(window.winId())).contains(QLatin1String("Override Redirect State: yes"));
}

QString properties(const QWidget &window)
{
    bool ok;
    const QString output = runTool(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), QString::number(window.winId())}, &ok);
    return ok ? output : QString();
}

bool windowManagerRuns()
{
    bool ok;
    const QString output = runTool(QStringLiteral("xprop"),
                                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                                   &ok);
    // That xprop ran is not enough, since it also ends normally when the property is absent; the
    // output has to name a window.
    return ok && output.contains(QLatin1String("window id"));
}

QString managedState(quint32 windowId)
{
    bool ok;
    // WM_STATE(WM_STATE):
    //         window state: Iconic
    //         icon window: 0x0
    const QString output = runTool(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), QString::number(windowId),
                                    QStringLiteral("WM_STATE")},
                                   &ok);
    static const QRegularExpression state(QStringLiteral(R"re(window state:\s*(\w+))re"));
    // The sample above gives "Iconic". No property and a failed xprop both give an empty string,
    // the value viewableWindows() takes for "not managed".
    return ok ? state.match(output).captured(1) : QString();
}

quint32 activeWindow()
{
    bool ok;
    // _NET_ACTIVE_WINDOW(WINDOW): window id # 0x1e00006
    const QString output = runTool(QStringLiteral("xprop"),
                                   {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")},
                                   &ok);
    static const QRegularExpression id(QStringLiteral(R"re(window id # (0x[0-9a-fA-F]+))re"));
    // Base 16 accepts the "0x" prefix: "0x1e00006" becomes 31457286. Without a match the empty
    // capture converts to 0, the value for no active window.
    return ok ? id.match(output).captured(1).toUInt(nullptr, 16) : 0;
}

// The primary screen only, and in Qt's logical units; these equal the server's pixels, which
// workArea() uses, when the device pixel ratio is 1.
QRect screenGeometry()
{
    return QGuiApplication::primaryScreen()->geometry();
}

QRect workArea()
{
    bool ok;
    const QString output
        = runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}, &ok);
    // "_NET_WORKAREA(CARDINAL) = 0, 24, 1280, 776": the first desktop's x, y, width, height.
    const QRegularExpressionMatch area
        = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(output);
    if (!ok || !area.hasMatch())
        return QRect();
    return QRect(area.captured(1).toInt(), area.captured(2).toInt(), area.captured(3).toInt(),
                 area.captured(4).toInt());
}

// Judged by the socket that setScreens() hands to its script, so a true answer means there is a
// socket to pass on.
bool screensResizable()
{
    return !qEnvironmentVariableIsEmpty("LANQUE_X11_VNC_SOCKET");
}

bool setScreens(const QList<QSize> &sizes)
{
    if (!screensResizable()) {
        g_lastError = QStringLiteral("the X session's screens cannot change (LANQUE_X11_RESIZABLE)");
        return false;
    }
    // For the two monitors 1920x1080 and 1024x768 the command is python3, script, socket,
    // "1920x1080", "1024x768". Only sizes are passed, so their order in the list is what sets the
    // layout.
    QStringList args{qEnvironmentVariable("LANQUE_X11_SET_SCREENS"),
                     qEnvironmentVariable("LANQUE_X11_VNC_SOCKET")};
    for (const QSize &size : sizes)
        args.append(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    bool ok;
    runTool(QStringLiteral("python3"), args, &ok);
    return ok;
}

QImage grab(const Window &window)
{
    const QRect &r = window.geometry;
    // Window 0 stands for the whole screen, so whatever covers the window is in the picture too.
    // The rectangle is the one stored in the Window: after a move, fetch the window anew before
    // grabbing.
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .toImage();
}

// The arguments may chain several xdotool commands, which run in order within one process. Their
// sleeps count towards the 20 s runTool allows.
bool xdotool(const QStringList &args)
{
    bool ok;
    runTool(QStringLiteral("xdotool"), args, &ok);
    return ok;
}

bool moveTo(QPoint screenPos)
{
    return xdotool({QStringLiteral("mousemove"), coordinate(screenPos.x()), coordinate(screenPos.y())});
}

bool click(QPoint screenPos, int button)
{
    // Move and click share one run, so no other call of this process can shift the pointer between
    // them.
    return xdotool({QStringLiteral("mousemove"), coordinate(screenPos.x()), coordinate(screenPos.y()),
                    QStringLiteral("click"), QString::number(button)});
}

bool drag(QPoint from, QPoint to, int button)
{
    QStringList args{QStringLiteral("mousemove"), coordinate(from.x()), coordinate(from.y()),
                     QStringLiteral("mousedown"), QString::number(button)};
    const int steps = 4;
    QPoint previous = from;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the last step exactly on the target. From (100, 100)
        // to (140, 100) the stops are x = 110, 120, 130 and 140; the division rounds to whole
        // pixels.
        const QPoint step = from + (to - from) * i / steps;
        // On a short drag, rounding repeats points: from x = 0 to x = 2 the stops are 1, 1, 2, 2,
        // and the repeats would add pauses without motion.
        if (step == previous)
            continue;
        previous = step;
        args << QStringLiteral("mousemove") << coordinate(step.x())
             << coordinate(step.y()) << QStringLiteral("sleep") << QStringLiteral("0.05");
    }
    args << QStringLiteral("mouseup") << QString::number(button);
    if (xdotool(args))
        return true;
    // A button left down would turn every later click of the run into part of this drag.
    const QString error = g_lastError;
    xdotool({QStringLiteral("mouseup"), QString::number(button)});
    // The release runs xdotool as well and may fail with a message of its own; the caller is to
    // read why the drag failed.
    g_lastError = error;
    return false;
}

bool key(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

bool type(const QString &text)
{
    return xdotool({QStringLiteral("type"), text});
}

QString lastError()
{
    return g_lastError;
}

} // namespace XSession
