// The overlay on a screen shorter than itself (a small monitor, or a laptop at 150 %, where
// 1280 x 720 leaves 480 logical pixels for a 506-pixel overlay): it comes up with its top on
// the screen and its lock handle under the presenter's pointer, as the X server has them, in
// the display's own pixels.

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <memory>

#include "QUiManager.h"
#include "SpriteTestMain.h"
#include "XSession.h"

class tst_ShortScreen : public QObject
{
    Q_OBJECT

private slots:
    void overlayComesUpWithItsTopAndHandleOnTheScreen();
};

void tst_ShortScreen::overlayComesUpWithItsTopAndHandleOnTheScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal scale = screen->devicePixelRatio();
    const QRect logicalArea = screen->availableGeometry();
    const QRect area(QPoint(qRound(logicalArea.x() * scale), qRound(logicalArea.y() * scale)),
                     QSize(qRound(logicalArea.width() * scale), qRound(logicalArea.height() * scale)));

    QUiManager manager;
    manager.showUi();
    BarrageView &overlay = manager.barrageView();
    BarrageViewCtrl &handle = manager.barrageViewCtrl();
    QVERIFY2(overlay.height() > logicalArea.height(),
             qPrintable(QStringLiteral("the screen is meant to be shorter than the overlay: %1 for %2")
                            .arg(logicalArea.height())
                            .arg(overlay.height())));
    QVERIFY(manager.barrage().parseMessage(QStringLiteral("{\"cmd\":\"ack\"}")));
    QTRY_VERIFY2(XSession::isViewable(overlay) && XSession::isViewable(handle),
                 "overlay and handle mapped after the join");

    const QRect overlayOnServer = XSession::serverGeometry(overlay);
    const QRect handleOnServer = XSession::serverGeometry(handle);
    QVERIFY2(!overlayOnServer.isNull() && !handleOnServer.isNull(), qPrintable(XSession::lastError()));
    const QString where = QStringLiteral("overlay at %1,%2 %3x%4, handle at %5,%6, area %7,%8 %9x%10")
                              .arg(overlayOnServer.x()).arg(overlayOnServer.y())
                              .arg(overlayOnServer.width()).arg(overlayOnServer.height())
                              .arg(handleOnServer.x()).arg(handleOnServer.y())
                              .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
    // A pixel of rounding either way at 150 %.
    QVERIFY2(qAbs(overlayOnServer.top() - area.top()) <= 1, qPrintable("the top is not at the screen's top: " + where));
    QVERIFY2(area.adjusted(-1, -1, 1, 1).contains(handleOnServer), qPrintable("the handle is off the screen: " + where));

    // The presenter reaches the handle and locks the overlay with it, once the welcome balloon,
    // which comes up by the tray at the same corner, has gone.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0)
            widget->close();
    }
    QVERIFY2(XSession::click(handleOnServer.center()), qPrintable(XSession::lastError()));
    QTRY_VERIFY(handle.isLocked());
}

LANQUE_TEST_MAIN(tst_ShortScreen)
#include "tst_shortscreen.moc"
