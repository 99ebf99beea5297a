// The overlay in a busy room: the one-paragraph form (each line inserted as "<br>" + line at the
// text cursor, which lays the whole growing paragraph out again) against BarrageView as built,
// in one run, both windows shown. The literal form drives a second BarrageView's own edit_chat,
// so form, font, flags, translucency and painted background are the same; only the append
// differs. It keeps Qt's default undo history, as a text area set up only by the form does.
//
// Lines go in bursts and the event loop runs between bursts, so layout and painting that the
// toolkit defers are counted in the rates; each round of lines ends with more than a frame's
// interval of the event loop, so the overlay's last frame of the round is counted too. The worst figures are the
// slowest single append.
// Options: --lines N (3000: six trims), --burst N (10), --round N (100 lines a turn),
// --only ours|literal (one form alone, for a profiler such as callgrind).

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <functional>

#include "BarrageView.h"
#include "ChatView.h"
#include "Figures.h"
#include "SampleRoom.h"
#include "SpriteApplication.h"

namespace {

// Longer than the time between the overlay's frames.
constexpr int FrameWaitMs = ChatView::FrameIntervalMs + 20;

// One way of appending, with what its appends have cost so far. Rates are lines per second of
// this thread's CPU time, appends, layout and painting together: what the overlay keeps up with
// on a core of its own, however busy other processes keep the machine.
class Contender
{
public:
    explicit Contender(std::function<void(const QString &)> append)
        : m_append(std::move(append))
    {
    }

    // Lines go in bursts and the event loop runs after each burst.
    void run(const QStringList &lines, int from, int to, int burst)
    {
        QElapsedTimer single;
        const double cpuStart = Figures::threadCpuMs();
        for (int i = from; i < to; ++i) {
            const double cpuBefore = Figures::threadCpuMs();
            single.start();
            m_append(lines.at(i));
            m_worstWallMs = qMax(m_worstWallMs, single.nsecsElapsed() / 1e6);
            m_worstMs = qMax(m_worstMs, Figures::threadCpuMs() - cpuBefore);
            if ((i + 1 - from) % burst == 0 || i + 1 == to) {
                const double passStart = Figures::threadCpuMs();
                QApplication::processEvents();
                m_worstPassMs = qMax(m_worstPassMs, Figures::threadCpuMs() - passStart);
            }
        }
        // The overlay shows lines in frames: a round ends when its last lines are on screen,
        // so that both forms have shown every line they were given.
        QEventLoop frame;
        QTimer::singleShot(FrameWaitMs, &frame, &QEventLoop::quit);
        frame.exec();
        m_cpuMs += Figures::threadCpuMs() - cpuStart;
        m_lines += to - from;
    }

    double linesPerSecond() const { return m_cpuMs > 0 ? m_lines / (m_cpuMs / 1e3) : 0; }
    // The slowest append in CPU time: on a shared two-core machine the wall time of a call
    // also holds the 4 ms time slices the scheduler hands to other processes.
    double worstMs() const { return m_worstMs; }
    double worstWallMs() const { return m_worstWallMs; }
    // The slowest event-loop pass after a burst: the layout and painting the toolkit put off.
    double worstPassMs() const { return m_worstPassMs; }

private:
    std::function<void(const QString &)> m_append;
    double m_cpuMs = 0;
    int m_lines = 0;
    double m_worstMs = 0;
    double m_worstWallMs = 0;
    double m_worstPassMs = 0;
};

// The append as first written: one paragraph that grows by "<br>" and the line, cut back to
// the 51 newest lines at the 500th.
class LiteralAppend
{
public:
    explicit LiteralAppend(QTextEdit *edit)
        : m_edit(edit)
    {
    }

    void operator()(const QString &data)
    {
        m_lines.append(data);
        const int n = m_lines.size();
        if (n < ChatView::MaxLines) {
            m_edit->textCursor().insertHtml(n > 1 ? QStringLiteral("<br>") + data : data);
        } else {
            m_lines.erase(m_lines.begin(), m_lines.end() - ChatView::KeptLines);
            m_edit->setText(m_lines.join(QStringLiteral("<br>")));
        }
        QTextCursor cursor = m_edit->textCursor();
        cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
        m_edit->setTextCursor(cursor);
    }

private:
    QTextEdit *m_edit;
    QStringList m_lines;
};

} // namespace

int main(int argc, char *argv[])
{
    SpriteApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int count = Figures::intArgument(arguments, QStringLiteral("--lines"), 3000);
    const int burst = qMax(1, Figures::intArgument(arguments, QStringLiteral("--burst"), 10));
    const int round = qMax(1, Figures::intArgument(arguments, QStringLiteral("--round"), 100));

    const QStringList lines = SampleRoom::chatLines(count);

    BarrageView literal;
    QTextEdit *literalEdit = literal.findChild<QTextEdit *>(QStringLiteral("edit_chat"));
    if (!literalEdit)
        qFatal("the overlay has no edit_chat");
    literalEdit->setUndoRedoEnabled(true);
    BarrageView ours;
    literal.show();
    ours.show();
    literal.move(0, 0);
    ours.move(300, 0);
    QApplication::processEvents();

    const QString only = Figures::stringArgument(arguments, QStringLiteral("--only"));
    QVector<Contender *> contenders;
    Contender before{LiteralAppend(literalEdit)};
    Contender after{[&ours](const QString &line) { ours.receiveChat(line); }};
    if (only != QLatin1String("ours"))
        contenders.append(&before);
    if (only != QLatin1String("literal"))
        contenders.append(&after);

    // The two take turns, a round of lines each, so that a noisy stretch on the machine
    // falls on both rather than on one.
    for (int from = 0; from < lines.size(); from += round) {
        const int to = qMin(from + round, lines.size());
        for (Contender *contender : contenders)
            contender->run(lines, from, to, burst);
    }

    if (only != QLatin1String("ours")) {
        Figures::print("overlay_literal_lines_per_s", before.linesPerSecond(), "lines/s", 0);
        Figures::print("overlay_literal_worst_ms", before.worstMs(), "ms", 2);
        Figures::print("overlay_literal_worst_wall_ms", before.worstWallMs(), "ms", 2);
        Figures::print("overlay_literal_worst_pass_ms", before.worstPassMs(), "ms", 2);
    }
    if (only != QLatin1String("literal")) {
        Figures::print("overlay_lines_per_s", after.linesPerSecond(), "lines/s", 0);
        Figures::print("overlay_append_worst_ms", after.worstMs(), "ms", 2);
        Figures::print("overlay_append_worst_wall_ms", after.worstWallMs(), "ms", 2);
        Figures::print("overlay_worst_pass_ms", after.worstPassMs(), "ms", 2);
    }
    if (only.isEmpty())
        Figures::print("overlay_append_speedup", after.linesPerSecond() / before.linesPerSecond(), "x", 1);
    return 0;
}
