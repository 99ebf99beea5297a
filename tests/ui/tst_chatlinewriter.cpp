/*
 * Compares ChatLineWriter with QTextCursor::insertHtml by feeding the same line to two
 * QTextDocuments and turning each into a string that lists blocks, runs and formats. writeBothWays
 * does this for the fixed rows, the random lines and the deeply nested tags, and also passes on
 * whether the writer managed without the importer, so a correct document reached by the wrong
 * route fails too. The last test looks at the writer's runs instead: after an insert it cuts the
 * document's text by them and compares the labelled pieces with a list.
 */
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QtTest>

#include "ChatLine.h"
#include "ChatLineWriter.h"
#include "ChatMessage.h"
#include "ExpectedTexts.h"
#include "SpriteTestMain.h"

// The overlay writes the chat client's lines straight into its document instead of importing
// them as HTML. Whatever a viewer types, the document must come out exactly as the importer
// would have made it: the same characters, in the same formats, in the same blocks.
class tst_ChatLineWriter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs the test of the same name once
    // per row, so the two names must stay in step.
    void writesLikeTheImporter_data();
    void writesLikeTheImporter();
    void randomViewerTextWritesLikeTheImporter();
    void tooManyNestingsGoToTheImporter();
    void runsAreMarkedWithTheirParts_data();
    void runsAreMarkedWithTheirParts();
};

namespace {

// What a document holds, block by block: its formats, then each run of text of one format.
QString describe(const QTextDocument &document)
{
    QString description;
    QDebug out(&description);
    // Without automatic spaces only the separators written below appear. QDebug still quotes
    // strings and escapes unprintable characters, so invisible differences can be read in a
    // failure.
    out.nospace();
    // Empty blocks get their line as well, so a missing or an extra block makes two descriptions
    // differ even when the text is the same.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        out << "block " << block.blockFormat().properties() << block.charFormat().properties() << "\n";
        // Neighbouring fragments of equal format are joined here, so inserting a text in several
        // pieces does not count as a difference. Fragments "a" and "b" in one format and "c" in
        // another give two runs, "ab" and "c".
        QString runText;
        QTextCharFormat runFormat;
        // The text is empty when the first fragment's format already differs from the default one;
        // the check keeps that from printing a run of nothing.
        const auto flush = [&] {
            if (!runText.isEmpty())
                out << "  " << runText << " " << runFormat.properties() << "\n";
            runText.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The pending text belongs to the old format, so it must go out before runFormat is
            // overwritten on the next step.
            if (fragment.charFormat() != runFormat)
                flush();
            runFormat = fragment.charFormat();
            runText += fragment.text();
        }
        // No change of format follows the block's last run; without this call it would be left out
        // of the description.
        flush();
    }
    return description;
}

// Both ways, as the overlay writes a line: into an empty document, and as a new block after a
// line already there.
struct Written
{
    QString byImporter;
    QString byWriter;
    // What ChatLineWriter::insert returned: true when it wrote the line itself, false when it left
    // the line to the importer.
    bool direct;
};

Written writeBothWays(ChatLineWriter &writer, const QString &line, bool afterALine)
{
    // Both documents get this first line through insertHtml, so a difference between them can only
    // come from the line under test.
    const QString earlier = ChatLine::TextFontBegin + QStringLiteral("earlier") + ChatLine::FontEnd;
    QTextDocument imported;
    QTextDocument written;
    QTextCursor importing(&imported);
    QTextCursor writing(&written);
    // insertBlock hands the cursor's current formats on to the new block, so the line then starts
    // from what an earlier line left behind and not from an empty document's defaults.
    if (afterALine) {
        importing.insertHtml(earlier);
        importing.insertBlock();
        writing.insertHtml(earlier);
        writing.insertBlock();
    }
    importing.insertHtml(line);
    const bool direct = writer.insert(writing, line);
    return {describe(imported), describe(written), direct};
}

// Name and text go in as they are: a caller that wants them escaped passes them escaped. The fixed
// time lets the run lists below spell it out.
QString chatLine(const QString &name, const QString &text)
{
    return ChatLine::format(name, QStringLiteral("22:13:20"), text);
}

} // namespace

void tst_ChatLineWriter::writesLikeTheImporter_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("direct");

    // U+2068 opens a directional isolate and U+2069 closes it, which keeps a right-to-left name
    // from reordering the text around it.
    const QString isolatedHebrew = QStringLiteral("\u2068שלום\u2069");
    QTest::newRow("chat line") << chatLine(QStringLiteral("小明"), QStringLiteral("主播好 hello world")) << true;
    QTest::newRow("gift notice") << chatLine(Expected::SystemSpeaker, ChatLine::giftText(QStringLiteral("土豪"))) << true;
    QTest::newRow("system notice") << chatLine(Expected::SystemSpeaker, Expected::JoinedNotice) << true;
    // Escaping leaves it: a viewer's text stands between tags, never in a quoted attribute.
    QTest::newRow("apostrophes") << chatLine(QStringLiteral("it's"), QStringLiteral("'quoted' &quot;twice&quot;")) << true;
    // These four entities are decoded by the writer itself; the &nbsp; row below shows another
    // entity sending the line to the importer.
    QTest::newRow("escaped markup") << chatLine(QStringLiteral("a&amp;b"), QStringLiteral("&lt;b&gt;x&lt;/b&gt; &quot;q&quot;")) << true;
    QTest::newRow("isolated right-to-left name") << chatLine(isolatedHebrew, QStringLiteral("hi")) << true;
    QTest::newRow("emoji and combining marks") << chatLine(QStringLiteral("e\u0301"), QStringLiteral("😀👍🏽 ok")) << true;
    // Half of a surrogate pair is not valid UTF-16, yet it has to come out as the importer leaves
    // it.
    QTest::newRow("lone surrogate") << chatLine(QStringLiteral("x"), QString(QChar(0xD800)) + QStringLiteral("y")) << true;
    QTest::newRow("empty text") << chatLine(QStringLiteral("x"), QString()) << true;
    // Nothing to insert still counts as written directly.
    QTest::newRow("empty line") << QString() << true;
    QTest::newRow("unclosed font") << ChatLine::TextFontBegin + QStringLiteral("open") << true;

    // Text whose white space or characters HTML would change: the importer writes it.
    QTest::newRow("two spaces") << chatLine(QStringLiteral("x"), QStringLiteral("a  b")) << false;
    QTest::newRow("leading space") << chatLine(QStringLiteral("x"), QStringLiteral(" a")) << false;
    QTest::newRow("trailing space") << chatLine(QStringLiteral("x"), QStringLiteral("a ")) << false;
    // The line format puts a space between name and time, so this name makes two in a row across a
    // tag boundary, and HTML folds them.
    QTest::newRow("name ending in a space") << chatLine(QStringLiteral("x "), QStringLiteral("a")) << false;
    // With no name, the space before the time has no text ahead of it and becomes leading white
    // space.
    QTest::newRow("empty name") << chatLine(QString(), QStringLiteral("a")) << false;
    QTest::newRow("tab") << chatLine(QStringLiteral("x"), QStringLiteral("a\tb")) << false;
    QTest::newRow("line feed") << chatLine(QStringLiteral("x"), QStringLiteral("a\nb")) << false;
    QTest::newRow("carriage return") << chatLine(QStringLiteral("x"), QStringLiteral("a\rb")) << false;
    QTest::newRow("no-break space") << chatLine(QStringLiteral("x"), QStringLiteral("a\u00A0b")) << false;
    QTest::newRow("ideographic space") << chatLine(QStringLiteral("x"), QStringLiteral("a\u3000b")) << false;
    QTest::newRow("line separator") << chatLine(QStringLiteral("x"), QStringLiteral("a\u2028b")) << false;
    QTest::newRow("paragraph separator") << chatLine(QStringLiteral("x"), QStringLiteral("a\u2029b")) << false;
    // QTextDocument stores U+FDD0 and U+FDD1 in its own text as the bounds of a frame, and U+FFFC,
    // in the next row, for an embedded object.
    QTest::newRow("frame marks") << chatLine(QStringLiteral("x"), QStringLiteral("a\uFDD0\uFDD1b")) << false;
    QTest::newRow("object mark") << chatLine(QStringLiteral("x"), QStringLiteral("a\uFFFCb")) << false;
    QTest::newRow("byte order mark") << chatLine(QStringLiteral("x"), QStringLiteral("a\uFEFFb")) << false;
    QTest::newRow("nul") << chatLine(QStringLiteral("x"), QString(QChar(0)) + QStringLiteral("b")) << false;
    QTest::newRow("C1 control") << chatLine(QStringLiteral("x"), QStringLiteral("a\u0085b")) << false;
    QTest::newRow("other entity") << chatLine(QStringLiteral("x"), QStringLiteral("a&nbsp;b")) << false;
    QTest::newRow("bare ampersand") << chatLine(QStringLiteral("x"), QStringLiteral("a & b")) << false;
    QTest::newRow("bare greater-than") << chatLine(QStringLiteral("x"), QStringLiteral("a>b")) << false;
    QTest::newRow("other element") << chatLine(QStringLiteral("x"), QStringLiteral("<b>bold</b>")) << false;
    QTest::newRow("paragraph") << QStringLiteral("<p>one</p><p>two</p>") << false;
    QTest::newRow("stray end tag") << QStringLiteral("a</font>b") << false;
    QTest::newRow("unfinished tag") << QStringLiteral("a<font size='2'") << false;
    QTest::newRow("font of another look") << QStringLiteral("<font color='#FF0000'>red</font>") << false;
}

void tst_ChatLineWriter::writesLikeTheImporter()
{
    QFETCH(QString, line);
    QFETCH(bool, direct);
    for (const bool afterALine : {false, true}) {
        // A new writer for each pass: nothing remembered from the first line can help or disturb
        // the second. The random test does the opposite.
        ChatLineWriter writer;
        const Written written = writeBothWays(writer, line, afterALine);
        QCOMPARE(written.byWriter, written.byImporter);
        QCOMPARE(written.direct, direct);
    }
}

// Viewers type anything: names and texts from an alphabet rich in what HTML treats specially,
// through the chat client's own escaping and line format.
void tst_ChatLineWriter::randomViewerTextWritesLikeTheImporter()
{
    const QVector<QString> pieces = {
        QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("9"), QStringLiteral("主播"),
        QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("\n"),
        QStringLiteral("\r\n"), QStringLiteral("\u00A0"), QStringLiteral("\u3000"), QStringLiteral("\u2028"),
        QStringLiteral("&"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("\""),
        QStringLiteral("'"), QStringLiteral("&amp;"), QStringLiteral("<br>"), QStringLiteral("😀"),
        QStringLiteral("\u0301"), QStringLiteral("\u200D"), QStringLiteral("שלום"), QStringLiteral("\u2068"),
        QStringLiteral("\u2069"), QStringLiteral("\uFFFC"), QStringLiteral("\u00AD"), QStringLiteral("\\"),
    };
    // The fixed seed gives the same lines on each run, so a failure can be repeated. Adding a
    // piece or a draw changes the lines that follow.
    QRandomGenerator random(20261217);
    const auto viewerText = [&] {
        QString text;
        // The upper bound is exclusive: a text has 0 to 7 pieces, so empty names and texts come up
        // too.
        const int count = random.bounded(0, 8);
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    // Escaping comes last, so it also covers whatever confineDirection returns.
    const auto escape = [](const QString &text) {
        return ChatMessage::htmlEscape(ChatMessage::confineDirection(text));
    };

    // One writer takes all the lines, so state carried wrongly from one line to the next would
    // show as a difference.
    ChatLineWriter writer;
    int direct = 0;
    const int lines = 3000;
    for (int i = 0; i < lines; ++i) {
        const QString name = escape(viewerText());
        // About one line in ten is a gift notice, with the already escaped name as its giver.
        const QString text = random.bounded(10) == 0 ? ChatLine::giftText(name) : escape(viewerText());
        const QString line = chatLine(name, text);
        // Odd lines follow an earlier line and even ones start an empty document, 1500 of each.
        const Written written = writeBothWays(writer, line, i % 2 == 1);
        // QFAIL prints the line and both descriptions in full. Passing all three to one arg call
        // fills the markers in a single pass, so a marker inside viewer text would not be
        // replaced.
        if (written.byWriter != written.byImporter)
            QFAIL(qPrintable(QStringLiteral("the line %1 was written\n%2\nwhere the importer makes\n%3")
                                 .arg(line, written.byWriter, written.byImporter)));
        direct += written.direct;
    }
    qInfo("%d of %d random lines were written directly", direct, lines);
    // At least 301 of the 3000 must be direct. A writer that handed everything to the importer
    // would match each document and fail only here.
    QVERIFY2(direct > lines / 10, "the common lines should not need the importer");
}

// Every deeper nesting of the line's tags is a format of its own.
void tst_ChatLineWriter::tooManyNestingsGoToTheImporter()
{
    ChatLineWriter writer;
    // The text sits inside depth nested name tags. Were MaxFormats 4, depths 0 to 3 would have to
    // be direct and 4 to 11 go to the importer; the document must match on both sides of the
    // limit.
    for (int depth = 0; depth < ChatLineWriter::MaxFormats + 8; ++depth) {
        const QString line = ChatLine::NameFontBegin.repeated(depth) + QStringLiteral("x%1").arg(depth)
            + ChatLine::FontEnd.repeated(depth);
        const Written written = writeBothWays(writer, line, true);
        QCOMPARE(written.byWriter, written.byImporter);
        QCOMPARE(written.direct, depth < ChatLineWriter::MaxFormats);
    }
}

void tst_ChatLineWriter::runsAreMarkedWithTheirParts_data()
{
    QTest::addColumn<QString>("line");
    // Each run as the document holds it, "part:text", a line break as "/".
    QTest::addColumn<QStringList>("runs");

    QTest::newRow("chat line") << chatLine(QStringLiteral("小明"), QStringLiteral("主播好 hi"))
                               << QStringList{"name:小明", "frame: ", "time:22:13:20", "frame:/", "content:主播好 hi"};
    QTest::newRow("gift notice") << chatLine(QStringLiteral("系统信息"), ChatLine::giftText(QStringLiteral("土豪")))
                                 << QStringList{"name:系统信息", "frame: ", "time:22:13:20", "frame:/", "giver:土豪",
                                                "thanks:送给主播10个云晶"};
    // A viewer's words that end like the program's thanks are still the viewer's.
    QTest::newRow("viewer quoting the thanks") << chatLine(QStringLiteral("a"), QStringLiteral("送给主播10个云晶"))
                                               << QStringList{"name:a", "frame: ", "time:22:13:20", "frame:/",
                                                              "content:送给主播10个云晶"};
    QTest::newRow("escaped markup") << chatLine(QStringLiteral("a&lt;b"), QStringLiteral("&lt;/font&gt; x"))
                                    << QStringList{"name:a<b", "frame: ", "time:22:13:20", "frame:/", "content:</font> x"};
    // Written by the importer, which folds the white space: the runs are those it made.
    QTest::newRow("name with two spaces") << chatLine(QStringLiteral("a  b"), QStringLiteral("hi"))
                                          << QStringList{"name:a b", "frame: ", "time:22:13:20", "frame:/", "content:hi"};
    // The name keeps its space and the one after it is folded away, so no frame run stands between
    // name and time.
    QTest::newRow("name ending in a space") << chatLine(QStringLiteral("ab "), QStringLiteral("hi"))
                                            << QStringList{"name:ab ", "time:22:13:20", "frame:/", "content:hi"};
    QTest::newRow("text with a tab") << chatLine(QStringLiteral("a"), QStringLiteral("x\ty"))
                                     << QStringList{"name:a", "frame: ", "time:22:13:20", "frame:/", "content:x y"};
    QTest::newRow("giver with two spaces")
        << chatLine(QStringLiteral("系统信息"), ChatLine::giftText(QStringLiteral("土  豪")))
        << QStringList{"name:系统信息", "frame: ", "time:22:13:20", "frame:/", "giver:土 豪", "thanks:送给主播10个云晶"};
    // Not a line of the chat client: nothing is known of its parts.
    QTest::newRow("other markup") << QStringLiteral("<b>x</b> y") << QStringList();
}

// The writer tells the overlay which run of a line is which part, as it reads the tags: the
// overlay cuts the name before the time and keeps a gift's thanks whole by them.
void tst_ChatLineWriter::runsAreMarkedWithTheirParts()
{
    QFETCH(QString, line);
    QFETCH(QStringList, runs);

    const QMap<ChatLine::Part, QString> names{
        {ChatLine::Part::Frame, "frame"}, {ChatLine::Part::Name, "name"},   {ChatLine::Part::Time, "time"},
        {ChatLine::Part::Content, "content"}, {ChatLine::Part::Giver, "giver"}, {ChatLine::Part::Thanks, "thanks"},
    };
    // Run offsets must not depend on where in the document the line begins, hence the second pass
    // behind an earlier line.
    for (const bool afterALine : {false, true}) {
        QTextDocument document;
        QTextCursor cursor(&document);
        if (afterALine) {
            cursor.insertHtml(chatLine(QStringLiteral("earlier"), QStringLiteral("line")));
            cursor.insertBlock();
        }
        // Taken after the earlier line and its block break: a run's begin counts from here, not
        // from the start of the document.
        const int start = cursor.position();
        ChatLineWriter writer;
        writer.insert(cursor, line);
        // The raw text keeps the line separator that a line break is stored as; toPlainText would
        // turn it into a newline and the replacement below would find nothing.
        const QString text = document.toRawText().mid(start);
        QStringList read;
        for (const ChatLineWriter::Run &run : writer.runs()) {
            QString runText = text.mid(run.begin, run.length);
            runText.replace(QChar(QChar::LineSeparator), QLatin1Char('/'));
            read << names.value(run.part) + QLatin1Char(':') + runText;
        }
        // Comparing whole lists also checks the order and number of runs, and that unknown markup
        // yields none.
        QCOMPARE(read, runs);
    }
}

LANQUE_TEST_MAIN(tst_ChatLineWriter)
#include "tst_chatlinewriter.moc"
