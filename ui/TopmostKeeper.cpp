#include "TopmostKeeper.h"

#include <QDateTime>
#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <dwmapi.h>
#endif

// Each time the keeper puts its window back on top, with the window that covered it and the
// wall-clock time in milliseconds since the epoch, as
//   "topmost raised <object name> above 0x<covering window> at_ms=<time>"
// Off unless switched on (QT_LOGGING_RULES="lanque.topmost.debug=true").
Q_LOGGING_CATEGORY(lcTopmost, "lanque.topmost", QtWarningMsg)

quintptr TopmostKeeper::coveredBy(const QVector<StackedWindow> &topFirst, quintptr mine)
{
    const auto own = std::find_if(topFirst.cbegin(), topFirst.cend(),
                                  [mine](const StackedWindow &window) { return window.id == mine; });
    if (own == topFirst.cend() || !own->shown || own->rect.isEmpty())
        return 0;
    // Our other windows are left out: Wine lists the overlay above the lock handle it owns, and
    // the two must not take turns at the top.
    const auto cover = std::find_if(topFirst.cbegin(), own, [own](const StackedWindow &window) {
        return window.shown && !window.ours && !window.transient && window.rect.intersects(own->rect);
    });
    return cover == own ? 0 : cover->id;
}

int TopmostKeeper::nextCheckMs(int lastMs, bool raised)
{
    // A window covered again by the next look after a raise keeps taking the top (a game that
    // re-asserts it on every frame, a shell surface in a band above ours): each look doubles the
    // wait, so ours gives way rather than fight. The first look that finds it uncovered goes back
    // to the usual pace.
    if (!raised)
        return CheckMs;
    return qBound(CheckMs, lastMs * 2, MaxCheckMs);
}

TopmostKeeper::TopmostKeeper(QWidget *window)
    : m_window(window)
{
#ifdef Q_OS_WIN
    m_check.setSingleShot(true);
    m_check.setInterval(CheckMs);
    connect(&m_check, &QTimer::timeout, this, &TopmostKeeper::check);
    window->installEventFilter(this);
#endif
}

bool TopmostKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        // A hidden window costs nothing: the looks run only while it is shown.
        if (event->type() == QEvent::Show) {
            m_check.setInterval(CheckMs);
            m_check.start();
        } else if (event->type() == QEvent::Hide) {
            m_check.stop();
        }
    }
    return QObject::eventFilter(watched, event);
}

#ifdef Q_OS_WIN
namespace {

// A window is looked at as it is at that moment: one that goes away meanwhile is read as not
// shown. Under Wine most of these calls go to the wineserver, so a window is asked only what the
// decision still needs: one of ours, or one not visible, is not asked more.
TopmostKeeper::StackedWindow describe(HWND window)
{
    TopmostKeeper::StackedWindow described;
    described.id = reinterpret_cast<quintptr>(window);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    described.ours = process == GetCurrentProcessId();
    if (described.ours || !IsWindowVisible(window))
        return described;
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return described;
    described.rect = QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    // A cloaked window (a suspended store app, a window on another virtual desktop) is visible
    // to the window manager and shows nothing.
    DWORD cloaked = 0;
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)))
        cloaked = 0;
    described.shown = !IsIconic(window) && !cloaked;
    wchar_t className[32] = {};
    GetClassNameW(window, className, int(sizeof className / sizeof className[0]));
    described.transient = lstrcmpW(className, L"#32768") == 0 || lstrcmpW(className, L"tooltips_class32") == 0;
    return described;
}

// Our own window, shown as far as Qt knows: only its place is asked.
TopmostKeeper::StackedWindow describeOwn(HWND window)
{
    TopmostKeeper::StackedWindow described;
    described.id = reinterpret_cast<quintptr>(window);
    described.ours = true;
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return described;
    described.rect = QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    described.shown = true;
    return described;
}

// The windows above `mine` and mine, from the top down. Only those above can cover it, and the
// walk is bounded: windows come and go while it runs.
QVector<TopmostKeeper::StackedWindow> stackFromTheTop(HWND mine)
{
    constexpr int MaxWindowsAbove = 1024;
    QVector<TopmostKeeper::StackedWindow> stack{describeOwn(mine)};
    HWND window = mine;
    for (int i = 0; i < MaxWindowsAbove && (window = GetWindow(window, GW_HWNDPREV)) != nullptr; ++i)
        stack.append(describe(window));
    std::reverse(stack.begin(), stack.end());
    return stack;
}

} // namespace

void TopmostKeeper::check()
{
    bool raised = false;
    if (m_window->isWindow() && m_window->isVisible() && m_window->internalWinId()) {
        const HWND mine = reinterpret_cast<HWND>(m_window->internalWinId());
        const quintptr cover = coveredBy(stackFromTheTop(mine), reinterpret_cast<quintptr>(mine));
        if (cover) {
            // Without SWP_NOACTIVATE the raise would take the foreground, and the keyboard, from
            // the game.
            SetWindowPos(mine, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            raised = true;
            qCDebug(lcTopmost).noquote() << QStringLiteral("topmost raised %1 above 0x%2 at_ms=%3")
                                                .arg(m_window->objectName())
                                                .arg(cover, 0, 16)
                                                .arg(QDateTime::currentMSecsSinceEpoch());
        }
    }
    m_check.setInterval(nextCheckMs(m_check.interval(), raised));
    m_check.start();
}
#else
void TopmostKeeper::check()
{
}
#endif
