#pragma once

#include <QString>
#include <QStringList>

#include "ChatServer.h"

// A chat server for one test, on 127.0.0.1 and a free port, listening from construction.
// It accepts any JOIN, sends no traffic of its own, and remembers every text it receives;
// the test speaks through sendToLatest(), closeLatest(), abortLatest() and setRefusing().
class LocalChatServer : public ChatServer
{
    Q_OBJECT
public:
    explicit LocalChatServer(QObject *parent = nullptr);

    // "ws://127.0.0.1:<port>"
    QString url() const;

    QStringList receivedMessages() const;
    // Connections taken since construction, closed ones included.
    int connectionCount() const;

private:
    QStringList m_received;
    int m_connectionCount = 0;
};
