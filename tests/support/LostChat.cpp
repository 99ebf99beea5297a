/*
 * Drives the real program through losing its chat and joining again, judging each step by the
 * program's log. The calls go in order: joinQuietRoom(), strike(), lost(), rejoined(). strike()
 * marks a place in the log, and the later steps search from there, so lines of the first join do
 * not count.
 */
#include "LostChat.h"

#include "WaitUntil.h"

LostChat::LostChat(EndToEnd::Session &session)
    : m_session(session)
{
}

bool LostChat::joinQuietRoom()
{
    if (!m_session.start({QStringLiteral("--control"), QStringLiteral("--rate"), QStringLiteral("0")})
        || !m_session.join())
        return fail(m_session.error());
    return true;
}

bool LostChat::strike(const QString &command, int commandTimeoutMs)
{
    // Marked before the command goes out, so a line the program logs while the simulator is still
    // answering is not missed.
    m_struckAt = m_session.program.log().size();
    if (!m_session.platform.command(command, commandTimeoutMs))
        return fail(QStringLiteral("the simulator did not take \"%1\"\n%2").arg(command, m_session.platform.standardError()));
    return true;
}

bool LostChat::lost(const QString &reason, int timeoutMs)
{
    SpriteProcess &program = m_session.program;
    // The reason is matched with its quotes: for "timeout" the text sought is Connection lost:
    // "timeout".
    const QString line = reason.isEmpty() ? LostLabel : LostLabel + QStringLiteral(" \"%1\"").arg(reason);
    if (!waitUntil([&] { return program.indexOf(line, m_struckAt) >= 0; }, timeoutMs))
        return fail(QStringLiteral("the program did not count the connection lost (%1) within %2 ms\n%3")
                        .arg(line)
                        .arg(timeoutMs)
                        .arg(program.tail()));
    m_lostLine = program.log().at(program.indexOf(line, m_struckAt));
    return true;
}

bool LostChat::rejoined(int timeoutMs)
{
    SpriteProcess &program = m_session.program;
    // Exactly one ack: if a second join is already logged when this looks, the count is 2 and the
    // step fails at its time-out.
    if (!waitUntil([&] { return program.receivedCount(QStringLiteral("ack"), m_struckAt) == 1; }, timeoutMs))
        return fail(QStringLiteral("the program did not join the room again within %1 ms\n%2").arg(timeoutMs).arg(program.tail()));
    Presenter &presenter = m_session.presenter;
    if (!presenter.overlay().shown() || presenter.errorBox().shown())
        return fail(QStringLiteral("the overlay is not up, or an error box is\n") + presenter.situation());
    return true;
}

bool LostChat::fail(const QString &what)
{
    // Returning false lets a step store its reason and end in one statement.
    m_error = what;
    return false;
}
