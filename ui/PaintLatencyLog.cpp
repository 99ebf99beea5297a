/*
 * Measures how long lines wait from arrival to the end of the paint after their layout. Arrival
 * times move from m_arrived through m_laidOut to m_painting, then become counts per wait in
 * m_waits. Reports print and clear those counts.
 */
#include "PaintLatencyLog.h"

#include <QMetaObject>

Q_LOGGING_CATEGORY(lcPaintLatency, "lanque.overlay.paintlatency", QtWarningMsg)

namespace {
constexpr qint64 ReportEveryNs = 1000000000;
} // namespace

PaintLatencyLog::PaintLatencyLog(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

void PaintLatencyLog::linesLaidOut()
{
    if (m_arrived.isEmpty())
        return;
    m_laidOut += m_arrived;
    m_arrived.clear();
}

void PaintLatencyLog::painting()
{
    // Repaints with no newly laid out lines add no measurement.
    if (m_laidOut.isEmpty())
        return;
    m_painting += m_laidOut;
    m_laidOut.clear();
    // The window system gets the frame once the paint that is starting has ended.
    if (!m_paintDonePosted) {
        m_paintDonePosted = true;
        QMetaObject::invokeMethod(this, &PaintLatencyLog::paintDone, Qt::QueuedConnection);
    }
}

void PaintLatencyLog::paintDone()
{
    m_paintDonePosted = false;
    const qint64 now = m_clock.nsecsElapsed();
    // Whole milliseconds, rounded down: a wait of 12,700,000 ns counts under 12.
    for (qint64 arrived : qAsConst(m_painting))
        ++m_waits[int((now - arrived) / 1000000)];
    m_painting.clear();
    // Checked only after a measured paint, so counts stay unreported while no new lines come.
    if (now - m_lastReportNs >= ReportEveryNs)
        report();
}

void PaintLatencyLog::report()
{
    m_lastReportNs = m_clock.nsecsElapsed();
    QString line = QStringLiteral("overlay paint latency ms:");
    for (auto it = m_waits.cbegin(); it != m_waits.cend(); ++it)
        line += QStringLiteral(" %1x%2").arg(it.key()).arg(it.value());
    m_waits.clear();
    qCDebug(lcPaintLatency).noquote() << line;
}
