#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// The room's traffic: either a built-in sample of viewers chatting and sending gifts, or the
// lines of a file of JSON messages sent as they are, over and over.
class TrafficSource
{
public:
    // The built-in sample; the same seed gives the same room.
    explicit TrafficSource(quint32 seed = 8);

    // One message a line; blank lines are skipped. Fails on an unreadable file or one without
    // a message.
    static bool fromFile(const QString &path, TrafficSource *source, QString *error);
    static TrafficSource fromLines(const QStringList &lines);

    bool isSample() const;

    // In the built-in sample, every n-th message is a gift and the rest are chat, the even mix
    // of a flood; 0 (the default) leaves gifts to chance, about one message in ten.
    void setGiftEvery(int n);

    // Numbered, each chat line of the sample ends in "[<session>:<seq>]", so that what a client
    // shows can be matched to what was sent: a line lost or shown twice is seen on the screen.
    void setNumbered(bool numbered);

    // The next message. Sample messages carry "seq" and "sent_ms" for loss counting and
    // latency; file lines go out untouched.
    QString next(qint64 seq, qint64 sentMs, int session = 0);

private:
    QStringList m_lines;
    int m_nextLine = 0;
    int m_giftEvery = 0;
    bool m_numbered = false;
    QRandomGenerator m_random;
};
