#include <QCheckBox>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "BarrageView.h"
#include "BarrageViewCtrl.h"
#include "OverlayPlacement.h"
#include "SpriteTestMain.h"
#include "WidgetTestSupport.h"

using namespace WidgetTest;

// The lock handle at the overlay's corner: what it shows, the lock it toggles, how it follows the
// overlay and becomes a window of its own, and its showing and hiding.
class tst_BarrageViewCtrl : public QObject
{
    Q_OBJECT
private slots:
    void showsTheLockThatAClickAnywhereOnItToggles();
    void clicksToggleTheLock();
    void followsTheOverlayCorner_data();
    void followsTheOverlayCorner();
    void firstMoveMakesTheOverlaysChildAToolWindow();
    void laterMovesKeepItShown();
    void showme();
};

namespace {

QCheckBox *lockBox(BarrageViewCtrl &handle)
{
    return formChild<QCheckBox>(handle, "checkBox");
}


} // namespace

// A small window that comes up only with the overlay, shows nothing but its lock over what lies
// behind it, tells on hover what a click does, and takes the click anywhere on it.
void tst_BarrageViewCtrl::showsTheLockThatAClickAnywhereOnItToggles()
{
    BarrageViewCtrl handle;
    QVERIFY2(handle.isHidden(), "the handle showed itself before the overlay");
    QVERIFY(!handle.isLocked());
    QCheckBox *box = lockBox(handle);
    QCOMPARE(box->toolTip(), QStringLiteral("点击锁定"));
    QCOMPARE(box->text(), QString());

    handle.move(200, 100);
    QVERIFY(showExposed(&handle));
    QCOMPARE(handle.windowHandle()->geometry().size(), OverlayPlacement::HandleSize);
    const QRect whole(QPoint(0, 0), OverlayPlacement::HandleSize);
    for (const QPoint corner : {whole.topLeft(), whole.topRight(), whole.bottomLeft(), whole.bottomRight()})
        QVERIFY2(handle.childAt(corner) == box, "a click on the handle's edge misses the lock");
    // Around the pin the overlay and the game show through.
    const QImage seen = handle.grab().toImage();
    int seeThrough = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x)
            seeThrough += qAlpha(seen.pixel(x, y)) == 0 ? 1 : 0;
    }
    QVERIFY2(seeThrough > 0, "the handle hides what lies behind it with a square");

    // The handle shows an open lock while the overlay takes the mouse and a closed one while
    // clicks pass through it; both pictures are in the bundle.
    for (const QString &picture : styleSheetImages(*box))
        QVERIFY2(!QImage(picture).isNull(), qPrintable(picture + " is not in the bundle"));
    const QImage unlocked = handle.grab().toImage();
    box->setChecked(true);
    const QImage locked = handle.grab().toImage();
    QVERIFY2(unlocked != locked, "the handle looks the same locked and unlocked");
    QVERIFY2(shareShowing(*box, QStringLiteral(":/images/barrage_lock.png"))
                 > shareShowing(*box, QStringLiteral(":/images/barrage_unlock.png")),
             "the locked handle does not show the closed lock");
    box->setChecked(false);
    QVERIFY2(shareShowing(*box, QStringLiteral(":/images/barrage_unlock.png"))
                 > shareShowing(*box, QStringLiteral(":/images/barrage_lock.png")),
             "the unlocked handle does not show the open lock");
}

void tst_BarrageViewCtrl::clicksToggleTheLock()
{
    BarrageViewCtrl handle;
    handle.move(200, 100);
    QVERIFY(showExposed(&handle));
    QSignalSpy lock(&handle, &BarrageViewCtrl::lockView);
    QCheckBox *box = lockBox(handle);

    struct Step { bool locked; const char *toolTip; };
    const Step steps[] = {{true, "点击解锁"}, {false, "点击锁定"}, {true, "点击解锁"}};
    for (const Step &step : steps) {
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        QCOMPARE(box->isChecked(), step.locked);
        QCOMPARE(handle.isLocked(), step.locked);
        QCOMPARE(box->toolTip(), QString::fromUtf8(step.toolTip));
        QCOMPARE(lock.count(), 1);
        QCOMPARE(lock.takeFirst().at(0).toBool(), step.locked);
    }

    // Only a click asks for a change: setting the state from code sends nothing.
    box->setChecked(false);
    QCOMPARE(lock.count(), 0);
}

void tst_BarrageViewCtrl::followsTheOverlayCorner_data()
{
    QTest::addColumn<QRect>("overlay");

    QTest::newRow("overlay size") << QRect(496, 47, 284, 506);
    QTest::newRow("origin") << QRect(0, 0, 284, 506);
    QTest::newRow("left of and above the screen") << QRect(-200, -3, 284, 506);
    QTest::newRow("other width, height unused") << QRect(10, 20, 100, 1);
}

// The handle's right edge and its top stand the same inset inside the overlay's top-right
// corner, whatever the overlay's place and width.
void tst_BarrageViewCtrl::followsTheOverlayCorner()
{
    QFETCH(QRect, overlay);

    BarrageViewCtrl handle;
    handle.moveView(overlay.x(), overlay.y(), overlay.width(), overlay.height());
    QCOMPARE(handle.geometry().right(), overlay.right() - OverlayPlacement::HandleInset);
    QCOMPARE(handle.geometry().top(), overlay.top() + OverlayPlacement::HandleInset);
    QCOMPARE(handle.windowType(), Qt::Tool);
    QCOMPARE(handle.size(), OverlayPlacement::HandleSize);
}

// The owner makes the handle a child of the overlay, which leaves it a plain child widget;
// the overlay's first move turns it into a tool window again, owned by the overlay, which
// keeps taking clicks while the overlay lets them through.
void tst_BarrageViewCtrl::firstMoveMakesTheOverlaysChildAToolWindow()
{
    BarrageView overlay;
    BarrageViewCtrl handle;
    connect(&overlay, &BarrageView::moveView, &handle, &BarrageViewCtrl::moveView);
    connect(&overlay, &BarrageView::showView, &handle, &BarrageViewCtrl::showme);
    handle.setParent(&overlay);
    QVERIFY(!handle.isWindow());

    overlay.move(300, 40);
    overlay.show();
    QVERIFY(handle.isWindow());
    QCOMPARE(handle.parentWidget(), static_cast<QWidget *>(&overlay));
    QCOMPARE(handle.windowType(), Qt::Tool);
    QVERIFY(handle.isVisible());
    QCOMPARE(handle.pos(), OverlayPlacement::lockHandle(QRect(QPoint(300, 40), overlay.size())).topLeft());
    QVERIFY(QTest::qWaitForWindowExposed(&handle));

    overlay.hide();
    QVERIFY(!handle.isVisible());
    overlay.show();
    QVERIFY(handle.isVisible());
    QCOMPARE(handle.pos(), OverlayPlacement::lockHandle(QRect(QPoint(300, 40), overlay.size())).topLeft());
}

// Setting the window flags of a shown window hides it: once they are right, a move must not
// set them again.
void tst_BarrageViewCtrl::laterMovesKeepItShown()
{
    BarrageViewCtrl handle;
    handle.moveView(100, 100, 284, 506);
    handle.showme(true);
    QVERIFY(QTest::qWaitForWindowExposed(&handle));
    EventCounter hides(QEvent::Hide);
    handle.installEventFilter(&hides);

    handle.moveView(150, 120, 284, 506);
    handle.moveView(-40, 300, 284, 506);
    QVERIFY(handle.isVisible());
    QCOMPARE(hides.count, 0);
    QCOMPARE(handle.pos(), OverlayPlacement::lockHandle(QRect(-40, 300, 284, 506)).topLeft());
    QCOMPARE(handle.windowType(), Qt::Tool);
    handle.removeEventFilter(&hides);
}

void tst_BarrageViewCtrl::showme()
{
    BarrageViewCtrl handle;
    handle.moveView(100, 100, 284, 506);
    handle.showme(true);
    QVERIFY(handle.isVisible());
    handle.showme(true);
    QVERIFY(handle.isVisible());
    handle.showme(false);
    QVERIFY(handle.isHidden());
    handle.showme(false);
    QVERIFY(handle.isHidden());
    handle.showme(true);
    QVERIFY(handle.isVisible());
    QCOMPARE(handle.pos(), QPoint(363, 105));
}

LANQUE_TEST_MAIN(tst_BarrageViewCtrl)
#include "tst_barrageviewctrl.moc"
