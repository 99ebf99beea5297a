// The tray icon as the presenter meets it on a real desktop: embedded in the tray host from
// start-up, greeting with a balloon after the join, answering real clicks.

#include <QApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

#include "QUiManager.h"
#include "SpriteTestMain.h"
#include "XSession.h"

Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {

// With a tray host on X11, Qt draws the balloon itself as a top-level widget of this class.
QWidget *visibleBalloon()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()
            && qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0)
            return widget;
    }
    return nullptr;
}

// The widget Qt embeds into the tray host for our icon.
QWidget *trayIconWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return widget;
    }
    return nullptr;
}

QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class tst_TrayIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void iconIsEmbeddedInTheTrayFromStartUp();
    void joinShowsTheWelcomeBalloon();
    void failedJoinShowsNoBalloon();
    void realClicksOnTheIcon_data();
    void realClicksOnTheIcon();
    void exitHidesTheIconFromTheTray();

private:
    QSystemTrayIcon &trayIcon() { return *m_manager->systemTray().trayIcon(); }
    // Where the tray host shows our icon, in screen coordinates. Qt's own geometry() does not
    // know the icon was reparented into the host's window, so ask the X server.
    QRect iconArea()
    {
        const QWidget *window = trayIconWindow();
        return window && XSession::isViewable(*window) ? XSession::serverGeometry(*window)
                                                       : QRect();
    }

    std::unique_ptr<QUiManager> m_manager;
};

void tst_TrayIcon::initTestCase()
{
    qRegisterMetaType<QSystemTrayIcon::ActivationReason>();
}

void tst_TrayIcon::init()
{
    m_manager.reset(new QUiManager);
    m_manager->showUi();
}

void tst_TrayIcon::cleanup()
{
    m_manager.reset();
}

void tst_TrayIcon::iconIsEmbeddedInTheTrayFromStartUp()
{
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(),
             "the tray host owns the tray before the program starts");
    QVERIFY(trayIcon().isVisible());
    QTRY_VERIFY2(!trayIcon().geometry().isEmpty(), "Qt placed the icon in a tray");
    QTRY_VERIFY2(!iconArea().isEmpty(), "the tray host embeds and shows the icon");
    // trayer keeps its strip of icons at the screen's top right.
    const QRect screen = QApplication::desktop()->geometry();
    QVERIFY2(screen.contains(iconArea()) && iconArea().top() < 30
                 && iconArea().left() > screen.width() / 2,
             qPrintable(QStringLiteral("icon inside the tray strip, got %1,%2 %3x%4")
                            .arg(iconArea().x())
                            .arg(iconArea().y())
                            .arg(iconArea().width())
                            .arg(iconArea().height())));
    QVERIFY(!trayIcon().icon().isNull());
    QCOMPARE(visibleBalloon(), nullptr);
}

void tst_TrayIcon::joinShowsTheWelcomeBalloon()
{
    QTRY_VERIFY(!iconArea().isEmpty());
    QVERIFY(m_manager->barrage().parseMessage(QStringLiteral("{\"cmd\":\"ack\"}")));

    QTRY_VERIFY2(visibleBalloon(), "a balloon after the chat server accepted the join");
    const QStringList texts = labelTexts(visibleBalloon());
    QVERIFY2(texts.contains(QStringLiteral("岚雀直播精灵提醒")), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains(QStringLiteral("欢迎使用，已成功连接直播室。")),
             qPrintable(texts.join('|')));
    QVERIFY(trayIcon().isVisible());
}

void tst_TrayIcon::failedJoinShowsNoBalloon()
{
    QTRY_VERIFY(!iconArea().isEmpty());
    // A refusal with no text puts up no error box, so nothing waits for a click here.
    emit m_manager->barrage().socketConnected(false, QString());
    QTest::qWait(500);
    QCOMPARE(visibleBalloon(), nullptr);
}

void tst_TrayIcon::realClicksOnTheIcon_data()
{
    QTest::addColumn<QString>("clicks");  // xdotool's words after the pointer is on the icon
    QTest::addColumn<QList<int>>("reasons");  // QSystemTrayIcon::ActivationReason, in order
    QTest::addColumn<int>("mainWindowRequests");
    QTest::addColumn<bool>("opensMenu");

    QTest::newRow("left click brings the connect window")
        << QStringLiteral("click 1") << QList<int>{QSystemTrayIcon::Trigger} << 1 << false;
    QTest::newRow("double click brings the connect window")
        << QStringLiteral("click --repeat 2 --delay 80 1")
        << QList<int>{QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick} << 2 << false;
    QTest::newRow("right click opens the menu only")
        << QStringLiteral("click 3") << QList<int>{QSystemTrayIcon::Context} << 0 << true;
    QTest::newRow("middle click does nothing")
        << QStringLiteral("click 2") << QList<int>{QSystemTrayIcon::MiddleClick} << 0 << false;
}

void tst_TrayIcon::realClicksOnTheIcon()
{
    QFETCH(QString, clicks);
    QFETCH(QList<int>, reasons);
    QFETCH(int, mainWindowRequests);
    QFETCH(bool, opensMenu);

    QTRY_VERIFY(!iconArea().isEmpty());
    MainWindow &mainWindow = m_manager->mainWindow();
    // The presenter has joined: the connect window is gone and only the tray can bring it back.
    QVERIFY(m_manager->barrage().parseMessage(QStringLiteral("{\"cmd\":\"ack\"}")));
    QVERIFY(!mainWindow.isVisible());
    QTRY_VERIFY(visibleBalloon());
    visibleBalloon()->close();

    // A click of the previous row still within the double-click interval would pair with
    // this row's first click.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    QSignalSpy activated(&trayIcon(), &QSystemTrayIcon::activated);
    QSignalSpy activeMainWnd(&m_manager->systemTray(), &QLQSystemTray::activeMainWnd);
    const QPoint centre = iconArea().center();
    QVERIFY2(XSession::xdotool(QStringList{QStringLiteral("mousemove"),
                                           QString::number(centre.x()),
                                           QString::number(centre.y())}
                               + clicks.split(QLatin1Char(' '))),
             qPrintable(XSession::lastError()));

    QTRY_COMPARE(activated.size(), reasons.size());
    for (int i = 0; i < reasons.size(); ++i)
        QCOMPARE(int(activated.at(i).at(0).value<QSystemTrayIcon::ActivationReason>()),
                 reasons.at(i));
    QCOMPARE(activeMainWnd.size(), mainWindowRequests);

    QMenu *menu = m_manager->systemTray().menu();
    if (mainWindowRequests > 0) {
        QTRY_VERIFY2(mainWindow.isVisible(), "the connect window comes back");
        QTRY_VERIFY(XSession::isViewable(mainWindow));
    } else {
        QVERIFY(!mainWindow.isVisible());
    }
    if (opensMenu) {
        QTRY_VERIFY2(menu->isVisible(), "the context menu opens");
        QTRY_VERIFY(XSession::isViewable(*menu));
        QCOMPARE(menu->actions().size(), 7);
        menu->close();
    } else {
        QVERIFY(!menu->isVisible());
    }
}

void tst_TrayIcon::exitHidesTheIconFromTheTray()
{
    QTRY_VERIFY(!iconArea().isEmpty());
    QSignalSpy exitApp(&m_manager->systemTray(), &QLQSystemTray::exitApp);
    m_manager->systemTray().menu()->actions().last()->trigger();
    QCOMPARE(exitApp.size(), 1);
    QVERIFY(!trayIcon().isVisible());
    QTRY_VERIFY2(iconArea().isEmpty(), "the tray host lets go of the icon");
}

LANQUE_TEST_MAIN(tst_TrayIcon)
#include "tst_trayicon.moc"
