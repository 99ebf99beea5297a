#pragma once

#include <QList>
#include <QString>

#include "XSession.h"

class SpriteProcess;

// The presenter in front of one running copy of the program: finds its windows on the X
// server by title and size (at the display's scale), and uses them with the real mouse and
// keyboard.
class Presenter
{
public:
    explicit Presenter(SpriteProcess &program);

    // Under Wine the tray icon is a window of Wine's explorer, which keeps the tray for every
    // program in its prefix: look for the icon among that process's windows. The menu is then
    // a plain popup of the program, as Wine gives the X server no menu type for it.
    void setTrayHost(qint64 pid);

    // Each is null while the program does not show it.
    XSession::Window connectWindow();
    XSession::Window overlay();
    XSession::Window lockHandle();
    XSession::Window errorBox();
    XSession::Window trayIcon();
    // Top-level windows on the screen that are none of the above: the balloon, the tray menu.
    QList<XSession::Window> popups();
    // The connect window has gone and the overlay is on the screen.
    bool joined();
    // Every window of the program and the end of its log, for failure messages.
    QString situation();

    // Clicks into the room-number field, replaces what it holds with text and presses Enter.
    bool enterRoomNumber(const QString &text);
    // The error box's message. The box's label lets the mouse select its text: click into
    // it, select all, and read the X primary selection that the selection fills.
    QString errorBoxText();
    // Presses Escape on the box, which answers it with its only button.
    bool dismissErrorBox();
    // Right-clicks the tray icon once and waits for its menu, which comes back in menu.
    bool openTrayMenu(XSession::Window *menu);
    // Right-clicks the tray icon and clicks the menu's last item, "退出".
    bool chooseExitFromTrayMenu();
    // Left-clicks the tray icon, which brings the connect window back.
    bool clickTrayIcon();
    // The connect window's own buttons.
    bool minimiseConnectWindow();
    bool closeConnectWindow();
    // Clicks the lock handle at the overlay's corner.
    bool clickLockHandle();
    // Takes the overlay at grabAt (in its own coordinates) and drags it until its top-left
    // corner is at topLeft, if it follows.
    bool dragOverlay(QPoint grabAt, QPoint topLeft);
    // Rests the pointer on the overlay and presses and releases the key (xdotool's name,
    // "Left" or "Right") that many times.
    bool pressKeysOnOverlay(const QString &key, int times);
    // The alpha of the overlay's own background as the window holds it (the X server keeps a
    // translucent window's alpha in its pixels); -1 when the overlay is not on the screen.
    int overlayBackgroundAlpha();
    QString lastError() const;

private:
    XSession::Window topLevel(const QString &name, QSize size);
    // Waits until no balloon or menu covers the tray icon, and returns the icon.
    XSession::Window clearTrayIcon();
    bool clickConnectWindow(QPoint at);
    bool fail(const QString &what);

    SpriteProcess &m_program;
    qint64 m_trayHost = 0;
    QString m_error;
};
