/*
 * Checks the JOIN text that QBarrage builds, as one whole string and field by field. Tests that
 * need an exact result replace the clock and the uid source; the last one keeps the real ones and
 * works out the checksum itself. Where the room matters, doConenct() must run before
 * buildJoinMessage(), because it stores the room even though the lookup fails. No chat server is
 * involved, and each test makes its own QBarrage, so nothing carries over between them.
 */
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include "ExpectedTexts.h"
#include "LanqueConfig.h"
#include "QBarrage.h"

class tst_JoinMessage : public QObject
{
    Q_OBJECT
private slots:
    void joinWithFixedClockAndUid_data();
    void joinWithFixedClockAndUid();
    void roomNumberNamesTheGroup_data();
    void roomNumberNamesTheGroup();
    void freshUidAndChecksumEverySecond();
    void realClockAndUidAreWellFormed();
};

// Goes into both the expected JOIN and the barrage's uid source, so the text must already have the
// form a uid takes in the JOIN, braces and lower-case digits included, or the comparison fails.
static QString fixedUid()
{
    return QStringLiteral(JOIN_TEST_UID);
}

void tst_JoinMessage::joinWithFixedClockAndUid_data()
{
    QTest::addColumn<qint64>("clockMs");
    QTest::addColumn<QString>("expected");

    // The 999 ms must be cut off, not rounded: 1700000000999 ms gives second 1700000000.
    QTest::newRow("today") << 1700000000999LL
                           << QString(R"({"checksum":"%1","cmd":"JOIN","group":"live123456_0",)"
                                      R"("name":"live123456","timestamp":1700000000,"uid":"%2"})")
                                  .arg(JOIN_TEST_CHECKSUM_NOW, fixedUid());
    // A 32-bit count of seconds turns negative here; the JOIN must carry the true time.
    QTest::newRow("after January 2038") << 2147483648000LL
                                        << QString(R"({"checksum":"%1","cmd":"JOIN","group":"live123456_0",)"
                                                   R"("name":"live123456","timestamp":2147483648,"uid":"%2"})")
                                               .arg(JOIN_TEST_CHECKSUM_2038, fixedUid());
}

void tst_JoinMessage::joinWithFixedClockAndUid()
{
    QFETCH(qint64, clockMs);
    QFETCH(QString, expected);

    QBarrage barrage;
    barrage.setClock([clockMs] { return clockMs; });
    barrage.setUidSource([] { return QUuid(fixedUid()); });
    barrage.setLookupUrl(QStringLiteral("http://127.0.0.1:1") + Expected::LookupPath);
    barrage.doConenct(123456); // the lookup fails (nothing listens there) but the room is stored
    // Comparing the whole string also pins the order of the keys and the absence of white space.
    QCOMPARE(barrage.buildJoinMessage(), expected);
}

void tst_JoinMessage::roomNumberNamesTheGroup_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");

    QTest::newRow("zero") << 0 << "live0" << "live0_0";
    QTest::newRow("six digits") << 123456 << "live123456" << "live123456_0";
    QTest::newRow("negative") << -5 << "live-5" << "live-5_0";
    QTest::newRow("largest") << 2147483647 << "live2147483647" << "live2147483647_0";
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type than the column.
    QTest::newRow("smallest") << int(-2147483647 - 1) << "live-2147483648" << "live-2147483648_0";
}

void tst_JoinMessage::roomNumberNamesTheGroup()
{
    QFETCH(int, room);
    QFETCH(QString, name);
    QFETCH(QString, group);

    QBarrage barrage;
    barrage.setLookupUrl(QStringLiteral("http://127.0.0.1:1") + Expected::LookupPath);
    barrage.doConenct(room);
    const QJsonObject join = QJsonDocument::fromJson(barrage.buildJoinMessage().toUtf8()).object();
    QCOMPARE(join.value("name").toString(), name);
    QCOMPARE(join.value("group").toString(), group);
}

void tst_JoinMessage::freshUidAndChecksumEverySecond()
{
    qint64 now = 1800000000000LL;
    QBarrage barrage;
    // The clock is captured by reference, so adding to now moves the barrage's time without
    // setting a new clock.
    barrage.setClock([&now] { return now; });
    const QJsonObject first = QJsonDocument::fromJson(barrage.buildJoinMessage().toUtf8()).object();
    now += 1000;
    const QJsonObject second = QJsonDocument::fromJson(barrage.buildJoinMessage().toUtf8()).object();
    QVERIFY(first.value("uid") != second.value("uid"));
    QVERIFY(first.value("checksum") != second.value("checksum"));
    QCOMPARE(second.value("timestamp").toVariant().toLongLong(),
             first.value("timestamp").toVariant().toLongLong() + 1);
}

void tst_JoinMessage::realClockAndUidAreWellFormed()
{
    // No room has been set, so the pattern below expects room 0: live0 and live0_0.
    QBarrage barrage;
    const QString text = barrage.buildJoinMessage();
    QVERIFY2(!text.contains(' ') && !text.contains('\n'), qPrintable("compact JSON expected: " + text));
    QVERIFY2(text.startsWith(R"({"checksum":")") && text.contains(R"(,"uid":")"), qPrintable(text));

    // Group 1 is the checksum, group 2 the timestamp and group 3 the uid with its braces; the
    // checks below rely on these numbers.
    const QRegularExpression shape(
        R"re(^\{"checksum":"([0-9a-f]{32})","cmd":"JOIN","group":"live0_0","name":"live0",)re"
        R"re("timestamp":([0-9]+),"uid":"(\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\})"\}$)re");
    const QRegularExpressionMatch match = shape.match(text);
    QVERIFY2(match.hasMatch(), qPrintable("unexpected JOIN: " + text));

    const qint64 timestamp = match.captured(2).toLongLong();
    // Time passes between building the message and this line, so a second may turn over; 2 s
    // leaves room for that.
    QVERIFY(qAbs(timestamp - QDateTime::currentSecsSinceEpoch()) <= 2);
    // The hashed text is the uid with its braces, the timestamp in decimal and then the key, with
    // nothing between them. Another order gives another checksum.
    const QByteArray checksumText = (match.captured(3) + match.captured(2)).toUtf8() + LanqueConfig::checksumKey;
    QCOMPARE(match.captured(1).toLatin1(), QCryptographicHash::hash(checksumText, QCryptographicHash::Md5).toHex());
}

QTEST_GUILESS_MAIN(tst_JoinMessage)
#include "tst_joinmessage.moc"
