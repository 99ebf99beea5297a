#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextLayout>
#include <QtTest>

#include "BarrageView.h"
#include "BarrageViewCtrl.h"
#include "ChatView.h"
#include "ExpectedTexts.h"
#include "OverlayPlacement.h"
#include "QBarrage.h"
#include "SpriteTestMain.h"
#include "UnderWine.h"
#include "WidgetTestSupport.h"

using namespace WidgetTest;

// The chat overlay: its form and window kind, the bounded chat history and what the presenter
// reads of it, the arrow keys that fade the background, dragging, and the reports of its
// position and visibility that the lock handle follows.
class tst_BarrageView : public QObject
{
    Q_OBJECT
public:
    tst_BarrageView();

private slots:
    void isTheFormsWindowOfItsFixedSize();
    void chatTextStaysInsideTheRoundedBackground();
    void chatTextCannotBeEditedOrSelected();
    void chatReadsInAFourteenPointFont();
    void startsHiddenAtTheRightOfThePrimaryScreen();

    void firstLineHasNoLeadingBreak();
    void linesStackInOrderLikeTheOneParagraphForm_data();
    void linesStackInOrderLikeTheOneParagraphForm();
    void historyIsBoundedAndTrimmedToTheNewest_data();
    void historyIsBoundedAndTrimmedToTheNewest();
    void lineAfterTheTrimFollowsTheKeptLines();
    void trimKeepsTheNewestLinesWhenFragmentsBringBlocks_data();
    void trimKeepsTheNewestLinesWhenFragmentsBringBlocks();
    void historySurvivesAFailedConnection();
    void oneMessageNeverTakesTheView_data();
    void oneMessageNeverTakesTheView();
    void longLinesAreCutInABurstAndAfterTheTrim();
    void longGiverKeepsTheGiftsThanks_data();
    void longGiverKeepsTheGiftsThanks();
    void burstLooksLikeLinesComingOneByOne_data();
    void burstLooksLikeLinesComingOneByOne();
    void quietRoomShowsALineWithoutWaiting();
    void linesArePaintedAtMostOnceAFrame_data();
    void linesArePaintedAtMostOnceAFrame();
    void paintLatencyIsLoggedWhenAsked_data();
    void paintLatencyIsLoggedWhenAsked();
    void receivedLinesAreLoggedWhenAsked();

    void arrowKeysFadeTheBackgroundWithinBounds();
    void otherKeysAreIgnored_data();
    void otherKeysAreIgnored();
    void backgroundIsARoundedRectangleBehindTransparentText();
    void backgroundFollowsTheFade();

    void drag_data();
    void drag();
    void moveWithoutALeftPressDoesNotMove();
    void dragStopsWhereTheLockHandleWouldLeaveTheScreen_data();
    void dragStopsWhereTheLockHandleWouldLeaveTheScreen();

    void firstShowReportsThePlacementBeforeTheShow();
    void connectionOutcomeShowsAndHides();
    void lock_data();
    void lock();

private:
    QString chatLine(int i);

    QBarrage m_client;
};

namespace {

QTextEdit *chatArea(BarrageView &view)
{
    return formChild<QTextEdit>(view, "edit_chat");
}

// The lines the overlay holds: its chat view keeps them.
const QVector<QString> &history(BarrageView &view)
{
    return formChild<ChatView>(view, "edit_chat")->lines();
}

// A line break inside a paragraph and a break between paragraphs read the same.
QString readable(QString text)
{
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QString plainTextOf(const QString &html)
{
    return readable(QTextDocumentFragment::fromHtml(html).toPlainText());
}

// Everything the presenter sees of a document: its characters, each with the formatting that
// shows, in runs of equal formatting. Breaks count as text, whichever way the document holds them.
QStringList visibleRuns(const QTextDocument *document)
{
    QStringList runs;
    QString runFormat;
    QString runText;
    auto add = [&](const QString &text, const QString &format) {
        if (text.isEmpty())
            return;
        if (format != runFormat && !runText.isEmpty()) {
            runs << runFormat + QLatin1String(" | ") + runText;
            runText.clear();
        }
        runFormat = format;
        runText += text;
    };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            add(QStringLiteral("\n"), QString());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            const QString format = QStringLiteral("fg=%1 size=%2 weight=%3 italic=%4 family=%5")
                .arg(f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name(QColor::HexArgb) : QString())
                .arg(f.property(QTextFormat::FontSizeAdjustment).toInt())
                .arg(f.fontWeight())
                .arg(f.fontItalic())
                .arg(f.fontFamily());
            // A break carries no visible format of its own.
            QString text = fragment.text();
            int start = 0;
            for (int i = 0; i < text.size(); ++i) {
                if (text.at(i) == QChar::LineSeparator || text.at(i) == QChar::ParagraphSeparator) {
                    add(text.mid(start, i - start), format);
                    add(QStringLiteral("\n"), QString());
                    start = i + 1;
                }
            }
            add(text.mid(start), format);
        }
    }
    if (!runText.isEmpty())
        runs << runFormat + QLatin1String(" | ") + runText;
    return runs;
}

// The overlay as first written: every line after the first is inserted as HTML with "<br>"
// in front, into one growing paragraph; the trim rewrites the kept lines joined by "<br>".
class OneParagraphOverlay
{
public:
    void receive(const QString &line)
    {
        m_lines.append(line);
        if (m_lines.size() < ChatView::MaxLines) {
            m_edit.insertHtml(m_lines.size() > 1 ? QStringLiteral("<br>") + line : line);
        } else {
            m_lines.remove(0, m_lines.size() - ChatView::KeptLines);
            m_edit.setText(QStringList(m_lines.toList()).join(QStringLiteral("<br>")));
        }
        QTextCursor cursor = m_edit.textCursor();
        cursor.movePosition(QTextCursor::End);
        m_edit.setTextCursor(cursor);
    }
    const QTextDocument *document() const { return m_edit.document(); }

private:
    QTextEdit m_edit;
    QVector<QString> m_lines;
};

// The history the overlay must hold after `count` lines numbered from 1.
QVector<int> expectedHistory(int count)
{
    QVector<int> held;
    for (int i = 1; i <= count; ++i) {
        held.append(i);
        if (held.size() >= ChatView::MaxLines)
            held.remove(0, held.size() - ChatView::KeptLines);
    }
    return held;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace

tst_BarrageView::tst_BarrageView()
{
    m_client.setClock([] { return qint64(1700000000000); });
}

// Lines as the chat client makes them: a name and a time over the text, in coloured fonts.
QString tst_BarrageView::chatLine(int i)
{
    return m_client.formatChatLine(QStringLiteral("观众%1").arg(i), QStringLiteral("第%1条弹幕").arg(i));
}

// Waits for the frame that shows the newest of `lines`: lines reach the text area in frames.
static void waitUntilShown(BarrageView &view, const QVector<QString> &lines)
{
    if (lines.isEmpty())
        return;
    const QTextDocument *document = chatArea(view)->document();
    QTRY_COMPARE(readable(document->lastBlock().text()), plainTextOf(lines.last()));
}

// Checks that the overlay holds `lines` and shows them one under the other, as the
// one-paragraph form would show them right after rewriting its content: all of them, or the
// newest, as many as fill the view with the line above them out of sight (the presenter
// cannot scroll up to older ones).
static void verifyShows(BarrageView &view, const QVector<QString> &lines)
{
    QCOMPARE(history(view), lines);
    waitUntilShown(view, lines);
    if (QTest::currentTestFailed())
        return;
    QTextEdit *edit = chatArea(view);
    const QTextDocument *document = edit->document();
    // Each line here is one text block.
    const int shown = lines.isEmpty() ? 0 : document->blockCount();
    QVERIFY2(shown <= lines.size(), qPrintable(QStringLiteral("%1 blocks for %2 lines").arg(shown).arg(lines.size())));
    const QVector<QString> newest = lines.mid(lines.size() - shown);
    for (int i = 0; i < newest.size(); ++i)
        QCOMPARE(readable(document->findBlockByNumber(i).text()), plainTextOf(newest.at(i)));

    QTextDocument literal;
    literal.setHtml(QStringList(newest.toList()).join(QStringLiteral("<br>")));
    QCOMPARE(visibleRuns(document), visibleRuns(&literal));

    if (shown < lines.size()) {
        const QRectF first = document->documentLayout()->blockBoundingRect(document->firstBlock());
        QTRY_VERIFY2(edit->verticalScrollBar()->value() >= first.bottom(),
                     qPrintable(QStringLiteral("%1 older lines left out, but the oldest shown reaches down to %2 "
                                               "with the view's top at %3")
                                    .arg(lines.size() - shown).arg(first.bottom())
                                    .arg(edit->verticalScrollBar()->value())));
    }
}

static void verifyScrolledToTheEnd(BarrageView &view)
{
    QTextEdit *edit = chatArea(view);
    QVERIFY(edit->textCursor().atEnd());
    const QScrollBar *bar = edit->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Scrolled down as far as the newest line: only the document's bottom margin may remain.
    const int margin = qCeil(edit->document()->documentMargin());
    QTRY_VERIFY2(bar->value() >= bar->maximum() - margin,
                 qPrintable(QStringLiteral("at %1 of %2").arg(bar->value()).arg(bar->maximum())));
    QVERIFY(edit->viewport()->rect().contains(edit->cursorRect()));
}

// The real-window tests and the lock handle find the overlay by its title and its size.
void tst_BarrageView::isTheFormsWindowOfItsFixedSize()
{
    BarrageView view;
    QCOMPARE(view.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(view.size(), QSize(284, 506));
    QVERIFY(showExposed(&view));
    QCOMPARE(view.windowHandle()->size(), QSize(284, 506));
    QVERIFY(chatArea(view)->toPlainText().isEmpty());
}

// However much and however long the chat, its text stays inside the rounded background, clear
// of the corners, with neither a frame nor a scroll bar drawn around it.
void tst_BarrageView::chatTextStaysInsideTheRoundedBackground()
{
    SKIP_UNDER_WINE("Qt's offscreen platform under Wine draws text with other metrics or none at all (not analysed further)");
    BarrageView view;
    QVERIFY(showExposed(&view));
    QVector<QString> lines;
    for (int i = 1; i <= 40; ++i) {
        lines.append(i % 3 == 0 ? QString::number(i) + QString(120, QLatin1Char('W'))
                                : i % 3 == 1 ? chatLine(i) : QStringLiteral("word ").repeated(60) + QString::number(i));
        view.receiveChat(lines.last());
    }
    waitUntilShown(view, lines);
    settle();

    QTextEdit *edit = chatArea(view);
    QVERIFY(!edit->verticalScrollBar()->isVisible());
    QVERIFY(!edit->horizontalScrollBar()->isVisible());
    // Every line wraps within the view: nothing is cut off at the right.
    QVERIFY2(edit->document()->size().width() <= edit->viewport()->width(),
             qPrintable(QStringLiteral("the text is %1 wide in a view of %2")
                            .arg(edit->document()->size().width())
                            .arg(edit->viewport()->width())));

    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = image.devicePixelRatio();
    // The background's corner radius, in the picture's pixels.
    const int band = qCeil(4 * ratio);
    int textPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool coloured = qRed(pixel) || qGreen(pixel) || qBlue(pixel);
            const bool nearTheEdge = x < band || y < band || x >= image.width() - band || y >= image.height() - band;
            if (nearTheEdge && coloured)
                QFAIL(qPrintable(QStringLiteral("something other than the background is drawn at %1,%2").arg(x).arg(y)));
            textPixels += coloured ? 1 : 0;
        }
    }
    QVERIFY2(textPixels > image.width() * image.height() / 50,
             qPrintable(QStringLiteral("only %1 pixels of text").arg(textPixels)));
}

// The overlay's text is to be read, never edited: whatever the presenter does over it, or
// drops on it, the chat stays as it came, nothing is selected and the text takes no focus.
void tst_BarrageView::chatTextCannotBeEditedOrSelected()
{
    BarrageView view;
    QVERIFY(showExposed(&view));
    view.activateWindow();
    const QVector<QString> lines{chatLine(1), chatLine(2)};
    for (const QString &line : lines)
        view.receiveChat(line);
    waitUntilShown(view, lines);
    QTextEdit *edit = chatArea(view);
    const QString before = edit->toPlainText();

    QTest::keyClicks(&view, QStringLiteral("typed"));
    QTest::keyClicks(edit, QStringLiteral("typed"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    WidgetTest::pressAt(&view, QPoint(20, 20), Qt::LeftButton);
    moveTo(&view, view.mapToGlobal(QPoint(250, 200)), Qt::LeftButton);
    releaseAt(&view, view.mapToGlobal(QPoint(250, 200)), Qt::LeftButton);
    QMimeData dropped;
    dropped.setText(QStringLiteral("dropped"));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &enter);
    QDragMoveEvent move(QPoint(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &move);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &drop);
    settle();

    QCOMPARE(edit->toPlainText(), before);
    QVERIFY(!edit->textCursor().hasSelection());
    QVERIFY(!edit->hasFocus());
}

// A plain line takes one row of the overlay's 14-point font, whichever font stands in for it.
void tst_BarrageView::chatReadsInAFourteenPointFont()
{
    SKIP_UNDER_WINE("Qt's offscreen platform under Wine draws text with other metrics or none at all (not analysed further)");
    BarrageView view;
    QVERIFY(showExposed(&view));
    view.receiveChat(QStringLiteral("plain"));
    waitUntilShown(view, {QStringLiteral("plain")});
    QTextEdit *edit = chatArea(view);
    const QTextLayout *layout = edit->document()->firstBlock().layout();
    QCOMPARE(layout->lineCount(), 1);
    QFont expected(QStringLiteral("微软雅黑"));
    expected.setPointSize(14);
    QCOMPARE(layout->lineAt(0).height(), QFontMetricsF(expected).height());
}

void tst_BarrageView::startsHiddenAtTheRightOfThePrimaryScreen()
{
    // 20 pixels in from the desktop's right edge, halfway down it.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    QVERIFY2(desktop.height() >= 506, "the test's screen is at least as tall as the overlay");
    BarrageView view;
    QVERIFY(view.isHidden());
    QCOMPARE(view.pos(), desktop.topLeft() + QPoint(desktop.width() - 304, desktop.height() / 2 - 253));
    QCOMPARE(view.backgroundAlpha(), 60);
    QVERIFY(history(view).isEmpty());
    QVERIFY(!view.hasMouseTracking());
}

void tst_BarrageView::firstLineHasNoLeadingBreak()
{
    BarrageView view;
    const QString line = chatLine(1);
    view.receiveChat(line);
    waitUntilShown(view, {line});
    const QString shown = readable(chatArea(view)->toPlainText());
    QCOMPARE(shown, plainTextOf(line));
    QVERIFY(!shown.startsWith(QLatin1Char('\n')));
    verifyShows(view, {line});
}

void tst_BarrageView::linesStackInOrderLikeTheOneParagraphForm_data()
{
    QTest::addColumn<QStringList>("lines");

    QStringList chat;
    for (int i = 1; i <= 12; ++i)
        chat << chatLine(i);
    QTest::newRow("chat lines") << chat;
    // Lines are inserted as they come: markup takes effect, escaped text shows as text.
    QTest::newRow("markup and escapes") << QStringList{
        chatLine(1),
        QStringLiteral("<b>粗体</b> and <i>italic</i>"),
        QStringLiteral("a &lt;b&gt;not bold&lt;/b&gt; &amp;lt; c"),
        QStringLiteral("<font color='#FF0000'>红</font>plain after colour"),
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("after an empty line"),
        chatLine(2),
    };
    QTest::newRow("system notice after chat")
        << QStringList{chatLine(1),
                       m_client.formatChatLine(Expected::SystemSpeaker, Expected::JoinedNotice),
                       chatLine(2)};
}

void tst_BarrageView::linesStackInOrderLikeTheOneParagraphForm()
{
    QFETCH(QStringList, lines);

    BarrageView view;
    OneParagraphOverlay literal;
    for (const QString &line : lines) {
        view.receiveChat(line);
        literal.receive(line);
        QTRY_COMPARE(visibleRuns(chatArea(view)->document()), visibleRuns(literal.document()));
    }
    verifyShows(view, lines.toVector());
    QVERIFY(chatArea(view)->textCursor().atEnd());
}

void tst_BarrageView::historyIsBoundedAndTrimmedToTheNewest_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("499: one short of the bound") << 499;
    QTest::newRow("500: the trim") << 500;
    QTest::newRow("501") << 501;
    QTest::newRow("948: one short of the second trim") << 948;
    QTest::newRow("949: the second trim") << 949;
    QTest::newRow("2000") << 2000;
}

void tst_BarrageView::historyIsBoundedAndTrimmedToTheNewest()
{
    QFETCH(int, count);

    BarrageView view;
    view.connectedRec(true, QString());
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 1; i <= count; ++i) {
        view.receiveChat(chatLine(i));
        QVERIFY(history(view).size() < ChatView::MaxLines);
    }

    QVector<QString> expected;
    for (int i : expectedHistory(count))
        expected.append(chatLine(i));
    if (count == 500) {
        // Lines 450 to 500 of the history, newest last.
        QCOMPARE(expected.size(), 51);
        QCOMPARE(expected.first(), chatLine(450));
    }
    verifyShows(view, expected);
    verifyScrolledToTheEnd(view);
}

void tst_BarrageView::lineAfterTheTrimFollowsTheKeptLines()
{
    BarrageView view;
    view.connectedRec(true, QString());
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 1; i <= 500; ++i)
        view.receiveChat(chatLine(i));
    view.receiveChat(chatLine(501));

    QVector<QString> expected;
    for (int i = 450; i <= 501; ++i)
        expected.append(chatLine(i));
    verifyShows(view, expected);
    QCOMPARE(readable(chatArea(view)->document()->lastBlock().text()), plainTextOf(chatLine(501)));
    verifyScrolledToTheEnd(view);
}

void tst_BarrageView::trimKeepsTheNewestLinesWhenFragmentsBringBlocks_data()
{
    QTest::addColumn<int>("burst");
    // Frames in between: every line goes into the text area, and the trim cuts it.
    QTest::newRow("a few lines a frame") << 5;
    // Only the newest lines are laid out, and the trim cuts the history alone.
    QTest::newRow("all in one frame") << 500;
}

// receiveChat takes any fragment; one with paragraphs of its own spans several text blocks,
// and the trim must still cut whole lines.
void tst_BarrageView::trimKeepsTheNewestLinesWhenFragmentsBringBlocks()
{
    QFETCH(int, burst);

    BarrageView view;
    const auto line = [](int i) {
        return i % 7 == 0 ? QStringLiteral("<p>para %1 a</p><p>para %1 b</p>").arg(i)
                          : QStringLiteral("line %1").arg(i);
    };
    const auto plain = [](int i) {
        return i % 7 == 0 ? QStringLiteral("para %1 a\npara %1 b").arg(i) : QStringLiteral("line %1").arg(i);
    };
    for (int i = 1; i <= 500; ++i) {
        view.receiveChat(line(i));
        if (i % burst == 0)
            QTRY_VERIFY(chatArea(view)->document()->toPlainText().endsWith(plain(i)));
    }

    QVector<QString> expected;
    QStringList expectedText;
    for (int i = 450; i <= 500; ++i) {
        expected.append(line(i));
        expectedText.append(plain(i));
    }
    QCOMPARE(history(view), expected);
    const QString all = expectedText.join(QLatin1Char('\n'));
    const QString shown = chatArea(view)->document()->toPlainText();
    QVERIFY2(all.endsWith(shown), qPrintable(shown.left(80)));
    // Whole lines only.
    QVERIFY2(shown.startsWith(QStringLiteral("line ")) || shown.startsWith(QStringLiteral("para ")),
             qPrintable(shown.left(40)));
    QVERIFY(!shown.contains(QStringLiteral("line 449")));
    if (burst < 50) {
        QCOMPARE(shown, all);
        QVERIFY(shown.contains(QStringLiteral("para 455 a")));
    }
}

void tst_BarrageView::historySurvivesAFailedConnection()
{
    BarrageView view;
    view.connectedRec(true, QString());
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVector<QString> lines;
    for (int i = 1; i <= 40; ++i) {
        lines.append(chatLine(i));
        view.receiveChat(lines.last());
    }
    view.connectedRec(false, Expected::ConnectionFailed);
    QVERIFY(view.isHidden());
    verifyShows(view, lines);

    view.connectedRec(true, QString());
    QVERIFY(view.isVisible());
    verifyShows(view, lines);
    verifyScrolledToTheEnd(view);

    lines.append(chatLine(41));
    view.receiveChat(lines.last());
    verifyShows(view, lines);
}

namespace {

// The line one chat-server message makes, as the client makes it.
QString lineOfMessage(QBarrage &client, const QString &name, const QString &text)
{
    QString made;
    const QMetaObject::Connection connection =
        QObject::connect(&client, &QBarrage::addChatView, [&made](const QString &line) { made = line; });
    const QJsonObject message{{"cmd", "cst"}, {"user", QJsonObject{{"name", name}}}, {"data", text}};
    client.parseMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    QObject::disconnect(connection);
    return made;
}

// Where a block of the chat text lies in the view, as scrolled now.
QRectF inView(QTextEdit *edit, const QTextBlock &block)
{
    return edit->document()->documentLayout()->blockBoundingRect(block).translated(
        -edit->horizontalScrollBar()->value(), -edit->verticalScrollBar()->value());
}

} // namespace

void tst_BarrageView::oneMessageNeverTakesTheView_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Whether the text, and the name, are longer than a line gives them.
    QTest::addColumn<bool>("textCut");
    QTest::addColumn<bool>("nameCut");

    const QString wideName(100, QLatin1Char('N'));
    QTest::newRow("1,000 Chinese characters, as far as the client keeps") << "刷屏" << QString(1000, QChar(0x5237)) << true << false;
    QTest::newRow("10,000 characters, clipped first") << "刷屏" << QStringLiteral("弹幕").repeated(5000) << true << false;
    QTest::newRow("one word of 1,000 letters") << "W" << QString(1000, QLatin1Char('W')) << true << false;
    QTest::newRow("words") << "words" << QStringLiteral("word ").repeated(200) << true << false;
    QTest::newRow("emoji, never cut in half") << "e" << QStringLiteral("😀").repeated(400) << true << false;
    QTest::newRow("escaped markup") << "m" << QStringLiteral("<b>&</b>").repeated(120) << true << false;
    QTest::newRow("a long name and a long text") << wideName << QString(500, QChar(0x5237)) << true << true;
    QTest::newRow("a long name and a short text") << wideName << "主播好" << false << true;
    QTest::newRow("a long name of emoji") << QStringLiteral("😀").repeated(100) << "主播好" << false << true;
    // White space HTML folds: the line goes through the HTML importer, and its name is cut all
    // the same.
    QTest::newRow("a long name with two spaces") << "N  " + wideName << "主播好" << false << true;
    QTest::newRow("a long name and a text with a tab") << wideName << "主播\t好" << false << true;
    QTest::newRow("fifteen characters stay whole") << "小明" << QString(15, QChar(0x597D)) << false << false;
    QTest::newRow("fifty characters stay whole") << "小明" << QString(50, QChar(0x597D)) << false << false;
    QTest::newRow("a short line stays whole") << "小明" << "主播好" << false << false;
}

// A viewer's message takes at most ChatView::MaxLineRows rows of the view, its name and time at
// most ChatView::MaxNameRows of them, and ends in "…" where it is cut; the line before it stays
// in view, whole. The history keeps the line as it came.
void tst_BarrageView::oneMessageNeverTakesTheView()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, textCut);
    QFETCH(bool, nameCut);

    BarrageView view;
    QVERIFY(showExposed(&view));
    QVector<QString> lines;
    for (int i = 1; i <= 30; ++i) {
        lines.append(chatLine(i));
        view.receiveChat(lines.last());
    }
    waitUntilShown(view, lines);
    const QString line = lineOfMessage(m_client, name, text);
    QVERIFY(!line.isEmpty());
    lines.append(line);
    view.receiveChat(line);
    QTextEdit *edit = chatArea(view);
    const QTextDocument *document = edit->document();
    QTRY_VERIFY(readable(document->lastBlock().text()).startsWith(name.left(1)));
    settle();
    QCOMPARE(history(view), lines);

    const QTextBlock newest = document->lastBlock();
    const QTextLayout *layout = newest.layout();
    QVERIFY2(layout->lineCount() <= ChatView::MaxLineRows,
             qPrintable(QStringLiteral("the line takes %1 rows").arg(layout->lineCount())));
    const QString whole = plainTextOf(line);
    const QString shown = readable(newest.text());
    const QString wholeHead = whole.section(QLatin1Char('\n'), 0, 0);
    const QString shownHead = shown.section(QLatin1Char('\n'), 0, 0);
    const QString wholeText = whole.section(QLatin1Char('\n'), 1);
    const QString shownText = shown.section(QLatin1Char('\n'), 1);
    const auto verifyCut = [](const QString &kept, const QString &from) {
        QVERIFY2(kept.endsWith(QStringLiteral("…")), qPrintable(kept.right(20)));
        const QString before = kept.chopped(1);
        QVERIFY2(!before.isEmpty() && from.startsWith(before), qPrintable(kept));
        QVERIFY(!before.endsWith(QLatin1Char(' ')));
        QVERIFY2(!before.back().isHighSurrogate(), "a character cut in half");
    };

    // The name: whole, or cut before the time, which stays.
    const int headRows = layout->lineForTextPosition(shownHead.size()).lineNumber() + 1;
    QVERIFY2(headRows <= ChatView::MaxNameRows, qPrintable(QStringLiteral("the name takes %1 rows").arg(headRows)));
    if (nameCut) {
        QCOMPARE(shownHead.section(QLatin1Char(' '), -1), wholeHead.section(QLatin1Char(' '), -1));
        verifyCut(shownHead.section(QLatin1Char(' '), 0, -2), wholeHead);
        if (QTest::currentTestFailed())
            return;
    } else {
        QCOMPARE(shownHead, wholeHead);
    }
    // The text: whole, or as much as fills the line's last row.
    if (textCut) {
        verifyCut(shownText, wholeText);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(layout->lineCount(), ChatView::MaxLineRows);
    } else {
        QCOMPARE(shownText, wholeText);
    }

    // The line before, whole in the view above it, and the newest line's end at the bottom.
    const QRectF before = inView(edit, newest.previous());
    QCOMPARE(readable(newest.previous().text()), plainTextOf(chatLine(30)));
    QVERIFY2(before.top() >= 0, qPrintable(QStringLiteral("the line before starts at %1").arg(before.top())));
    QVERIFY(inView(edit, newest).bottom() <= edit->viewport()->height() + document->documentMargin());
}

void tst_BarrageView::longGiverKeepsTheGiftsThanks_data()
{
    QTest::addColumn<QString>("giver");
    QTest::addColumn<bool>("cut");
    QTest::newRow("wide letters") << QString(100, QLatin1Char('W')) << true;
    QTest::newRow("Chinese") << QString(100, QChar(0x5237)) << true;
    QTest::newRow("emoji, as many as a name holds") << QStringLiteral("😀").repeated(50) << false;
    QTest::newRow("narrow letters, whole") << QString(100, QLatin1Char('i')) << false;
    // Through the HTML importer, which folds the two spaces.
    QTest::newRow("wide letters with two spaces") << "W  " + QString(100, QLatin1Char('W')) << true;
    QTest::newRow("a short name") << QStringLiteral("土豪") << false;
}

// The gift notice is the program's: however long the giver's name, the notice still says what
// was given, and the name is cut before it.
void tst_BarrageView::longGiverKeepsTheGiftsThanks()
{
    QFETCH(QString, giver);
    QFETCH(bool, cut);
    if (QByteArrayLiteral("narrow letters, whole") == QTest::currentDataTag())
        SKIP_UNDER_WINE("Qt's offscreen platform under Wine lays text out with other metrics: a hundred narrow letters take more than a name's two rows there");

    BarrageView view;
    QVERIFY(showExposed(&view));
    QString gift;
    const QMetaObject::Connection connection =
        connect(&m_client, &QBarrage::addChatView, this, [&gift](const QString &line) { gift = line; });
    const QJsonObject message{{"user", QJsonObject{{"name", giver}}}, {"amount", 1}};
    QVERIFY(m_client.parseMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))));
    disconnect(connection);
    view.receiveChat(chatLine(1));
    view.receiveChat(gift);
    const QTextDocument *document = chatArea(view)->document();
    QTRY_COMPARE(document->blockCount(), 2);
    settle();

    const QTextBlock shown = document->lastBlock();
    QVERIFY(shown.layout()->lineCount() <= ChatView::MaxLineRows);
    const QString thanks = QStringLiteral("送给主播10个云晶");
    const QString whole = plainTextOf(gift);
    const QString text = readable(shown.text());
    QVERIFY2(text.endsWith(thanks), qPrintable(text));
    if (cut) {
        const QString kept = text.chopped(thanks.size());
        QVERIFY2(kept.endsWith(QStringLiteral("…")), qPrintable(text));
        QVERIFY(whole.startsWith(kept.chopped(1)));
        QVERIFY2(!QChar(kept.chopped(1).back()).isHighSurrogate(), "a character cut in half");
        // The thanks in the text's own font, the ellipsis in the giver's.
        QTextCursor at(shown);
        at.setPosition(shown.position() + text.size());
        const QTextCharFormat thanksFormat = at.charFormat();
        at.setPosition(shown.position() + kept.size());
        const QTextCharFormat ellipsisFormat = at.charFormat();
        at.setPosition(shown.position() + kept.size() - 1);
        QCOMPARE(ellipsisFormat, at.charFormat());
        QVERIFY(thanksFormat != ellipsisFormat);
    } else {
        QCOMPARE(text, whole);
    }
}

// Lines cut in a frame that brings many, and again when the document is built anew after the
// history's trim: no line takes more rows than a line may.
void tst_BarrageView::longLinesAreCutInABurstAndAfterTheTrim()
{
    BarrageView view;
    QVERIFY(showExposed(&view));
    QVector<QString> lines;
    for (int i = 1; i <= 520; ++i) {
        lines.append(i % 4 == 0 ? lineOfMessage(m_client, QStringLiteral("长%1").arg(i), QStringLiteral("长").repeated(400) + QString::number(i))
                                : chatLine(i));
        view.receiveChat(lines.last());
        if (i % 130 == 0 || i == 520) {
            QTRY_VERIFY(readable(chatArea(view)->document()->lastBlock().text()).startsWith(
                plainTextOf(lines.last()).left(3)));
            const QTextDocument *document = chatArea(view)->document();
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                chatArea(view)->document()->documentLayout()->blockBoundingRect(block);
                QVERIFY2(block.layout()->lineCount() <= ChatView::MaxLineRows,
                         qPrintable(QStringLiteral("after line %1, \"%2\" takes %3 rows")
                                        .arg(i).arg(block.text().left(20)).arg(block.layout()->lineCount())));
            }
        }
    }
    QCOMPARE(history(view).size(), 520 - 449);
    QCOMPARE(history(view).last(), lines.last());
}

void tst_BarrageView::burstLooksLikeLinesComingOneByOne_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("burst");
    QTest::newRow("a few lines") << 6 << 6;
    QTest::newRow("one burst, past a trim") << 700 << 700;
    QTest::newRow("bursts of 40, frames between") << 600 << 40;
    QTest::newRow("bursts of 3, frames between") << 90 << 3;
}

// However the lines come, the presenter sees what a text area would show that had every line
// of the history appended one by one, scrolled down to the newest: pixel for pixel.
void tst_BarrageView::burstLooksLikeLinesComingOneByOne()
{
    QFETCH(int, count);
    QFETCH(int, burst);

    BarrageView view;
    view.move(20, 20);
    QVERIFY(showExposed(&view));
    for (int i = 1; i <= count; ++i) {
        view.receiveChat(chatLine(i));
        if (i % burst == 0 || i == count)
            QTRY_COMPARE(readable(chatArea(view)->document()->lastBlock().text()), plainTextOf(chatLine(i)));
    }

    // The reference: another overlay's text area, given the whole history a block a line. It
    // stands where the first one does: on a scaled screen too short for the overlay, where it
    // stands decides how much of its text area the presenter sees.
    BarrageView reference;
    reference.move(view.pos());
    QVERIFY(showExposed(&reference));
    QTextEdit *referenceArea = chatArea(reference);
    QTextCursor cursor(referenceArea->document());
    const QVector<int> history = expectedHistory(count);
    for (int i : history) {
        if (i != history.first())
            cursor.insertBlock();
        cursor.insertHtml(chatLine(i));
    }
    referenceArea->setTextCursor(cursor);
    referenceArea->ensureCursorVisible();
    settle();

    const QImage seen = chatArea(view)->viewport()->grab().toImage();
    const QImage expected = referenceArea->viewport()->grab().toImage();
    QCOMPARE(seen.size(), expected.size());
    if (seen != expected) {
        seen.save(QDir::temp().filePath(QStringLiteral("overlay-seen.png")));
        expected.save(QDir::temp().filePath(QStringLiteral("overlay-expected.png")));
        QFAIL(qPrintable(QStringLiteral("the overlay does not look like the whole history scrolled to its end "
                                        "(pictures in %1)").arg(QDir::tempPath())));
    }
}

void tst_BarrageView::quietRoomShowsALineWithoutWaiting()
{
    BarrageView view;
    QVERIFY(showExposed(&view));
    view.receiveChat(chatLine(1));
    QTRY_VERIFY(!chatArea(view)->document()->isEmpty());
    // A while later, as in a quiet room: the next line shows as soon as the event loop turns,
    // without waiting for any time to pass.
    QTest::qWait(200);
    view.receiveChat(chatLine(2));
    settle();
    QCOMPARE(readable(chatArea(view)->document()->lastBlock().text()), plainTextOf(chatLine(2)));
}

void tst_BarrageView::linesArePaintedAtMostOnceAFrame_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("mostLaidOut");
    // A chat line takes two rows; the view has room for a dozen such lines, not hundreds.
    QTest::newRow("one burst of 400 lines") << 400 << 0 << 60;
    // The event loop runs between lines; 0 lines: for a second.
    QTest::newRow("a line every 4 ms") << 0 << 4 << 0;
}

void tst_BarrageView::linesArePaintedAtMostOnceAFrame()
{
    QFETCH(int, count);
    QFETCH(int, gapMs);
    QFETCH(int, mostLaidOut);

    BarrageView view;
    QVERIFY(showExposed(&view));
    settle();
    EventCounter paints(QEvent::Paint);
    chatArea(view)->viewport()->installEventFilter(&paints);

    QVector<QString> lines;
    QElapsedTimer clock;
    clock.start();
    while (count > 0 ? lines.size() < count : clock.elapsed() < 1000) {
        lines.append(chatLine(lines.size() + 1));
        view.receiveChat(lines.last());
        if (gapMs > 0)
            QTest::qWait(gapMs);
    }
    const qint64 elapsed = clock.elapsed();
    verifyShows(view, lines);
    // Nothing is painted once the lines are shown.
    QTest::qWait(200);
    chatArea(view)->viewport()->removeEventFilter(&paints);

    // A frame every FrameIntervalMs at most, and one more for the last lines.
    const int most = int(elapsed / ChatView::FrameIntervalMs) + 2;
    QVERIFY2(paints.count <= most, qPrintable(QStringLiteral("%1 paints for %2 lines in %3 ms")
                                                  .arg(paints.count).arg(lines.size()).arg(elapsed)));
    const int laidOut = chatArea(view)->document()->blockCount();
    if (mostLaidOut > 0)
        QVERIFY2(laidOut <= mostLaidOut, qPrintable(QStringLiteral("%1 of %2 lines laid out").arg(laidOut).arg(lines.size())));
}

namespace {
// What the overlay's diagnostics logged: only lines of their own categories count.
QStringList loggedLines;
void logLine(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (QByteArray(context.category).startsWith("lanque.overlay."))
        loggedLines << QString::fromLatin1(context.category) + QLatin1Char('|') + text;
}
} // namespace

// The chaos benchmark reads what the overlay took from the program's own log, each line with
// the wall-clock time it came, once the category is switched on.
void tst_BarrageView::receivedLinesAreLoggedWhenAsked()
{
    BarrageView view;
    loggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(logLine);
    view.receiveChat(QStringLiteral("before"));
    QLoggingCategory::setFilterRules(QStringLiteral("lanque.overlay.received.debug=true"));
    const qint64 fromMs = QDateTime::currentMSecsSinceEpoch();
    view.receiveChat(chatLine(1));
    const qint64 toMs = QDateTime::currentMSecsSinceEpoch();
    QLoggingCategory::setFilterRules(QString());
    view.receiveChat(QStringLiteral("after"));
    qInstallMessageHandler(previous);

    QCOMPARE(loggedLines.size(), 1);
    static const QRegularExpression record(QStringLiteral("^lanque\\.overlay\\.received\\|overlay line at_ms=(\\d+): (.*)$"));
    const QRegularExpressionMatch match = record.match(loggedLines.first());
    QVERIFY2(match.hasMatch(), qPrintable(loggedLines.first()));
    QVERIFY(match.captured(1).toLongLong() >= fromMs && match.captured(1).toLongLong() <= toMs);
    QCOMPARE(match.captured(2), chatLine(1));
}

void tst_BarrageView::paintLatencyIsLoggedWhenAsked_data()
{
    QTest::addColumn<bool>("asked");
    QTest::newRow("category switched on") << true;
    QTest::newRow("left off") << false;
}

// The benchmarks read how long lines wait to be seen from the program's own log: with the
// category switched on by Qt's logging rules, once a second, every line shown by a paint since,
// and nothing otherwise.
void tst_BarrageView::paintLatencyIsLoggedWhenAsked()
{
    QFETCH(bool, asked);

    if (asked)
        QLoggingCategory::setFilterRules(QStringLiteral("lanque.overlay.paintlatency.debug=true"));
    loggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(logLine);
    const QLatin1String prefix("lanque.overlay.paintlatency|overlay paint latency ms:");
    const auto linesLogged = [&] {
        int lines = 0;
        for (const QString &logged : qAsConst(loggedLines)) {
            if (!logged.startsWith(prefix))
                continue;
            const QStringList pairs = logged.mid(prefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &pair : pairs)
                lines += pair.section(QLatin1Char('x'), 1).toInt();
        }
        return lines;
    };

    int sent = 0;
    {
        BarrageView view;
        QVERIFY(showExposed(&view));
        QVector<QString> burst;
        while (sent < 30) {
            burst.append(chatLine(++sent));
            view.receiveChat(burst.last());
        }
        waitUntilShown(view, burst);
        // The report goes out with the first paint once its second is over: a line now and then
        // brings paints.
        QElapsedTimer clock;
        clock.start();
        while (linesLogged() < 30 && clock.elapsed() < (asked ? 10000 : 1500)) {
            view.receiveChat(chatLine(++sent));
            QTest::qWait(200);
        }
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const int logged = linesLogged();
    if (asked)
        QVERIFY2(logged >= 30 && logged <= sent,
                 qPrintable(QStringLiteral("%1 of %2 lines logged: %3").arg(logged).arg(sent).arg(loggedLines.join(QLatin1Char('|')))));
    else
        QCOMPARE(logged, 0);
}

void tst_BarrageView::arrowKeysFadeTheBackgroundWithinBounds()
{
    BarrageView view;
    QVERIFY(showExposed(&view));
    EventCounter counter(QEvent::Paint);
    view.installEventFilter(&counter);
    settle();

    auto release = [&](Qt::Key key) {
        counter.count = 0;
        QTest::keyRelease(&view, key);
        settle();
        return counter.count > 0;
    };

    // From 60 down: 29 releases reach 2, the 30th 1, and 1 is the floor, where each release
    // still repaints.
    for (int i = 1; i <= 29; ++i) {
        QVERIFY(release(Qt::Key_Left));
        QCOMPARE(view.backgroundAlpha(), 60 - 2 * i);
    }
    QCOMPARE(view.backgroundAlpha(), 2);
    QVERIFY(release(Qt::Key_Left));
    QCOMPARE(view.backgroundAlpha(), 1);
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(release(Qt::Key_Left), "no repaint at the floor");
        QCOMPARE(view.backgroundAlpha(), 1);
    }

    // From 1 up: 3, 5, ... 239, then 240, the ceiling, where nothing is repainted.
    for (int expected = 3; expected <= 239; expected += 2) {
        QVERIFY2(release(Qt::Key_Right), qPrintable(QStringLiteral("no repaint on the way to %1").arg(expected)));
        QCOMPARE(view.backgroundAlpha(), expected);
    }
    QVERIFY(release(Qt::Key_Right));
    QCOMPARE(view.backgroundAlpha(), 240);
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(!release(Qt::Key_Right), "repainted at the ceiling");
        QCOMPARE(view.backgroundAlpha(), 240);
    }
    view.removeEventFilter(&counter);
}

void tst_BarrageView::otherKeysAreIgnored_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("key");
    QTest::newRow("up released") << int(QEvent::KeyRelease) << int(Qt::Key_Up);
    QTest::newRow("down released") << int(QEvent::KeyRelease) << int(Qt::Key_Down);
    QTest::newRow("space released") << int(QEvent::KeyRelease) << int(Qt::Key_Space);
    QTest::newRow("A released") << int(QEvent::KeyRelease) << int(Qt::Key_A);
    QTest::newRow("plus released") << int(QEvent::KeyRelease) << int(Qt::Key_Plus);
    // The step happens on release only.
    QTest::newRow("left pressed") << int(QEvent::KeyPress) << int(Qt::Key_Left);
    QTest::newRow("right pressed") << int(QEvent::KeyPress) << int(Qt::Key_Right);
}

void tst_BarrageView::otherKeysAreIgnored()
{
    QFETCH(int, type);
    QFETCH(int, key);

    BarrageView view;
    QVERIFY(showExposed(&view));
    EventCounter counter(QEvent::Paint);
    view.installEventFilter(&counter);
    settle();
    counter.count = 0;

    QKeyEvent event(QEvent::Type(type), key, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
    settle();
    QCOMPARE(view.backgroundAlpha(), 60);
    QCOMPARE(counter.count, 0);
    view.removeEventFilter(&counter);
}

void tst_BarrageView::backgroundIsARoundedRectangleBehindTransparentText()
{
    BarrageView view;
    QVERIFY(showExposed(&view));
    for (int i = 0; i < 20; ++i)
        QTest::keyRelease(&view, Qt::Key_Right);
    QCOMPARE(view.backgroundAlpha(), 100);

    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), view.size() * image.devicePixelRatio());
    auto alphaAt = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    // Inside the text area, where no text is: the overlay's background, not the area's base.
    QCOMPARE(image.pixel(140, 250), qRgba(0, 0, 0, 100));
    QCOMPARE(image.pixel(3, 250), qRgba(0, 0, 0, 100));
    QCOMPARE(image.pixel(280, 500), qRgba(0, 0, 0, 100));
    // The corners are rounded off, and the game shows through them: a window that is not
    // translucent fills them with its palette. How the window manager treats the overlay (above
    // the game, unframed, out of its hands) is read from the X server in the real-window tests.
    QVERIFY2(alphaAt(0, 0) < 50, qPrintable(QString::number(alphaAt(0, 0))));
    QVERIFY2(alphaAt(283, 505) < 50, qPrintable(QString::number(alphaAt(283, 505))));
}

// The background is drawn anew when the presenter fades it, not kept from before.
void tst_BarrageView::backgroundFollowsTheFade()
{
    BarrageView view;
    QVERIFY(showExposed(&view));
    QCOMPARE(view.grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(140, 250), qRgba(0, 0, 0, 60));
    for (int i = 0; i < 10; ++i)
        QTest::keyRelease(&view, Qt::Key_Left);
    QCOMPARE(view.grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(140, 250), qRgba(0, 0, 0, 40));
    for (int i = 0; i < 30; ++i)
        QTest::keyRelease(&view, Qt::Key_Right);
    QCOMPARE(view.grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(3, 250), qRgba(0, 0, 0, 100));
}

void tst_BarrageView::drag_data()
{
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left on the margin") << QPoint(3, 250) << int(Qt::LeftButton) << true;
    QTest::newRow("left over the text") << QPoint(140, 250) << int(Qt::LeftButton) << true;
    QTest::newRow("left at the corner") << QPoint(282, 504) << int(Qt::LeftButton) << true;
    QTest::newRow("right over the text") << QPoint(140, 250) << int(Qt::RightButton) << false;
    QTest::newRow("middle over the text") << QPoint(140, 250) << int(Qt::MiddleButton) << false;
    QTest::newRow("right on the margin") << QPoint(3, 250) << int(Qt::RightButton) << false;
}

void tst_BarrageView::drag()
{
    QFETCH(QPoint, pressAt);
    QFETCH(int, button);
    QFETCH(bool, moves);

    BarrageView view;
    for (int i = 1; i <= 30; ++i)
        view.receiveChat(chatLine(i));
    view.move(300, 40);
    QVERIFY(showExposed(&view));
    QSignalSpy moved(&view, &BarrageView::moveView);
    verifyDrag(&view, pressAt, Qt::MouseButton(button), moves);
    if (QTest::currentTestFailed())
        return;

    // Every move was reported, the last with where the overlay ended up.
    if (moves) {
        QVERIFY(moved.count() >= 2);
        const QList<QVariant> last = moved.constLast();
        QCOMPARE(QPoint(last.at(0).toInt(), last.at(1).toInt()), view.pos());
        QCOMPARE(last.at(2).toInt(), 284);
        QCOMPARE(last.at(3).toInt(), 506);
    } else {
        QCOMPARE(moved.count(), 0);
    }
}

void tst_BarrageView::moveWithoutALeftPressDoesNotMove()
{
    BarrageView view;
    view.move(300, 40);
    QVERIFY(showExposed(&view));
    const QPoint start = view.pos();
    moveTo(&view, QPoint(100, 100), Qt::LeftButton);
    moveTo(&view, QPoint(120, 110), Qt::LeftButton | Qt::RightButton);
    WidgetTest::pressAt(&view, QPoint(140, 250), Qt::LeftButton);
    releaseAt(&view, view.mapToGlobal(QPoint(140, 250)), Qt::RightButton);
    moveTo(&view, QPoint(150, 120), Qt::LeftButton);
    QTest::qWait(10);
    QCOMPARE(view.pos(), start);
}

void tst_BarrageView::dragStopsWhereTheLockHandleWouldLeaveTheScreen_data()
{
    QTest::addColumn<QPoint>("movement");
    // The screen edge the lock handle stops at, or "none" when the overlay follows freely.
    QTest::addColumn<QString>("edge");

    QTest::newRow("within the screen") << QPoint(-120, 60) << "none";
    QTest::newRow("up past the top") << QPoint(0, -2000) << "top";
    QTest::newRow("right past the edge") << QPoint(2000, 0) << "right";
    QTest::newRow("left, the body may leave") << QPoint(-2000, 0) << "left";
    QTest::newRow("down, the body may leave") << QPoint(0, 2000) << "bottom";
}

// The lock handle is the presenter's only way to unlock the overlay: a drag never takes it
// off the screen, and the overlay follows the pointer again once it comes back.
void tst_BarrageView::dragStopsWhereTheLockHandleWouldLeaveTheScreen()
{
    QFETCH(QPoint, movement);
    QFETCH(QString, edge);

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    BarrageView view;
    BarrageViewCtrl handle;
    connect(&view, &BarrageView::moveView, &handle, &BarrageViewCtrl::moveView);
    const QPoint start = area.topLeft() + QPoint(200, 40);
    view.move(start);
    QVERIFY(showExposed(&view));
    QCOMPARE(view.pos(), start);

    const QPoint grab(140, 250);
    const QPoint pressed = view.mapToGlobal(grab);
    WidgetTest::pressAt(&view, grab, Qt::LeftButton);
    moveTo(&view, pressed + movement / 2, Qt::LeftButton);
    moveTo(&view, pressed + movement, Qt::LeftButton);

    // Where the overlay stands when its handle touches the edge.
    const QRect handleAt = OverlayPlacement::lockHandle(QRect(QPoint(0, 0), view.size()));
    QPoint expected = start + movement;
    if (edge == QLatin1String("top"))
        expected.setY(area.top() - handleAt.top());
    else if (edge == QLatin1String("right"))
        expected.setX(area.right() - handleAt.right());
    else if (edge == QLatin1String("left"))
        expected.setX(area.left() - handleAt.left());
    else if (edge == QLatin1String("bottom"))
        expected.setY(area.bottom() - handleAt.bottom());
    QTRY_COMPARE(view.pos(), expected);
    QVERIFY2(area.contains(handle.geometry()),
             qPrintable(QStringLiteral("the lock handle stands at %1,%2")
                            .arg(handle.geometry().x())
                            .arg(handle.geometry().y())));

    moveTo(&view, pressed, Qt::LeftButton);
    QTRY_COMPARE(view.pos(), start);
    releaseAt(&view, pressed, Qt::LeftButton);
}

void tst_BarrageView::firstShowReportsThePlacementBeforeTheShow()
{
    BarrageView view;
    const QPoint placed = view.pos();
    QStringList reports;
    connect(&view, &BarrageView::moveView, this, [&](int x, int y, int w, int h) {
        reports << QStringLiteral("move %1,%2 %3x%4").arg(x).arg(y).arg(w).arg(h);
    });
    connect(&view, &BarrageView::showView, this, [&](bool shown) {
        reports << QStringLiteral("show %1").arg(shown);
    });

    view.connectedRec(true, QString());
    QVERIFY(reports.size() >= 2);
    QCOMPARE(reports.at(0), QStringLiteral("move %1,%2 284x506").arg(placed.x()).arg(placed.y()));
    QCOMPARE(reports.at(1), QStringLiteral("show 1"));

    reports.clear();
    view.connectedRec(false, QStringLiteral("ignored"));
    QCOMPARE(reports, QStringList{QStringLiteral("show 0")});
}

void tst_BarrageView::connectionOutcomeShowsAndHides()
{
    BarrageView view;
    QSignalSpy shows(&view, &BarrageView::showView);
    view.connectedRec(false, QString());
    QVERIFY(view.isHidden());
    QCOMPARE(shows.count(), 0);

    view.connectedRec(true, QStringLiteral("text is not used here"));
    QVERIFY(view.isVisible());
    view.connectedRec(true, QString());
    QVERIFY(view.isVisible());
    view.connectedRec(false, Expected::LookupFailed);
    QVERIFY(view.isHidden());

    QCOMPARE(shows.count(), 2);
    QCOMPARE(shows.at(0).at(0).toBool(), true);
    QCOMPARE(shows.at(1).at(0).toBool(), false);
}

void tst_BarrageView::lock_data()
{
    QTest::addColumn<bool>("shownBefore");
    QTest::newRow("while shown") << true;
    QTest::newRow("while hidden") << false;
}

void tst_BarrageView::lock()
{
    QFETCH(bool, shownBefore);

    BarrageView view;
    if (shownBefore)
        QVERIFY(showExposed(&view));
    const QPoint place = view.pos();
    QSignalSpy shows(&view, &BarrageView::showView);
    auto showReports = [&] {
        QList<bool> seen;
        for (const QList<QVariant> &args : qAsConst(shows))
            seen << args.at(0).toBool();
        shows.clear();
        return seen;
    };
    const QList<bool> hideThenShow = shownBefore ? QList<bool>{false, true} : QList<bool>{true};

    // Locking lets the mouse through the overlay and changes nothing else the presenter sees of
    // it: where it stands, its size without a frame, its place above other windows.
    const QRect frame(place, QSize(284, 506));
    view.lockView(true);
    QVERIFY2(letsInputThrough(view), "the locked overlay still takes the mouse");
    QVERIFY2(keptAbove(view), "the locked overlay is no longer kept above other windows");
    QCOMPARE(view.frameGeometry(), frame);
    QVERIFY(view.isVisible());
    QCOMPARE(showReports(), hideThenShow);
    QCOMPARE(view.pos(), place);

    view.lockView(false);
    QVERIFY2(!letsInputThrough(view), "the unlocked overlay lets the mouse through");
    QVERIFY2(keptAbove(view), "the unlocked overlay is no longer kept above other windows");
    QCOMPARE(view.frameGeometry(), frame);
    QVERIFY(view.isVisible());
    QCOMPARE(showReports(), (QList<bool>{false, true}));
    QCOMPARE(view.pos(), place);

    // The lock reaches the window once it is on the screen again.
    view.lockView(true);
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY2(letsInputThrough(view), "the locked overlay still takes the mouse");
}

LANQUE_TEST_MAIN(tst_BarrageView)
#include "tst_barrageview.moc"
