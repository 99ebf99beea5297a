#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QRandomGenerator>
#include <QString>
#include <QVector>

#include <functional>

class Presenter;

// The presenter of the chaos run between the faults, doing what presenters do in a stream:
// bringing the connect window back from the tray and typing another room into it while joined
// (which asks for nothing), locking and unlocking the overlay, dragging it, fading it with the
// arrow keys, putting the connect window in the taskbar and getting it back; and, answering an
// error box, now and then going to another room. What to do and when is drawn from the run's
// seed. Each doing is checked as the presenter would see it (the
// overlay follows the drag, stays put while locked, fades by two a key), and what failed goes
// to the story.
class ChaosPresenter
{
public:
    // The rooms the presenter streams in; the run starts in the first.
    static const QStringList Rooms;

    // Lays the X server's monitors out anew, left to right with their tops aligned; false when
    // it cannot.
    using ScreenChanger = std::function<bool(const QList<QSize> &)>;
    // The layouts the desktop takes: a game's display modes, a laptop off its dock, a
    // projector plugged in beside it and unplugged again.
    static const QVector<QList<QSize>> ScreenLayouts;

    // minGapMs to maxGapMs between two doings. With a changer the screens change too, as a
    // game switching the display mode does under a stream.
    ChaosPresenter(Presenter &presenter, quint32 seed, int minGapMs, int maxGapMs,
                   ScreenChanger changeScreens = ScreenChanger());

    // The room the presenter means to be in.
    QString room() const;
    // The room to type after an error box: the same, or another one, drawn.
    QString roomAfterABox();
    // A fresh copy of the program is on the screen: unlocked.
    void programStarted();
    // The time drawn for the next doing has come.
    bool due() const;
    // Draws one doing, carries it out and checks what came of it.
    void act();
    // Whether the overlay and its lock handle, where shown, lie on a screen: the overlay's top
    // edge and the whole handle. Keeps the longest time they did not.
    void lookAtScreen();
    // Closes a time off the screen that is still open at the end of the run.
    void finish();

    int actions() const;
    int failedActions() const;
    double maxOffscreenS() const;
    int screenChanges() const;
    // The longest wait, after the screens changed, for the whole overlay and its handle to be
    // on a screen.
    double maxBackOnScreenS() const;
    // What the presenter did and what failed, in milliseconds since the epoch.
    const QVector<QPair<qint64, QString>> &story() const;

private:
    QString anotherRoom();
    void typeAnotherRoomWhileJoined();
    void toggleLockAndTryIt();
    void drag();
    void fade();
    void minimiseAndRestore();
    void changeScreens();
    // With whole, all of the overlay rather than its top edge.
    bool onScreen(QString *place, bool whole = false);
    bool connectWindowBack(const QString &why);
    // The connect window is gone and the overlay on the screen: a join hid the window.
    bool hiddenByARejoin();
    void schedule();
    // An error box is on the screen: the doing stops there, and the run answers the box.
    bool boxFirst();
    void note(const QString &what);
    void failed(const QString &what);

    Presenter &m_presenter;
    QRandomGenerator m_random;
    int m_minGapMs;
    int m_maxGapMs;
    ScreenChanger m_changeScreens;
    QElapsedTimer m_clock;
    qint64 m_nextMs = 0;
    QString m_room;
    bool m_locked = false;
    int m_actions = 0;
    int m_failed = 0;
    qint64 m_offscreenSinceMs = -1;
    qint64 m_maxOffscreenMs = 0;
    int m_screenChanges = 0;
    qint64 m_maxBackOnScreenMs = 0;
    QVector<QPair<qint64, QString>> m_story;
};
