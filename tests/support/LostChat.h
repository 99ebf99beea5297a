#pragma once

#include <QString>

#include "EndToEnd.h"
#include "SpriteProcess.h"

// The outline every lost-chat case of the real program follows: a quiet room the test steers,
// joined; the chat server goes wrong; the program counts the connection lost and joins the
// room again, the overlay up all along and no error box. Each step is false with what went
// wrong in error(); between them a case looks at what it is about (how soon, how much memory).
class LostChat
{
public:
    explicit LostChat(EndToEnd::Session &session);

    // The simulator steered from the test (--control), sending nothing of its own (--rate 0),
    // and the program joined to its room.
    bool joinQuietRoom();
    // The chat server strikes the simulator's command ("malformed", "freeze", "oversize 100").
    // What the program logs from here on is what the steps after it read.
    bool strike(const QString &command, int commandTimeoutMs = 5000);
    // The program's log says, after the strike, that the connection is lost, for `reason` (as
    // the line gives it after the label; any reason when empty).
    bool lost(const QString &reason, int timeoutMs);
    // The program has joined the room again once since the strike, and the presenter still
    // sees the overlay and no error box.
    bool rejoined(int timeoutMs = 20000);

    // Where the program's log stood at the strike.
    int struckAt() const { return m_struckAt; }
    // The line that said the connection was lost, once lost() has found it.
    SpriteProcess::LogLine lostLine() const { return m_lostLine; }
    QString error() const { return m_error; }

    // The label of the program's line for a lost connection.
    static inline const QString LostLabel = QStringLiteral("Connection lost:");

private:
    bool fail(const QString &what);

    EndToEnd::Session &m_session;
    int m_struckAt = 0;
    SpriteProcess::LogLine m_lostLine;
    QString m_error;
};
