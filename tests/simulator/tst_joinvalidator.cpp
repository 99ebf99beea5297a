/*
 * Checks the verdict on a JOIN message as a pure function of key, message text and current time,
 * with no socket and no real clock. Fixed checksums are compared first; the table of messages then
 * leans on those same values to build joins that are right or wrong in a chosen way. Each row
 * carries a message, the time of judging and a piece of the expected reason, and one short
 * function judges them all.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "JoinValidator.h"
#include "JoinVectors.h"

// The chat server's door: a JOIN it lets through when it should not, or turns away when the
// client did everything right, breaks every run against the simulator.
class tst_JoinValidator : public QObject
{
    Q_OBJECT

private slots:
    void checksumMatchesAVectorMadeOutside();
    // Qt Test calls this to fill the table for the slot of the same name without the suffix; it is
    // not run as a test itself.
    void judgesJoins_data();
    void judgesJoins();
};

using namespace JoinVectors;

void tst_JoinValidator::checksumMatchesAVectorMadeOutside()
{
    QCOMPARE(JoinValidator(Key).checksum(Uid, Now), QString::fromLatin1(ChecksumNow));
    // A second key with the same uid and time: a checksum that ignored the key could not match
    // both lines.
    QCOMPARE(JoinValidator(OtherKey).checksum(Uid, Now), QString::fromLatin1(ChecksumOtherKey));
}

void tst_JoinValidator::judgesJoins_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("refusal"); // a piece of the reason; empty: accepted

    const auto member = [](const char *key, const QJsonValue &value) {
        return QJsonObject{{QLatin1String(key), value}};
    };

    QTest::newRow("good") << joinWith({}) << Now << QString();
    // Order does not matter and an unknown member such as "extra" is let through. The checksum
    // still fits because it covers only key, uid and timestamp.
    QTest::newRow("members in another order") << QStringLiteral(
        "{\"uid\":\"%1\",\"timestamp\":%2,\"group\":\"live123456_0\",\"name\":\"live123456\","
        "\"cmd\":\"JOIN\",\"checksum\":\"%3\",\"extra\":1}").arg(Uid).arg(Now).arg(QLatin1String(ChecksumNow))
        << Now << QString();
    QTest::newRow("negative room") << joinWith({{"name", "live-5"}, {"group", "live-5_0"}}) << Now << QString();
    QTest::newRow("room 0") << joinWith({{"name", "live0"}, {"group", "live0_0"}}) << Now << QString();

    // The checksum covers the timestamp, so a shifted clock needs its own checksum. A difference
    // of exactly 300 s is still accepted, in both directions.
    QTest::newRow("client clock 300 s ahead")
        << joinWith({{"timestamp", Now + 300}, {"checksum", ChecksumPlus300}}) << Now << QString();
    QTest::newRow("client clock 300 s behind")
        << joinWith({{"timestamp", Now - 300}, {"checksum", ChecksumMinus300}}) << Now << QString();
    QTest::newRow("client clock 301 s ahead")
        << joinWith({{"timestamp", Now + 301}, {"checksum", ChecksumPlus301}}) << Now
        << QStringLiteral("timestamp");
    // Here the message stays as it was and the judging time moves: Now - (Now + 301) = -301, just
    // outside the window.
    QTest::newRow("stale: sent 301 s ago") << joinWith({}) << Now + 301 << QStringLiteral("timestamp");
    QTest::newRow("timestamp as text") << joinWith(member("timestamp", QStringLiteral("1700000000")))
                                       << Now << QStringLiteral("timestamp is not an integer");
    // The full phrase is expected, so a refusal for being out of the time window would not satisfy
    // this row.
    QTest::newRow("timestamp with a fraction") << joinWith(member("timestamp", 1700000000.5)) << Now
                                               << QStringLiteral("timestamp is not an integer");
    QTest::newRow("no timestamp") << joinWith(member("timestamp", QJsonValue())) << Now
                                  << QStringLiteral("timestamp");

    // The value is correct for the same uid and time under OtherKey, so only the key differs.
    QTest::newRow("wrong key") << joinWith(member("checksum", ChecksumOtherKey)) << Now
                               << QStringLiteral("checksum");
    QTest::newRow("upper-case checksum")
        << joinWith(member("checksum", QString::fromLatin1(ChecksumNow).toUpper())) << Now
        << QStringLiteral("checksum");
    QTest::newRow("checksum over the uid without braces")
        << joinWith(member("checksum", ChecksumBracelessUid)) << Now << QStringLiteral("checksum");
    QTest::newRow("no checksum") << joinWith(member("checksum", QJsonValue())) << Now
                                 << QStringLiteral("checksum");

    // Comes with a checksum of its own, and the reason must still name the uid.
    QTest::newRow("upper-case uid") << joinWith({{"uid", Uid.toUpper()}, {"checksum", ChecksumUpperUid}})
                                    << Now << QStringLiteral("uid");
    // The braced uid has 38 characters; mid(1, 36) drops the first and the last.
    QTest::newRow("uid without braces") << joinWith(member("uid", Uid.mid(1, 36))) << Now
                                        << QStringLiteral("uid");
    QTest::newRow("uid one digit short")
        << joinWith(member("uid", QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4}"))) << Now
        << QStringLiteral("uid");
    // Length and dashes are right and only the final "g" is wrong, so counting characters is not
    // enough.
    QTest::newRow("uid not hex")
        << joinWith(member("uid", QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g}"))) << Now
        << QStringLiteral("uid");

    QTest::newRow("group of another room") << joinWith(member("group", "live123457_0")) << Now
                                           << QStringLiteral("group");
    QTest::newRow("group without _0") << joinWith(member("group", "live123456")) << Now
                                      << QStringLiteral("group");
    // Name and group are changed together, so they agree and the name alone is at fault.
    QTest::newRow("name with capital") << joinWith({{"name", "Live123456"}, {"group", "Live123456_0"}})
                                       << Now << QStringLiteral("name");
    QTest::newRow("room with leading zero") << joinWith({{"name", "live0123"}, {"group", "live0123_0"}})
                                            << Now << QStringLiteral("name");
    // 2147483648 is one more than the largest signed 32-bit integer, 2147483647.
    QTest::newRow("room beyond 32 bits")
        << joinWith({{"name", "live2147483648"}, {"group", "live2147483648_0"}}) << Now
        << QStringLiteral("name");
    QTest::newRow("no name") << joinWith(member("name", QJsonValue())) << Now << QStringLiteral("name");

    QTest::newRow("lower-case cmd") << joinWith(member("cmd", "join")) << Now << QStringLiteral("cmd");
    QTest::newRow("no cmd") << joinWith(member("cmd", QJsonValue())) << Now << QStringLiteral("cmd");
    QTest::newRow("not JSON") << QStringLiteral("JOIN live123456") << Now << QStringLiteral("not JSON");
    // Valid JSON, but the top level is an array, hence a different reason from text that does not
    // parse.
    QTest::newRow("array") << QStringLiteral("[\"JOIN\"]") << Now << QStringLiteral("not a JSON object");
    QTest::newRow("empty") << QString() << Now << QStringLiteral("not JSON");
}

void tst_JoinValidator::judgesJoins()
{
    QFETCH(QString, message);
    QFETCH(qint64, now);
    QFETCH(QString, refusal);

    const QString reason = JoinValidator(Key).refusalReason(message, now);
    // The empty case needs its own branch: every string contains the empty string, so contains()
    // would pass even for a refused join.
    if (refusal.isEmpty())
        QVERIFY2(reason.isEmpty(), qPrintable(QStringLiteral("refused: ") + reason));
    else
        QVERIFY2(reason.contains(refusal),
                 qPrintable(QStringLiteral("expected a refusal about \"%1\", got \"%2\"").arg(refusal, reason)));
}

QTEST_GUILESS_MAIN(tst_JoinValidator)
#include "tst_joinvalidator.moc"
