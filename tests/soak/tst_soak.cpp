// A long busy room: the simulator, as its own process, sends a stream of chat messages to the
// real client wired to the real overlay, and not one line may go missing, come twice or come
// out of order, while the overlay's history stays within its bound.
//
// CTest runs 20,000 messages. The full million (several minutes):
//   QT_QPA_PLATFORM=offscreen LANQUE_SOAK_MESSAGES=1000000 build/tests/soak/tst_soak
// LANQUE_SOAK_RATE sets the simulator's messages a second (default 4000).
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <deque>
#include <functional>

#include "BarrageView.h"
#include "ChatLine.h"
#include "ChatView.h"
#include "ExpectedTexts.h"
#include "QBarrage.h"
#include "SimulatorProcess.h"
#include "SpriteApplication.h"

namespace {

constexpr qint64 DefaultMessages = 20000;
constexpr int DefaultRate = 4000;
// The simulator's file loops; longer than the overlay's history, so every marker in view is
// unique there.
constexpr int CycleMessages = 1000;
// A stream that stops for this long has stalled.
constexpr int StallMs = 30000;

const QString System = Expected::SystemSpeaker;

QString json(const QJsonObject &message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

qint64 envNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// One line the overlay must get: its name and content pieces as they stand in the line.
struct ExpectedLine
{
    QString name;
    QString content;
    // A marker unique within the cycle, for the document check.
    QString marker;

    bool matches(const QString &line) const
    {
        // Only the time text ("HH:mm:ss") is free.
        const std::optional<ChatLine::Pieces> pieces = ChatLine::piecesOf(line);
        return pieces && pieces->name == name && pieces->time.size() == 8 && pieces->content == content;
    }
};

// The room's traffic for one pass of the file: the messages, and the lines they must make in
// order. Chat lines, gifts, a message making two lines and messages making none are mixed,
// and every text carries its message's number.
struct Cycle
{
    QStringList messages;
    QVector<ExpectedLine> lines;
    // linesBefore[i]: lines made by the messages before message i.
    QVector<int> linesBefore;

    static Cycle make()
    {
        Cycle cycle;
        for (int i = 0; i < CycleMessages; ++i) {
            cycle.linesBefore.append(cycle.lines.size());
            const QString mark = QStringLiteral("#%1#").arg(i, 6, 10, QLatin1Char('0'));
            const auto gift = [&](const QString &name) {
                cycle.lines.append({System, ChatLine::giftText(name), name + QStringLiteral("送给主播10个云晶")});
            };
            // Name and text as they must stand in the line: escaped.
            const auto chat = [&](const QString &name, const QString &text, const QString &marker) {
                cycle.lines.append({name, text, marker});
            };
            switch (i % 20) {
            case 0:
                cycle.messages.append(json({{"cmd", "gift"}, {"user", QJsonObject{{"name", "g" + mark}}},
                                            {"amount", "1"}}));
                gift("g" + mark);
                break;
            case 5:
                cycle.messages.append(json({{"cmd", "cst"}, {"user", QJsonObject{{"name", "b" + mark}}},
                                            {"amount", 1}, {"data", "c" + mark + " 礼物走一波"}}));
                gift("b" + mark);
                chat("b" + mark, "c" + mark + " 礼物走一波", "c" + mark);
                break;
            case 7:
                cycle.messages.append(json({{"cmd", "cst"}, {"user", QJsonObject{{"name", "e" + mark}}},
                                            {"data", ""}}));
                break;
            case 13:
                cycle.messages.append(json({{"cmd", "notice"}, {"data", "x" + mark}}));
                break;
            case 17:
                cycle.messages.append(json({{"cmd", "cst"}, {"user", QJsonObject{{"name", "<b>v" + mark + "</b>"}}},
                                            {"data", "<img src=x> m" + mark + " \"&\" 😀"}, {"seq", i}}));
                chat("&lt;b&gt;v" + mark + "&lt;/b&gt;", "&lt;img src=x&gt; m" + mark + " &quot;&amp;&quot; 😀",
                     "m" + mark);
                break;
            default:
                cycle.messages.append(json({{"cmd", "cst"}, {"user", QJsonObject{{"name", "观众" + mark}}},
                                            {"data", "m" + mark + " 主播好"}}));
                chat("观众" + mark, "m" + mark + " 主播好", "m" + mark);
                break;
            }
        }
        return cycle;
    }

    qint64 linesFor(qint64 messages) const
    {
        return messages / CycleMessages * lines.size() + linesBefore.at(int(messages % CycleMessages));
    }
};

// The lines the overlay holds: its chat view keeps them.
const QVector<QString> &historyOf(const BarrageView &view)
{
    return view.findChild<const ChatView *>(QStringLiteral("edit_chat"))->lines();
}

// What the overlay holds after `total` lines: it grows to 500 and is then cut back to 51.
int historyAfter(qint64 total)
{
    const int max = ChatView::MaxLines;
    const int kept = ChatView::KeptLines;
    return total < max ? int(total) : kept + int((total - max) % (max - kept));
}

// Every line the overlay takes, checked against the room's traffic as it comes.
struct StreamCheck
{
    explicit StreamCheck(const Cycle &traffic)
        : cycle(traffic)
    {
    }

    const Cycle &cycle;
    qint64 received = 0;
    QString fault;
    // The newest lines, as many as the overlay may hold.
    std::deque<QString> newest;
    bool connectionLost = false;

    void take(const QString &line, const BarrageView &view)
    {
        ++received;
        newest.push_back(line);
        if (newest.size() > size_t(ChatView::MaxLines))
            newest.pop_front();
        if (!fault.isEmpty())
            return;
        if (received == 1) {
            if (line.indexOf(Expected::JoinedNotice) < 0)
                fault = QStringLiteral("the first line is not the welcome: ") + line;
        } else {
            const ExpectedLine &expected = cycle.lines.at(int((received - 2) % cycle.lines.size()));
            if (!expected.matches(line))
                fault = QStringLiteral("line %1 should carry %2 / %3 but is %4")
                            .arg(received).arg(expected.name, expected.content, line);
        }
        if (historyOf(view).size() > ChatView::MaxLines)
            fault = QStringLiteral("the overlay holds %1 lines after line %2")
                        .arg(historyOf(view).size()).arg(received);
    }

    // The marker of the line numbered `line` of the stream, the welcome being the first.
    QString markerOf(qint64 line) const
    {
        return line == 1 ? Expected::JoinedNotice : cycle.lines.at(int((line - 2) % cycle.lines.size())).marker;
    }
};

// The room's traffic as the simulator's file of messages, which it loops through.
bool writeRoomFile(const QString &path, const Cycle &cycle)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(cycle.messages.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
}

// The client runs in an event loop of its own, as in the program, until every line is in,
// something went wrong or the stream stopped; a tick watches for a stream that stops.
void runStream(const StreamCheck &check, qint64 expectedLines)
{
    QEventLoop loop;
    qint64 lastCount = -1;
    QDeadlineTimer stall(StallMs);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (check.received != lastCount) {
            lastCount = check.received;
            stall.setRemainingTime(StallMs);
        }
        if (check.received >= expectedLines || !check.fault.isEmpty() || check.connectionLost || stall.hasExpired())
            loop.quit();
    });
    tick.start(100);
    loop.exec();
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT
private slots:
    void everyMessageMakesItsLinesOnceAndInOrder();

private:
    void checkStream(const StreamCheck &check, qint64 expectedLines, SimulatorProcess &simulator);
    void checkHistory(const StreamCheck &check, const BarrageView &view, qint64 expectedLines);
};

void tst_Soak::everyMessageMakesItsLinesOnceAndInOrder()
{
    const qint64 messages = envNumber("LANQUE_SOAK_MESSAGES", DefaultMessages);
    const qint64 rate = envNumber("LANQUE_SOAK_RATE", DefaultRate);
    const Cycle cycle = Cycle::make();
    const qint64 expectedLines = 1 + cycle.linesFor(messages); // the welcome comes first

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString roomFile = dir.filePath(QStringLiteral("room.jsonl"));
    QVERIFY(writeRoomFile(roomFile, cycle));
    SimulatorProcess simulator;
    QVERIFY2(simulator.start({QStringLiteral("--messages"), roomFile,
                              QStringLiteral("--rate"), QString::number(rate),
                              QStringLiteral("--count"), QString::number(messages),
                              QStringLiteral("--quiet")}),
             qPrintable(simulator.errorString()));

    // What the run saw, declared first: the client's last notifications come while it is
    // destroyed.
    StreamCheck check(cycle);
    QBarrage client;
    client.setLookupUrl(simulator.lookupUrl());
    BarrageView view;
    connect(&client, &QBarrage::addChatView, &view, &BarrageView::receiveChat);
    connect(&client, &QBarrage::socketConnected, &view, &BarrageView::connectedRec);
    // Connected after the overlay, so it sees the history with the line already in; it goes
    // with the overlay.
    connect(&client, &QBarrage::addChatView, &view, [&](const QString &line) { check.take(line, view); });
    connect(&client, &QBarrage::closed, &view, [&] { check.connectionLost = true; });

    // The log line the client writes for every message is not what this run is about.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.doConenct(4242));
    runStream(check, expectedLines);
    const qint64 elapsedMs = clock.elapsed();
    // Anything more than expected would arrive right behind the last line.
    QTest::qWait(500);
    QLoggingCategory::setFilterRules(QString());

    checkStream(check, expectedLines, simulator);
    if (QTest::currentTestFailed())
        return;
    qInfo("%lld messages, %lld lines in %.1f s", messages, check.received, elapsedMs / 1000.0);
    checkHistory(check, view, expectedLines);
}

void tst_Soak::checkStream(const StreamCheck &check, qint64 expectedLines, SimulatorProcess &simulator)
{
    QVERIFY2(check.fault.isEmpty(), qPrintable(check.fault));
    QVERIFY2(check.received >= expectedLines || check.connectionLost,
             qPrintable(QStringLiteral("the stream stalled at line %1 of %2 (simulator: %3)")
                            .arg(check.received).arg(expectedLines).arg(simulator.standardError())));
    QVERIFY2(!check.connectionLost,
             qPrintable(QStringLiteral("the connection was lost after line %1").arg(check.received)));
    QCOMPARE(check.received, expectedLines);
}

// The overlay keeps the newest lines in order, and its text area shows the end of that window
// of the stream: as many as fill the view, and not the line the last cut dropped.
void tst_Soak::checkHistory(const StreamCheck &check, const BarrageView &view, qint64 expectedLines)
{
    const int held = historyAfter(expectedLines);
    QCOMPARE(historyOf(view).size(), held);
    QVERIFY2(std::equal(historyOf(view).cbegin(), historyOf(view).cend(), check.newest.cend() - held),
             "the overlay's history is not the newest lines in order");

    const QTextEdit *area = view.findChild<QTextEdit *>(QStringLiteral("edit_chat"));
    const QString shown = area->toPlainText();
    QVERIFY2(shown.contains(check.markerOf(expectedLines)), "the newest line is not in view");
    QVERIFY2(shown.contains(check.markerOf(expectedLines - 1)), "the line before the newest is not in view");
    QVERIFY2(area->document()->size().height() > area->viewport()->height(), "the lines do not fill the view");
    if (expectedLines > held)
        QVERIFY2(!shown.contains(check.markerOf(expectedLines - held)), "a dropped line is still in view");
}

int main(int argc, char *argv[])
{
    // A test function's watchdog stops it after five minutes; the full million takes longer,
    // and the loop above fails on its own when the stream stalls.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(24 * 3600 * 1000));
    SpriteApplication app(argc, argv);
    tst_Soak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
