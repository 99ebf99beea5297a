#pragma once

#include <QJsonObject>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include "LocalChatServer.h"
#include "LocalHttpServer.h"
#include "QBarrage.h"

// Our chat client with everything it tells the windows recorded: each attempt's outcome and
// each line it hands the overlay.
class RecordingClient
{
public:
    // What outcome() says for an attempt that joined.
    static inline const QString Joined = QStringLiteral("joined");

    RecordingClient();

    // First, so it outlives the client, whose last notifications may still add to it.
    QStringList lines;
    QBarrage client;
    QSignalSpy outcomes{&client, &QBarrage::socketConnected};
    QSignalSpy closed{&client, &QBarrage::closed};

    // Joined, or the text of the failure the presenter is shown.
    QString outcome(int index) const;
    QStringList outcomeTexts() const;
    int linesContaining(const QString &text) const;
    // Asks for the room and waits for that attempt's outcome; true when it joined.
    bool join(int room, int waitMs = 5000);
};

// The platform's web and chat servers on 127.0.0.1, the web server naming the chat server in
// its lookup answer.
class LoopbackPlatform
{
public:
    LoopbackPlatform();

    LocalHttpServer web;
    LocalChatServer chat;

    QString lookupUrl() const;
    // The last text the chat server received, as JSON (the JOIN, in a quiet room).
    QJsonObject lastReceived() const;
};

// A client pointed at the loopback platform, with time limits short enough for the failure
// paths to run in a test's time. The servers are built first and go last, so the client never
// sees them vanish under it.
class LoopbackRoom : public LoopbackPlatform, public RecordingClient
{
public:
#ifdef Q_OS_WIN
    // Under Wine the first requests of a network access manager alone can take longer than
    // 400 ms on a busy machine.
    static constexpr int DefaultTimeLimitMs = 2000;
#else
    static constexpr int DefaultTimeLimitMs = 400;
#endif
    explicit LoopbackRoom(int timeLimitMs = DefaultTimeLimitMs);
};
