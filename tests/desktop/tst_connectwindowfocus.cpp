// The connect window on a desktop with a window manager, as every presenter's Windows has one:
// where the keys go at start and each time the window comes back, and that the tray and an
// error box bring it back from the taskbar. The manager decides what is active, focused and
// minimised; the keys and clicks are real, through xdotool.

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "QUiManager.h"
#include "SpriteTestMain.h"
#include "XSession.h"

namespace {

// The buttons, in the connect window's coordinates.
const QPoint MinimiseButton(457, 22);
const QPoint CloseButton(486, 22);
const QPoint ConnectButton(332, 196);

// With a tray host on X11, Qt draws the balloon itself as a top-level widget of this class,
// and embeds the icon into the host as one of the other.
QWidget *topLevelOfClass(const char *className)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    }
    return nullptr;
}

} // namespace

class tst_ConnectWindowFocus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedDigitsAndReturnAskForTheRoomAtStart();
    void keysNeverCloseOrMinimiseTheWindow_data();
    void keysNeverCloseOrMinimiseTheWindow();
    void trayClickBringsTheWindowBackToThePresenter_data();
    void trayClickBringsTheWindowBackToThePresenter();
    void errorBoxBringsAMinimisedWindowBack();
    void trayClickBringsTheErrorBoxForwardWithTheKeys();

private:
    MainWindow &window() { return m_manager->mainWindow(); }
    QLineEdit *roomField() { return window().findChild<QLineEdit *>(QStringLiteral("edit_home_code")); }
    quint32 windowId() { return quint32(window().winId()); }
    // On the screen, not minimised, active with the manager and in Qt.
    bool inFront();
    // And the keys in the room field.
    bool readyForTyping();
    QString situation();
    bool clickInWindow(QPoint windowPos);
    bool clickTrayIcon();

    std::unique_ptr<QUiManager> m_manager;
    std::unique_ptr<QSignalSpy> m_requests;
};

void tst_ConnectWindowFocus::initTestCase()
{
    // Without a manager, activation and minimising mean nothing of what they mean on the
    // presenter's desktop.
    QVERIFY2(XSession::windowManagerRuns(), "the X session runs a window manager (LANQUE_X11_WM=openbox)");
}

void tst_ConnectWindowFocus::init()
{
    m_manager.reset(new QUiManager);
    // The room asked for is recorded rather than looked up; outcomes are given by hand.
    QVERIFY(QObject::disconnect(&window(), &MainWindow::startBarrage, m_manager.get(),
                                &QUiManager::startBarrage));
    m_requests.reset(new QSignalSpy(&window(), &MainWindow::startBarrage));
    m_manager->showUi();
    QTRY_VERIFY2(XSession::isViewable(window()), "the connect window comes up");
    QTRY_VERIFY2(topLevelOfClass("QSystemTrayIconSys")
                     && XSession::isViewable(*topLevelOfClass("QSystemTrayIconSys")),
                 "the tray icon sits in the tray");
}

void tst_ConnectWindowFocus::cleanup()
{
    m_requests.reset();
    m_manager.reset();
}

bool tst_ConnectWindowFocus::inFront()
{
    return window().isVisible() && !window().isMinimized() && window().isActiveWindow()
        && XSession::isViewable(window()) && XSession::managedState(windowId()) == QLatin1String("Normal")
        && XSession::activeWindow() == windowId();
}

bool tst_ConnectWindowFocus::readyForTyping()
{
    return inFront() && roomField()->hasFocus();
}

QString tst_ConnectWindowFocus::situation()
{
    const auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    QWidget *focus = QApplication::focusWidget();
    return QStringLiteral("connect window 0x%1: visible %2, minimised %3, active %4, viewable %5, "
                          "manager's state \"%6\"; manager's active window 0x%7; focus on %8")
        .arg(windowId(), 0, 16)
        .arg(yesNo(window().isVisible()), yesNo(window().isMinimized()), yesNo(window().isActiveWindow()),
             yesNo(XSession::isViewable(window())))
        .arg(XSession::managedState(windowId()))
        .arg(XSession::activeWindow(), 0, 16)
        .arg(focus ? focus->objectName() : QStringLiteral("nothing"));
}

bool tst_ConnectWindowFocus::clickInWindow(QPoint windowPos)
{
    return XSession::click(XSession::serverGeometry(window()).topLeft() + windowPos);
}

bool tst_ConnectWindowFocus::clickTrayIcon()
{
    // The welcome balloon of a join stands over the tray.
    if (QWidget *balloon = topLevelOfClass("QBalloonTip"))
        balloon->close();
    // A click of an earlier step still within the double-click interval would pair with this one.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QWidget *icon = topLevelOfClass("QSystemTrayIconSys");
    return icon && XSession::click(XSession::serverGeometry(*icon).center());
}

void tst_ConnectWindowFocus::typedDigitsAndReturnAskForTheRoomAtStart()
{
    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
    QVERIFY2(XSession::type(QStringLiteral("123456")) && XSession::key(QStringLiteral("Return")),
             qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_requests->count(), 1);
    QCOMPARE(m_requests->at(0).at(0).toInt(), 123456);
    QCOMPARE(roomField()->text(), QStringLiteral("123456"));
}

void tst_ConnectWindowFocus::keysNeverCloseOrMinimiseTheWindow_data()
{
    QTest::addColumn<QStringList>("keys"); // xdotool's names
    QTest::newRow("Space") << QStringList{"space"};
    QTest::newRow("Return") << QStringList{"Return"};
    QTest::newRow("Tab, Space") << QStringList{"Tab", "space"};
    QTest::newRow("Tab, Return") << QStringList{"Tab", "Return"};
    QTest::newRow("Tab twice, Space") << QStringList{"Tab", "Tab", "space"};
    QTest::newRow("Tab three times, Return") << QStringList{"Tab", "Tab", "Tab", "Return"};
    QTest::newRow("Shift+Tab, Space") << QStringList{"shift+Tab", "space"};
    QTest::newRow("Escape") << QStringList{"Escape"};
}

void tst_ConnectWindowFocus::keysNeverCloseOrMinimiseTheWindow()
{
    QFETCH(QStringList, keys);

    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
    QVERIFY2(XSession::xdotool(QStringList{QStringLiteral("key")} + keys), qPrintable(XSession::lastError()));
    // Give a wrong hide or minimise every chance to arrive before checking that none did.
    QTest::qWait(500);
    QVERIFY2(window().isVisible() && !window().isMinimized(), qPrintable(situation()));
    QVERIFY2(XSession::isViewable(window()) && XSession::managedState(windowId()) == QLatin1String("Normal"),
             qPrintable(situation()));
    // The field is empty: there is no room to ask for.
    QCOMPARE(m_requests->count(), 0);
}

void tst_ConnectWindowFocus::trayClickBringsTheWindowBackToThePresenter_data()
{
    // How the window went away before the tray is clicked.
    QTest::addColumn<QString>("away");
    QTest::newRow("closed with its button") << "closed";
    QTest::newRow("minimised with its button") << "minimised";
    QTest::newRow("hidden by the join") << "joined";
    QTest::newRow("minimised while the request waits, then hidden by the join")
        << "minimised, then joined";
    QTest::newRow("behind another window") << "covered";
}

void tst_ConnectWindowFocus::trayClickBringsTheWindowBackToThePresenter()
{
    QFETCH(QString, away);

    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
    QVERIFY2(XSession::type(QStringLiteral("42")), qPrintable(XSession::lastError()));
    QTRY_COMPARE(roomField()->text(), QStringLiteral("42"));
    if (away.endsWith(QLatin1String("joined"))) {
        QVERIFY2(XSession::key(QStringLiteral("Return")), qPrintable(XSession::lastError()));
        QTRY_COMPARE(m_requests->count(), 1);
    }
    if (away.startsWith(QLatin1String("minimised"))) {
        QVERIFY2(clickInWindow(MinimiseButton), qPrintable(XSession::lastError()));
        QTRY_VERIFY2(XSession::managedState(windowId()) == QLatin1String("Iconic"), qPrintable(situation()));
        QTRY_VERIFY(window().isMinimized());
    }
    if (away.endsWith(QLatin1String("joined"))) {
        emit m_manager->barrage().socketConnected(true, QString());
        QVERIFY(window().isHidden());
    }
    if (away == QLatin1String("closed")) {
        QVERIFY2(clickInWindow(CloseButton), qPrintable(XSession::lastError()));
        QTRY_VERIFY(window().isHidden());
    }
    QWidget other;
    if (away == QLatin1String("covered")) {
        // The presenter works in another window laid over the connect window.
        other.setGeometry(XSession::serverGeometry(window()).adjusted(-40, -40, 40, 40));
        other.show();
        QTRY_VERIFY2(XSession::activeWindow() == quint32(other.winId()), qPrintable(situation()));
        QTRY_VERIFY(!window().isActiveWindow());
    }
    QTRY_VERIFY2(!XSession::isViewable(window()) || away == QLatin1String("covered"), qPrintable(situation()));

    QVERIFY2(clickTrayIcon(), qPrintable(XSession::lastError()));
    const int before = m_requests->count();
    if (away.endsWith(QLatin1String("joined"))) {
        // Joined, the room field and the connect button stay disabled: the window is in front,
        // and nothing the presenter types or clicks asks for another room.
        QTRY_VERIFY2(inFront(), qPrintable(situation()));
        QVERIFY2(XSession::type(QStringLiteral("77")) && XSession::key(QStringLiteral("Return")),
                 qPrintable(XSession::lastError()));
        QVERIFY2(clickInWindow(ConnectButton), qPrintable(XSession::lastError()));
        QTest::qWait(500);
        QCOMPARE(roomField()->text(), QStringLiteral("42"));
        QCOMPARE(m_requests->count(), before);
        QVERIFY2(inFront(), qPrintable(situation()));
        return;
    }
    // The keys go on after the number the field holds, and Return asks for the room.
    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
    QVERIFY2(XSession::type(QStringLiteral("77")) && XSession::key(QStringLiteral("Return")),
             qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_requests->count(), before + 1);
    QCOMPARE(m_requests->constLast().at(0).toInt(), 4277);
}

// The request fails while the presenter has the window in the taskbar: the box comes with the
// window, and once it is answered the keys go to the room field.
void tst_ConnectWindowFocus::errorBoxBringsAMinimisedWindowBack()
{
    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
    QVERIFY2(XSession::type(QStringLiteral("42")) && XSession::key(QStringLiteral("Return")),
             qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_requests->count(), 1);
    QVERIFY2(clickInWindow(MinimiseButton), qPrintable(XSession::lastError()));
    QTRY_VERIFY2(XSession::managedState(windowId()) == QLatin1String("Iconic"), qPrintable(situation()));

    // Inside the box's own loop: see where the window is while the box is up, then answer the
    // box with Escape as the presenter would. A box the keys never reach is closed all the same,
    // so a fault cannot hang the test.
    QString whileOpen;
    bool backWithTheBox = false;
    bool escapeAnswered = false;
    QElapsedTimer open;
    QTimer watch;
    watch.setInterval(200);
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !XSession::isViewable(*box))
            return;
        if (!open.isValid()) {
            open.start();
            whileOpen = situation();
            backWithTheBox = window().isVisible() && !window().isMinimized() && XSession::isViewable(window())
                && XSession::managedState(windowId()) == QLatin1String("Normal");
            XSession::key(QStringLiteral("Escape"));
            escapeAnswered = true;
        } else if (open.elapsed() > 10000) {
            escapeAnswered = false;
            box->done(0);
        }
    });
    watch.start();
    emit m_manager->barrage().socketConnected(false, QStringLiteral("获取直播服务地址失败，请查看网络是否连接！"));
    watch.stop();

    QVERIFY2(open.isValid(), "no error box came up");
    QVERIFY2(escapeAnswered, "Escape did not reach the error box");
    QVERIFY2(backWithTheBox, qPrintable("with the box up: " + whileOpen));
    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
    // The keys go on after the old number: BackSpace and a digit change it, Return tries again.
    QVERIFY2(XSession::key(QStringLiteral("BackSpace")) && XSession::type(QStringLiteral("7"))
                 && XSession::key(QStringLiteral("Return")),
             qPrintable(XSession::lastError()));
    QTRY_COMPARE(m_requests->count(), 2);
    QCOMPARE(m_requests->constLast().at(0).toInt(), 47);
}

// The box is up and the presenter has gone back to the game; the tray is the way back, and its
// click brings the box in front, with the keys: Enter answers it.
void tst_ConnectWindowFocus::trayClickBringsTheErrorBoxForwardWithTheKeys()
{
    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
    QWidget game;
    QString boxSituation;
    bool answeredByEnter = false;
    bool steps = false;
    QTimer watch;
    watch.setInterval(200);
    QElapsedTimer open;
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !XSession::isViewable(*box) || steps)
            return;
        steps = true;
        open.start();
        const quint32 boxId = quint32(box->winId());
        // The game takes the screen and the keys.
        game.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        game.show();
        const bool gameActive = QTest::qWaitFor([&] { return XSession::activeWindow() == quint32(game.winId()); }, 5000);
        const bool clicked = clickTrayIcon();
        const bool boxActive = QTest::qWaitFor([&] { return XSession::activeWindow() == boxId; }, 5000);
        boxSituation = QStringLiteral("game active %1, tray clicked %2, box active %3 (active window 0x%4, box 0x%5)")
                           .arg(gameActive).arg(clicked).arg(boxActive)
                           .arg(XSession::activeWindow(), 0, 16).arg(boxId, 0, 16);
        if (boxActive && XSession::key(QStringLiteral("Return")))
            answeredByEnter = QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 5000);
        if (QApplication::activeModalWidget() == box)
            box->done(0);
    });
    watch.start();
    emit m_manager->barrage().socketConnected(false, QStringLiteral("获取直播服务地址失败，请查看网络是否连接！"));
    watch.stop();

    QVERIFY2(steps, "no error box came up");
    QVERIFY2(answeredByEnter, qPrintable(boxSituation));
    QTRY_VERIFY2(readyForTyping(), qPrintable(situation()));
}

LANQUE_TEST_MAIN(tst_ConnectWindowFocus)
#include "tst_connectwindowfocus.moc"
