/*
 * Turns the fault word of a test row into an enumerator through a fixed table, and carries that
 * fault out as one call on the chat server, whose result becomes a plain yes or no.
 */
#include "ChatFault.h"

#include "LocalChatServer.h"
#include "QBarrage.h"

namespace ChatFaults {

namespace {

struct Named
{
    const char *name;
    ChatFault fault;
};

const Named Names[] = {
    {"ack", ChatFault::Ack},
    {"rej", ChatFault::Rej},
    {"unreadable", ChatFault::Unreadable},
    {"oversize", ChatFault::Oversize},
    {"peer closes", ChatFault::PeerCloses},
    {"peer aborts", ChatFault::PeerAborts},
    {"freeze", ChatFault::Freeze},
    {"restart", ChatFault::Restart},
};

} // namespace

std::optional<ChatFault> named(const QString &name)
{
    // The comparison is whole and case-sensitive: "peer closes" matches, "Peer closes" or "peer"
    // falls through to nullopt.
    for (const Named &entry : Names) {
        if (name == QLatin1String(entry.name))
            return entry.fault;
    }
    return std::nullopt;
}

bool strike(LocalChatServer &chat, ChatFault fault)
{
    switch (fault) {
    case ChatFault::Ack:
        return chat.sendToLatest(ChatServer::AckMessage);
    case ChatFault::Rej:
        return chat.sendToLatest(ChatServer::RejMessage);
    case ChatFault::Unreadable:
        return chat.sendToLatest(QStringLiteral("not json"));
    case ChatFault::Oversize:
        // The extra 1024 puts the requested size past the client's limit, not just at it.
        return chat.sendToLatest(ChatSession::oversizeMessage(QBarrage::MaxIncomingMessageSize + 1024));
    case ChatFault::PeerCloses:
        return chat.closeLatest();
    case ChatFault::PeerAborts:
        return chat.abortLatest();
    case ChatFault::Freeze:
        // This call and restart yield a number, so zero becomes false.
        return chat.freezeJoined() > 0;
    case ChatFault::Restart:
        return chat.restart(100) > 0;
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return false;
}

} // namespace ChatFaults
