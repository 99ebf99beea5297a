// Whatever the chat server sends, the client decodes it without a crash or a freeze, and what a
// viewer typed reaches the overlay as text: it neither restyles the line nor loads anything.
#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QtTest>

#include "BarrageView.h"
#include "ChatLine.h"
#include "QBarrage.h"
#include "SpriteTestMain.h"
#include "UnderWine.h"

namespace {

// However a huge text is shown, its first characters are.
constexpr int ShownStart = 16;

QString chatMessage(const QString &nameJson, const QString &dataJson)
{
    return QStringLiteral("{\"cmd\":\"cst\",\"user\":{\"name\":%1},\"data\":%2}").arg(nameJson, dataJson);
}

QString jsonString(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// How the overlay's document looks, apart from its text: the character formats it uses, its
// blocks and frames, and whether anything in it is an image or a link.
struct OverlayLook
{
    QSet<QString> formats;
    int blocks = 0;
    int frames = 0;
    bool image = false;
    bool anchor = false;
    QString text;

    static OverlayLook of(const BarrageView &view)
    {
        const QTextDocument *document =
            view.findChild<QTextEdit *>(QStringLiteral("edit_chat"))->document();
        OverlayLook look;
        look.blocks = document->blockCount();
        look.frames = document->rootFrame()->childFrames().size();
        look.text = document->toPlainText();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                look.image = look.image || format.isImageFormat();
                look.anchor = look.anchor || format.isAnchor() || !format.anchorHref().isEmpty();
                look.formats.insert(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                        .arg(format.foreground().color().name(QColor::HexArgb))
                                        .arg(format.background().style())
                                        .arg(format.intProperty(QTextFormat::FontSizeAdjustment))
                                        .arg(format.fontPointSize())
                                        .arg(format.fontWeight())
                                        .arg(format.fontItalic())
                                        .arg(format.fontUnderline() || format.fontStrikeOut())
                                        .arg(format.verticalAlignment()));
            }
        }
        return look;
    }
};

// The lines the client makes of one message, on an overlay of their own.
struct Decoded
{
    bool result = false;
    QStringList lines;
    OverlayLook look;
};

Decoded decode(const QString &message)
{
    QBarrage client;
    BarrageView view;
    Decoded decoded;
    QObject::connect(&client, &QBarrage::addChatView, &view, &BarrageView::receiveChat);
    QObject::connect(&client, &QBarrage::addChatView, [&](const QString &line) { decoded.lines << line; });
    decoded.result = client.parseMessage(message);
    // The overlay shows lines in frames; the first of a quiet room as soon as the loop turns.
    const QTextDocument *document = view.findChild<QTextEdit *>(QStringLiteral("edit_chat"))->document();
    if (!decoded.lines.join(QString()).isEmpty() && !QTest::qWaitFor([&] { return !document->isEmpty(); }, 5000))
        qWarning("the overlay showed none of the lines within 5 s");
    decoded.look = OverlayLook::of(view);
    return decoded;
}

// What a harmless chat line and a harmless gift notice look like; hostile lines may use
// nothing else.
const OverlayLook &plainLook()
{
    static const OverlayLook look = decode(QStringLiteral(
        "{\"cmd\":\"cst\",\"user\":{\"name\":\"A\"},\"amount\":1,\"data\":\"hi\"}")).look;
    return look;
}

// One chat line as the overlay shows it, at a fixed time: the picture of its chat area and
// where, in that picture, the name, the time and the chat text stand.
struct ShownLine
{
    QImage image;
    QRect firstLine;  // name and time
    QRect secondLine; // chat text
    QRect nameInk;
    QRect timeInk;
    // Everything drawn on the overlay's background.
    QRect ink;

    static ShownLine of(const QString &name, const QString &text)
    {
        QBarrage client;
        client.setClock([] { return 1700000000000LL; });
        BarrageView view;
        QObject::connect(&client, &QBarrage::addChatView, &view, &BarrageView::receiveChat);
        client.parseMessage(chatMessage(jsonString(name), jsonString(text)));
        QCoreApplication::processEvents();

        // The whole overlay, so the chat text stands on the background the overlay paints.
        ShownLine shown;
        shown.image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QTextEdit *edit = view.findChild<QTextEdit *>(QStringLiteral("edit_chat"));
        const QTextLayout *layout = edit->document()->firstBlock().layout();
        if (layout->lineCount() < 2)
            return shown;
        for (int y = 0; y < shown.image.height(); ++y) {
            for (int x = 0; x < shown.image.width(); ++x) {
                if (qAlpha(shown.image.pixel(x, y)) >= 96)
                    shown.ink |= QRect(x, y, 1, 1);
            }
        }
        const QPointF at = layout->position() + edit->viewport()->mapTo(&view, QPoint(0, 0));
        shown.firstLine = layout->lineAt(0).rect().translated(at).toAlignedRect();
        shown.secondLine = layout->lineAt(1).rect().translated(at).toAlignedRect();
        // The name is drawn in blue (#0AA0FF), the time in light grey (#D3D3D3), even where
        // antialiasing blends them into the faint background.
        for (int y = shown.firstLine.top(); y <= shown.firstLine.bottom(); ++y) {
            for (int x = 0; x < shown.image.width(); ++x) {
                const QRgb pixel = shown.image.pixel(x, y);
                if (qAlpha(pixel) < 96)
                    continue;
                const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
                if (b - r > 60)
                    shown.nameInk |= QRect(x, y, 1, 1);
                else if (qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) < 16 && r > 96)
                    shown.timeInk |= QRect(x, y, 1, 1);
            }
        }
        return shown;
    }

    QImage textPicture() const { return image.copy(0, secondLine.y(), image.width(), secondLine.height()); }
};

} // namespace

class tst_HostileMessages : public QObject
{
    Q_OBJECT
private slots:
    void decodedWithoutHarm_data();
    void decodedWithoutHarm();
    void numbersAtTheLimits_data();
    void numbersAtTheLimits();
    void viewerMarkupIsShownLiterally_data();
    void viewerMarkupIsShownLiterally();
    void viewerTextKeepsToItself_data();
    void viewerTextKeepsToItself();
    void stackedMarksStayByTheirLine_data();
    void stackedMarksStayByTheirLine();
};

void tst_HostileMessages::decodedWithoutHarm_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("lineCount");
    // Text the overlay must then show, character for character (its start, when it is too
    // long for any overlay to show whole).
    QTest::addColumn<QString>("shown");

    const QString sixteenMegabytes = QStringLiteral("主播好<b>666</b> & \"冲\" ").repeated(16 * 1024 * 1024 / 32);
    QTest::newRow("16 MB chat text") << chatMessage("\"A\"", jsonString(sixteenMegabytes)) << true << 1
                                     << sixteenMegabytes;
    const QString longName = QStringLiteral("<名>").repeated(100000 / 3 + 1).left(100000);
    QTest::newRow("name of 100,000 characters") << chatMessage(jsonString(longName), "\"hi\"") << true << 1
                                                << longName;
    QTest::newRow("1,000,000 escaped markup characters")
        << chatMessage("\"A\"", '"' + QStringLiteral("\\u003c").repeated(1000000) + '"') << true << 1
        << QStringLiteral("<").repeated(1000000);

    QString members;
    for (int i = 0; i < 100000; ++i)
        members += QStringLiteral("\"k%1\":%1,").arg(i);
    QTest::newRow("100,000 unknown members")
        << "{" + members + "\"cmd\":\"cst\",\"user\":{\"name\":\"A\"},\"data\":\"hi\"}" << true << 1 << "hi";

    const int deep = 100000;
    const QString arrays = QStringLiteral("[").repeated(deep) + QStringLiteral("]").repeated(deep);
    const QString chatWith = QStringLiteral("{\"cmd\":\"cst\",\"user\":{\"name\":\"A\"},\"data\":\"deep\",\"x\":%1}");
    QTest::newRow("arrays nested 100,000 deep") << arrays << false << 0 << QString();
    QTest::newRow("objects nested 100,000 deep")
        << QStringLiteral("{\"a\":").repeated(deep) + "1" + QStringLiteral("}").repeated(deep) << false << 0
        << QString();
    QTest::newRow("chat message holding 100,000 levels") << chatWith.arg(arrays) << false << 0 << QString();
    QTest::newRow("name nested 100,000 deep")
        << chatMessage(QStringLiteral("{\"name\":").repeated(deep) + "\"n\"" + QStringLiteral("}").repeated(deep),
                       "\"hi\"")
        << false << 0 << QString();
    QTest::newRow("unclosed 100,000 levels") << QStringLiteral("[{\"a\":").repeated(deep) << false << 0
                                             << QString();
    QTest::newRow("chat message holding 500 levels")
        << chatWith.arg(QStringLiteral("[").repeated(500) + QStringLiteral("]").repeated(500)) << true << 1
        << "deep";

    // Text frames arrive as decoded text: broken UTF-8 has become replacement characters.
    QTest::newRow("invalid UTF-8")
        << QString::fromUtf8("{\"cmd\":\"cst\",\"user\":{\"name\":\"\xff\xfe\"},\"data\":\"a\xc3(b \xed\xa0\x80 \xf8\x88\x80\x80\x80\"}")
        << true << 1 << QString::fromUtf8("a\xef\xbf\xbd(b");
    QTest::newRow("lone surrogate in the text")
        << chatMessage("\"A\"", QStringLiteral("\"x") + QChar(0xD800) + QStringLiteral("y\"")) << true << 1
        << QString();
    QTest::newRow("escaped lone surrogate") << chatMessage("\"A\"", "\"x\\ud800y\"") << true << 1 << QString();
    QTest::newRow("escaped NUL in name and text")
        << chatMessage("\"A\\u0000B\"", "\"before\\u0000after\"") << true << 1 << QString("after");
    // The JSON reader takes a raw NUL inside a string as a character.
    QTest::newRow("raw NUL inside a string")
        << chatMessage("\"A\"", QStringLiteral("\"a") + QChar(0) + QStringLiteral("b\"")) << true << 1 << QString();
    QTest::newRow("NUL after the message")
        << chatMessage("\"A\"", "\"hi\"") + QChar(0) << false << 0 << QString();
    QTest::newRow("only NUL") << QString(QChar(0)) << false << 0 << QString();
    QTest::newRow("control characters escaped")
        << chatMessage("\"A\"", "\"\\b\\f\\n\\r\\t\\u001b[31mred\"") << true << 1 << QString("[31mred");

    // Which occurrence counts is ours to choose: the later one, as the JSON reader keeps it.
    QTest::newRow("user given twice")
        << "{\"cmd\":\"cst\",\"user\":{\"name\":\"first\"},\"user\":{\"name\":\"second\"},\"data\":\"hi\"}"
        << true << 1 << "second";
    QTest::newRow("cmd given twice, rej last") << "{\"cmd\":\"cst\",\"cmd\":\"rej\"}" << false << 0 << QString();
    QTest::newRow("empty member name") << "{\"\":1,\"cmd\":\"cst\",\"user\":{\"name\":\"\"},\"data\":\"x\"}"
                                       << true << 1 << "x";
}

void tst_HostileMessages::decodedWithoutHarm()
{
    QFETCH(QString, message);
    QFETCH(bool, result);
    QFETCH(int, lineCount);
    QFETCH(QString, shown);

    const Decoded decoded = decode(message);
    QCOMPARE(decoded.result, result);
    QCOMPARE(decoded.lines.size(), lineCount);
    if (!shown.isEmpty())
        QVERIFY2(decoded.look.text.contains(shown.left(ShownStart)),
                 "the overlay does not show the viewer's text as sent");
    QVERIFY(!decoded.look.image);
    QVERIFY(!decoded.look.anchor);
    QCOMPARE(decoded.look.frames, 0);
    QVERIFY(plainLook().formats.contains(decoded.look.formats));
}

void tst_HostileMessages::numbersAtTheLimits_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("result");
    // The chat line's content, or "gift" for a gift notice alone, or nothing for no line.
    QTest::addColumn<QString>("content");

    const auto data = [](const char *number) { return chatMessage("\"A\"", number); };
    const auto amount = [](const char *number) {
        return QStringLiteral("{\"user\":{\"name\":\"A\"},\"amount\":%1}").arg(number);
    };

    // Fifteen significant digits: rounding may carry into the sixteenth place, and so into
    // exponent form, or out of it.
    QTest::newRow("999999999999999.4") << data("999999999999999.4") << true << "999999999999999";
    QTest::newRow("999999999999999.5 rounds up to 1e+15") << data("999999999999999.5") << true << "1e+15";
    QTest::newRow("just below 0.0001 rounds up into decimal")
        << data("0.000099999999999999991") << true << "0.0001";
    QTest::newRow("0.00009999 stays in exponent form") << data("0.00009999") << true << "9.999e-05";
    QTest::newRow("smallest subnormal") << data("5e-324") << true << "4.94065645841247e-324";
    QTest::newRow("30-digit integer") << data("123456789012345678901234567890") << true << "1.23456789012346e+29";
    QTest::newRow("2^53 + 1") << data("9007199254740993") << true << "9.00719925474099e+15";
    QTest::newRow("negative exponent form") << data("-1.5e-7") << true << "-1.5e-07";
    QTest::newRow("exponent with capital E and plus") << data("2.5E+3") << true << "2500";
    // Beyond what a double holds, the JSON reader refuses the whole message.
    QTest::newRow("1e309 overflows") << data("1e309") << false << QString();
    QTest::newRow("-1e309 overflows") << data("-1e309") << false << QString();
    QTest::newRow("1e-400 underflows") << data("1e-400") << false << QString();
    QTest::newRow("NaN is no JSON") << data("NaN") << false << QString();
    QTest::newRow("leading plus is no JSON") << data("+1") << false << QString();

    // The gift test compares the amount's text with "1".
    QTest::newRow("amount 1.000000000000001 reads as 1") << amount("1.000000000000001") << true << "gift";
    QTest::newRow("amount 0.9999999999999999 reads as 1") << amount("0.9999999999999999") << true << "gift";
    QTest::newRow("amount 10e-1") << amount("10e-1") << true << "gift";
    QTest::newRow("amount 1E0") << amount("1E0") << true << "gift";
    QTest::newRow("amount 1.00000000000001 is not 1") << amount("1.00000000000001") << true << QString();
    QTest::newRow("amount string 1.0 is not 1") << amount("\"1.0\"") << true << QString();
    QTest::newRow("amount string 1e0 is not 1") << amount("\"1e0\"") << true << QString();
    QTest::newRow("amount -1") << amount("-1") << true << QString();
    QTest::newRow("amount 1e309") << amount("1e309") << false << QString();
}

void tst_HostileMessages::numbersAtTheLimits()
{
    QFETCH(QString, message);
    QFETCH(bool, result);
    QFETCH(QString, content);

    const Decoded decoded = decode(message);
    QCOMPARE(decoded.result, result);
    if (content.isEmpty()) {
        QCOMPARE(decoded.lines, QStringList());
    } else if (content == QLatin1String("gift")) {
        QCOMPARE(decoded.lines.size(), 1);
        QVERIFY2(decoded.lines.at(0).contains(QStringLiteral("送给主播10个云晶")), qPrintable(decoded.lines.at(0)));
    } else {
        QCOMPARE(decoded.lines.size(), 1);
        const std::optional<ChatLine::Pieces> pieces = ChatLine::piecesOf(decoded.lines.at(0));
        QVERIFY2(pieces && pieces->content == content,
                 qPrintable(QStringLiteral("expected the content %1 in %2").arg(content, decoded.lines.at(0))));
    }
}

void tst_HostileMessages::viewerMarkupIsShownLiterally_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("bold") << "<b>bold</b>";
    QTest::newRow("image") << "<img src=\"x.png\">";
    QTest::newRow("image from our own resources") << "<img src=\":/images/close.png\" width=500 height=500>";
    QTest::newRow("image as data URL") << "<img src=\"data:image/png;base64,iVBORw0KGgo=\">";
    QTest::newRow("image with script") << "<img src=x onerror=alert(1)>";
    QTest::newRow("link") << "<a href=\"http://evil.example/\">free gift</a>";
    QTest::newRow("script link") << "<a href='javascript:alert(1)'>x</a>";
    QTest::newRow("script") << "<script>alert('hi')</script>";
    QTest::newRow("style sheet") << "<style>*{color:red;font-size:72pt}</style>big";
    QTest::newRow("closes our font and opens its own")
        << "</font></font><font color=\"#FF0000\" size=\"7\">red and big";
    QTest::newRow("inline style") << "<span style=\"color:red;font-weight:bold\">x</span>";
    QTest::newRow("heading") << "<h1>loud</h1>";
    QTest::newRow("table") << "<table border=1><tr><td>cell</td></tr></table>";
    QTest::newRow("line breaks") << "<br><br><p>para</p><hr>";
    QTest::newRow("comment") << "<!-- hidden -->";
    QTest::newRow("CDATA") << "<![CDATA[x]]>";
    QTest::newRow("already escaped entities") << "&lt;b&gt;not bold&lt;/b&gt; &amp; &#60;i&#62;";
    QTest::newRow("named entities") << "&nbsp;&copy;&hearts;&#x1F600;";
    QTest::newRow("quotes and apostrophes") << "\"double\" 'single' `back`";
    QTest::newRow("unclosed tag") << "<b";
    QTest::newRow("rich text marker") << "<!DOCTYPE html><html><body>x</body></html>";
}

void tst_HostileMessages::viewerMarkupIsShownLiterally()
{
    QFETCH(QString, text);

    // The same text as a name, as a chat text and in a gift notice.
    const Decoded decoded = decode(QStringLiteral("{\"cmd\":\"cst\",\"user\":{\"name\":%1},\"amount\":1,\"data\":%1}")
                                       .arg(jsonString(text)));
    QVERIFY(decoded.result);
    QCOMPARE(decoded.lines.size(), 2);
    QCOMPARE(decoded.look.text.count(text), 3);
    QVERIFY2(!decoded.look.image, "the overlay's document holds an image");
    QVERIFY2(!decoded.look.anchor, "the overlay's document holds a link");
    QCOMPARE(decoded.look.frames, 0);
    QCOMPARE(decoded.look.blocks, plainLook().blocks);
    QVERIFY2(plainLook().formats.contains(decoded.look.formats), "the viewer's text changed the line's look");
}

// A viewer may write in any direction, but the name and the text keep it to themselves: the
// time stays right of the name, the chat text reads left to right from the left edge, and
// characters that only steer the direction leave the line as it would be without them. So do
// line breaks of every kind (the line stays one line) and control characters.
void tst_HostileMessages::viewerTextKeepsToItself_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Whether the line must look exactly like the plain one: the name then shows as "viewer".
    QTest::addColumn<bool>("looksPlain");

    const QString text = QStringLiteral("I love this stream");
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    const QString arabic = QStringLiteral("\u0633\u0644\u0627\u0645");

    QTest::newRow("override at the end of the name") << QStringLiteral("viewer\u202E") << text << true;
    QTest::newRow("embedding opened in the name") << QStringLiteral("viewer\u202B") << text << true;
    QTest::newRow("isolate opened in the name") << QStringLiteral("viewer\u2067") << text << true;
    QTest::newRow("isolate closed, then an override")
        << QStringLiteral("viewer\u2069\u202E") << text << true;
    QTest::newRow("right-to-left mark after the name") << QStringLiteral("viewer\u200F") << text << true;
    QTest::newRow("override in the text") << QStringLiteral("viewer")
                                          << QStringLiteral("I love \u202Ethis stream") << true;
    QTest::newRow("hebrew name") << hebrew << text << false;
    QTest::newRow("hebrew name with an override") << hebrew + QStringLiteral("\u202E") << text << false;
    QTest::newRow("arabic name") << arabic << text << false;
    QTest::newRow("arabic digits ending the name") << QStringLiteral("viewer\u0661\u0662") << text << false;

    // Spaces now, which the name's smaller font draws narrower than the space before the time.
    QTest::newRow("40 paragraph separators after the name")
        << "viewer" + QString(40, QChar(0x2029)) << text << false;
    QTest::newRow("40 line separators after the name") << "viewer" + QString(40, QChar(0x2028)) << text << false;
    QTest::newRow("line breaks of every kind after the name")
        << QStringLiteral("viewer\n\r\u000B\u000C\u0085") << text << false;
    QTest::newRow("paragraph separators in the text")
        << QStringLiteral("viewer") << QStringLiteral("I love\u2029\u2029 this\u2028stream") << true;
    QTest::newRow("information separators in the name") << QStringLiteral("vie\u001Cwer\u001E") << text << true;
    QTest::newRow("control characters in the name and the text")
        << QStringLiteral("viewer\u0001\u001B\u007F\u0080\u009F") << QStringLiteral("I love \u0007this\u001D stream")
        << true;
    QTest::newRow("hebrew name ending in a paragraph separator")
        << hebrew + QString(40, QChar(0x2029)) << text << false;
}

void tst_HostileMessages::viewerTextKeepsToItself()
{
    SKIP_UNDER_WINE("Qt's offscreen platform under Wine draws text with other metrics or none at all (not analysed further)");
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, looksPlain);

    const ShownLine plain = ShownLine::of(QStringLiteral("viewer"), QStringLiteral("I love this stream"));
    QVERIFY2(!plain.nameInk.isEmpty() && !plain.timeInk.isEmpty(), "the plain line shows no name or no time");

    const ShownLine shown = ShownLine::of(name, text);
    QVERIFY2(!shown.secondLine.isEmpty(), "the line was not laid out as name and time over the text");
    QVERIFY2(!shown.nameInk.isEmpty() && !shown.timeInk.isEmpty(), "the line shows no name or no time");
    QVERIFY2(shown.nameInk.right() < shown.timeInk.left(),
             qPrintable(QStringLiteral("the time (from x %1) is not right of the name (to x %2)")
                            .arg(shown.timeInk.left())
                            .arg(shown.nameInk.right())));
    QVERIFY2(shown.textPicture() == plain.textPicture(), "the chat text does not read as on a plain line");
    if (looksPlain)
        QVERIFY2(shown.image == plain.image, "the line does not look like the plain one");
}

void tst_HostileMessages::stackedMarksStayByTheirLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    const QString text = QStringLiteral("I love this stream");
    QTest::newRow("300 marks above a letter of the text")
        << QStringLiteral("viewer") << "I love" + QStringLiteral("\u0301").repeated(300) + " this stream";
    QTest::newRow("300 marks below a letter of the text")
        << QStringLiteral("viewer") << "I love" + QStringLiteral("\u0323").repeated(300) + " this stream";
    QTest::newRow("300 marks above and below the name")
        << "viewer" + QStringLiteral("\u0301\u0323").repeated(150) << text;
    QTest::newRow("marks on every letter")
        << QStringLiteral("viewer") << QString(text).replace(QRegularExpression("(.)"), "\\1" + QStringLiteral("\u030A\u0325").repeated(20));
    QTest::newRow("marks with no letter before them")
        << QStringLiteral("\u0301").repeated(300) << QStringLiteral("\u0323").repeated(300);
    QTest::newRow("joiners between the marks")
        << QStringLiteral("viewer") << "I love" + QStringLiteral("\u0301\u0301\u200D").repeated(150) + " this stream";
}

// Combining marks pile up above or below the character they belong to: a few are writing,
// hundreds are a bar down the whole overlay. The line's ink stays within a line's height of
// where a plain line's ink is.
void tst_HostileMessages::stackedMarksStayByTheirLine()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    const ShownLine plain = ShownLine::of(QStringLiteral("viewer"), QStringLiteral("I love this stream"));
    const ShownLine shown = ShownLine::of(name, text);
    QVERIFY2(!plain.secondLine.isEmpty() && !shown.secondLine.isEmpty(),
             "the line was not laid out as name and time over the text");
    const int lineHeight = plain.secondLine.height();
    QVERIFY2(shown.ink.top() >= plain.ink.top() - lineHeight && shown.ink.bottom() <= plain.ink.bottom() + lineHeight,
             qPrintable(QStringLiteral("the line's ink reaches from y %1 to %2; a plain line's from %3 to %4")
                            .arg(shown.ink.top())
                            .arg(shown.ink.bottom())
                            .arg(plain.ink.top())
                            .arg(plain.ink.bottom())));
}

LANQUE_TEST_MAIN(tst_HostileMessages)

#include "tst_hostilemessages.moc"
