#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWindow>
#include <QtTest>

#include "ExpectedTexts.h"
#include "QUiManager.h"
#include "SpriteTestMain.h"
#include "WidgetTestSupport.h"

using namespace WidgetTest;

// The owner of the program's objects: what is visible at start, the order in which the
// windows and the owner take one connection outcome, the tray bringing the connect window
// back, and the exit sequence.
class tst_UiManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lockHandleBecomesAChildOfTheOverlay();
    void startUpShowsExactlyTheConnectWindowAndTheTrayIcon();
    void successShowsOverlayThenHidesConnectWindowThenGreets();
    void failureWithTextShowsTheBoxAndNoGreeting();
    void trayBringsBackTheHiddenConnectWindow_data();
    void trayBringsBackTheHiddenConnectWindow();
    void trayClickWhileAnErrorBoxWaitsLeavesTheKeysWithTheBox();
    void trayBringsTheConnectWindowBackOntoAScreen_data();
    void trayBringsTheConnectWindowBackOntoAScreen();
    void lockHandleFollowsTheOverlay();
    void exitClosesEverythingAndEndsTheLoopWithZero();
    void exitDuringALookupEndsItWithoutAnOutcome();
};

namespace {

struct LogLine
{
    QtMsgType type;
    QString file;
    QString function;
    QString category;
    QString text;
    // Whether the tray icon was visible when the line was written.
    bool trayVisible;
};

QVector<LogLine> capturedLog;
QPointer<QSystemTrayIcon> watchedTray;
QtMessageHandler previousHandler = nullptr;

void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    capturedLog.append({type, QString::fromUtf8(context.file), QString::fromUtf8(context.function),
                        QString::fromUtf8(context.category), text,
                        watchedTray && watchedTray->isVisible()});
    if (previousHandler)
        previousHandler(type, context, text);
}

int greetingLines()
{
    int count = 0;
    for (const LogLine &line : qAsConst(capturedLog)) {
        if (line.text == Expected::Log::MessageTip)
            ++count;
    }
    return count;
}

QList<QWidget *> visibleTopLevels()
{
    QList<QWidget *> visible;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            visible.append(widget);
    }
    return visible;
}

// Records what one receiver saw of the others when its reaction to an outcome happened.
class HideWatcher : public QObject
{
public:
    explicit HideWatcher(std::function<void()> onHide)
        : m_onHide(std::move(onHide))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_onHide();
        return false;
    }

private:
    std::function<void()> m_onHide;
};

const QString welcome = QStringLiteral("欢迎使用，已成功连接直播室。");

} // namespace

void tst_UiManager::init()
{
    capturedLog.clear();
    previousHandler = qInstallMessageHandler(captureLog);
}

void tst_UiManager::cleanup()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    watchedTray = nullptr;
    // Closing the last window inside the application's loop posts a quit of its own.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
}

void tst_UiManager::lockHandleBecomesAChildOfTheOverlay()
{
    QUiManager manager;
    QCOMPARE(manager.barrageViewCtrl().parentWidget(), &manager.barrageView());
    // A plain child until the overlay first moves: no window of its own, nothing on the screen.
    QVERIFY(!manager.barrageViewCtrl().isWindow());
    QVERIFY(!manager.barrageViewCtrl().windowHandle());
    QVERIFY(!manager.barrageViewCtrl().isVisible());
    QVERIFY(manager.mainWindow().parentWidget() == nullptr);
    QVERIFY(manager.barrageView().parentWidget() == nullptr);
}

void tst_UiManager::startUpShowsExactlyTheConnectWindowAndTheTrayIcon()
{
    QUiManager manager;
    QVERIFY(!manager.systemTray().trayIcon()->isVisible());
    QVERIFY(manager.showUi());
    QCOMPARE(visibleTopLevels(), QList<QWidget *>{&manager.mainWindow()});
    QVERIFY(!manager.barrageView().isVisible());
    QVERIFY(!manager.barrageViewCtrl().isVisible());
    QVERIFY(manager.systemTray().trayIcon()->isVisible());
    QCOMPARE(greetingLines(), 0);
}

void tst_UiManager::successShowsOverlayThenHidesConnectWindowThenGreets()
{
    QUiManager manager;
    manager.showUi();
    QVERIFY(QTest::qWaitForWindowExposed(&manager.mainWindow()));
    // Hidden, so that the greeting's own showing of the icon can be seen.
    manager.systemTray().hide();
    watchedTray = manager.systemTray().trayIcon();

    QStringList order;
    connect(&manager.barrageView(), &BarrageView::showView, this, [&](bool shown) {
        if (!shown)
            return;
        order << QStringLiteral("overlay shown");
        QVERIFY2(manager.mainWindow().isVisible(), "the connect window hid before the overlay showed");
        QCOMPARE(greetingLines(), 0);
    });
    HideWatcher mainHidden([&] {
        order << QStringLiteral("connect window hidden");
        QVERIFY(manager.barrageView().isVisible());
        QCOMPARE(greetingLines(), 0);
        QVERIFY(!manager.systemTray().trayIcon()->isVisible());
    });
    manager.mainWindow().installEventFilter(&mainHidden);

    SeenMessageBox box;
    closeNextMessageBox(&manager, &box);
    emit manager.barrage().socketConnected(true, QString());
    manager.mainWindow().removeEventFilter(&mainHidden);

    QCOMPARE(order, (QStringList{QStringLiteral("overlay shown"), QStringLiteral("connect window hidden")}));
    QCOMPARE(greetingLines(), 1);
    const LogLine greeting = *std::find_if(capturedLog.cbegin(), capturedLog.cend(),
                                           [](const LogLine &l) { return l.text == Expected::Log::MessageTip; });
    QCOMPARE(greeting.type, QtDebugMsg);
    QVERIFY2(greeting.file.startsWith(QLatin1String("ui/QUiManager")), qPrintable(greeting.file));
    QVERIFY2(greeting.function.contains(QLatin1String("QUiManager::connectedRec")),
             qPrintable(greeting.function));
    QCOMPARE(greeting.category, QStringLiteral("default"));
    // The balloon comes last, after the line: it is what makes the icon visible again.
    QVERIFY2(!greeting.trayVisible, "the balloon came before the log line");
    QVERIFY(manager.systemTray().trayIcon()->isVisible());

    QVERIFY(manager.barrageView().isVisible());
    QVERIFY(manager.barrageViewCtrl().isVisible());
    QVERIFY(manager.mainWindow().isHidden());
    QTest::qWait(20);
    QVERIFY(!box.shown);
}

void tst_UiManager::failureWithTextShowsTheBoxAndNoGreeting()
{
    QUiManager manager;
    manager.showUi();
    QVERIFY(QTest::qWaitForWindowExposed(&manager.mainWindow()));
    manager.systemTray().hide();

    const QString err = Expected::JoinRefused;
    SeenMessageBox box;
    bool overlayHiddenWhileOpen = false;
    int greetingsWhileOpen = -1;
    closeNextMessageBox(&manager, &box, [&] {
        overlayHiddenWhileOpen = manager.barrageView().isHidden();
        greetingsWhileOpen = greetingLines();
    });
    emit manager.barrage().socketConnected(false, err);

    QVERIFY2(box.shown, "no error box");
    QCOMPARE(box.text, err);
    QVERIFY(overlayHiddenWhileOpen);
    QCOMPARE(greetingsWhileOpen, 0);
    QCOMPARE(greetingLines(), 0);
    QVERIFY(!manager.systemTray().trayIcon()->isVisible());
    QVERIFY(!manager.barrageView().isVisible());
    QVERIFY(!manager.barrageViewCtrl().isVisible());
    QVERIFY(manager.mainWindow().isVisible());
}

void tst_UiManager::trayBringsBackTheHiddenConnectWindow_data()
{
    // How the connect window went away: its close button, a join, its minimise button, or the
    // minimise button while a request waited and then the join.
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("joined");
    QTest::newRow("after the close button") << false << false;
    QTest::newRow("after a successful join") << false << true;
    QTest::newRow("after the minimise button") << true << false;
    QTest::newRow("minimised, then joined") << true << true;
}

void tst_UiManager::trayBringsBackTheHiddenConnectWindow()
{
    QFETCH(bool, minimised);
    QFETCH(bool, joined);

    QUiManager manager;
    manager.showUi();
    MainWindow &main = manager.mainWindow();
    QLineEdit *field = formChild<QLineEdit>(main, "edit_home_code");
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Requests go out, and their outcomes are delivered by hand rather than by a lookup.
    QVERIFY(QObject::disconnect(&main, &MainWindow::startBarrage, &manager, &QUiManager::startBarrage));
    QSignalSpy requests(&main, &MainWindow::startBarrage);
    field->setText(QStringLiteral("42"));
    if (joined) {
        QTest::mouseClick(formChild<QPushButton>(main, "btn_conn_home"), Qt::LeftButton);
        QCOMPARE(requests.count(), 1);
    }
    if (minimised) {
        QTest::mouseClick(formChild<QPushButton>(main, "btn_minimize"), Qt::LeftButton);
        QTRY_VERIFY(main.isMinimized());
    }
    if (joined)
        emit manager.barrage().socketConnected(true, QString());
    else if (!minimised)
        QTest::mouseClick(formChild<QPushButton>(main, "btn_close"), Qt::LeftButton);
    QCOMPARE(main.isHidden(), !minimised || joined);
    const bool overlayVisible = manager.barrageView().isVisible();
    QCOMPARE(overlayVisible, joined);
    const QPoint overlayPos = manager.barrageView().pos();
    QSignalSpy overlayShows(&manager.barrageView(), &BarrageView::showView);
    // The presenter is busy in another window when the tray is clicked.
    QWidget elsewhere;
    QVERIFY(showExposed(&elsewhere));
    QTRY_VERIFY(elsewhere.isActiveWindow());

    emit manager.systemTray().trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(main.isVisible());
    QVERIFY2(!main.isMinimized(), "the connect window stayed minimised");
    QTRY_VERIFY(main.isActiveWindow());
    QCOMPARE(manager.barrageView().isVisible(), overlayVisible);
    QCOMPARE(manager.barrageView().pos(), overlayPos);
    QCOMPARE(overlayShows.count(), 0);

    if (joined) {
        // Joined, the window asks for no other room: what the presenter types goes nowhere.
        QTest::keySequence(main.windowHandle(), QKeySequence(QStringLiteral("7, 7, Return")));
        QCOMPARE(field->text(), QStringLiteral("42"));
        QCOMPARE(requests.count(), 1);
        return;
    }
    // Not yet joined, the keys go to the room field, after the number it holds.
    QTRY_VERIFY2(field->hasFocus(), "the keys do not go to the room field");
    QTest::keySequence(main.windowHandle(), QKeySequence(QStringLiteral("7, 7, Return")));
    QCOMPARE(field->text(), QStringLiteral("4277"));
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.constLast().at(0).toInt(), 4277);
}

// On Windows the tray's click reaches us while an error box waits: the connect window comes
// forward, and the box in front of it with the keys, so that Enter still answers it.
void tst_UiManager::trayClickWhileAnErrorBoxWaitsLeavesTheKeysWithTheBox()
{
    QUiManager manager;
    manager.showUi();
    QVERIFY(QTest::qWaitForWindowExposed(&manager.mainWindow()));
    QWidget elsewhere;
    SeenMessageBox box;
    bool boxActiveAfterTheClick = false;
    bool mainVisibleAfterTheClick = false;
    closeNextMessageBox(&manager, &box, [&] {
        // The presenter went back to the game, then clicked the tray.
        showExposed(&elsewhere);
        if (!QTest::qWaitFor([&] { return elsewhere.isActiveWindow(); }))
            qWarning("the other window never became active");
        emit manager.systemTray().trayIcon()->activated(QSystemTrayIcon::Trigger);
        boxActiveAfterTheClick = QTest::qWaitFor([] {
            QWidget *modal = QApplication::activeModalWidget();
            return modal && QApplication::activeWindow() == modal;
        });
        mainVisibleAfterTheClick = manager.mainWindow().isVisible();
    });
    emit manager.barrage().socketConnected(false, Expected::LookupFailed);

    QVERIFY2(box.shown, "no error box");
    QVERIFY2(mainVisibleAfterTheClick, "the connect window came forward");
    QVERIFY2(boxActiveAfterTheClick, "the box lost the keys to the window the tray brought forward");
}

void tst_UiManager::trayBringsTheConnectWindowBackOntoAScreen_data()
{
    // Where the presenter left the connect window before the screens changed under it.
    QTest::addColumn<QPoint>("leftAt");
    QTest::addColumn<bool>("moves");
    QTest::newRow("beyond the right edge of a screen that shrank") << QPoint(3000, 200) << true;
    QTest::newRow("on a monitor left of the primary that went away") << QPoint(-1500, 100) << true;
    QTest::newRow("partly on the screen: left where it is") << QPoint(-100, -20) << false;
}

void tst_UiManager::trayBringsTheConnectWindowBackOntoAScreen()
{
    QFETCH(QPoint, leftAt);
    QFETCH(bool, moves);

    QUiManager manager;
    manager.showUi();
    MainWindow &main = manager.mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.move(leftAt);
    main.hide();

    emit manager.systemTray().trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(main.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (moves) {
        QVERIFY2(screen.contains(main.frameGeometry()),
                 qPrintable(QStringLiteral("the connect window is at %1,%2").arg(main.x()).arg(main.y())));
    } else {
        QCOMPARE(main.pos(), leftAt);
    }
}

void tst_UiManager::lockHandleFollowsTheOverlay()
{
    QUiManager manager;
    manager.showUi();
    BarrageView &overlay = manager.barrageView();
    BarrageViewCtrl &handle = manager.barrageViewCtrl();
    emit manager.barrage().socketConnected(true, QString());
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));

    // A 16-pixel window of its own without a frame, kept with the overlay's window, at the
    // overlay's top right corner: 263 pixels right of its left edge and 5 below its top.
    QVERIFY(handle.isVisible());
    QVERIFY(handle.isWindow());
    QCOMPARE(handle.parentWidget(), static_cast<QWidget *>(&overlay));
    QVERIFY(handle.windowHandle());
    QCOMPARE(handle.windowHandle()->transientParent(), overlay.windowHandle());
    QCOMPARE(handle.frameGeometry().size(), QSize(16, 16));
    QTRY_COMPARE(handle.pos(), overlay.pos() + QPoint(263, 5));

    const QPoint start = overlay.pos();
    const QPoint grabbed = overlay.mapToGlobal(QPoint(100, 200));
    WidgetTest::pressAt(&overlay, QPoint(100, 200), Qt::LeftButton);
    moveTo(&overlay, grabbed + QPoint(-150, 90), Qt::LeftButton);
    releaseAt(&overlay, grabbed + QPoint(-150, 90), Qt::LeftButton);
    QTRY_COMPARE(overlay.pos(), start + QPoint(-150, 90));
    QTRY_COMPARE(handle.pos(), overlay.pos() + QPoint(263, 5));

    // Locking hides and re-shows the overlay; the handle goes and comes back with it, in place.
    const QPoint handlePos = handle.pos();
    QSignalSpy handleShown(&overlay, &BarrageView::showView);
    QTest::mouseClick(formChild<QCheckBox>(handle, "checkBox"), Qt::LeftButton);
    QVERIFY(handle.isLocked());
    QVERIFY2(letsInputThrough(overlay), "the locked overlay still takes the mouse");
    QCOMPARE(handleShown.count(), 2);
    QVERIFY(overlay.isVisible());
    QVERIFY(handle.isVisible());
    QCOMPARE(handle.pos(), handlePos);

    QTest::mouseClick(formChild<QCheckBox>(handle, "checkBox"), Qt::LeftButton);
    QVERIFY(!handle.isLocked());
    QVERIFY2(!letsInputThrough(overlay), "the unlocked overlay lets the mouse through");
    QVERIFY(overlay.isVisible());
    QVERIFY(handle.isVisible());
    QCOMPARE(handle.pos(), handlePos);
}

void tst_UiManager::exitClosesEverythingAndEndsTheLoopWithZero()
{
    QUiManager manager;
    manager.showUi();
    emit manager.barrage().socketConnected(true, QString());
    manager.mainWindow().show();
    QVERIFY(manager.barrageView().isVisible());
    QVERIFY(manager.mainWindow().isVisible());

    QStringList order;
    HideWatcher overlayHidden([&] {
        order << QStringLiteral("overlay");
        QVERIFY(manager.mainWindow().isVisible());
        QVERIFY(manager.systemTray().trayIcon()->isVisible());
    });
    HideWatcher mainHidden([&] {
        order << QStringLiteral("connect window");
        QVERIFY(manager.barrageView().isHidden());
        QVERIFY(manager.systemTray().trayIcon()->isVisible());
    });
    manager.barrageView().installEventFilter(&overlayHidden);
    manager.mainWindow().installEventFilter(&mainHidden);

    QAction *exitItem = manager.systemTray().menu()->actions().constLast();
    QCOMPARE(exitItem->text(), QStringLiteral("退出"));
    QTimer::singleShot(0, exitItem, &QAction::trigger);
    // Only reached when the exit did not end the loop.
    QTimer::singleShot(5000, &manager, [] { QApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);

    manager.barrageView().removeEventFilter(&overlayHidden);
    manager.mainWindow().removeEventFilter(&mainHidden);
    QCOMPARE(order, (QStringList{QStringLiteral("overlay"), QStringLiteral("connect window")}));
    QVERIFY(!manager.barrageView().isVisible());
    QVERIFY(!manager.barrageViewCtrl().isVisible());
    QVERIFY(manager.mainWindow().isHidden());
    QVERIFY(!manager.systemTray().trayIcon()->isVisible());
}

// The tray's exit can arrive while the chat-server lookup waits for a web server that does not
// answer. The exit must end that wait too, and the interrupted attempt must report nothing: an
// error box at that point would hold up the end of the program.
void tst_UiManager::exitDuringALookupEndsItWithoutAnOutcome()
{
    QUiManager manager;
    QTcpServer silentWebServer;
    QVERIFY(silentWebServer.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // The presenter picks the tray's exit once the lookup has reached the web server.
    connect(&silentWebServer, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = silentWebServer.nextPendingConnection())
            held.append(socket);
        QTimer::singleShot(50, &manager, [&] { manager.systemTray().menu()->actions().constLast()->trigger(); });
    });

    manager.barrage().setLookupUrl(
        QStringLiteral("http://127.0.0.1:%1").arg(silentWebServer.serverPort()) + Expected::LookupPath);
    manager.showUi();
    QSignalSpy outcome(&manager.barrage(), &QBarrage::socketConnected);
    MainWindow &main = manager.mainWindow();
    formChild<QLineEdit>(main, "edit_home_code")->setText(QStringLiteral("42"));

    QTimer::singleShot(0, &main, [&] {
        QTest::mouseClick(formChild<QPushButton>(main, "btn_conn_home"), Qt::LeftButton);
    });
    QTimer::singleShot(8000, &manager, [] { QApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY2(!held.isEmpty(), "the lookup never reached the web server");
    QCOMPARE(outcome.count(), 0);
    QVERIFY(main.isHidden());
    QVERIFY(manager.barrageView().isHidden());
    QVERIFY(!manager.systemTray().trayIcon()->isVisible());
    qDeleteAll(held);
}

LANQUE_TEST_MAIN(tst_UiManager)
#include "tst_uimanager.moc"
