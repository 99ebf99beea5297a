#include "WaitUntil.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // A real event loop, not processEvents(): deleteLater() only takes effect in one, and
        // benchmarks link this without QtTest's qWait.
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void pauseFor(int ms)
{
    QDeadlineTimer deadline(ms);
    waitUntil([&deadline] { return deadline.hasExpired(); }, ms + 1000);
}
