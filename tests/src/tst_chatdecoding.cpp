/*
 * Table-driven tests that take chat messages from raw JSON to the HTML lines shown to a presenter.
 * The early tests check the text steps on their own: reading a JSON value, escaping, clipping, and
 * confining direction and layout. Then decode() is checked for the items it yields, and
 * QBarrage::parseMessage() for its return value and the signals it emits. The last tests cover the
 * line markup, reading it back, and viewers named like the program. Most expected lines come from
 * the same ChatLine functions the program uses, so a few tests spell the markup out to pin it
 * down. Expected times need TZ=UTC and the fixed clock.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QtTest>

#include <iterator>

#include "ChatLine.h"
#include "ChatMessage.h"
#include "ExpectedTexts.h"
#include "QBarrage.h"

namespace {

// 2023-11-14 20:05:09 UTC; the test runs with TZ=UTC.
constexpr qint64 FixedClockMs = 1700000000000LL - 2 * 3600 * 1000 - 8 * 60 * 1000 - 11 * 1000;

// Takes the text before the time, while ChatLine::format wants the time second. Name and text go
// in as they stand, so a caller passes them already escaped and confined. The default time is what
// FixedClockMs shows, so it matches only a QBarrage whose clock was set to that value.
QString line(const QString &name, const QString &text, const QString &time = "20:05:09")
{
    return ChatLine::format(name, time, text);
}

// The line is spoken by the program, with the giver's name inside the content, so the name must be
// given in its escaped form.
QString gift(const QString &name)
{
    return line(Expected::SystemSpeaker, ChatLine::giftText(name));
}

// Carries the default time, so tests comparing against it must set the clock to FixedClockMs
// first.
const QString Welcome = line(Expected::SystemSpeaker, Expected::JoinedNotice);
// What stands before a viewer's name that could pass for the program's own speaker.
const QString ViewerMark = QStringLiteral("（观众）");
// The error text expected with a failed outcome; parseMessage_data puts "false:" before it.
const QString Refused = Expected::JoinRefused;

} // namespace

// Qt Test runs the private slots in declared order, and runs a slot once per row of the table
// built by the slot of the same name ending in _data. The class has no members and each test makes
// its own QBarrage, so no test relies on another having run.
class tst_ChatDecoding : public QObject
{
    Q_OBJECT
private slots:
    void readAsText_data();
    void readAsText();
    void htmlEscape_data();
    void htmlEscape();
    void escapingIsQtsAndTheLineReadersKnowEachEntity();
    void clip_data();
    void clip();
    void confineDirection_data();
    void confineDirection();
    void confineLayout_data();
    void confineLayout();
    void decode_data();
    void decode();
    void parseMessage_data();
    void parseMessage();
    void ackReportsBeforeItsLine();
    void everyAckIsReportedAndSoIsALaterRefusal();
    void formatChatLineUsesTheWallClock_data();
    void formatChatLineUsesTheWallClock();
    void formatChatLineFollowsTheClockAcrossSeconds();
    void giftNoticeShowsTheGiverInTheGiftFont();
    void linesReadBackIntoTheirPieces_data();
    void linesReadBackIntoTheirPieces();
    void viewerCannotPassForTheProgram_data();
    void viewerCannotPassForTheProgram();
};

// Each value is wrapped in an array because QJsonDocument parses only an array or an object at the
// top level. The expected numbers follow the "g" format with 15 significant digits.
void tst_ChatDecoding::readAsText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");

    QTest::newRow("string") << R"(["hi there"])" << "hi there";
    QTest::newRow("empty string") << R"([""])" << "";
    QTest::newRow("integer") << "[1]" << "1";
    // Whole doubles must lose their fraction: the gift check accepts an amount of 1.0 just as it
    // does 1.
    QTest::newRow("integral double") << "[1.0]" << "1";
    QTest::newRow("trailing zero dropped") << "[12.50]" << "12.5";
    QTest::newRow("negative") << "[-3.25]" << "-3.25";
    QTest::newRow("fifteen digits") << "[123456789012345]" << "123456789012345";
    QTest::newRow("fourteen digits") << "[12345678901234]" << "12345678901234";
    QTest::newRow("rounded to fifteen significant") << "[0.1234567890123456789]" << "0.123456789012346";
    // The exponent form begins once the decimal exponent reaches the precision: 123456789012345
    // has exponent 14 and stays plain, while 1e15 has exponent 15 and switches.
    QTest::newRow("1e15 switches to exponent") << "[1e15]" << "1e+15";
    QTest::newRow("1e16") << "[1e16]" << "1e+16";
    QTest::newRow("largest double") << "[1.7976931348623157e308]" << "1.79769313486232e+308";
    QTest::newRow("0.0001 stays decimal") << "[0.0001]" << "0.0001";
    // At the small end the switch comes below exponent -4, so 0.0001 stays plain and 0.00001 does
    // not.
    QTest::newRow("0.00001 switches to exponent") << "[0.00001]" << "1e-05";
    // Fifteen digits give 2.22507385850720, and the trailing zero is then dropped, which leaves
    // fourteen.
    QTest::newRow("smallest normal") << "[2.2250738585072014e-308]" << "2.2250738585072e-308";
    QTest::newRow("true") << "[true]" << "true";
    QTest::newRow("false") << "[false]" << "false";
    // Null, arrays and objects read as empty text, the same as an empty string, so a caller cannot
    // tell them apart from the result.
    QTest::newRow("null") << "[null]" << "";
    QTest::newRow("array") << "[[1,2]]" << "";
    QTest::newRow("object") << R"([{"a":1}])" << "";
}

void tst_ChatDecoding::readAsText()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    // The QVERIFY2 below keeps a typo in a row from passing unnoticed: a failed parse gives an
    // empty array, whose first value would read as "" and match the rows that expect nothing.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    QVERIFY2(document.isArray(), qPrintable("test input must parse: " + json));
    QCOMPARE(ChatMessage::readAsText(document.array().at(0)), text);
}

void tst_ChatDecoding::htmlEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "hello 主播" << "hello 主播";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("all four") << R"(a&b<c>d"e)" << "a&amp;b&lt;c&gt;d&quot;e";
    // Escaping is not idempotent: a second pass turns "&amp;" into "&amp;amp;", so a text must go
    // through it exactly once.
    QTest::newRow("entity is escaped again") << "&amp;" << "&amp;amp;";
    QTest::newRow("image tag") << R"(<img src="x.png">)" << "&lt;img src=&quot;x.png&quot;&gt;";
    QTest::newRow("single quote kept") << "it's" << "it's";
    QTest::newRow("escape at the end") << "x>" << "x&gt;";
}

void tst_ChatDecoding::htmlEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(ChatMessage::htmlEscape(text), escaped);
}

// The line's readers (the overlay's writer, the fuzzer) resolve ChatLine::Entities: every
// character QString::toHtmlEscaped replaces must be there with the same entity, and no other.
void tst_ChatDecoding::escapingIsQtsAndTheLineReadersKnowEachEntity()
{
    // Counts the characters that escaping changes, to be held against the size of the table at the
    // end.
    int escaped = 0;
    // The counter is an int because a char16_t would wrap from 0xFFFF to 0 and the loop would
    // never end. Lone surrogate halves are covered too.
    for (int u = 0; u <= 0xFFFF; ++u) {
        const QString character = QChar(char16_t(u));
        QString expected = character;
        // A character missing from the table is expected to stay as it is, so an entity that Qt
        // writes and the table lacks shows up as a mismatch.
        for (const ChatLine::Entity &entity : ChatLine::Entities) {
            if (entity.character == character.at(0))
                expected = entity.text;
        }
        // A plain condition with QFAIL reports the first code unit that differs together with all
        // three spellings, which a two-value comparison could not show.
        if (character.toHtmlEscaped() != expected || ChatMessage::htmlEscape(character) != expected)
            QFAIL(qPrintable(QStringLiteral("U+%1 escapes as %2 (Qt) and %3 (ours), the readers expect %4")
                                 .arg(u, 4, 16, QLatin1Char('0'))
                                 .arg(character.toHtmlEscaped(), ChatMessage::htmlEscape(character), expected)));
        escaped += expected != character ? 1 : 0;
    }
    // Catches table entries that the loop cannot: a character listed twice, or mapped to itself,
    // matches above but makes the table longer than the count.
    QCOMPARE(escaped, int(std::size(ChatLine::Entities)));
}

// Lengths are counted in UTF-16 units, and the ellipsis comes on top of the limit, so a clipped
// text can be one unit longer than maxLength.
void tst_ChatDecoding::clip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("clipped");

    const QString ellipsis = QStringLiteral("…");
    QTest::newRow("short") << "abc" << 5 << "abc";
    QTest::newRow("exactly the limit") << "abcde" << 5 << "abcde";
    QTest::newRow("one over") << "abcdef" << 5 << "abcde" + ellipsis;
    // The emoji takes units five and six, so a cut at five would leave half of it. The cut moves
    // back to four and the result is shorter than the limit allows.
    QTest::newRow("never splits a surrogate pair") << QStringLiteral("abcd😀x") << 5 << "abcd" + ellipsis;
    // Three letters and the two units of the emoji make exactly five, so only the "x" goes.
    QTest::newRow("pair fits whole") << QStringLiteral("abc😀x") << 5 << QStringLiteral("abc😀") + ellipsis;
}

void tst_ChatDecoding::clip()
{
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, clipped);
    QCOMPARE(ChatMessage::clip(text, maxLength), clipped);
}

// Two rules work together here: direction controls are removed from any text, and what remains is
// wrapped in a first-strong isolate (FSI to PDI) only if it holds right-to-left characters.
void tst_ChatDecoding::confineDirection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("confined");

    const QString rlo = QStringLiteral("\u202E");
    const QString fsi = QStringLiteral("\u2068");
    const QString pdi = QStringLiteral("\u2069");
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    const QString arabic = QStringLiteral("\u0633\u0644\u0627\u0645");

    QTest::newRow("plain") << "hello" << "hello";
    QTest::newRow("chinese") << "主播好" << "主播好";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("emoji") << QStringLiteral("好😀") << QStringLiteral("好😀");
    QTest::newRow("override at the end") << "viewer" + rlo << "viewer";
    QTest::newRow("override in the middle") << "I love " + rlo + "this stream" << "I love this stream";
    QTest::newRow("every embedding and override")
        << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef") << "abcdef";
    // An incoming PDI would close the isolate put around the text early, and an unclosed opener
    // would take our PDI for its own, so these are removed like the overrides.
    QTest::newRow("isolates, to escape ours") << QStringLiteral("a\u2069\u2066b\u2067c\u2068d\u2069") << "abcd";
    // U+200F and U+061C are themselves right-to-left by class. The result has no isolate, so the
    // decision to wrap must rest on the text left after the removal.
    QTest::newRow("marks") << QStringLiteral("\u200Ea\u200Fb\u061Cc") << "abc";
    // Nothing left means empty text, not an empty isolate, so later checks for an empty name or
    // text still work.
    QTest::newRow("formatting only") << QStringLiteral("\u202E\u2067\u200F") << "";
    QTest::newRow("hebrew") << hebrew << fsi + hebrew + pdi;
    QTest::newRow("arabic with an override") << arabic + rlo << fsi + arabic + pdi;
    // Arabic-Indic digits are not right-to-left letters, yet they affect the order of what stands
    // beside them, so they bring the isolate too.
    QTest::newRow("arabic digits") << QStringLiteral("\u0661\u0662") << fsi + QStringLiteral("\u0661\u0662") + pdi;
    // The isolate goes round the whole text and not just the Hebrew word, so the trailing number
    // cannot be reordered with what follows the name or text.
    QTest::newRow("mixed with latin") << "hi " + hebrew + " 12" << fsi + "hi " + hebrew + " 12" + pdi;
    QTest::newRow("arabic presentation forms") << QStringLiteral("\uFEB3\uFEE0")
                                               << fsi + QStringLiteral("\uFEB3\uFEE0") + pdi;
    // Right-to-left letters beyond the 16-bit range (Phoenician) come as surrogate pairs.
    QTest::newRow("right-to-left beyond the basic plane")
        << QStringLiteral("\U00010900x") << fsi + QStringLiteral("\U00010900x") + pdi;
    // The zero-width joiner and space do not set a direction. Dropping the joiner would break up
    // joined emoji such as the family in the layout table.
    QTest::newRow("other format characters stay") << QStringLiteral("a\u200Db\u200Bc") << QStringLiteral("a\u200Db\u200Bc");
}

void tst_ChatDecoding::confineDirection()
{
    QFETCH(QString, text);
    QFETCH(QString, confined);
    QCOMPARE(ChatMessage::confineDirection(text), confined);
}

// The rules for keeping a text on its line: each line-breaking character becomes one space, other
// controls except tab are dropped, and at most four combining marks are kept for each character.
void tst_ChatDecoding::confineLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("confined");

    const QString acute = QStringLiteral("\u0301");
    const QString dotBelow = QStringLiteral("\u0323");
    const QString zwj = QStringLiteral("\u200D");

    QTest::newRow("plain") << "hello 主播" << "hello 主播";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("tab stays") << "a\tb" << "a\tb";
    QTest::newRow("line feed") << "a\nb" << "a b";
    // Replacement goes character by character, so a pair gives two spaces and the length does not
    // change.
    QTest::newRow("CR LF, a space each") << "a\r\nb" << "a  b";
    QTest::newRow("vertical tab, form feed, next line")
        << QStringLiteral("a\u000Bb\u000Cc\u0085d") << "a b c d";
    QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << "a b c";
    QTest::newRow("40 paragraph separators") << "viewer" + QString(40, QChar(0x2029)) << "viewer" + QString(40, ' ');
    // QStringLiteral takes its length from the literal's size, so the U+0000 really is in the
    // input. Built from a plain char pointer, the string would end after "a".
    QTest::newRow("C0 controls dropped") << QStringLiteral("a\u0000b\u0001c\u001Bd\u001Fe") << "abcde";
    // The bidirectional algorithm counts these three as paragraph separators, but they are dropped
    // as controls and leave no space behind.
    QTest::newRow("information separators dropped") << QStringLiteral("x\u001Cy\u001Dz\u001E") << "xyz";
    // U+0085 lies in the same C1 range but is a line break, which is why the row above expects a
    // space for it and this one leaves it out.
    QTest::newRow("DEL and C1 controls dropped") << QStringLiteral("a\u007Fb\u0080c\u009Fd") << "abcd";
    QTest::newRow("controls only") << QStringLiteral("\u0001\u0002\u0003") << "";

    QTest::newRow("four marks stay") << "e" + acute.repeated(4) << "e" + acute.repeated(4);
    QTest::newRow("a fifth mark goes") << "e" + acute.repeated(5) << "e" + acute.repeated(4);
    QTest::newRow("300 marks") << "a" + dotBelow.repeated(300) + "b" << "a" + dotBelow.repeated(4) + "b";
    // The count starts at zero at the start of the text, so marks with nothing to sit on are
    // limited as well: nine become four.
    QTest::newRow("marks with no character before them") << acute.repeated(9) << acute.repeated(4);
    QTest::newRow("each character its own four")
        << ("e" + acute.repeated(6)).repeated(3) << ("e" + acute.repeated(4)).repeated(3);
    // The joiner itself is kept but leaves the count at four, so the marks after it go. Otherwise
    // a joiner after every fourth mark would allow a stack of any height.
    QTest::newRow("a joiner does not start a new run")
        << "e" + acute.repeated(4) + zwj + acute.repeated(4) << "e" + acute.repeated(4) + zwj;
    // Three marks, a control and three more come out as one run of six, so the last two go. The
    // count must survive a character that is dropped.
    QTest::newRow("a dropped control does not start a new run")
        << "e" + acute.repeated(3) + QChar(1) + acute.repeated(3) << "e" + acute.repeated(4);
    // The line feed becomes a space, which is a character of its own, so the count starts again
    // and both groups of four stay.
    QTest::newRow("a line break does")
        << "e" + acute.repeated(4) + "\n" + acute.repeated(4) << "e" + acute.repeated(4) + " " + acute.repeated(4);
    // U+20DD and U+20DE are enclosing marks and U+0903 is a spacing one. All three kinds share one
    // count, so the fifth mark goes.
    QTest::newRow("enclosing and spacing marks count")
        << QStringLiteral("a\u20DD\u20DE\u0903\u0903\u20DD") << QStringLiteral("a\u20DD\u20DE\u0903\u0903");
    // Combining marks beyond the basic plane come as surrogate pairs.
    QTest::newRow("musical marks beyond the basic plane")
        << "x" + QStringLiteral("\U0001D167").repeated(6) << "x" + QStringLiteral("\U0001D167").repeated(4);

    // Real writing keeps every mark it has.
    QTest::newRow("vietnamese, decomposed") << QStringLiteral("Vie\u0323\u0302t") << QStringLiteral("Vie\u0323\u0302t");
    // These rows guard the limit from below: the Tibetan stack carries three marks on one letter,
    // so a limit of two would already damage it.
    QTest::newRow("hindi") << QStringLiteral("नमस्ते") << QStringLiteral("नमस्ते");
    QTest::newRow("tibetan stack") << QStringLiteral("བསྒྲུབས") << QStringLiteral("བསྒྲུབས");
    // The variation selector and the enclosing keycap are both combining marks, so this emoji uses
    // two of the four.
    QTest::newRow("keycap emoji") << QStringLiteral("1\uFE0F\u20E3") << QStringLiteral("1\uFE0F\u20E3");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QTest::newRow("family emoji") << family << family;
    // Six tag characters follow the flag. They are format characters and not marks; if they
    // counted, the last two would be cut and the flag would break.
    const QString scotland = QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F");
    QTest::newRow("flag of a region, tag characters") << scotland << scotland;
    QTest::newRow("japanese voiced kana, decomposed") << QStringLiteral("か\u3099") << QStringLiteral("か\u3099");
}

void tst_ChatDecoding::confineLayout()
{
    QFETCH(QString, text);
    QFETCH(QString, confined);
    QCOMPARE(ChatMessage::confineLayout(text), confined);
}

// decode() turns a message into items in the order they are to be acted on, without emitting
// anything. The unreadable flag tells a message that cannot be used from one that merely holds
// nothing to show.
void tst_ChatDecoding::decode_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("unreadable");
    // Each item as "<kind>", "<kind>:<name>" or "<kind>:<name>:<text>", in order.
    QTest::addColumn<QStringList>("items");

    QTest::newRow("not JSON") << "hello" << true << QStringList();
    // An object with no members counts as unreadable, although it is valid JSON; one with members
    // that mean nothing here, as in the next row, does not.
    QTest::newRow("empty object") << "{}" << true << QStringList();
    QTest::newRow("nothing for us") << R"({"cmd":"hb","seq":3})" << false << QStringList();
    QTest::newRow("ack") << R"({"cmd":"ack"})" << false << QStringList{"ack"};
    QTest::newRow("ack, then its gift") << R"({"cmd":"ack","user":{"name":"A"},"amount":1})" << false
                                        << QStringList{"ack", "gift:A"};
    // The same user and amount give a gift item after an acknowledgement, but a refusal ends the
    // decoding.
    QTest::newRow("rej, and nothing more") << R"({"cmd":"rej","user":{"name":"A"},"amount":1})" << false
                                           << QStringList{"rej"};
    QTest::newRow("gift, then the chat line")
        << R"({"cmd":"cst","user":{"name":"C"},"amount":"1","data":"yo"})" << false
        << QStringList{"gift:C", "chat:C:yo"};
    QTest::newRow("name and text ready for a line")
        << QStringLiteral(R"({"cmd":"cst","user":{"name":"<b>\u202e\u2029"},"data":"\u05d0&\u0001"})") << false
        << QStringList{QStringLiteral("chat:&lt;b&gt; :\u2068\u05d0&amp;\u2069")};
}

void tst_ChatDecoding::decode()
{
    QFETCH(QString, message);
    QFETCH(bool, unreadable);
    QFETCH(QStringList, items);

    const ChatMessage::Decoded decoded = ChatMessage::decode(message);
    QCOMPARE(decoded.unreadable, unreadable);
    // Flattens the items into strings so that one comparison covers kind, order and content. Only
    // the fields listed for a kind are checked, so a name on an acknowledgement would not be
    // noticed.
    QStringList got;
    for (const ChatMessage::Item &item : decoded.items) {
        switch (item.kind) {
        case ChatMessage::Item::Kind::Acknowledged: got << "ack"; break;
        case ChatMessage::Item::Kind::Refused: got << "rej"; break;
        case ChatMessage::Item::Kind::Gift: got << "gift:" + item.name; break;
        case ChatMessage::Item::Kind::ChatLine: got << "chat:" + item.name + ':' + item.text; break;
        }
    }
    QCOMPARE(got, items);
}

// A false result has two causes that only the outcomes tell apart: an unreadable message reports
// nothing, while a refusal emits socketConnected with false and an error.
void tst_ChatDecoding::parseMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("result");
    // Each outcome as "true" or "false:<err>", in order of emission.
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QStringList>("lines");

    const QStringList none;
    const QString ok = "true";
    const QString rejected = "false:" + Refused;

    QTest::newRow("not JSON") << "hello" << false << none << none;
    QTest::newRow("empty text") << "" << false << none << none;
    QTest::newRow("truncated") << R"({"cmd":"cst")" << false << none << none;
    QTest::newRow("array") << R"([{"cmd":"ack"}])" << false << none << none;
    QTest::newRow("string document") << R"("ack")" << false << none << none;
    QTest::newRow("empty object") << "{}" << false << none << none;

    QTest::newRow("ack alone") << R"({"cmd":"ack"})" << true << QStringList{ok} << QStringList{Welcome};
    QTest::newRow("ack with gift") << R"({"cmd":"ack","user":{"name":"A"},"amount":1})" << true
                                   << QStringList{ok} << QStringList{Welcome, gift("A")};
    QTest::newRow("rej") << R"({"cmd":"rej"})" << false << QStringList{rejected} << none;
    QTest::newRow("rej ignores gift") << R"({"cmd":"rej","user":{"name":"A"},"amount":1})" << false
                                      << QStringList{rejected} << none;

    QTest::newRow("cst") << R"({"cmd":"cst","user":{"name":"小明"},"data":"主播好"})" << true << none
                         << QStringList{line("小明", "主播好")};
    // Both the chat line and the gift need a user. Without one the message is still handled, so
    // the result is true and nothing is shown.
    QTest::newRow("cst without user") << R"({"cmd":"cst","data":"hi"})" << true << none << none;
    QTest::newRow("cst with empty data") << R"({"cmd":"cst","user":{"name":"A"},"data":""})" << true
                                         << none << none;
    QTest::newRow("cst without data") << R"({"cmd":"cst","user":{"name":"A"}})" << true << none << none;
    QTest::newRow("cst with null data") << R"({"cmd":"cst","user":{"name":"A"},"data":null})" << true
                                        << none << none;
    // No name gives an empty name piece: the line starts with its time.
    QTest::newRow("user is a string") << R"({"cmd":"cst","user":"A","data":"hi"})" << true << none
                                      << QStringList{line("", "hi")};
    QTest::newRow("user without name") << R"({"cmd":"cst","user":{"id":7},"data":"hi"})" << true << none
                                       << QStringList{line("", "hi")};
    QTest::newRow("numeric data") << R"({"cmd":"cst","user":{"name":"A"},"data":12.50})" << true << none
                                  << QStringList{line("A", "12.5")};
    // The text "false" is not empty, so a boolean is shown, unlike null or missing data.
    QTest::newRow("boolean data") << R"({"cmd":"cst","user":{"name":"A"},"data":false})" << true << none
                                  << QStringList{line("A", "false")};
    // The name is read by the same rules as the text, so a number becomes a name and takes the
    // exponent form.
    QTest::newRow("numeric name") << R"({"cmd":"cst","user":{"name":1e16},"data":"x"})" << true << none
                                  << QStringList{line("1e+16", "x")};
    QTest::newRow("markup is shown literally")
        << R"({"cmd":"cst","user":{"name":"<b>A</b>"},"data":"<img src=\"x\"> & \"q\""})" << true << none
        << QStringList{line("&lt;b&gt;A&lt;/b&gt;", "&lt;img src=&quot;x&quot;&gt; &amp; &quot;q&quot;")};

    // Confined before escaping, after the cut: the closing isolate is never cut off.
    QTest::newRow("override in the name and the text")
        << QStringLiteral(R"({"cmd":"cst","user":{"name":"A\u202e"},"data":"<b>\u202eB"})") << true << none
        << QStringList{line("A", "&lt;b&gt;B")};
    // The escaped "<" sits inside the isolate, and the gift and the chat line from one message
    // show the name in the same form.
    QTest::newRow("hebrew name isolated, also in a gift")
        << QStringLiteral(R"({"cmd":"cst","user":{"name":"\u05d0<"},"amount":1,"data":"hi"})") << true << none
        << QStringList{gift(QStringLiteral("\u2068\u05d0&lt;\u2069")), line(QStringLiteral("\u2068\u05d0&lt;\u2069"), "hi")};
    // 1001 letters are cut to 1000, the ellipsis is added, and the isolate then goes round the
    // result: 1003 characters in all, two more than the cut text. Cutting last would take off the
    // closing PDI.
    QTest::newRow("long hebrew text is cut inside its isolate")
        << QString(R"({"cmd":"cst","user":{"name":"A"},"data":"%1"})").arg(QString(1001, QChar(0x05d0)))
        << true << none
        << QStringList{line("A", QChar(0x2068) + QString(1000, QChar(0x05d0)) + QStringLiteral("…") + QChar(0x2069))};

    // Kept to one line before the isolate goes round it: a paragraph separator would end it.
    QTest::newRow("hebrew name with a paragraph separator")
        << QStringLiteral(R"({"cmd":"cst","user":{"name":"\u05d0\u2029"},"data":"a\nb"})") << true << none
        << QStringList{line(QStringLiteral("\u2068\u05d0 \u2069"), "a b")};
    // The doubled backslash puts the six characters of a JSON escape into the message 300 times;
    // the parser makes them 300 marks, of which four stay.
    QTest::newRow("controls and stacked marks in name and text")
        << QStringLiteral(R"({"cmd":"cst","user":{"name":"A\u001c\u001e"},"data":"e%1"})")
               .arg(QStringLiteral("\\u0301").repeated(300))
        << true << none << QStringList{line("A", "e" + QStringLiteral("\u0301").repeated(4))};
    // A gift depends on the user and the amount and not on cmd, so it can come alone or with a
    // chat line, which it then precedes.
    QTest::newRow("gift without cmd") << R"({"user":{"name":"B"},"amount":"1"})" << true << none
                                      << QStringList{gift("B")};
    QTest::newRow("gift with other cmd") << R"({"cmd":"gift","user":{"name":"B"},"amount":1.0})" << true
                                         << none << QStringList{gift("B")};
    QTest::newRow("gift name escaped") << R"({"user":{"name":"<i>"},"amount":1})" << true << none
                                       << QStringList{gift("&lt;i&gt;")};
    QTest::newRow("gift then chat") << R"({"cmd":"cst","user":{"name":"C"},"amount":"1","data":"yo"})"
                                    << true << none << QStringList{gift("C"), line("C", "yo")};
    QTest::newRow("gift needs user") << R"({"cmd":"cst","amount":1,"data":"yo"})" << true << none << none;
    // The amount must read exactly as the text "1". A number 1.0 passes since it reads as "1", but
    // "01" and " 1" do not, as nothing is trimmed or converted to a number.
    for (const char *amount : {"2", "\"2\"", "\"01\"", "\" 1\"", "true", "10", "\"1 \"", "null"}) {
        QTest::newRow(qPrintable(QString("no gift for amount %1").arg(amount)))
            << QString(R"({"user":{"name":"B"},"amount":%1})").arg(amount) << true << none << none;
    }

    // Cut before escaping, so an entity is never cut in half.
    const QString longText = QString(999, 'x') + "<>";
    // The text is 1001 characters and is cut after the "<", which then becomes "&lt;". Escaped
    // first, it would be cut after the 999 letters and the "&", leaving a broken entity.
    QTest::newRow("long text is cut") << QString(R"({"cmd":"cst","user":{"name":"A"},"data":"%1"})").arg(longText)
                                      << true << none << QStringList{line("A", QString(999, 'x') + "&lt;…")};
    QTest::newRow("text at the limit is whole")
        << QString(R"({"cmd":"cst","user":{"name":"A"},"data":"%1"})").arg(QString(1000, 'y')) << true << none
        << QStringList{line("A", QString(1000, 'y'))};
    // Names have a limit of 100 characters, against 1000 for the text; the next row shows the same
    // limit in a gift.
    QTest::newRow("long name is cut") << QString(R"({"cmd":"cst","user":{"name":"%1"},"data":"hi"})").arg(QString(150, 'n'))
                                      << true << none << QStringList{line(QString(100, 'n') + "…", "hi")};
    QTest::newRow("long gift name is cut") << QString(R"({"user":{"name":"%1"},"amount":1})").arg(QString(150, 'g'))
                                           << true << none << QStringList{gift(QString(100, 'g') + "…")};
    // The command is compared exactly, with no change of case and no trimming. An unknown one is
    // still a readable message, so the result is true.
    QTest::newRow("ACK is not ack") << R"({"cmd":"ACK"})" << true << none << none;
    QTest::newRow("Cst is not cst") << R"({"cmd":"Cst","user":{"name":"A"},"data":"hi"})" << true << none
                                    << none;
    QTest::newRow("cst with leading space") << R"({"cmd":" cst","user":{"name":"A"},"data":"hi"})" << true
                                            << none << none;
    QTest::newRow("unknown members ignored")
        << R"({"cmd":"cst","seq":5,"user":{"name":"A","level":3},"data":"hi","extra":[1]})" << true << none
        << QStringList{line("A", "hi")};
}

void tst_ChatDecoding::parseMessage()
{
    QFETCH(QString, message);
    QFETCH(bool, result);
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, lines);

    // A fresh object for each row, so no row sees the state that an earlier acknowledgement left
    // behind.
    QBarrage barrage;
    barrage.setClock([] { return FixedClockMs; });
    QStringList events;
    // Sender and receiver live in the same thread, so the lambdas run inside parseMessage() and
    // both lists are complete when it returns. The error text is recorded only for a failure.
    connect(&barrage, &QBarrage::socketConnected, this, [&](bool success, const QString &err) {
        events << (success ? QString("true") : "false:" + err);
    });
    QStringList emittedLines;
    connect(&barrage, &QBarrage::addChatView, this, [&](const QString &l) { emittedLines << l; });

    QCOMPARE(barrage.parseMessage(message), result);
    QCOMPARE(events, outcomes);
    QCOMPARE(emittedLines, lines);
}

// The table test keeps outcomes and lines in separate lists and so cannot see how they interleave.
// Here both signals write to one list.
void tst_ChatDecoding::ackReportsBeforeItsLine()
{
    QBarrage barrage;
    barrage.setClock([] { return FixedClockMs; });
    QStringList order;
    connect(&barrage, &QBarrage::socketConnected, this, [&](bool, const QString &) { order << "outcome"; });
    connect(&barrage, &QBarrage::addChatView, this, [&](const QString &) { order << "line"; });
    QVERIFY(barrage.parseMessage(R"({"cmd":"ack","user":{"name":"A"},"amount":"1"})"));
    // One outcome, then the welcome line, then the gift. The extra parentheses are needed because
    // braces do not keep the preprocessor from splitting the macro's arguments at the commas.
    QCOMPARE(order, (QStringList{"outcome", "line", "line"}));
}

void tst_ChatDecoding::everyAckIsReportedAndSoIsALaterRefusal()
{
    QBarrage barrage;
    // No clock is set, so the lines carry the real time; only their number is checked.
    QSignalSpy outcomes(&barrage, &QBarrage::socketConnected);
    QSignalSpy lines(&barrage, &QBarrage::addChatView);
    QVERIFY(barrage.parseMessage(R"({"cmd":"ack"})"));
    QVERIFY(barrage.parseMessage(R"({"cmd":"ack"})"));
    // Each message is handled on its own: a second acknowledgement is a second success and a
    // second welcome line, and the chat goes on.
    QCOMPARE(outcomes.count(), 2);
    QCOMPARE(outcomes.last().at(0).toBool(), true);
    QCOMPARE(lines.count(), 2);
    QCOMPARE(barrage.state(), QBarrage::State::Joined);
    // A refusal after the join is reported all the same: it ends the chat.
    QVERIFY(!barrage.parseMessage(R"({"cmd":"rej"})"));
    QCOMPARE(outcomes.count(), 3);
    // Looks at the newest outcome: the two successes stay in the spy, so the first entry would
    // still be true.
    QCOMPARE(outcomes.last().at(0).toBool(), false);
}

void tst_ChatDecoding::formatChatLineUsesTheWallClock_data()
{
    QTest::addColumn<qint64>("clockMs");
    QTest::addColumn<QString>("time");

    const qint64 day = 19675LL * 86400 * 1000; // 2023-11-14 00:00:00 UTC
    QTest::newRow("evening") << FixedClockMs << "20:05:09";
    QTest::newRow("morning is zero padded") << day + (9 * 3600 + 5 * 60 + 3) * 1000LL << "09:05:03";
    QTest::newRow("milliseconds are dropped") << day + (9 * 3600 + 5 * 60 + 3) * 1000LL + 999 << "09:05:03";
    QTest::newRow("midnight") << day << "00:00:00";
    // One millisecond before midnight is 23:59:59.999 of the day before, which also shows that the
    // time is cut and not rounded up.
    QTest::newRow("last second of the day") << day - 1 << "23:59:59";
    // 2147483648 seconds is one more than a signed 32-bit integer holds, so a narrower type
    // anywhere in the conversion would give a wrong time.
    QTest::newRow("after January 2038") << 2147483648LL * 1000 << "03:14:08";
}

// Spells the markup out instead of calling line(), which uses the formatter under test and would
// follow any change made to it.
void tst_ChatDecoding::formatChatLineUsesTheWallClock()
{
    QFETCH(qint64, clockMs);
    QFETCH(QString, time);
    QBarrage barrage;
    barrage.setClock([clockMs] { return clockMs; });
    // The markup as the overlay has always been given it, written out once here.
    QCOMPARE(barrage.formatChatLine("A", "hi"),
             "<font size='2' color='#0AA0FF'>A</font> <font size='1' color='#D3D3D3'>" + time
                 + "</font><br><font size='2' color='#FFFFFF'>hi</font>");
}

void tst_ChatDecoding::formatChatLineFollowsTheClockAcrossSeconds()
{
    qint64 now = FixedClockMs;
    QBarrage barrage;
    // The clock is captured by reference, so changing now moves the time the object sees. now is
    // declared first and therefore outlives the object.
    barrage.setClock([&now] { return now; });
    QCOMPARE(barrage.formatChatLine("A", "1"), line("A", "1", "20:05:09"));
    // FixedClockMs falls on a whole second, so 999 ms later the time still shows 09 and the next
    // single millisecond turns it to 10.
    now += 999;
    QCOMPARE(barrage.formatChatLine("A", "2"), line("A", "2", "20:05:09"));
    now += 1;
    QCOMPARE(barrage.formatChatLine("A", "3"), line("A", "3", "20:05:10"));
    // The clock can also go back, as after a correction of the system time. A time string kept
    // until a later second comes would still show 20:05:10 here.
    now -= 3600 * 1000;
    QCOMPARE(barrage.formatChatLine("A", "4"), line("A", "4", "19:05:10"));
}

// Written out in full for the same reason as the chat line's markup. The giver's font element is
// nested inside the content's, so the content holds a closing tag of its own.
void tst_ChatDecoding::giftNoticeShowsTheGiverInTheGiftFont()
{
    QBarrage barrage;
    barrage.setClock([] { return FixedClockMs; });
    QSignalSpy lines(&barrage, &QBarrage::addChatView);
    QVERIFY(barrage.parseMessage(R"({"user":{"name":"A"},"amount":1})"));
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.at(0).at(0).toString(),
             QStringLiteral("<font size='2' color='#0AA0FF'>系统信息</font> <font size='1' color='#D3D3D3'>20:05:09"
                            "</font><br><font size='2' color='#FFFFFF'><font size='1' color='#0AFAFC'>A</font>"
                            "送给主播10个云晶</font>"));
}

void tst_ChatDecoding::linesReadBackIntoTheirPieces_data()
{
    QTest::addColumn<QString>("line");
    // The pieces, "name|time|content", or nothing for text that is no line.
    QTest::addColumn<QString>("pieces");

    QTest::newRow("chat line") << line("小明", "主播好 hello") << "小明|20:05:09|主播好 hello";
    // The content contains a closing font tag, so the reader has to take the one that ends the
    // line; stopping at the first would lose the rest of the notice.
    QTest::newRow("gift notice") << line("系统信息", ChatLine::giftText("土豪"))
                                 << "系统信息|20:05:09|<font size='1' color='#0AFAFC'>土豪</font>送给主播10个云晶";
    // The pieces come back still escaped: reading a line takes the markup apart but does not
    // resolve entities.
    QTest::newRow("escaped markup stays escaped") << line("a&lt;b", "&lt;/font&gt;&amp;") << "a&lt;b|20:05:09|&lt;/font&gt;&amp;";
    // A line with empty content is still a line and keeps its two bars, unlike the texts further
    // down, which give nothing at all.
    QTest::newRow("nothing said") << line("x", "") << "x|20:05:09|";
    QTest::newRow("empty name") << line("", "hi") << "|20:05:09|hi";
    QTest::newRow("written out") << "<font size='2' color='#0AA0FF'>A</font> <font size='1' color='#D3D3D3'>09:05:03"
                                    "</font><br><font size='2' color='#FFFFFF'>hi</font>"
                                 << "A|09:05:03|hi";
    QTest::newRow("plain text") << "hello" << "";
    QTest::newRow("no time") << "<font size='2' color='#0AA0FF'>A</font><br><font size='2' color='#FFFFFF'>hi</font>" << "";
    QTest::newRow("content not closed") << "<font size='2' color='#0AA0FF'>A</font> <font size='1' color='#D3D3D3'>09:05:03"
                                           "</font><br><font size='2' color='#FFFFFF'>hi"
                                        << "";
    QTest::newRow("cut short") << "<font size='2' color='#0AA0FF'>A</font> <font size='1' color='#D3D3D3'>09:05:03</font>" << "";
}

// The tests and the fuzzer read a line's pieces back with the same definitions the line is
// written with.
void tst_ChatDecoding::linesReadBackIntoTheirPieces()
{
    // This local variable hides the helper line() for the rest of the function; the expected lines
    // are built in the data function.
    QFETCH(QString, line);
    QFETCH(QString, pieces);

    const std::optional<ChatLine::Pieces> read = ChatLine::piecesOf(line);
    // A line that was read always gives at least the two bars, so an empty string can only mean
    // that piecesOf() returned nothing.
    const QString got = read ? QStringList{read->name, read->time, read->content}.join('|') : QString();
    QCOMPARE(got, pieces);
}

void tst_ChatDecoding::viewerCannotPassForTheProgram_data()
{
    QTest::addColumn<QString>("name");
    // The name piece of the viewer's line, or empty when the name stands as it came.
    QTest::addColumn<QString>("shown");

    const QString sender = Expected::SystemSpeaker;
    // For this and the next rows the comparison looks past blanks and invisible characters, but
    // the name shown keeps them: the mark is put in front of the name as decoded.
    QTest::newRow("the program's speaker") << sender << ViewerMark + sender;
    QTest::newRow("blanks around it") << QStringLiteral(" 系统信息\u3000") << ViewerMark + QStringLiteral(" 系统信息\u3000");
    QTest::newRow("blanks inside it") << QStringLiteral("系 统 信 息") << ViewerMark + QStringLiteral("系 统 信 息");
    QTest::newRow("zero-width characters inside it")
        << QStringLiteral("系\u200B统\u2060信\uFEFF息\u00AD") << ViewerMark + QStringLiteral("系\u200B统\u2060信\uFEFF息\u00AD");
    // The direction mark is already gone after decoding, so the expected name is the bare speaker
    // with the mark, not the name as sent.
    QTest::newRow("a direction mark before it") << QStringLiteral("\u200F系统信息") << ViewerMark + sender;
    QTest::newRow("a line break after it") << QStringLiteral("系统信息\n") << ViewerMark + QStringLiteral("系统信息 ");
    // A name with nothing visible in it shows no speaker where the program's lines show theirs:
    // it stands as it came.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only blanks") << QStringLiteral("   ") << QString();
    QTest::newRow("only zero-width characters") << QStringLiteral("\u200B\u200C\u200D\u2060\uFEFF") << QString();
    // U+3164 and U+FFA0 are letters and U+2800 is a symbol by Unicode category, so a plain test
    // for spaces would take them for visible characters.
    QTest::newRow("ideographic space, Hangul filler, blank braille") << QStringLiteral("\u3000\u3164\u2800\uFFA0")
                                                                     << QString();
    QTest::newRow("variation selectors and a grapheme joiner") << QStringLiteral("\uFE0F\u034F") << QString();
    QTest::newRow("only controls, which go") << QStringLiteral("\u0001\u001B") << QString();

    QTest::newRow("a viewer's own name") << QStringLiteral("小明") << QString();
    // Once the invisible characters are set aside the whole name must equal the speaker; a longer,
    // shorter or repeated one is left unmarked.
    QTest::newRow("the speaker and more") << QStringLiteral("系统信息2") << QString();
    QTest::newRow("part of the speaker") << QStringLiteral("系统") << QString();
    QTest::newRow("the speaker twice") << QStringLiteral("系统信息系统信息") << QString();
    QTest::newRow("one visible character") << QStringLiteral("\u200B.") << QString();
    QTest::newRow("a character beyond the basic plane") << QStringLiteral("\U0001F600") << QString();
    QTest::newRow("the mark itself") << ViewerMark << QString();
}

// A viewer named like the program, or with no visible name, makes a line the presenter tells
// from the program's notices at a glance (the mark, or no speaker at all); the program's own lines, and a gift from such a
// viewer (a notice of the program's), keep their texts.
void tst_ChatDecoding::viewerCannotPassForTheProgram()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    QBarrage barrage;
    barrage.setClock([] { return FixedClockMs; });
    QStringList lines;
    connect(&barrage, &QBarrage::addChatView, this, [&](const QString &l) { lines << l; });
    // Built as an object so that the serializer escapes whatever the name holds. With amount 1 the
    // one message gives both a gift and a chat line, and its text is one of the program's own
    // notices, the hardest case to tell apart.
    const QJsonObject message{{"cmd", "cst"}, {"user", QJsonObject{{"name", name}}}, {"amount", 1},
                              {"data", Expected::ReconnectNotice}};
    QVERIFY(barrage.parseMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))));
    QVERIFY(barrage.parseMessage(R"({"cmd":"ack"})"));

    // The rows give the name as sent, but lines carry it confined and escaped, so decode()
    // supplies that form. Item 0 is the gift, whose name carries no mark.
    const QString given = ChatMessage::decode(QString::fromUtf8(QJsonDocument(message).toJson())).items.at(0).name;
    const QString speaker = shown.isEmpty() ? given : shown;
    // The gift keeps the unmarked name because the program is its speaker; only the viewer's own
    // line gets the mark. The notice is compared as it stands, so it must pass through decoding
    // unchanged.
    QCOMPARE(lines, (QStringList{gift(given), line(speaker, Expected::ReconnectNotice), Welcome}));
    // The predicate takes the decoded name, not the raw one, and must agree with the table on when
    // a mark is due.
    QCOMPARE(ChatLine::couldPassForTheProgram(given), !shown.isEmpty());
    // The property behind all the rows: the same words from a viewer never make the line the
    // program would write, even when the viewer's name shows nothing.
    QVERIFY(line(speaker, Expected::ReconnectNotice) != line(Expected::SystemSpeaker, Expected::ReconnectNotice));
}

// Runs the tests under QCoreApplication, so no display is needed. The include below is required
// because the Q_OBJECT class is declared in a source file and its moc code must be built with it.
QTEST_GUILESS_MAIN(tst_ChatDecoding)
#include "tst_chatdecoding.moc"
