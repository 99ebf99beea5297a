/*
 * Sets up a chat server that logs its clients' texts and counts their connections. Answer,
 * validator and recording are in place before it listens, so the first client is already counted.
 */
#include "LocalChatServer.h"

#include <QtDebug>

#include "LanqueConfig.h"

LocalChatServer::LocalChatServer(QObject *parent)
    : ChatServer(parent)
{
    setJoinAnswer(JoinAnswer::Accept);
    // Ready for JoinAnswer::Check with the key the client is built with.
    setValidator(JoinValidator(LanqueConfig::checksumKey));
    connect(this, &ChatServer::textMessageReceived, this,
            [this](const QString &text) { m_received.append(text); });
    connect(this, &ChatServer::clientConnected, this, [this] { ++m_connectionCount; });
    // A failure only warns, and the object still exists; a test notices when its client cannot
    // connect.
    if (!listen(0))
        qWarning("LocalChatServer cannot listen on 127.0.0.1: %s", qPrintable(errorString()));
}

QString LocalChatServer::url() const
{
    return QStringLiteral("ws://") + address();
}

QStringList LocalChatServer::receivedMessages() const
{
    return m_received;
}

int LocalChatServer::connectionCount() const
{
    return m_connectionCount;
}
