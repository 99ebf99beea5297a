#pragma once

#include <QStringList>

// A busy room as the local chat server plays it: Chinese and Latin chat, emoji, viewers trying
// markup on the overlay, about one gift in ten, each message with its "seq" and "sent_ms".
namespace SampleRoom {

QStringList messages(int count);

// The chat lines the chat client makes of those messages, one a message.
QStringList chatLines(int count);

} // namespace SampleRoom
