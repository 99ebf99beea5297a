// A short stream of faults drawn from a seed, against the real program: dropped and frozen
// connections, unreadable and oversized messages, a restarted chat server, refusals and failing
// lookups on the way back. Between them the presenter, drawing from the same seed, brings the
// connect window back from the tray and types another room into it while joined, locks and
// unlocks the overlay, drags it, fades it and minimises the connect window, and the screens
// change their size and number; answering an error box, the presenter now and then goes to
// another room. Whatever comes, the presenter is told within 30 s that the chat is lost, no
// line sent on a connection that held is missing, shown twice or out of order, no line of a
// room left reaches the overlay, no room is left for another but after an error box, the
// overlay and its handle stay on the screen and do what the presenter asks, and the program
// never ends by itself. The seed differs from run to run; a
// failure names it, and LANQUE_CHAOS_SEED=<seed> runs the same faults and doings again. The
// suite's runner draws one seed per run and gives it here, so that its retry of a failed
// real-window test tries the same seed again.

#include <QDateTime>
#include <QTest>

#include "ChaosRun.h"
#include "EndToEnd.h"

class tst_Chaos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void presenterIsToldOfEveryLostChatAndNoLineGoesAstrayWhateverThePresenterDoes();
};

void tst_Chaos::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_Chaos::presenterIsToldOfEveryLostChatAndNoLineGoesAstrayWhateverThePresenterDoes()
{
    ChaosRun::Settings settings;
    bool seedGiven = false;
    const uint givenSeed = qEnvironmentVariable("LANQUE_CHAOS_SEED").toUInt(&seedGiven);
    settings.seed = seedGiven ? givenSeed : quint32(QDateTime::currentMSecsSinceEpoch() % 1000000);
    settings.seconds = 75;
    settings.every = QStringLiteral("6-12");
    settings.actEvery = QStringLiteral("4-8");
    if (XSession::screensResizable())
        settings.changeScreens = XSession::setScreens;
    const QString replay = QStringLiteral("seed %1 (LANQUE_CHAOS_SEED=%1 runs it again)").arg(settings.seed);
    qInfo("chaos %s", qPrintable(replay));

    ChaosRun::Figures figures;
    QString error;
    QVERIFY2(ChaosRun::run(settings, &figures, &error), qPrintable(replay + QLatin1Char('\n') + error));
    const QString story = replay + QLatin1Char('\n') + figures.story.join(QLatin1Char('\n'));
    qInfo("%d faults, %d lines shown, longest silence %.1f s, longest rejoin %.1f s, %d boxes, "
          "%d presenter actions, %d room switches",
          figures.faults, figures.shownLines, figures.maxSilentS, figures.maxRejoinS, figures.boxes,
          figures.actions, figures.roomSwitches);

    // A failure's message is cut short: the whole story goes to the log.
    for (const QString &line : qAsConst(figures.story))
        qInfo("%s", qPrintable(line));

    QVERIFY2(figures.faults >= 3, qPrintable(QStringLiteral("too few faults struck\n") + story));
    QVERIFY2(figures.exits == 0, qPrintable(QStringLiteral("the program ended by itself\n") + story));
    QVERIFY2(figures.maxSilentS <= 30,
             qPrintable(QStringLiteral("the presenter was left %1 s without a word of a lost chat\n")
                            .arg(figures.maxSilentS)
                        + story));
    QVERIFY2(figures.lostLines == 0,
             qPrintable(QStringLiteral("%1 lines never shown\n").arg(figures.lostLines) + story));
    QVERIFY2(figures.duplicateLines == 0,
             qPrintable(QStringLiteral("%1 lines shown twice\n").arg(figures.duplicateLines) + story));
    QVERIFY2(figures.outOfOrderLines == 0,
             qPrintable(QStringLiteral("%1 lines shown out of order\n").arg(figures.outOfOrderLines) + story));
    QVERIFY2(figures.strayLines == 0,
             qPrintable(QStringLiteral("%1 lines of a room left shown\n").arg(figures.strayLines) + story));
    QVERIFY2(figures.switchesWhileJoined == 0,
             qPrintable(QStringLiteral("%1 rooms left for another while joined, with no error box\n")
                            .arg(figures.switchesWhileJoined)
                        + story));
    QVERIFY2(figures.actions >= 3, qPrintable(QStringLiteral("the presenter hardly did anything\n") + story));
    QVERIFY2(figures.failedActions == 0,
             qPrintable(QStringLiteral("%1 of the presenter's doings failed\n").arg(figures.failedActions) + story));
    QVERIFY2(figures.maxBackOnScreenS <= 1,
             qPrintable(QStringLiteral("the overlay or its handle was back on the screen only %1 s after it changed\n")
                            .arg(figures.maxBackOnScreenS)
                        + story));
    QVERIFY2(figures.maxOffscreenS == 0,
             qPrintable(QStringLiteral("the overlay or its handle was off the screen for %1 s\n")
                            .arg(figures.maxOffscreenS)
                        + story));
}

QTEST_MAIN(tst_Chaos)
#include "tst_chaos.moc"
