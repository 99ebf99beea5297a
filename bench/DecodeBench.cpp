// How much the chat client adds on top of reading the JSON: every message of a busy room goes
// through parseMessage and, for chat and gifts, formatChatLine. The floor is the JSON reader
// itself, QJsonDocument::fromJson of the same messages as UTF-8 bytes.
//
// Both are timed side by side in each repetition, alternating which goes first, and the ratio
// is the median over the repetitions, so a noisy neighbour on the machine moves both halves.
// Times are CPU time of this thread, which leaves out the time slices other processes get.
//
// Options: --messages N (5000 a round), --repetitions N (31 rounds).

#include <QCoreApplication>
#include <QJsonDocument>

#include "Figures.h"
#include "QBarrage.h"
#include "SampleRoom.h"

namespace {

double timeDecodeAndFormat(QBarrage &barrage, const QStringList &messages, qint64 &sink)
{
    const double start = Figures::threadCpuMs();
    for (const QString &message : messages)
        sink += barrage.parseMessage(message);
    return Figures::threadCpuMs() - start;
}

double timeBareJson(const QVector<QByteArray> &utf8Messages, qint64 &sink)
{
    const double start = Figures::threadCpuMs();
    for (const QByteArray &message : utf8Messages)
        sink += QJsonDocument::fromJson(message).isObject();
    return Figures::threadCpuMs() - start;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int count = Figures::intArgument(arguments, QStringLiteral("--messages"), 5000);
    const int repetitions = Figures::intArgument(arguments, QStringLiteral("--repetitions"), 31);

    const QStringList messages = SampleRoom::messages(count);
    QVector<QByteArray> utf8Messages;
    utf8Messages.reserve(messages.size());
    for (const QString &message : messages)
        utf8Messages.append(message.toUtf8());

    // The lines go where the overlay would take them; the cost of carrying them is the
    // client's.
    QBarrage barrage;
    qint64 lineBytes = 0;
    QObject::connect(&barrage, &QBarrage::addChatView,
                     [&lineBytes](const QString &line) { lineBytes += line.size(); });

    qint64 sink = 0;
    // One untimed round warms the caches and the JSON reader's allocations.
    timeDecodeAndFormat(barrage, messages, sink);
    timeBareJson(utf8Messages, sink);

    QVector<double> ratios;
    QVector<double> clientNs;
    QVector<double> jsonNs;
    for (int round = 0; round < repetitions; ++round) {
        double client = 0;
        double json = 0;
        if (round % 2) {
            json = timeBareJson(utf8Messages, sink);
            client = timeDecodeAndFormat(barrage, messages, sink);
        } else {
            client = timeDecodeAndFormat(barrage, messages, sink);
            json = timeBareJson(utf8Messages, sink);
        }
        ratios.append(client / json);
        clientNs.append(client * 1e6 / count);
        jsonNs.append(json * 1e6 / count);
    }

    Figures::print("decode_format_ns_per_message", Figures::median(clientNs), "ns", 0);
    Figures::print("json_parse_ns_per_message", Figures::median(jsonNs), "ns", 0);
    Figures::print("decode_format_ratio", Figures::median(ratios), "x", 2);
    return sink + lineBytes > 0 ? 0 : 1;
}
