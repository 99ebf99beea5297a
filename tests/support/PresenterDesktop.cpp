/*
 * Builds the desktop in a fixed order: game window, program windows, then a join made by handing
 * the "ack" text straight to the client's parser. The first step that fails ends setUp() through
 * fail(), and what was built stays up until tearDown(). game() and manager() dereference their
 * pointers, so they need a setUp() that got far enough to create them.
 */
#include "PresenterDesktop.h"

#include <QTest>

#include "BarrageView.h"
#include "BarrageViewCtrl.h"
#include "QBarrage.h"
#include "XSession.h"

PresenterDesktop::PresenterDesktop() = default;

PresenterDesktop::~PresenterDesktop()
{
    tearDown();
}

bool PresenterDesktop::setUp(const QRect &gameArea, const std::function<void(QUiManager &)> &beforeShowing)
{
    tearDown();
    m_error.clear();
    m_game.reset(new GameWindow);
    m_game->setGeometry(gameArea);
    m_game->show();
    if (!QTest::qWaitForWindowExposed(m_game.get()))
        return fail(QStringLiteral("the game window is not exposed"));

    m_manager.reset(new QUiManager);
    if (beforeShowing)
        beforeShowing(*m_manager);
    m_manager->showUi();
    if (!m_manager->barrage().parseMessage(QStringLiteral("{\"cmd\":\"ack\"}")))
        return fail(QStringLiteral("the chat server's \"ack\" was not read"));
    if (!QTest::qWaitForWindowExposed(&m_manager->barrageView()))
        return fail(QStringLiteral("the overlay is not exposed after the join"));
    // The wait above covered only the overlay; the lock handle is a window of its own, so both are
    // polled here.
    const bool mapped = QTest::qWaitFor(
        [this] {
            return XSession::isViewable(m_manager->barrageView()) && XSession::isViewable(m_manager->barrageViewCtrl());
        },
        5000);
    return mapped || fail(QStringLiteral("the overlay and its handle are not mapped after the join"));
}

void PresenterDesktop::tearDown()
{
    m_manager.reset();
    m_game.reset();
}

bool PresenterDesktop::fail(const QString &what)
{
    m_error = what;
    return false;
}
