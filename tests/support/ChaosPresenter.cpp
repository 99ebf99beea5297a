#include "ChaosPresenter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include "OverlayPlacement.h"
#include "Presenter.h"
#include "WaitUntil.h"
#include "XSession.h"

namespace {

// How far each arrow key moves the overlay's background, and within what.
constexpr int FadeStep = 2;
constexpr int LeastAlpha = 1;
constexpr int MostAlpha = 240;
// The tray host's strip along the top of the screen, which the overlay is kept clear of, so
// that the tray icon stays within reach.
constexpr int TrayStrip = 40;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString where(const QRect &r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString describe(const QList<QSize> &layout)
{
    QStringList sizes;
    for (const QSize &size : layout)
        sizes << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    return sizes.join(QStringLiteral(" + "));
}

QString where(QPoint p)
{
    return QStringLiteral("+%1+%2").arg(p.x()).arg(p.y());
}

} // namespace

const QVector<QList<QSize>> ChaosPresenter::ScreenLayouts = {
    {QSize(1920, 1080)},
    {QSize(1280, 800)},
    {QSize(1280, 720)},
    {QSize(1024, 768)},
    {QSize(800, 600)},
    {QSize(1920, 1080), QSize(1024, 768)},
    {QSize(1280, 800), QSize(1920, 1080)},
};

const QStringList ChaosPresenter::Rooms = {QStringLiteral("123456"), QStringLiteral("234567"),
                                           QStringLiteral("345678")};

ChaosPresenter::ChaosPresenter(Presenter &presenter, quint32 seed, int minGapMs, int maxGapMs,
                               ScreenChanger changeScreens)
    : m_presenter(presenter)
    , m_random(seed)
    , m_minGapMs(minGapMs)
    , m_maxGapMs(qMax(minGapMs, maxGapMs))
    , m_changeScreens(std::move(changeScreens))
    , m_room(Rooms.constFirst())
{
    m_clock.start();
    schedule();
}

QString ChaosPresenter::room() const
{
    return m_room;
}

void ChaosPresenter::programStarted()
{
    m_locked = false;
}

bool ChaosPresenter::due() const
{
    return m_clock.elapsed() >= m_nextMs;
}

void ChaosPresenter::act()
{
    ++m_actions;
    // Weighted as a stream goes: the overlay is handled more often than the connect window.
    const int draw = int(m_random.bounded(m_changeScreens ? 14 : 12));
    if (draw >= 12)
        changeScreens();
    else if (draw < 2)
        typeAnotherRoomWhileJoined();
    else if (draw < 4)
        toggleLockAndTryIt();
    else if (draw < 7)
        drag();
    else if (draw < 10)
        fade();
    else
        minimiseAndRestore();
    schedule();
}

void ChaosPresenter::schedule()
{
    m_nextMs = m_clock.elapsed() + m_minGapMs + int(m_random.bounded(m_maxGapMs - m_minGapMs + 1));
}

bool ChaosPresenter::connectWindowBack(const QString &why)
{
    // A balloon that comes up over the icon just then takes the click: the presenter clicks
    // again.
    for (int click = 0; click < 3; ++click) {
        if (!m_presenter.clickTrayIcon()) {
            failed(why + QStringLiteral(": ") + m_presenter.lastError());
            return false;
        }
        if (waitUntil([&] { return m_presenter.connectWindow().shown(); }, 5000))
            return true;
    }
    failed(why + QStringLiteral(": three clicks on the tray icon brought no connect window back\n")
           + m_presenter.situation());
    return false;
}

QString ChaosPresenter::anotherRoom()
{
    QStringList others = Rooms;
    others.removeOne(m_room);
    return others.at(int(m_random.bounded(others.size())));
}

QString ChaosPresenter::roomAfterABox()
{
    // One box in three, the presenter takes the failure as the moment to go to another room.
    if (m_random.bounded(3) == 0) {
        const QString room = anotherRoom();
        note(QStringLiteral("presenter answers the box with room %1, leaving %2").arg(room, m_room));
        m_room = room;
    }
    return m_room;
}

void ChaosPresenter::typeAnotherRoomWhileJoined()
{
    const QString room = anotherRoom();
    note(QStringLiteral("presenter brings the connect window back, types room %1 and Enter while joined to %2, "
                        "and closes the window")
             .arg(room, m_room));
    if (!connectWindowBack(QStringLiteral("connect window while joined")))
        return;
    // The Enter would answer the box instead.
    if (boxFirst())
        return;
    // Joined, the room field and the button are disabled: the number goes nowhere, and the chat
    // stays in the room joined. A join of the typed room would show in the run's figures as a
    // switch while joined.
    if (!m_presenter.enterRoomNumber(room)) {
        failed(QStringLiteral("connect window while joined: ") + m_presenter.lastError());
        return;
    }
    pauseFor(1000);
    if (boxFirst())
        return;
    if (!m_presenter.closeConnectWindow() && !hiddenByARejoin())
        failed(QStringLiteral("close: ") + m_presenter.lastError());
}

bool ChaosPresenter::hiddenByARejoin()
{
    // A fault's rejoin that succeeds meanwhile hides the connect window, as every join does,
    // before the presenter's click reaches it.
    if (m_presenter.connectWindow().shown() || !m_presenter.overlay().shown())
        return false;
    note(QStringLiteral("a rejoin hid the connect window before the presenter's click"));
    return true;
}

void ChaosPresenter::toggleLockAndTryIt()
{
    note(m_locked ? QStringLiteral("presenter unlocks the overlay") : QStringLiteral("presenter locks the overlay"));
    if (!m_presenter.clickLockHandle()) {
        failed(QStringLiteral("lock handle: ") + m_presenter.lastError());
        return;
    }
    // While a box is open the program takes no click but on the box.
    if (boxFirst())
        return;
    m_locked = !m_locked;
    // Locked, the overlay lets the drag through; unlocked, it follows.
    drag();
}

void ChaosPresenter::drag()
{
    const XSession::Window overlay = m_presenter.overlay();
    if (!overlay.shown()) {
        failed(QStringLiteral("drag: the overlay is not on the screen"));
        return;
    }
    const QRect screen = XSession::screenGeometry();
    const QSize size = overlay.geometry.size();
    // Somewhere else on the screen, clear of the tray's strip; taken away from the handle.
    const int xRoom = qMax(1, screen.width() - size.width());
    const int yRoom = qMax(1, screen.height() - size.height() - TrayStrip);
    QPoint target;
    do {
        target = screen.topLeft()
            + QPoint(int(m_random.bounded(xRoom)), TrayStrip + int(m_random.bounded(yRoom)));
    } while ((target - overlay.geometry.topLeft()).manhattanLength() < 20);
    // A point of the overlay that is on the screen: an overlay hanging below the screen's bottom
    // cannot be grabbed there, as the pointer stops at the edge. Clear of the handle.
    const QRect onScreen = overlay.geometry.intersected(screen).translated(-overlay.geometry.topLeft());
    const int grabLeft = qMax(onScreen.left(), 20);
    const int grabRight = qMax(grabLeft + 1, qMin(20 + size.width() / 2, onScreen.right()));
    const int grabTop = qMax(onScreen.top(), qMin(40, onScreen.bottom() - 1));
    const int grabBottom = qMax(grabTop + 1, qMin(size.height() - 40, onScreen.bottom()));
    const QPoint grabAt(grabLeft + int(m_random.bounded(grabRight - grabLeft)),
                        grabTop + int(m_random.bounded(grabBottom - grabTop)));
    note(QStringLiteral("presenter drags the %1 overlay from %2 to %3")
             .arg(m_locked ? QStringLiteral("locked") : QStringLiteral("unlocked"), where(overlay.geometry.topLeft()),
                  where(target)));
    if (!m_presenter.dragOverlay(grabAt, target)) {
        failed(QStringLiteral("drag: ") + m_presenter.lastError());
        return;
    }
    if (m_locked) {
        pauseFor(1000);
        const XSession::Window now = m_presenter.overlay();
        if (now.geometry.topLeft() != overlay.geometry.topLeft())
            failed(QStringLiteral("the locked overlay moved with a drag, to %1").arg(where(now.geometry)));
        return;
    }
    // Give or take the rounding of a display scale a hair above 1, which some monitor layouts
    // give; the handle sits exactly at the overlay's corner.
    const bool followed = waitUntil([&] {
        const QRect now = m_presenter.overlay().geometry;
        return qAbs(now.x() - target.x()) <= 2 && qAbs(now.y() - target.y()) <= 2
            && m_presenter.lockHandle().geometry == OverlayPlacement::lockHandle(now);
    }, 5000);
    if (!followed)
        failed(QStringLiteral("the unlocked overlay did not follow the drag: overlay %1, handle %2")
                   .arg(where(m_presenter.overlay().geometry), where(m_presenter.lockHandle().geometry)));
}

void ChaosPresenter::fade()
{
    // A locked overlay lets the keys through with the pointer: the presenter drags instead.
    if (m_locked) {
        drag();
        return;
    }
    const bool darker = m_random.bounded(2) == 0;
    const int times = 1 + int(m_random.bounded(20));
    // From what the overlay shows now: a key the program never got (an error box took it)
    // is not held against a later fade.
    const int before = m_presenter.overlayBackgroundAlpha();
    if (before < 0) {
        failed(QStringLiteral("fade: the overlay is not on the screen"));
        return;
    }
    int expected = before;
    for (int i = 0; i < times; ++i)
        expected = darker ? qMin(expected + FadeStep, MostAlpha) : qMax(expected - FadeStep, LeastAlpha);
    const QString key = darker ? QStringLiteral("Right") : QStringLiteral("Left");
    note(QStringLiteral("presenter presses %1 %2 times on the overlay").arg(key).arg(times));
    if (!m_presenter.pressKeysOnOverlay(key, times)) {
        failed(QStringLiteral("fade: ") + m_presenter.lastError());
        return;
    }
    int alpha = -1;
    if (!waitUntil([&] { return (alpha = m_presenter.overlayBackgroundAlpha()) == expected; }, 3000))
        failed(QStringLiteral("the overlay's background has alpha %1 after the keys, not %2 (%3 before)")
                   .arg(alpha)
                   .arg(expected)
                   .arg(before));
}

void ChaosPresenter::minimiseAndRestore()
{
    note(QStringLiteral("presenter brings the connect window back, minimises it, brings it back and closes it"));
    if (!connectWindowBack(QStringLiteral("connect window")) || boxFirst())
        return;
    const quint32 window = m_presenter.connectWindow().id;
    if (!m_presenter.minimiseConnectWindow()) {
        if (!hiddenByARejoin())
            failed(QStringLiteral("minimise: ") + m_presenter.lastError());
        return;
    }
    // Only a window manager puts a window in the taskbar; on a bare X server it stays.
    if (XSession::windowManagerRuns()
        && !waitUntil([&] { return XSession::managedState(window) == QLatin1String("Iconic"); }, 5000)) {
        if (!hiddenByARejoin())
            failed(QStringLiteral("the connect window was not minimised"));
        return;
    }
    pauseFor(500);
    if (!connectWindowBack(QStringLiteral("connect window from the taskbar")) || boxFirst())
        return;
    if (!m_presenter.closeConnectWindow()) {
        if (!hiddenByARejoin())
            failed(QStringLiteral("close: ") + m_presenter.lastError());
        return;
    }
    if (!waitUntil([&] { return !m_presenter.connectWindow().shown(); }, 5000))
        failed(QStringLiteral("the connect window's close button left it on the screen"));
}

void ChaosPresenter::changeScreens()
{
    QList<QSize> before;
    for (const QScreen *screen : QGuiApplication::screens())
        before.append(screen->geometry().size());
    QVector<QList<QSize>> others = ScreenLayouts;
    others.removeOne(before);
    const QList<QSize> layout = others.at(int(m_random.bounded(others.size())));
    note(QStringLiteral("the screens change from %1 to %2").arg(describe(before), describe(layout)));
    ++m_screenChanges;
    if (!m_changeScreens(layout)) {
        failed(QStringLiteral("the screens could not be changed: ") + XSession::lastError());
        return;
    }
    QElapsedTimer changed;
    changed.start();
    QString place;
    // Our own view of the screens follows the server's once its notice is read. Every layout
    // has room for the whole overlay, with its newest lines at the bottom, on each screen.
    const bool back = waitUntil([&] {
        QList<QSize> now;
        for (const QScreen *screen : QGuiApplication::screens())
            now.append(screen->geometry().size());
        return now == layout && onScreen(&place, true);
    }, 5000, 20);
    m_maxBackOnScreenMs = qMax(m_maxBackOnScreenMs, changed.elapsed());
    if (!back) {
        failed(QStringLiteral("not on the %1 screens 5 s after they changed: %2").arg(describe(layout), place));
        return;
    }
    note(QStringLiteral("on a screen %1 s after the change: %2").arg(changed.elapsed() / 1000.0).arg(place));
}

bool ChaosPresenter::onScreen(QString *place, bool whole)
{
    QStringList screens;
    const auto onAScreen = [](const QRect &r) {
        bool topLeft = false;
        bool topRight = false;
        for (const QScreen *screen : QGuiApplication::screens()) {
            topLeft |= screen->geometry().contains(r.topLeft());
            topRight |= screen->geometry().contains(r.topRight());
        }
        return topLeft && topRight;
    };
    const auto wholeOnAScreen = [](const QRect &r) {
        for (const QScreen *screen : QGuiApplication::screens()) {
            if (screen->geometry().contains(r))
                return true;
        }
        return false;
    };
    for (const QScreen *screen : QGuiApplication::screens())
        screens << where(screen->geometry());
    const XSession::Window overlay = m_presenter.overlay();
    const XSession::Window handle = m_presenter.lockHandle();
    const bool overlayOn = whole ? wholeOnAScreen(overlay.geometry) : onAScreen(overlay.geometry);
    const bool on = (!overlay.shown() || overlayOn) && (!handle.shown() || wholeOnAScreen(handle.geometry));
    *place = QStringLiteral("screens %1, overlay %2, handle %3")
                 .arg(screens.join(QLatin1Char(' ')), where(overlay.geometry), where(handle.geometry));
    return on;
}

void ChaosPresenter::lookAtScreen()
{
    QString place;
    const bool on = onScreen(&place);
    const qint64 now = nowMs();
    if (!on && m_offscreenSinceMs < 0) {
        m_offscreenSinceMs = now;
        note(QStringLiteral("off the screen: ") + place);
    } else if (on && m_offscreenSinceMs >= 0) {
        m_maxOffscreenMs = qMax(m_maxOffscreenMs, now - m_offscreenSinceMs);
        note(QStringLiteral("back on the screen after %1 s").arg((now - m_offscreenSinceMs) / 1000.0));
        m_offscreenSinceMs = -1;
    }
}

void ChaosPresenter::finish()
{
    if (m_offscreenSinceMs >= 0)
        m_maxOffscreenMs = qMax(m_maxOffscreenMs, nowMs() - m_offscreenSinceMs);
}

int ChaosPresenter::actions() const
{
    return m_actions;
}

int ChaosPresenter::failedActions() const
{
    return m_failed;
}

double ChaosPresenter::maxOffscreenS() const
{
    return m_maxOffscreenMs / 1000.0;
}

int ChaosPresenter::screenChanges() const
{
    return m_screenChanges;
}

double ChaosPresenter::maxBackOnScreenS() const
{
    return m_maxBackOnScreenMs / 1000.0;
}

const QVector<QPair<qint64, QString>> &ChaosPresenter::story() const
{
    return m_story;
}

void ChaosPresenter::note(const QString &what)
{
    m_story.append({nowMs(), what});
}

bool ChaosPresenter::boxFirst()
{
    if (!m_presenter.errorBox().shown())
        return false;
    note(QStringLiteral("an error box has come up: the presenter leaves the rest to answer it"));
    return true;
}

void ChaosPresenter::failed(const QString &what)
{
    // An error box is modal: what the presenter tried meanwhile could not work, and the box
    // says why.
    if (boxFirst())
        return;
    ++m_failed;
    m_story.append({nowMs(), QStringLiteral("FAILED: ") + what});
}
