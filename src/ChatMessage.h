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

} // namespace ChatMessage
