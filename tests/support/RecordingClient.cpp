/*
 * Records what the chat client reports and wires it to web and chat servers in the same process.
 * Overlay lines are gathered by a connection made in the constructor and attempt outcomes by a
 * signal spy, so join() only has to wait for the spy to grow. LoopbackRoom joins the two halves by
 * giving the client the web server's lookup URL, whose answer names the chat server.
 */
#include "RecordingClient.h"

#include <QJsonDocument>
#include <QTest>

#include "ExpectedTexts.h"

RecordingClient::RecordingClient()
{
    QObject::connect(&client, &QBarrage::addChatView, [this](const QString &line) { lines << line; });
}

QString RecordingClient::outcome(int index) const
{
    // The signal carries a success flag and a text; the text is used only on failure. The index
    // must be below outcomes.count().
    const QList<QVariant> &args = outcomes.at(index);
    return args.at(0).toBool() ? Joined : args.at(1).toString();
}

QStringList RecordingClient::outcomeTexts() const
{
    QStringList texts;
    for (int i = 0; i < outcomes.count(); ++i)
        texts << outcome(i);
    return texts;
}

int RecordingClient::linesContaining(const QString &text) const
{
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QString &line) { return line.contains(text); }));
}

bool RecordingClient::join(int room, int waitMs)
{
    // Counted before the request, so earlier outcomes don't end the wait and one reported during
    // the call itself is still noticed. After a timeout the && keeps last() off a list that may be
    // empty.
    const int before = outcomes.count();
    client.doConenct(room);
    return QTest::qWaitFor([&] { return outcomes.count() > before; }, waitMs)
        && outcomes.last().at(0).toBool();
}

LoopbackPlatform::LoopbackPlatform()
{
    web.setReply(200, chat.address().toUtf8());
}

QString LoopbackPlatform::lookupUrl() const
{
    return web.url(Expected::LookupPath);
}

QJsonObject LoopbackPlatform::lastReceived() const
{
    const QStringList received = chat.receivedMessages();
    // A last message that is not a JSON object gives the same empty object as no message at all.
    return received.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(received.last().toUtf8()).object();
}

LoopbackRoom::LoopbackRoom(int timeLimitMs)
{
    client.setLookupUrl(lookupUrl());
    // Starts from the client's default limits and replaces three; the reconnect unit stays 20 ms
    // whatever timeLimitMs is.
    QBarrage::Limits limits;
    limits.lookupTimeoutMs = timeLimitMs;
    limits.answerTimeoutMs = timeLimitMs;
    limits.reconnectDelayUnitMs = 20;
    client.setLimits(limits);
}
