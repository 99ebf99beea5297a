// Feeds the chat server's side of the WebSocket: any bytes, read as the UTF-8 text of one
// message, go through the decoder, what it finds into lines, and its halves, escaped as a
// viewer's name and text are, through the line format and back. Besides the sanitizers, it checks what a viewer's text must never do to the
// overlay: turn into markup, steer the direction outside itself, break the line, draw control
// characters as boxes or stack marks into a bar.
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ChatLine.h"
#include "ChatMessage.h"

namespace {

// 2023-11-14 22:13:20 UTC: a fixed moment keeps every run of an input the same.
constexpr qint64 FixedClockMs = 1700000000000LL;

const QString &fixedTime()
{
    static const QString time = ChatLine::timeText(FixedClockMs);
    return time;
}

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_chatmessage: %s: %s\n", what, detail.left(2000).toUtf8().constData());
    std::abort();
}

// A line is our tags around escaped text: without the tags no '<' may remain, and exactly
// one line break separates the head from the content.
void checkLine(const QString &line)
{
    if (!ChatLine::piecesOf(line))
        fail("line does not have the line's shape", line);
    if (line.count(ChatLine::LineBreak) != 1)
        fail("line does not hold exactly one line break", line);
    QString rest = line;
    for (const ChatLine::Font &font : ChatLine::Fonts)
        rest.remove(font.begin);
    rest.remove(ChatLine::FontEnd);
    rest.remove(ChatLine::LineBreak);
    if (rest.contains(QLatin1Char('<')) || rest.contains(QLatin1Char('>')))
        fail("viewer text reached the line as markup", line);

    // A viewer's direction stays inside the viewer's piece: no embedding, override or mark
    // reaches the line, and the isolates that wrap a piece open and close in pairs.
    int isolates = 0;
    for (const QChar ch : line) {
        const char16_t c = ch.unicode();
        if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || c == 0x2066
            || c == 0x2067)
            fail("a directional formatting character reached the line", line);
        if (c == 0x2068 && ++isolates > 1)
            fail("an isolate opened inside another", line);
        if (c == 0x2069 && --isolates < 0)
            fail("an isolate closed that was not opened", line);
    }
    if (isolates != 0)
        fail("an isolate was left open", line);
}

// A viewer's name or text as decoded: one line of legible characters.
void checkViewerText(const QString &text)
{
    int marks = 0;
    for (int i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (c == 0x2028 || c == 0x2029 || c == 0x85 || (c >= 0x0A && c <= 0x0D))
            fail("a line break reached the viewer's text", text);
        if ((c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F))
            fail("a control character reached the viewer's text", text);
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing) {
            if (++marks > ChatMessage::MaxCombiningMarks)
                fail("too many combining marks on one character", text);
        } else if (category != QChar::Other_Format) {
            marks = 0;
        }
    }
}

// "&amp;" is replaced last, so an escaped "&lt;" in the text does not come back as "<".
QString unescape(QString text)
{
    const ChatLine::Entity *ampersand = nullptr;
    for (const ChatLine::Entity &entity : ChatLine::Entities) {
        if (entity.character == QLatin1Char('&'))
            ampersand = &entity;
        else
            text.replace(entity.text, QString(entity.character));
    }
    if (!ampersand)
        fail("the line format has no entity for '&'", text);
    return text.replace(ampersand->text, QStringLiteral("&"));
}

void checkEscape(const QString &text)
{
    const QString escaped = ChatMessage::htmlEscape(text);
    if (escaped.contains(QLatin1Char('<')) || escaped.contains(QLatin1Char('>'))
        || escaped.contains(QLatin1Char('"')))
        fail("escaping left a markup character", escaped);
    if (unescape(escaped) != text)
        fail("escaping lost or changed characters", text);
}

// A name and a text go into a line escaped: read back, the line gives them as they went in.
void checkFormat(const QString &name, const QString &text)
{
    const QString line = ChatLine::format(name, fixedTime(), text);
    const std::optional<ChatLine::Pieces> pieces = ChatLine::piecesOf(line);
    if (!pieces || pieces->name != name || pieces->time != fixedTime() || pieces->content != text)
        fail("the line format changed its arguments or its frame", line);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString message = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    const ChatMessage::Decoded decoded = ChatMessage::decode(message);
    if (decoded.unreadable && !decoded.items.isEmpty())
        fail("an unreadable message told something", message);
    // The most one message tells is two things: the join or a gift, then a gift or a chat line.
    if (decoded.items.size() > 2)
        fail("one message told more than two things", message);
    for (int i = 0; i < decoded.items.size(); ++i) {
        const ChatMessage::Item &item = decoded.items.at(i);
        switch (item.kind) {
        case ChatMessage::Item::Kind::Acknowledged:
            if (i != 0)
                fail("the join came after something else", message);
            break;
        case ChatMessage::Item::Kind::Refused:
            if (decoded.items.size() != 1)
                fail("a refusal came with something else", message);
            continue;
        case ChatMessage::Item::Kind::Gift:
        case ChatMessage::Item::Kind::ChatLine:
            checkViewerText(item.name);
            checkViewerText(item.text);
            // Whatever a viewer calls themselves, their line never shows the program's speaker.
            if (item.kind == ChatMessage::Item::Kind::ChatLine
                && ChatLine::couldPassForTheProgram(ChatLine::viewerSpeaker(item.name)))
                fail("a viewer's line could pass for the program's notice", message);
            break;
        }
        checkLine(ChatLine::lineOf(item, fixedTime()));
    }

    const QString confined = ChatMessage::confineLayout(message);
    checkViewerText(confined);
    if (ChatMessage::confineLayout(confined) != confined)
        fail("a text kept to one line changed again", message);

    checkEscape(message);
    const int half = message.size() / 2;
    checkFormat(ChatMessage::htmlEscape(message.left(half)), ChatMessage::htmlEscape(message.mid(half)));
    return 0;
}
