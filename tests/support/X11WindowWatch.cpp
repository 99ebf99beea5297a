#include "X11WindowWatch.h"

#include <QElapsedTimer>

#include <poll.h>

// Xlib last: its macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *display(void *handle)
{
    return static_cast<Display *>(handle);
}

int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

X11WindowWatch::X11WindowWatch()
    : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    Display *d = display(m_display);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
}

X11WindowWatch::~X11WindowWatch()
{
    if (m_display)
        XCloseDisplay(display(m_display));
}

QString X11WindowWatch::windowTitle(unsigned long window) const
{
    Display *d = display(m_display);
    // Qt sets the UTF-8 title in _NET_WM_NAME before it maps the window.
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    QString title;
    // A window may be gone by the time we ask for its title (Wine maps and destroys short-lived
    // windows of its own as a program starts): Xlib's default handler would end the benchmark
    // for that BadWindow. The request is a round trip, so its error arrives within it.
    const auto previous = XSetErrorHandler(ignoreError);
    if (XGetWindowProperty(d, window, netWmName, 0, 1024, False, utf8String, &type, &format, &count,
                           &after, &data) == Success && data) {
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
        XFree(data);
    }
    XSetErrorHandler(previous);
    return title;
}

unsigned long X11WindowWatch::waitForMapped(const QString &title, int timeoutMs)
{
    if (!m_display)
        return 0;
    Display *d = display(m_display);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MapNotify && windowTitle(event.xmap.window) == title)
                return event.xmap.window;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return 0;
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        poll(&connection, 1, int(left));
    }
}
