#pragma once

#include <QObject>
#include <QRect>
#include <QTimer>
#include <QVector>

class QWidget;

// Keeps one always-on-top window of ours at the top of the topmost band while it is shown.
//
// On Windows "topmost" is a band, and among its windows the one raised last is on top: a game,
// a player or another overlay that makes itself topmost covers ours at its next click or
// Alt+Tab, and nothing would bring ours back for the rest of the stream. While its window is
// shown, the keeper looks at the windows stacked above it twice a second and, when one of
// another program overlaps it, raises it to the top again without activating it, so the game
// keeps the foreground and the keyboard. It acts only when covered, and looks less often while
// something keeps covering it again at once, so two programs that both want the top do not
// fight. Elsewhere it does nothing: on X11 the overlay and its handle bypass the window manager
// and stay above the windows it stacks.
class TopmostKeeper : public QObject
{
    Q_OBJECT
public:
    // One top-level window of the desktop, as the stacking order holds it.
    struct StackedWindow
    {
        quintptr id = 0;
        QRect rect;
        // On the screen: neither hidden, nor minimised, nor cloaked.
        bool shown = false;
        // A window of this program.
        bool ours = false;
        // A menu or a tool tip, up for a moment.
        bool transient = false;
    };

    // The time between two looks while nothing covers the window.
    static constexpr int CheckMs = 500;
    // The longest time between two looks while something covers it again after every raise.
    static constexpr int MaxCheckMs = 4000;

    // The highest shown window of another program, not a menu or a tool tip, that stands above
    // the window `mine` in topFirst (the desktop's windows from the top of the stacking order
    // down) and overlaps it; 0 when none does. A window that is not in the list, or not shown,
    // is not covered.
    static quintptr coveredBy(const QVector<StackedWindow> &topFirst, quintptr mine);
    // The time until the next look, after a look that waited lastMs and raised the window or
    // found it uncovered.
    static int nextCheckMs(int lastMs, bool raised);

    // Keeps window, which it watches for being shown and hidden: a member of window, it lives
    // as long as window does.
    explicit TopmostKeeper(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();

    QWidget *m_window;
    QTimer m_check;
};
