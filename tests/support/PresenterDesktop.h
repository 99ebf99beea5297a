#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include "GameWindow.h"
#include "QUiManager.h"

// The presenter's desktop in a test's X session, as the real-window tests start from it: a
// game window, the program's windows, and the room joined as the chat server's "ack" joins it,
// with the overlay and its lock handle up on the X server.
class PresenterDesktop
{
public:
    PresenterDesktop();
    ~PresenterDesktop();
    Q_DISABLE_COPY(PresenterDesktop)

    // Shows the game over `gameArea`, first, so that the X server stacks the program's windows
    // above it; then the program, which `beforeShowing` may set up first; then joins. False
    // with the step that failed in error().
    bool setUp(const QRect &gameArea, const std::function<void(QUiManager &)> &beforeShowing = {});
    // The program goes first, then the game.
    void tearDown();

    GameWindow &game() { return *m_game; }
    QUiManager &manager() { return *m_manager; }
    QString error() const { return m_error; }

private:
    bool fail(const QString &what);

    std::unique_ptr<GameWindow> m_game;
    std::unique_ptr<QUiManager> m_manager;
    QString m_error;
};
