#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(lcPaintLatency)

// How long chat lines wait to be seen: from a line's arrival to the end of the first paint of
// the chat view after the line went into the document. The logging category
// "lanque.overlay.paintlatency", off unless switched on, as any Qt category is
// (QT_LOGGING_RULES="lanque.overlay.paintlatency.debug=true"), so the presenter's program pays
// one test of a flag a line. When on, it logs once a second
//   "overlay paint latency ms: <ms>x<lines> <ms>x<lines> ..."
// one pair for each whole millisecond of waiting seen in that second, so whoever reads the log
// can add seconds up and take any percentile.
class PaintLatencyLog : public QObject
{
    Q_OBJECT
public:
    explicit PaintLatencyLog(QObject *parent = nullptr);

    // A line has come.
    void lineArrived()
    {
        if (lcPaintLatency().isDebugEnabled())
            m_arrived.append(m_clock.nsecsElapsed());
    }
    // Every line that has come so far is now in the document, so the next paint shows it (or
    // shows newer lines that pushed it out of view).
    void linesLaidOut();
    // The chat view is about to paint.
    void painting();

private:
    void paintDone();
    void report();

    QElapsedTimer m_clock;
    QVector<qint64> m_arrived;
    QVector<qint64> m_laidOut;
    QVector<qint64> m_painting;
    bool m_paintDonePosted = false;
    QMap<int, int> m_waits;
    qint64 m_lastReportNs = 0;
};
