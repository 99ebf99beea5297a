// The chat as the presenter reads it off the screen: the overlay's lines as the X server shows
// them, at 100 % and 150 %, under a window manager. One viewer's flood of text leaves the lines
// before it on screen, and a viewer who takes the program's name (or none) for their own is
// told from the program's notices.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

#include <functional>
#include <memory>

#include "ChatView.h"
#include "PresenterDesktop.h"
#include "SpriteTestMain.h"
#include "XSession.h"

namespace {

// 2023-11-14 22:13:20 UTC: every line of a test carries the same time.
constexpr qint64 FixedClockMs = 1700000000000LL;

QString chatMessage(const QString &name, const QString &text)
{
    const QJsonObject message{{"cmd", "cst"}, {"user", QJsonObject{{"name", name}}}, {"data", text}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// The name's colour on the screen, its anti-aliased edges included: blue well above green, little
// red. Neither the grey of the time, the white of the text nor the cyan of a gift's giver.
bool isNameColour(QRgb pixel)
{
    return qBlue(pixel) >= 110 && qBlue(pixel) > qGreen(pixel) + 30 && qRed(pixel) < 70;
}

bool isTextWhite(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

} // namespace

class tst_OverlayChat : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void longMessageLeavesTheLineBeforeItReadable_data();
    void longMessageLeavesTheLineBeforeItReadable();
    void viewerNamedLikeTheProgramIsToldFromItsNotices();

private:
    BarrageView &overlay() { return m_desktop.manager().barrageView(); }
    ChatView &chat() { return *overlay().findChild<ChatView *>(QStringLiteral("edit_chat")); }
    void send(const QString &message) { QVERIFY(m_desktop.manager().barrage().parseMessage(message)); }
    QImage screen();
    QRect onScreen(const QImage &image, const QRectF &inView);
    QRectF rowInView(const QTextBlock &block, int row);
    int count(const QImage &image, const QRect &band, const std::function<bool(QRgb)> &test);

    PresenterDesktop m_desktop;
};

void tst_OverlayChat::init()
{
    QVERIFY2(m_desktop.setUp(QApplication::desktop()->geometry(),
                             [](QUiManager &manager) { manager.barrage().setClock([] { return FixedClockMs; }); }),
             qPrintable(m_desktop.error()));
}

void tst_OverlayChat::cleanup()
{
    m_desktop.tearDown();
}

// What the X server shows where the overlay is, in the display's own pixels.
QImage tst_OverlayChat::screen()
{
    const QRect r = overlay().geometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// A rectangle of the chat view (as scrolled now) in the pixels of a picture of the overlay.
QRect tst_OverlayChat::onScreen(const QImage &image, const QRectF &inView)
{
    const qreal ratio = image.devicePixelRatio();
    const QPointF origin = chat().viewport()->mapTo(&overlay(), QPoint(0, 0));
    const QRectF r = inView.translated(origin);
    return QRect(QPoint(qCeil(r.left() * ratio), qCeil(r.top() * ratio)),
                 QPoint(qFloor(r.right() * ratio) - 1, qFloor(r.bottom() * ratio) - 1));
}

// Where one row of a line's block lies in the view.
QRectF tst_OverlayChat::rowInView(const QTextBlock &block, int row)
{
    const QRectF blockRect = chat().document()->documentLayout()->blockBoundingRect(block);
    return block.layout()->lineAt(row).rect().translated(blockRect.topLeft()).translated(
        -chat().horizontalScrollBar()->value(), -chat().verticalScrollBar()->value());
}

int tst_OverlayChat::count(const QImage &image, const QRect &band, const std::function<bool(QRgb)> &test)
{
    int found = 0;
    const QRect within = band.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x)
            found += test(image.pixel(x, y)) ? 1 : 0;
    }
    return found;
}

void tst_OverlayChat::longMessageLeavesTheLineBeforeItReadable_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("1,000 characters") << QString(1000, QChar(0x5237));
    QTest::newRow("10,000 characters") << QStringLiteral("弹幕刷屏").repeated(2500);
    QTest::newRow("a word of 5,000 letters") << QString(5000, QLatin1Char('W'));
}

void tst_OverlayChat::longMessageLeavesTheLineBeforeItReadable()
{
    QFETCH(QString, text);

    for (int i = 1; i <= 6; ++i)
        send(chatMessage(QStringLiteral("观众%1").arg(i), QStringLiteral("第%1条弹幕").arg(i)));
    send(chatMessage(QStringLiteral("前一位"), QStringLiteral("前一条弹幕")));
    QTRY_VERIFY(chat().document()->lastBlock().text().endsWith(QStringLiteral("前一条弹幕")));
    send(chatMessage(QStringLiteral("刷屏的人"), text));
    QTRY_VERIFY(chat().document()->lastBlock().text().startsWith(QStringLiteral("刷屏的人")));

    const QTextBlock flood = chat().document()->lastBlock();
    const QTextBlock before = flood.previous();
    QVERIFY(before.text().endsWith(QStringLiteral("前一条弹幕")));
    QVERIFY2(flood.layout()->lineCount() <= ChatView::MaxLineRows,
             qPrintable(QStringLiteral("the message takes %1 rows").arg(flood.layout()->lineCount())));
    QVERIFY2(flood.text().endsWith(QStringLiteral("…")), qPrintable(flood.text().right(10)));

    // Both rows of the line before are in the view, above the long one, and the screen shows
    // them: the speaker's name in its colour, the text in white.
    const QRectF nameRow = rowInView(before, 0);
    const QRectF textRow = rowInView(before, 1);
    QVERIFY2(nameRow.top() >= 0 && textRow.bottom() <= rowInView(flood, 0).top() + 0.5,
             qPrintable(QStringLiteral("the line before lies at %1..%2").arg(nameRow.top()).arg(textRow.bottom())));
    QImage shown;
    QTRY_VERIFY2((shown = screen(),
                  count(shown, onScreen(shown, nameRow), isNameColour) > 20
                      && count(shown, onScreen(shown, textRow), isTextWhite) > 20),
                 "the line before the long message is on the screen");
    // The long message shows its text down to the overlay's last row, and no further.
    const QRectF lastRow = rowInView(flood, flood.layout()->lineCount() - 1);
    QVERIFY(lastRow.bottom() <= chat().viewport()->height() + chat().document()->documentMargin());
    int lastRowWhite = 0;
    QTRY_VERIFY2((shown = screen(), lastRowWhite = count(shown, onScreen(shown, lastRow), isTextWhite)) > 20,
                 qPrintable(QStringLiteral("%1 white pixels in the last row, at %2..%3 of the view")
                                .arg(lastRowWhite).arg(lastRow.top()).arg(lastRow.bottom())));
}

// The program's own notice and a viewer's copy of it, formatted in the same second: on the
// screen the viewer's name row is marked, and a viewer with no visible name shows no speaker
// where the program's notice shows its own.
void tst_OverlayChat::viewerNamedLikeTheProgramIsToldFromItsNotices()
{
    send(chatMessage(QStringLiteral("系统信息"), QStringLiteral("连接直播室成功")));
    send(chatMessage(QStringLiteral("\u200B\u3000 \u2060"), QStringLiteral("网络恢复正在重连...")));
    QTRY_COMPARE(chat().document()->blockCount(), 3);
    const QTextBlock notice = chat().document()->firstBlock();
    const QTextBlock copy = notice.next();
    const QTextBlock nameless = copy.next();
    // The program's own line reads as it always did; the viewer's copy only differs by the mark.
    QVERIFY(notice.text().startsWith(QStringLiteral("系统信息") + QLatin1Char(' ')));
    QVERIFY(notice.text().endsWith(QChar(QChar::LineSeparator) + QStringLiteral("连接直播室成功")));
    QCOMPARE(copy.text(), QStringLiteral("（观众）") + notice.text());

    QImage shown;
    int noticeName = 0;
    int copyName = 0;
    int namelessName = 0;
    QTRY_VERIFY2((shown = screen(), noticeName = count(shown, onScreen(shown, rowInView(notice, 0)), isNameColour),
                  copyName = count(shown, onScreen(shown, rowInView(copy, 0)), isNameColour),
                  namelessName = count(shown, onScreen(shown, rowInView(nameless, 0)), isNameColour),
                  noticeName > 20 && copyName > noticeName * 3 / 2 && namelessName < 5),
                 qPrintable(QStringLiteral("name pixels: the program's %1, the viewer's copy %2, the nameless viewer %3")
                                .arg(noticeName).arg(copyName).arg(namelessName)));
    // The texts are the same on the screen: only the name tells them apart.
    const int noticeText = count(shown, onScreen(shown, rowInView(notice, 1)), isTextWhite);
    const int copyText = count(shown, onScreen(shown, rowInView(copy, 1)), isTextWhite);
    QVERIFY2(noticeText > 20 && qAbs(noticeText - copyText) <= noticeText / 10,
             qPrintable(QStringLiteral("text pixels: %1 and %2").arg(noticeText).arg(copyText)));
}

LANQUE_TEST_MAIN(tst_OverlayChat)
#include "tst_overlaychat.moc"
