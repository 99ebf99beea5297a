#pragma once

#include <QString>

class QJsonValue;

namespace ChatMessage {

// A member of a chat-server message as text: strings as they are, numbers with at most 15
// significant digits (exponent form below 1e-4 and from 1e15 on), true/false as words,
// null, arrays and objects as nothing.
QString readAsText(const QJsonValue &value);

// Names and chat texts come from viewers: they must never turn into markup in the overlay.
QString htmlEscape(const QString &text);

// A viewer's name or text must not change the direction of anything outside itself: with a
// RIGHT-TO-LEFT OVERRIDE at the end of a name the time and the whole chat text would read
// mirrored. The directional formatting characters (embeddings, overrides, isolates and the
// marks LRM, RLM, ALM) are dropped, and a text that still holds right-to-left letters or
// Arabic digits is wrapped in FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE, so it keeps
// its own order without reordering the time beside it. Other texts come back unchanged.
QString confineDirection(const QString &text);

// The platform's own limits keep names and chat texts short; a message far beyond them (a
// flood of megabytes) would take the overlay minutes to lay out. Longer texts are cut to this
// many characters, never inside a surrogate pair, and end in an ellipsis.
constexpr int MaxNameLength = 100;
constexpr int MaxTextLength = 1000;
QString clip(const QString &text, int maxLength);

} // namespace ChatMessage
