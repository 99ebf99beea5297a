/*
 * Makes repeatable-size input for the benchmarks by running generated messages through the chat
 * client's own parser.
 */
#include "SampleRoom.h"

#include <QDateTime>

#include "QBarrage.h"
#include "TrafficSource.h"

namespace SampleRoom {

QStringList messages(int count)
{
    TrafficSource source;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QStringList result;
    result.reserve(count);
    // Whole-number division puts two messages in a millisecond: seq 2 and 3 both get start + 1,
    // about 2000 a second.
    for (int seq = 1; seq <= count; ++seq)
        result.append(source.next(seq, start + seq / 2));
    return result;
}

QStringList chatLines(int count)
{
    QBarrage barrage;
    QStringList lines;
    lines.reserve(count);
    QObject::connect(&barrage, &QBarrage::addChatView, [&lines](const QString &line) {
        lines.append(line);
    });
    for (const QString &message : messages(count))
        barrage.parseMessage(message);
    return lines;
}

} // namespace SampleRoom
