#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

class LocalChatServer;

// What a chat server does to the client on its latest connection, named once for every test
// that strikes one: the client tests' rows name the fault, and this is what the server then
// does.
enum class ChatFault {
    // Answers the JOIN ("ack" again once joined), or refuses it ("rej", after the join too).
    Ack,
    Rej,
    // A text that is not a chat message at all.
    Unreadable,
    // One chat message over the client's 1 MiB limit.
    Oversize,
    // Ends the connection with a close frame, or drops the TCP connection without one.
    PeerCloses,
    PeerAborts,
    // Stops reading and answering, pings included, with the connection left open.
    Freeze,
    // Ends every connection as its process would, and listens again 100 ms later.
    Restart,
};
Q_DECLARE_METATYPE(ChatFault)

namespace ChatFaults {

// The fault a test row names: "ack", "rej", "unreadable", "oversize", "peer closes",
// "peer aborts", "freeze", "restart"; nothing for any other word.
std::optional<ChatFault> named(const QString &name);

// The chat server strikes the fault; false when it had no connection to strike it on.
bool strike(LocalChatServer &chat, ChatFault fault);

} // namespace ChatFaults
