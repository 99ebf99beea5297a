/*
 * Checks ChaosRun::measure on small invented logs, without starting the program or the simulator.
 * Each data row holds the simulator's log, the program's log, the times of the error boxes and
 * nine expected figures. Small helpers write the log lines, so that rows differ only in times,
 * connections and line numbers. The test slot puts a row into a record with a fixed start and end
 * and compares the results by position, so the order of the nine numbers must match the order of
 * the checks.
 */
#include <QtTest>

#include "ChaosRun.h"
#include "ExpectedTexts.h"

// How the chaos run reads what happened: the simulator's log of faults and connections against
// the lines the program's overlay took and the boxes the presenter closed. A fault of this
// reading would hide a lost line or a silent overlay from every chaos figure.
class tst_ChaosRun : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two by name: the _data slot fills the table, then the other slot runs once
    // for each row.
    void measuresWhatThePresenterSaw_data();
    void measuresWhatThePresenterSaw();
};

namespace {

// The run starts at 1000 s and ends at 1100 s (in ms since the epoch, as both logs write them).
constexpr qint64 Start = 1000000;
// Also the limit for what never ends: a fault at 1010000 that nobody is told of counts as 90 s of
// silence.
constexpr qint64 End = 1100000;

QString shown(qint64 atMs, const QString &line)
{
    return QStringLiteral("overlay line at_ms=%1: %2").arg(atMs).arg(line);
}

// The tag "[session:seq]" names the line: [1:2] is the second line of connection 1, and the
// simulator's counts of owed lines are held against these tags.
QString chat(qint64 atMs, int session, int seq)
{
    return shown(atMs, QStringLiteral("<span>小鱼儿</span> 主播好！ [%1:%2]").arg(session).arg(seq));
}

// What the program logs of a chat message as it arrives, before the overlay takes its line.
QString received(int session, int seq)
{
    // The backslashes belong to the logged text, which quotes the JSON. The line carries no time,
    // so only its place among the other lines says when the message came.
    return Expected::Log::MessageReceived + QStringLiteral(" \"{\\\"cmd\\\":\\\"cst\\\",\\\"data\\\":\\\"主播好！ [%1:%2]\\\"}\"")
        .arg(session)
        .arg(seq);
}

// The simulator's side of a join, with connection and room. The program's side is the overlay line
// Joined, which names neither.
QString joinedRoom(qint64 atMs, int session, int room)
{
    return QStringLiteral("joined at_ms=%1 session=%2 room=live%3").arg(atMs).arg(session).arg(room);
}

const QString Joined = Expected::SystemSpeaker + QStringLiteral(": ") + Expected::JoinedNotice;
const QString Notice = Expected::SystemSpeaker + QStringLiteral(": ") + Expected::ReconnectNotice;

} // namespace

void tst_ChaosRun::measuresWhatThePresenterSaw_data()
{
    QTest::addColumn<QStringList>("simulatorLog");
    QTest::addColumn<QStringList>("programLog");
    QTest::addColumn<QVector<qint64>>("boxes");
    // faults, silent s, rejoin s, lost, duplicates, out of order, stray, room switches, switches
    // with no error box since the join before
    QTest::addColumn<QVector<double>>("expected");

    const QString freeze = QStringLiteral("fault at_ms=1010000 name=freeze arg=- by=chaos");
    // Connection 1 owes two lines, [1:1] and [1:2]; a row that shows only one of them must report
    // a loss.
    const QString froze = QStringLiteral("ended at_ms=1010000 session=1 owed=2 by=freeze");
    // The notice comes at 1035 s and the join at 1038 s, both counted from the fault at 1010 s: 25
    // and 28.
    QTest::newRow("frozen, told after 25 s, back 3 s later")
        << QStringList{freeze, froze, QStringLiteral("session id=2 sent=1 owed=1")}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), chat(1003000, 1, 2),
                       shown(1035000, Notice), shown(1038000, Joined), chat(1039000, 2, 1)}
        << QVector<qint64>() << QVector<double>{1, 25, 28, 0, 0, 0, 0, 0, 0};
    // [1:2] never appears, one lost; [1:1] appears twice, one duplicate.
    QTest::newRow("a line owed never shown, another shown twice")
        << QStringList{freeze, froze}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), chat(1002100, 1, 1),
                       shown(1011000, Notice), shown(1012000, Joined)}
        << QVector<qint64>() << QVector<double>{1, 1, 2, 1, 1, 0, 0, 0, 0};
    // Five lines were sent but one is owed, so the missing [1:2] to [1:5] are no loss.
    QTest::newRow("lines sent after the fault are not owed")
        << QStringList{QStringLiteral("fault at_ms=1010000 name=malformed arg=- by=control"),
                       QStringLiteral("ended at_ms=1010000 session=1 owed=1 by=malformed"),
                       QStringLiteral("session id=1 sent=5 owed=1")}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), shown(1010200, Notice),
                       shown(1012000, Joined)}
        << QVector<qint64>() << QVector<double>{1, 0.2, 2, 0, 0, 0, 0, 0, 0};
    // The join 1 ms after the end is followed by a notice, so the later join at 1012005 counts:
    // 2.005 s. There is no fault line, hence 0 faults, yet the times are still measured.
    QTest::newRow("a join acknowledged and dropped is not a rejoin")
        << QStringList{QStringLiteral("ended at_ms=1010000 session=1 owed=0 by=join-drop")}
        << QStringList{shown(1010001, Joined), shown(1010005, Notice), shown(1012005, Joined)}
        << QVector<qint64>() << QVector<double>{0, 0.005, 2.005, 0, 0, 0, 0, 0, 0};
    // The box at 1020 s ends the silence after 10 s. With no later join, the rejoin time runs to
    // the end of the run: 90.
    QTest::newRow("told by the box, never back")
        << QStringList{freeze, froze}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), chat(1003000, 1, 2)}
        << QVector<qint64>{1020000} << QVector<double>{1, 10, 90, 0, 0, 0, 0, 0, 0};
    // A join alone does not tell the presenter of the loss: back after 2 s, but silent for all 90.
    QTest::newRow("never told: silent until the end")
        << QStringList{freeze, froze}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), chat(1003000, 1, 2), shown(1012000, Joined)}
        << QVector<qint64>() << QVector<double>{1, 90, 2, 0, 0, 0, 0, 0, 0};
    QTest::newRow("a notice before the fault tells nothing of it")
        << QStringList{freeze, froze}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), chat(1003000, 1, 2), shown(1005000, Notice),
                       shown(1012000, Joined)}
        << QVector<qint64>() << QVector<double>{1, 90, 2, 0, 0, 0, 0, 0, 0};
    // Ten seconds remain after this fault. It is counted, but its silence and missing rejoin are
    // left at 0 instead of 10.
    QTest::newRow("too near the end to count")
        << QStringList{QStringLiteral("fault at_ms=1090000 name=drop arg=- by=chaos"),
                       QStringLiteral("ended at_ms=1090000 session=1 owed=0 by=drop")}
        << QStringList{shown(1001000, Joined)} << QVector<qint64>() << QVector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Shown as 2, 1, 3: only [1:1] comes after a higher number, so one line is out of order and
    // none is lost.
    QTest::newRow("lines shown out of order")
        << QStringList{QStringLiteral("session id=1 sent=3 owed=3")}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 2), chat(1002100, 1, 1), chat(1002200, 1, 3)}
        << QVector<qint64>() << QVector<double>{0, 0, 0, 0, 0, 1, 0, 0, 0};

    // The presenter answers an error box at 1015 s with room 2: connection 2 joins at 1020000.
    const QStringList switched{joinedRoom(1001000, 1, 1), QStringLiteral("session id=1 sent=9 owed=9"),
                               joinedRoom(1020000, 2, 2), QStringLiteral("session id=2 sent=2 owed=2")};
    const QStringList beforeTheSwitch{shown(1001000, Joined), received(1, 1), chat(1002000, 1, 1),
                                      received(1, 2), chat(1003000, 1, 2)};
    const QStringList afterTheSwitch{shown(1020010, Joined), chat(1021000, 2, 1), chat(1022000, 2, 2)};
    const QVector<qint64> box{1015000};
    // Connection 1 owes nine lines and shows two; the other seven never reached the program, so
    // they are not lost. The box lies between the two joins, so the switch has its reason.
    QTest::newRow("a room switch: lines on their way when the room was left are not owed")
        << switched << beforeTheSwitch + afterTheSwitch << box << QVector<double>{0, 0, 0, 0, 0, 0, 0, 1, 0};
    // mid(1) drops the join from the second list, as it already stands before the late line [1:3];
    // otherwise the log would hold it twice.
    QTest::newRow("a line of the room left, shown after the new room's join")
        << switched << beforeTheSwitch + QStringList{shown(1020010, Joined), chat(1020020, 1, 3)} + afterTheSwitch.mid(1)
        << box << QVector<double>{0, 0, 0, 0, 0, 0, 1, 1, 0};
    // The difference from the plain switch is the received line for [1:3]: once it has arrived,
    // not showing it is a loss.
    QTest::newRow("a line of the room left that reached the program and was never shown")
        << switched << beforeTheSwitch + QStringList{received(1, 3)} + afterTheSwitch << box
        << QVector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Two switches, each with its own box: 1015 s after the join at 1001 s, and 1035 s after the
    // one at 1020 s.
    QTest::newRow("back to a room: its earlier connection's lines are not strays")
        << switched + QStringList{joinedRoom(1040000, 3, 1)}
        << beforeTheSwitch + afterTheSwitch + QStringList{shown(1040010, Joined)} << QVector<qint64>{1015000, 1035000}
        << QVector<double>{0, 0, 0, 0, 0, 0, 0, 2, 0};
    // The connect window asks for no room while joined: a room left with no box since its join
    // is one the window should not have asked for.
    QTest::newRow("a room left with no box at all")
        << switched << beforeTheSwitch + afterTheSwitch << QVector<qint64>() << QVector<double>{0, 0, 0, 0, 0, 0, 0, 1, 1};
    QTest::newRow("a room left with a box only before its join")
        << switched << beforeTheSwitch + afterTheSwitch << QVector<qint64>{1000500}
        << QVector<double>{0, 0, 0, 0, 0, 0, 0, 1, 1};
    // The box at 1015 s accounts for the first switch only; the second, at 1040 s, has none since
    // the join at 1020 s.
    QTest::newRow("a box, then back to the room left, then another room with no box")
        << switched + QStringList{joinedRoom(1040000, 3, 1)}
        << beforeTheSwitch + afterTheSwitch + QStringList{shown(1040010, Joined)} << box
        << QVector<double>{0, 0, 0, 0, 0, 0, 0, 2, 1};
    // Leaving at 1013000 ends the silence after 3 s, and the overlay's join 10 ms later gives
    // 3.01. No box was shown, so the switch also counts in the last figure.
    QTest::newRow("a lost chat is told by the presenter leaving the room")
        << QStringList{joinedRoom(1001000, 1, 1), freeze, froze, joinedRoom(1013000, 2, 2)}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), chat(1003000, 1, 2), shown(1013010, Joined)}
        << QVector<qint64>() << QVector<double>{1, 3, 3.01, 0, 0, 0, 0, 1, 1};
    // Here the box at 1012 s comes before the leaving, so the silence is 2 s, and the same box
    // accounts for the switch.
    QTest::newRow("a lost chat told by the box, the room left after it")
        << QStringList{joinedRoom(1001000, 1, 1), freeze, froze, joinedRoom(1013000, 2, 2)}
        << QStringList{shown(1001000, Joined), chat(1002000, 1, 1), chat(1003000, 1, 2), shown(1013010, Joined)}
        << QVector<qint64>{1012000} << QVector<double>{1, 2, 3.01, 0, 0, 0, 0, 1, 0};
}

void tst_ChaosRun::measuresWhatThePresenterSaw()
{
    QFETCH(QStringList, simulatorLog);
    QFETCH(QStringList, programLog);
    QFETCH(QVector<qint64>, boxes);
    QFETCH(QVector<double>, expected);

    ChaosRun::Record record;
    record.simulatorLog = simulatorLog;
    record.programLog = programLog;
    record.boxes = boxes;
    record.startedAtMs = Start;
    record.endedAtMs = End;
    ChaosRun::Figures figures;
    ChaosRun::measure(record, &figures);
    const QString story = figures.story.join(QLatin1Char('\n'));
    QCOMPARE(figures.faults, int(expected[0]));
    // qFuzzyCompare is relative and does not work near 0, which many rows expect; adding 1 to both
    // sides keeps the comparison usable there.
    QVERIFY2(qFuzzyCompare(1 + figures.maxSilentS, 1 + expected[1]), qPrintable(QString::number(figures.maxSilentS) + '\n' + story));
    QVERIFY2(qFuzzyCompare(1 + figures.maxRejoinS, 1 + expected[2]), qPrintable(QString::number(figures.maxRejoinS) + '\n' + story));
    QVERIFY2(figures.lostLines == int(expected[3]), qPrintable(story));
    QVERIFY2(figures.duplicateLines == int(expected[4]), qPrintable(story));
    QVERIFY2(figures.outOfOrderLines == int(expected[5]), qPrintable(story));
    QVERIFY2(figures.strayLines == int(expected[6]), qPrintable(story));
    QVERIFY2(figures.roomSwitches == int(expected[7]), qPrintable(story));
    QVERIFY2(figures.switchesWhileJoined == int(expected[8]), qPrintable(story));
    // Checked against the row's own input, as the nine figures hold no number of boxes.
    QCOMPARE(figures.boxes, boxes.size());
}

// No window is built, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(tst_ChaosRun)
#include "tst_chaosrun.moc"
