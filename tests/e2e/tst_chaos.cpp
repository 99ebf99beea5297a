// A short stream of faults drawn from a seed, against the real program: dropped and frozen
// connections, unreadable and oversized messages, a restarted chat server, refusals and failing
// lookups on the way back. Whatever comes, the presenter is told within 30 s that the chat is
// lost, no line sent on a connection that held is missing or shown twice, and the program
// never ends by itself. The seed differs from run to run; a failure names it, and
// LANQUE_CHAOS_SEED=<seed> runs the same faults again.

#include <QDateTime>
#include <QTest>

#include "ChaosRun.h"
#include "EndToEnd.h"

class tst_Chaos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void presenterIsToldOfEveryLostChatAndNoLineGoesAstray();
};

void tst_Chaos::initTestCase()
{
    E2E_REQUIRE_LOCAL_PLATFORM();
}

void tst_Chaos::presenterIsToldOfEveryLostChatAndNoLineGoesAstray()
{
    ChaosRun::Settings settings;
    bool seedGiven = false;
    const uint givenSeed = qEnvironmentVariable("LANQUE_CHAOS_SEED").toUInt(&seedGiven);
    settings.seed = seedGiven ? givenSeed : quint32(QDateTime::currentMSecsSinceEpoch() % 1000000);
    settings.seconds = 75;
    settings.every = QStringLiteral("6-12");
    const QString replay = QStringLiteral("seed %1 (LANQUE_CHAOS_SEED=%1 runs it again)").arg(settings.seed);
    qInfo("chaos %s", qPrintable(replay));

    ChaosRun::Figures figures;
    QString error;
    QVERIFY2(ChaosRun::run(settings, &figures, &error), qPrintable(replay + QLatin1Char('\n') + error));
    const QString story = replay + QLatin1Char('\n') + figures.story.join(QLatin1Char('\n'));
    qInfo("%d faults, %d lines shown, longest silence %.1f s, longest rejoin %.1f s, %d boxes",
          figures.faults, figures.shownLines, figures.maxSilentS, figures.maxRejoinS, figures.boxes);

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
}

QTEST_MAIN(tst_Chaos)
#include "tst_chaos.moc"
