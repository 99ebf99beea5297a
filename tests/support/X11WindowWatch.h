#pragma once

#include <QString>

// Watches the X server for top-level windows being mapped. With no window manager (as under
// Xvfb) a top-level window is mapped straight onto the root window, and the server exposes it
// as it maps it, so the map is the moment the window can first be seen.
class X11WindowWatch
{
public:
    // Connects to $DISPLAY and starts listening at once, so nothing mapped from now on is
    // missed.
    X11WindowWatch();
    ~X11WindowWatch();
    X11WindowWatch(const X11WindowWatch &) = delete;
    X11WindowWatch &operator=(const X11WindowWatch &) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The first window mapped from now on whose title is the given one, or 0 when none is
    // within the time.
    unsigned long waitForMapped(const QString &title, int timeoutMs);

private:
    QString windowTitle(unsigned long window) const;

    void *m_display;
};
