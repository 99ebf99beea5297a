/*
 * Drives a tray object through the menu, icon and signals it exposes, and compares what comes out
 * with values the tests work out themselves. Links opened through QDesktopServices are diverted
 * into one shared catcher, which is emptied before each test so that its contents belong to that
 * test alone. Signal spies count the requests to show the main window or to exit, so nothing has
 * to act on them. Appearance is judged from pixels: the menu is grabbed and its text measured
 * against a reference drawing, and the icon is compared with images read straight from the bundled
 * icon file.
 */
#include <QAction>
#include <QDesktopServices>
#include <QImageReader>
#include <QPainter>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QUrl>
#include <QSet>
#include <QtTest>

#include "LanqueConfig.h"
#include "QLQSystemTray.h"
#include "SpriteTestMain.h"
#include "UnderWine.h"

// Takes the URLs the program hands to the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Filled by open() in the order the links arrive; init() empties it, so a test can check its
    // exact size.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name as a string, so it must stay a slot named "open"
    // that takes one QUrl; the compiler would not notice a rename.
    void open(const QUrl &url) { opened.append(url); }
};

// The tray object: its menu, the activation reasons that bring the connect window back, the
// items' effects, the balloon showing the icon, and the icon read from the bundle.
class tst_SystemTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void menu();
    void iconStartsHiddenWithItsToolTipAndMenu();
    void activation_data();
    void activation();
    void menuItems_data();
    void menuItems();
    void showAndHide();
    void messageTipShowsTheIcon();

    void trayIconIsTheLargestImageThisQtReads();
    void trayIconDrawsEachSizeFromItsOwnImage_data();
    void trayIconDrawsEachSizeFromItsOwnImage();
    void unreadableIconGivesAnEmptyTrayIcon_data();
    void unreadableIconGivesAnEmptyTrayIcon();

private:
    // The URL handlers registered in initTestCase() point at this member, so they must be unset
    // before the test object goes.
    UrlCatcher m_browser;
};

namespace {

// Where dark ink lies in a part of a picture.
QRect inkIn(const QImage &image, const QRect &area)
{
    // Starts null and grows by one-pixel rectangles into the bounding box of the dark pixels. With
    // no dark pixel it stays null and its size is 0 x 0.
    QRect ink;
    // Clipping keeps pixel() inside the image; an area wholly outside gives an empty rectangle and
    // neither loop runs.
    const QRect within = area & image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            // The limit keeps backgrounds out of the measurement: the blue bar 0x55bced has a grey
            // value of (85 * 11 + 188 * 16 + 237 * 5) / 32 = 160, so it is not ink. The faint
            // fringe of smoothed letters is dropped too.
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// How much room a text takes drawn black on white in the desktop's font at a pixel size.
QSize inkOfText(const QString &text, int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    QImage image(600, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
    }
    return inkIn(image, image.rect()).size();
}

// Built from the configured host, so a change of LanqueConfig::webHost moves the expected address
// along with it.
QString noticePage()
{
    return QStringLiteral("http://") + QLatin1String(LanqueConfig::webHost)
        + QStringLiteral("/notice/8.html");
}

} // namespace

void tst_SystemTray::initTestCase()
{
    // The notice page must not reach a real browser from a test.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
}

void tst_SystemTray::cleanupTestCase()
{
    // The handler table is global to the process and keeps a pointer to m_browser, so both entries
    // made in initTestCase() are taken back here.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// QtTest runs this before each test function and again before each data row, so links from one row
// are not counted in the next.
void tst_SystemTray::init()
{
    m_browser.opened.clear();
}

void tst_SystemTray::menu()
{
    SKIP_UNDER_WINE("Qt's offscreen platform under Wine draws text with other metrics or none at all (not analysed further)");
    QLQSystemTray tray;
    QMenu *menu = tray.menu();
    QVERIFY(menu);
    QVERIFY(menu->parent() == nullptr);
    // As the presenter sees it: a white menu with a grey border, black texts, and a blue bar
    // under the item the pointer is on.
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // Highlights the first item without a pointer; the blue bar check below depends on it, and the
    // grab must come after it.
    menu->setActiveAction(menu->actions().constFirst());
    const QImage drawn = menu->grab().toImage();
    menu->hide();
    QCOMPARE(QColor(drawn.pixel(0, 0)), QColor(0xb5, 0xb5, 0xb5));
    // One pixel in from the left and one up from the bottom: white here means that the grey border
    // is a single pixel wide at this corner.
    QCOMPARE(QColor(drawn.pixel(1, drawn.height() - 2)), QColor(Qt::white));
    // Collects the distinct colours of an area. The mask drops the alpha byte, so the results
    // compare directly with 0xRRGGBB constants.
    const auto colours = [&drawn](const QRect &area) {
        QSet<QRgb> seen;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                seen.insert(drawn.pixel(x, y) & 0xffffff);
        }
        return seen;
    };
    QVERIFY2(colours(menu->actionGeometry(menu->actions().constFirst())).contains(0x55bced),
             "no blue bar under the active item");
    // The last item is not the active one, so it shows the normal colours. Exact black must occur,
    // which takes at least one pixel fully covered by a letter.
    const QSet<QRgb> exitItem = colours(menu->actionGeometry(menu->actions().constLast()));
    QVERIFY2(exitItem.contains(0xffffff) && exitItem.contains(0x000000), "not black text on white");

    // In menu order; the empty string marks the place of the separator.
    const QStringList texts{QStringLiteral("使用帮助"), QStringLiteral("问题反馈"),
                            QStringLiteral("版本升级"), QStringLiteral("关于岚雀直播精灵"),
                            QStringLiteral("设置"), QString(), QStringLiteral("退出")};
    const QList<QAction *> actions = menu->actions();
    // Must come before the loop, which uses one index for both lists.
    QCOMPARE(actions.size(), texts.size());
    for (int i = 0; i < actions.size(); ++i) {
        QAction *action = actions.at(i);
        const bool separator = texts.at(i).isEmpty();
        QCOMPARE(action->isSeparator(), separator);
        if (separator)
            continue;
        QCOMPARE(action->text(), texts.at(i));
        QCOMPARE(action->parent(), static_cast<QObject *>(menu));
        // Its text takes the room it takes in a 12-pixel font.
        const QSize text = inkIn(drawn, menu->actionGeometry(action)).size();
        // The reference goes through the same inkIn() as the menu, so both sides lose the same
        // faint fringe. One pixel of difference is allowed in each direction, since the text may
        // be placed differently in the two drawings.
        const QSize twelvePixels = inkOfText(texts.at(i), 12);
        QVERIFY2(qAbs(text.width() - twelvePixels.width()) <= 1 && qAbs(text.height() - twelvePixels.height()) <= 1,
                 qPrintable(QStringLiteral("%1 is drawn %2 x %3 pixels, in a 12-pixel font %4 x %5")
                                .arg(texts.at(i)).arg(text.width()).arg(text.height())
                                .arg(twelvePixels.width()).arg(twelvePixels.height())));
        QVERIFY(action->icon().isNull());
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY(!action->isCheckable());
        QVERIFY(action->isEnabled());
    }
}

void tst_SystemTray::iconStartsHiddenWithItsToolTipAndMenu()
{
    QLQSystemTray tray;
    QSystemTrayIcon *icon = tray.trayIcon();
    QVERIFY(icon);
    QVERIFY(!icon->isVisible());
    QCOMPARE(icon->toolTip(), QStringLiteral("岚雀直播助手"));
    QCOMPARE(icon->contextMenu(), tray.menu());
    QVERIFY(!icon->icon().isNull());
}

void tst_SystemTray::activation_data()
{
    // Kept as an int, which needs no metatype declaration for the enum; activation() casts it
    // back.
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("bringsBack");
    QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << false;
}

void tst_SystemTray::activation()
{
    QFETCH(int, reason);
    QFETCH(bool, bringsBack);

    QLQSystemTray tray;
    QSignalSpy active(&tray, &QLQSystemTray::activeMainWnd);
    QSignalSpy exit(&tray, &QLQSystemTray::exitApp);
    // Stands in for the platform's click. The counts are read on the next lines without an event
    // loop, so the tray has to answer within the emit.
    emit tray.trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(active.count(), bringsBack ? 1 : 0);
    QCOMPARE(exit.count(), 0);
    QVERIFY(m_browser.opened.isEmpty());
}

void tst_SystemTray::menuItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opensNotice");
    QTest::addColumn<bool>("exits");

    // The texts are the keys by which menuItems() finds each action, so a renamed item needs a
    // change here as well as in menu().
    QTest::newRow("help") << "使用帮助" << true << false;
    QTest::newRow("feedback") << "问题反馈" << true << false;
    QTest::newRow("update") << "版本升级" << true << false;
    QTest::newRow("about") << "关于岚雀直播精灵" << true << false;
    // The settings item is expected neither to open a page nor to ask for an exit.
    QTest::newRow("settings") << "设置" << false << false;
    QTest::newRow("exit") << "退出" << false << true;
}

void tst_SystemTray::menuItems()
{
    QFETCH(QString, text);
    QFETCH(bool, opensNotice);
    QFETCH(bool, exits);

    QLQSystemTray tray;
    QAction *item = nullptr;
    for (QAction *action : tray.menu()->actions()) {
        if (action->text() == text)
            item = action;
    }
    QVERIFY2(item, "no menu item with that text");
    QSignalSpy active(&tray, &QLQSystemTray::activeMainWnd);
    QSignalSpy exit(&tray, &QLQSystemTray::exitApp);

    item->trigger();
    QCOMPARE(exit.count(), exits ? 1 : 0);
    QCOMPARE(active.count(), 0);
    QCOMPARE(tray.trayIcon()->isVisible(), false);
    if (opensNotice) {
        // Stops the test on an empty list before first() is called, which needs at least one
        // entry.
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(m_browser.opened.first().toString(), noticePage());
    } else {
        QVERIFY(m_browser.opened.isEmpty());
    }
    QCOMPARE(QLQSystemTray::noticePageUrl(), noticePage());
}

void tst_SystemTray::showAndHide()
{
    QLQSystemTray tray;
    tray.show();
    QVERIFY(tray.trayIcon()->isVisible());
    // A second call in the same state must change nothing; the same goes for hide() below.
    tray.show();
    QVERIFY(tray.trayIcon()->isVisible());
    tray.hide();
    QVERIFY(!tray.trayIcon()->isVisible());
    tray.hide();
    QVERIFY(!tray.trayIcon()->isVisible());
}

void tst_SystemTray::messageTipShowsTheIcon()
{
    QLQSystemTray tray;
    QSignalSpy active(&tray, &QLQSystemTray::activeMainWnd);
    tray.showmessagetip(QStringLiteral("欢迎使用，已成功连接直播室。"));
    QVERIFY(tray.trayIcon()->isVisible());
    // The first call had to bring up a hidden icon; this one meets an icon that is already
    // visible.
    tray.showmessagetip(QStringLiteral("again"));
    QVERIFY(tray.trayIcon()->isVisible());
    QCOMPARE(active.count(), 0);
}

// Qt 5.15's ICO reader refuses bitmaps above 256 pixels, so the bundle icon's last image
// (512 pixels) reads as null: the tray must fall back to the largest one that reads.
void tst_SystemTray::trayIconIsTheLargestImageThisQtReads()
{
    const QString file = QStringLiteral(":/images/LQSprite.ico");
    QImageReader reader(file);
    QCOMPARE(reader.imageCount(), 10);
    QImage largest;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        // The null starting image has an area of 0, so the first readable image is taken, and
        // later ones only when strictly larger.
        if (!image.isNull() && image.width() * image.height() > largest.width() * largest.height())
            largest = image;
    }
    QVERIFY2(!largest.isNull(), "no image of the bundle icon reads");

    // The expected image also passes through QPixmap, so both sides undergo the same conversion
    // before they are compared.
    QCOMPARE(QLQSystemTray::loadTrayIcon(file).pixmap(largest.size()).toImage(),
             QPixmap::fromImage(largest).toImage());
}

// The tray slot is 16 to 24 pixels at 100 % and half as large again at 150 %: each is drawn
// from the icon file's own image of that size, not shrunk from the largest, so it stays sharp.
void tst_SystemTray::trayIconDrawsEachSizeFromItsOwnImage_data()
{
    QTest::addColumn<int>("side");
    for (int side : {16, 24, 32, 48, 64})
        QTest::newRow(qPrintable(QStringLiteral("%1 pixels").arg(side))) << side;
}

void tst_SystemTray::trayIconDrawsEachSizeFromItsOwnImage()
{
    QFETCH(int, side);
    QImageReader reader(QStringLiteral(":/images/LQSprite.ico"));
    QImage own;
    // Stops at the first image of the wanted width. An image that does not read has width 0 and
    // can't match.
    for (int i = 0; i < reader.imageCount() && own.isNull(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        if (image.width() == side)
            own = image;
    }
    QVERIFY2(!own.isNull(), "the icon file has an image of this size");

    QLQSystemTray tray;
    const QIcon icon = tray.trayIcon()->icon();
    QCOMPARE(icon.actualSize(QSize(side, side)), QSize(side, side));
    // QImage's comparison also takes the format into account, so both sides are brought to the
    // same one.
    QCOMPARE(icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32),
             own.convertToFormat(QImage::Format_ARGB32));

    // Painted as the tray paints it, into a slot of half as many points on a 200 % display.
    QImage slot(side, side, QImage::Format_ARGB32_Premultiplied);
    // With side 32 the slot holds 32 x 32 device pixels but measures 16 x 16 points. Painting into
    // those 16 points must pick the 32-pixel image; an enlarged 16-pixel one would fail the
    // comparison.
    slot.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, and the icon is blended over them; on a transparent
    // ground its own pixels come out unchanged.
    slot.fill(Qt::transparent);
    {
        QPainter painter(&slot);
        icon.paint(&painter, QRect(0, 0, side / 2, side / 2));
    }
    slot.setDevicePixelRatio(1);
    QCOMPARE(slot, own.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void tst_SystemTray::unreadableIconGivesAnEmptyTrayIcon_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("garbage") << QByteArray("this is not an image at all \x01\x02\x03\xff", 32);
    QTest::newRow("empty") << QByteArray();
    // An icon directory that names one image whose bits lie beyond the end of the file.
    QByteArray brokenIcon;
    // The lengths are given because the data holds zero bytes, at which a plain C string would
    // end. The file is 6 + 16 = 22 bytes long, a directory and nothing after it.
    brokenIcon.append("\x00\x00\x01\x00\x01\x00", 6);
    brokenIcon.append("\x10\x10\x00\x00\x01\x00\x20\x00\x68\x04\x00\x00\x00\x10\x00\x00", 16);
    QTest::newRow("icon with a broken image") << brokenIcon;
    // Ends right after the name of the first chunk, before any of its data.
    QTest::newRow("truncated png") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
}

void tst_SystemTray::unreadableIconGivesAnEmptyTrayIcon()
{
    QFETCH(QByteArray, content);

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(content);
    // Closing flushes the bytes to disk so that the loader can read them by name; the file itself
    // stays until the QTemporaryFile is destroyed.
    file.close();

    // The tray then shows an empty picture rather than a broken one.
    QVERIFY(QLQSystemTray::loadTrayIcon(file.fileName()).isNull());
    // The suffix makes a path at which no file was created, so a failure to open is covered as
    // well as a failure to decode.
    QVERIFY(QLQSystemTray::loadTrayIcon(file.fileName() + QStringLiteral(".missing")).isNull());
}

LANQUE_TEST_MAIN(tst_SystemTray)
#include "tst_systemtray.moc"
