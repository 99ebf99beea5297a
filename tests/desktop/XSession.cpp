/*
 * Drives the X server from a test by running command-line tools, one process per call. Input
 * requests and window queries all go through runTool, which signals failure with a null string and
 * leaves the reason in a shared error text. The queries then pick their answers out of the printed
 * xwininfo report. Calls block without running Qt's event loop, so the test's own windows handle
 * the resulting events only after the call returns.
 */
#include "XSession.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// Success does not clear this, so it is meaningful only straight after a call that failed.
QString g_lastError;

// Runs one X tool to its end; its standard output, or a null string after a failure.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000)) {
        g_lastError = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        return QString();
    }
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(1000);
        g_lastError = QStringLiteral("%1 %2 did not finish within 15 s")
                          .arg(program, args.join(QLatin1Char(' ')));
        return QString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        g_lastError = QStringLiteral("%1 %2 failed (exit %3): %4")
                          .arg(program, args.join(QLatin1Char(' ')))
                          .arg(process.exitCode())
                          .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return QString();
    }
    // The added newline keeps a successful result from being null even when the tool prints
    // nothing, which callers would take for a failure.
    return QString::fromLocal8Bit(process.readAllStandardOutput()) + QLatin1Char('\n');
}

QString windowInfo(const QWidget &window)
{
    return runTool(QStringLiteral("xwininfo"),
                   {QStringLiteral("-id"), QString::number(window.winId())});
}

// Takes the number after a label that begins a line, so "Width: 800" gives 800. A missing label
// gives 0, indistinguishable from a real 0.
int infoField(const QString &info, const char *label)
{
    const QRegularExpression pattern(QStringLiteral("^\\s*%1:\\s*(-?\\d+)")
                                         .arg(QRegularExpression::escape(QLatin1String(label))),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString coordinate(int value)
{
    return QString::number(value);
}

} // namespace

namespace XSession {

bool xdotool(const QStringList &args)
{
    return !runTool(QStringLiteral("xdotool"), args).isNull();
}

bool click(QPoint screenPos, int button)
{
    return xdotool({QStringLiteral("mousemove"), coordinate(screenPos.x()),
                    coordinate(screenPos.y()), QStringLiteral("click"), QString::number(button)});
}

bool drag(QPoint from, QPoint to, int button)
{
    QStringList args{QStringLiteral("mousemove"), coordinate(from.x()), coordinate(from.y()),
                     QStringLiteral("mousedown"), QString::number(button)};
    const int steps = 4;
    QPoint previous = from;
    for (int i = 1; i <= steps; ++i) {
        // Going from x 0 to 100 visits 25, 50, 75 and 100. Division rounds, so a one-pixel drag
        // gives 0, 1, 1, 1 and the repeats are skipped.
        const QPoint step = from + (to - from) * i / steps;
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
    // The extra release may fail too and overwrite the message; the caller needs the drag's own
    // error.
    g_lastError = error;
    return false;
}

QRect serverGeometry(const QWidget &window)
{
    const QString info = windowInfo(window);
    // Without this check a failed query would pass through infoField as zeros.
    if (info.isNull())
        return QRect();
    return QRect(infoField(info, "Absolute upper-left X"), infoField(info, "Absolute upper-left Y"),
                 infoField(info, "Width"), infoField(info, "Height"));
}

bool isViewable(const QWidget &window)
{
    // A failed query also gives false, since a null string contains no match.
    return windowInfo(window).contains(QLatin1String("Map State: IsViewable"));
}

QString lastError()
{
    return g_lastError;
}

} // namespace XSession
