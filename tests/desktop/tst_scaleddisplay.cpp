// The program on a scaled display, as most presenters' laptops run Windows (125 %, 150 %): the
// X session's fonts are set to the display's DPI with QT_FONT_DPI and the windows are checked
// as the X server has them, in device pixels, with real pointer input.

#include <QApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>

#include "GameWindow.h"
#include "QUiManager.h"
#include "SpriteTestMain.h"
#include "XSession.h"

namespace {

// What the presenter sees on each display, in the display's own pixels.
struct ScaledDisplay
{
    int dpi;
    QSize connectWindow;
    QSize overlay;
    QSize handle;
};

const ScaledDisplay Displays[] = {
    {120, QSize(640, 475), QSize(355, 633), QSize(20, 20)},
    {144, QSize(768, 570), QSize(426, 759), QSize(24, 24)},
};

} // namespace

class tst_ScaledDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectWindowMapsScaledWithEveryTextWhole();
    void overlayAndHandleScaleTogetherAndTheLockStillLetsClicksThrough();

private:
    qreal scale() const { return m_display.dpi / 96.0; }
    QPoint onScreen(QPoint logical) const
    {
        return QPoint(qRound(logical.x() * scale()), qRound(logical.y() * scale()));
    }

    ScaledDisplay m_display{};
    std::unique_ptr<QUiManager> m_manager;
};

void tst_ScaledDisplay::initTestCase()
{
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    for (const ScaledDisplay &display : Displays) {
        if (display.dpi == dpi)
            m_display = display;
    }
    QVERIFY2(m_display.dpi != 0, "QT_FONT_DPI names one of the displays of the table");
}

void tst_ScaledDisplay::init()
{
    m_manager.reset(new QUiManager);
    m_manager->showUi();
    QVERIFY(QTest::qWaitForWindowExposed(&m_manager->mainWindow()));
}

void tst_ScaledDisplay::cleanup()
{
    m_manager.reset();
}

void tst_ScaledDisplay::connectWindowMapsScaledWithEveryTextWhole()
{
    MainWindow &window = m_manager->mainWindow();
    // A text is cut when its ink reaches beyond the box that shows it: the title loses its
    // top, the hint its last characters. The line is centred in the box, the ink hangs from
    // its baseline.
    const auto labels = window.findChildren<QLabel *>();
    QVERIFY(!labels.isEmpty());
    for (const QLabel *label : labels) {
        const QFontMetrics metrics(label->font());
        const QRect box = label->contentsRect();
        const int baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        const QRect ink = metrics.tightBoundingRect(label->text()).translated(box.left(), baseline);
        QVERIFY2(box.contains(ink), qPrintable(QStringLiteral("\"%1\" inks (%2, %3) %4x%5 in a %6x%7 box")
                                                   .arg(label->text())
                                                   .arg(ink.x()).arg(ink.y())
                                                   .arg(ink.width()).arg(ink.height())
                                                   .arg(box.width()).arg(box.height())));
    }
    const auto *button = window.findChild<QPushButton *>(QStringLiteral("btn_conn_home"));
    QVERIFY(button);
    const QSize buttonText = QFontMetrics(button->font()).size(0, button->text());
    QVERIFY2(buttonText.width() <= button->width() && buttonText.height() <= button->height(),
             "the connect button's text fits the button");

    QTRY_COMPARE(XSession::serverGeometry(window).size(), m_display.connectWindow);
}

void tst_ScaledDisplay::overlayAndHandleScaleTogetherAndTheLockStillLetsClicksThrough()
{
    GameWindow desk;
    desk.setGeometry(QApplication::desktop()->geometry());
    desk.show();
    QVERIFY(QTest::qWaitForWindowExposed(&desk));

    BarrageView &overlay = m_manager->barrageView();
    BarrageViewCtrl &handle = m_manager->barrageViewCtrl();
    QVERIFY(m_manager->barrage().parseMessage(QStringLiteral("{\"cmd\":\"ack\"}")));
    QTRY_VERIFY2(XSession::isViewable(overlay) && XSession::isViewable(handle),
                 "overlay and handle mapped after the join");

    const QRect overlayOnServer = XSession::serverGeometry(overlay);
    const QRect handleOnServer = XSession::serverGeometry(handle);
    QCOMPARE(overlayOnServer.size(), m_display.overlay);
    QCOMPARE(handleOnServer.size(), m_display.handle);
    // The handle keeps its place at the corner: 5 pixels in from the right and top edges at
    // 100 %, scaled with everything else (a pixel either way for rounding).
    const QPoint corner = handleOnServer.topRight() + QPoint(1, 0);
    const QPoint expectedCorner = overlayOnServer.topRight() + QPoint(1, 0)
        + QPoint(-qRound(5 * scale()), qRound(5 * scale()));
    QVERIFY2((corner - expectedCorner).manhattanLength() <= 2,
             qPrintable(QStringLiteral("handle corner at (%1, %2), expected (%3, %4)")
                            .arg(corner.x()).arg(corner.y())
                            .arg(expectedCorner.x()).arg(expectedCorner.y())));
    // The first position is on the screen, by the same rule in the same logical coordinates.
    QVERIFY(QRect(QPoint(0, 0), QApplication::desktop()->size() * scale()).contains(overlayOnServer));

    QVERIFY2(XSession::click(handleOnServer.center()), qPrintable(XSession::lastError()));
    QTRY_VERIFY(handle.isLocked());
    QTRY_VERIFY2(XSession::isViewable(overlay) && XSession::isViewable(handle),
                 "overlay and handle mapped again after the lock");

    // Locked, a click over the chat text lands on the window below, where the pointer is.
    const QPoint target = overlayOnServer.center();
    QVERIFY2(XSession::click(target), qPrintable(XSession::lastError()));
    QTRY_COMPARE(desk.presses.size(), 1);
    QVERIFY2((onScreen(desk.presses.first()) - target).manhattanLength() <= 2,
             "the press reached the window below at the pointer");
}

LANQUE_TEST_MAIN(tst_ScaledDisplay)
#include "tst_scaleddisplay.moc"
