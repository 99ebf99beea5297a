// The desktop benchmark's watch for mapped windows, against a real X server: run under
// tests/support/x11/run-in-x11.sh.

#include <QTest>

#include <cstring>

#include "X11WindowWatch.h"

// Xlib last: its macros (None, Bool, Status...) would clash with Qt's names.
#include <X11/Xlib.h>

namespace {

const char Title[] = "岚雀直播精灵";

Window mapTitled(Display *display, const char *title)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), int(std::strlen(title)));
    XMapWindow(display, window);
    return window;
}

} // namespace

class tst_X11WindowWatch : public QObject
{
    Q_OBJECT

private slots:
    void findsTheWindowPastOneThatVanishedBeforeItsTitleWasRead();
};

void tst_X11WindowWatch::findsTheWindowPastOneThatVanishedBeforeItsTitleWasRead()
{
    X11WindowWatch watch;
    QVERIFY2(watch.isOpen(), "an X display to watch: run this under run-in-x11.sh");
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    // Wine maps short-lived windows of its own as a program starts; the watch hears of the map
    // only after the window has gone.
    XDestroyWindow(display, mapTitled(display, "gone"));
    const Window wanted = mapTitled(display, Title);
    XSync(display, False);
    const unsigned long found = watch.waitForMapped(QString::fromUtf8(Title), 10000);
    XCloseDisplay(display);
    QCOMPARE(found, static_cast<unsigned long>(wanted));
}

QTEST_GUILESS_MAIN(tst_X11WindowWatch)
#include "tst_x11windowwatch.moc"
