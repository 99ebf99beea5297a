#pragma once

#include <QString>
#include <QVarLengthArray>

class QJsonValue;

namespace ChatMessage {

// What one chat-server message tells the client, in the order it is to be acted on. A message
// may tell two things: a join acknowledged and a gift, or a gift and a chat line.
struct Item
{
    enum class Kind { Acknowledged, Refused, Gift, ChatLine };
    Kind kind;
    // The viewer's name (of a gift or a chat line) and chat text, each clipped, kept to one
    // line, confined and escaped: ready to stand in a line.
    QString name;
    QString text;
};

struct Decoded
{
    // Not a JSON object with members: the connection cannot be trusted any more.
    bool unreadable = false;
    // Empty for a readable message that concerns us in nothing.
    QVarLengthArray<Item, 2> items;
};

// Decodes one message from its text alone; nothing about the connection is needed or changed.
Decoded decode(const QString &message);

// A member of a chat-server message as text: strings as they are, numbers with at most 15
// significant digits (exponent form below 1e-4 and from 1e15 on), true/false as words,
// null, arrays and objects as nothing.
QString readAsText(const QJsonValue &value);

// Names and chat texts come from viewers: they must never turn into markup in the overlay.
// Escaped as QString::toHtmlEscaped escapes, "&", "<", ">" and the double quote; the lines'
// readers resolve the same four (ChatLine::Entities). An apostrophe stays as it is: a viewer's
// text stands between the line's tags, never inside their single-quoted attributes.
QString htmlEscape(const QString &text);

// A viewer's name or text must not change the direction of anything outside itself: with a
// RIGHT-TO-LEFT OVERRIDE at the end of a name the time and the whole chat text would read
// mirrored. The directional formatting characters (embeddings, overrides, isolates and the
// marks LRM, RLM, ALM) are dropped, and a text that still holds right-to-left letters or
// Arabic digits is wrapped in FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE, so it keeps
// its own order without reordering the time beside it. Other texts come back unchanged.
QString confineDirection(const QString &text);

// A viewer's name or text must stay one line of legible characters, whatever else the line
// holds. The characters that break a line (LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH
// SEPARATOR) become one space each: the overlay's text layout starts a new line or a new block
// at some of them, and forty PARAGRAPH SEPARATORs in a name push every other line out of the
// overlay. The other control characters but the tab are dropped, as fonts draw them as boxes.
// No character carries more than MaxCombiningMarks combining marks: hundreds of them stack
// into a bar across the whole overlay. Other texts come back unchanged.
constexpr int MaxCombiningMarks = 4;
QString confineLayout(const QString &text);

// The platform's own limits keep names and chat texts short; a message far beyond them (a
// flood of megabytes) would take the overlay minutes to lay out. Longer texts are cut to this
// many characters, never inside a surrogate pair, and end in an ellipsis.
constexpr int MaxNameLength = 100;
constexpr int MaxTextLength = 1000;
QString clip(const QString &text, int maxLength);

} // namespace ChatMessage
