// The real program with an error box waiting for its answer, on a desktop with a window manager:
// the tray still answers. Its menu opens and "退出" ends the program at once; its click brings
// the box in front of the game the presenter went back to, with the keys, so Enter answers it.
// The game is a window of this test, another program than ours, as a game is.

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "EndToEnd.h"
#include "GameWindow.h"

class tst_ErrorBoxTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitFromTheTrayMenuEndsTheProgramWhileTheBoxWaits();
    void trayClickBringsTheBoxOverTheGameWithTheKeys_data();
    void trayClickBringsTheBoxOverTheGameWithTheKeys();

private:
    // Starts the program against a platform whose lookup fails and asks for a room: the error
    // box comes up.
    static bool startWithErrorBox(EndToEnd::Session &session, QString *error);
};

void tst_ErrorBoxTray::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
    QVERIFY2(XSession::windowManagerRuns(), "the X session runs a window manager (LANQUE_X11_WM=openbox)");
}

bool tst_ErrorBoxTray::startWithErrorBox(EndToEnd::Session &session, QString *error)
{
    if (!session.start({QStringLiteral("--lookup-fail")})) {
        *error = session.error();
        return false;
    }
    if (!session.presenter.enterRoomNumber(QStringLiteral("123456"))) {
        *error = session.presenter.lastError();
        return false;
    }
    if (!waitUntil([&] { return session.presenter.errorBox().shown(); }, 20000)) {
        *error = QStringLiteral("no error box after a failed lookup\n") + session.presenter.situation();
        return false;
    }
    return true;
}

void tst_ErrorBoxTray::exitFromTheTrayMenuEndsTheProgramWhileTheBoxWaits()
{
    EndToEnd::Session session;
    QString error;
    QVERIFY2(startWithErrorBox(session, &error), qPrintable(error));
    Presenter &presenter = session.presenter;

    E2E_VERIFY(presenter.chooseExitFromTrayMenu(), presenter.lastError());
    QString why;
    E2E_VERIFY(EndToEnd::endsCleanlyAfterExit(session.program, &why), why);
}

void tst_ErrorBoxTray::trayClickBringsTheBoxOverTheGameWithTheKeys_data()
{
    // Where the game is when the presenter clicks into it after the box came up.
    QTest::addColumn<bool>("coversTheBox");
    QTest::newRow("game over the box") << true;
    QTest::newRow("game beside the box") << false;
}

void tst_ErrorBoxTray::trayClickBringsTheBoxOverTheGameWithTheKeys()
{
    QFETCH(bool, coversTheBox);

    EndToEnd::Session session;
    QString error;
    QVERIFY2(startWithErrorBox(session, &error), qPrintable(error));
    Presenter &presenter = session.presenter;
    const XSession::Window box = presenter.errorBox();

    // The presenter goes back to the game: a click into it gives it the keys.
    GameWindow game;
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    if (coversTheBox)
        game.setGeometry(workArea);
    else
        game.setGeometry(QRect(workArea.topLeft(), QSize(box.geometry.left() - workArea.left() - 40, 200)));
    game.show();
    E2E_TRY_VERIFY(XSession::isViewable(game), "the game is on the screen", 10000);
    const QPoint inGame = XSession::serverGeometry(game).topLeft() + QPoint(30, 30);
    E2E_VERIFY(XSession::click(inGame), XSession::lastError());
    // The game takes its click before the tray's: Qt asks for the activation of a window
    // clicked while not active, and a request still queued here would take the keys back.
    E2E_TRY_VERIFY(game.presses.size() == 1 && XSession::activeWindow() == quint32(game.winId()),
                   "the game has the keys\n" + presenter.situation(), 10000);
    if (coversTheBox) {
        QImage covered;
        E2E_VERIFY(EndToEnd::settledPicture(box, &covered, 10000), "the box's place settles");
        E2E_VERIFY(EndToEnd::colourCount(covered) <= 2, "the game covers the box");
    }

    E2E_VERIFY(presenter.clickTrayIcon(), presenter.lastError());
    E2E_TRY_VERIFY(XSession::activeWindow() == box.id,
                   QStringLiteral("the box has the keys; active window 0x%1\n")
                           .arg(XSession::activeWindow(), 0, 16)
                       + presenter.situation(),
                   10000);
    // In front of the game: its text and its button show where the game's plain scene was.
    QImage shown;
    E2E_VERIFY(EndToEnd::settledPicture(box, &shown, 10000), "the box's place settles");
    E2E_VERIFY(EndToEnd::colourCount(shown) > 2, "the box shows in front of the game\n" + presenter.situation());

    E2E_VERIFY(XSession::key(QStringLiteral("Return")), XSession::lastError());
    E2E_TRY_VERIFY(!presenter.errorBox().shown(), "Enter answers the box\n" + presenter.situation(), 10000);
    // What follows the box is as ever: the connect window with the keys, ready for another try.
    E2E_TRY_VERIFY(presenter.connectWindow().shown()
                       && XSession::activeWindow() == presenter.connectWindow().id,
                   "the connect window takes the keys after the box\n" + presenter.situation(), 10000);
    E2E_VERIFY(game.presses.size() == 1, "the game got only the presenter's own click");
}

QTEST_MAIN(tst_ErrorBoxTray)
#include "tst_errorboxtray.moc"
