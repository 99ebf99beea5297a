// The platform's servers at their worst, over real sockets on 127.0.0.1: lookup bodies that are
// no address, chat messages of 16 MB, and WebSocket frames no sane server sends. Each must end
// in a report the presenter sees or a normal attempt, never in a crash or a hang, and the
// client must take the next room afterwards.
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include "BarrageView.h"
#include "ChatLine.h"
#include "ChatView.h"
#include "ExpectedTexts.h"
#include "QBarrage.h"
#include "QHttpCall.h"
#include "RawChatServer.h"
#include "RecordingClient.h"
#include "SpriteTestMain.h"

namespace {

using namespace Expected;
const QString Joined = RecordingClient::Joined;
// A row that may end either way: the body reaches our chat server or it does not.
const QString JoinedOrFailed = QStringLiteral("joined or failed");

// An attempt that has not ended by then has hung: the client's own time limits are far shorter.
constexpr int HangMs = 20000;

// The platform on loopback, the client and the overlay wired as the program wires them.
struct Room : LoopbackRoom
{
    BarrageView view;

    Room()
        : LoopbackRoom(2000)
    {
        QObject::connect(&client, &QBarrage::addChatView, &view, &BarrageView::receiveChat);
        QObject::connect(&client, &QBarrage::socketConnected, &view, &BarrageView::connectedRec);
    }

    void startConnecting(const QByteArray &body)
    {
        web.setReply(200, body);
        client.doConenct(8);
    }

    // True once the attempt has ended, either way.
    bool connectTo(const QByteArray &body)
    {
        const int before = outcomes.count();
        startConnecting(body);
        return QTest::qWaitFor([&] { return outcomes.count() > before; }, HangMs);
    }

    // Joins through a chat server that speaks raw frames; the welcome is then the only line.
    bool joinRaw(RawChatServer &raw)
    {
        startConnecting(raw.address().toUtf8());
        if (!QTest::qWaitFor([&] { return raw.hasClient(); }, HangMs))
            return false;
        raw.send(RawChatServer::textFrame("{\"cmd\":\"ack\"}"));
        return QTest::qWaitFor([&] { return !lines.isEmpty(); }, HangMs) && lines.size() == 1;
    }
};

QString chatMessage(const QString &name, const QString &text)
{
    return QStringLiteral("{\"cmd\":\"cst\",\"user\":{\"name\":\"%1\"},\"data\":\"%2\"}").arg(name, text);
}

} // namespace

class tst_HostileNetwork : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hostileLookupBodies_data();
    void hostileLookupBodies();
    void sixteenMegabyteMessageIsRefusedAndTheRoomRejoined();
    void refusedMessagesEndTheConnection_data();
    void refusedMessagesEndTheConnection();
    void hostileFrames_data();
    void hostileFrames();
    void unfinishedFrameKeepsTheClientResponsive();
    void destroyingAJoinedClientAddsNoLine();
};

void tst_HostileNetwork::init()
{
    // The client logs every message and URL in full; at 16 MB a piece that is no test log.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void tst_HostileNetwork::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
}

void tst_HostileNetwork::hostileLookupBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");

    // Filled in with the chat server's address by the test.
    const QByteArray ours = "$";

    // No address is that long: an answer over the limit is a failed lookup.
    QTest::newRow("16 MB of host name") << QByteArray(16 * 1024 * 1024, 'a') << LookupFailed;
    QTest::newRow("our address and a 16 MB path") << ours + '/' + QByteArray(16 * 1024 * 1024, 'p')
                                                  << LookupFailed;
    QTest::newRow("host name up to the limit") << QByteArray(QHttpCall::MaxAnswerBytes, 'a') << ConnectionFailed;
    QTest::newRow("our address and a path up to the limit")
        << ours + '/' + QByteArray(QHttpCall::MaxAnswerBytes - 64, 'p') << JoinedOrFailed;
    QByteArray binary(4096, '\0');
    QRandomGenerator random(5);
    for (char &byte : binary)
        byte = char(random.bounded(1, 256)); // no NUL: that case has rows of its own
    QTest::newRow("binary") << binary << ConnectionFailed;
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe\xc3(127.0.0.1:1") << ConnectionFailed;
    QTest::newRow("invalid UTF-8 after our address") << ours + "/\xff\xfe\xc3(" << JoinedOrFailed;
    QTest::newRow("NUL first") << QByteArray("\0" "127.0.0.1:1", 12) << NoAddress;
    QTest::newRow("NUL after our address") << ours + QByteArray("\0garbage", 8) << Joined;
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << NoAddress;
    QTest::newRow("byte-order mark and our address") << "\xEF\xBB\xBF" + ours << Joined;
    // UTF-8 decoding drops a leading mark of its own.
    QTest::newRow("two byte-order marks") << "\xEF\xBB\xBF\xEF\xBB\xBF" + ours << Joined;
    QTest::newRow("host:99999") << QByteArray("host:99999") << ConnectionFailed;
    QTest::newRow("127.0.0.1:99999") << QByteArray("127.0.0.1:99999") << ConnectionFailed;
    QTest::newRow("port 0") << QByteArray("127.0.0.1:0") << ConnectionFailed;
    QTest::newRow("negative port") << QByteArray("127.0.0.1:-1") << ConnectionFailed;
    QTest::newRow("evil/../x") << QByteArray("evil/../x") << ConnectionFailed;
    QTest::newRow("our address/../x") << ours + "/../x" << JoinedOrFailed;
    QTest::newRow("space inside the host") << QByteArray("127.0.0 .1:1") << ConnectionFailed;
    QTest::newRow("spaces around our address") << "  " + ours + "  " << Joined;
    QTest::newRow("line feed after our address") << ours + "\n" << Joined;
    QTest::newRow("CR LF after our address") << ours + "\r\n" << Joined;
    QTest::newRow("white space only") << QByteArray(" \r\n\t") << NoAddress;
    QTest::newRow("line break inside our address") << ours + "\r\n/x" << ConnectionFailed;
    QTest::newRow("header injection") << ours + "/ HTTP/1.1\r\nX-Evil: 1\r\n\r\n" << ConnectionFailed;
    QTest::newRow("scheme given twice") << "ws://" + ours << ConnectionFailed;
    QTest::newRow("unclosed IPv6 address") << QByteArray("[::1:80") << ConnectionFailed;
    QTest::newRow("host label of 300 characters") << QByteArray(300, 'h') + ".example" << ConnectionFailed;
    QTest::newRow("percent-encoded NUL") << QByteArray("127.0.0.1%00:1") << ConnectionFailed;
    QTest::newRow("user info before our address") << "user:pass@" + ours << JoinedOrFailed;
    QTest::newRow("an error page") << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>")
                                   << ConnectionFailed;
}

void tst_HostileNetwork::hostileLookupBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);

    Room room;
    body.replace('$', room.chat.address().toUtf8());
    QVERIFY2(room.connectTo(body), "the attempt neither failed nor joined");
    const QString got = room.outcome(0);
    if (outcome == JoinedOrFailed)
        QVERIFY2(got == Joined || got == ConnectionFailed, qPrintable(got));
    else
        QCOMPARE(got, outcome);
    // Nothing more follows the one report.
    QTest::qWait(300);
    QCOMPARE(room.outcomes.count(), 1);

    // The presenter tries again and gets in.
    QVERIFY(room.connectTo(room.chat.address().toUtf8()));
    QCOMPARE(room.outcome(1), Joined);
}

void tst_HostileNetwork::sixteenMegabyteMessageIsRefusedAndTheRoomRejoined()
{
    Room room;
    QVERIFY(room.connectTo(room.chat.address().toUtf8()));
    QCOMPARE(room.outcome(0), Joined);

    // Written as it stands inside the JSON string: the quote goes escaped.
    const QString text = QStringLiteral("弹幕<b>刷屏</b>&\\\"").repeated(16 * 1024 * 1024 / 24);
    QVERIFY(room.chat.sendToLatest(chatMessage(QStringLiteral("flood"), text)));
    // Far over the size limit: the connection is lost, and the client joins the room again.
    QTRY_COMPARE_WITH_TIMEOUT(room.outcomes.count(), 2, HangMs);
    QCOMPARE(room.outcome(1), Joined);
    QCOMPARE(room.linesContaining(ReconnectNotice), 1);
    QVERIFY(room.chat.sendToLatest(chatMessage(QStringLiteral("B"), QStringLiteral("after the flood"))));
    QTRY_VERIFY_WITH_TIMEOUT(room.linesContaining(QStringLiteral("after the flood")) == 1, HangMs);
    room.view.grab();

    QCOMPARE(room.linesContaining(QStringLiteral(">flood</font>")), 0);
    QCOMPARE(room.view.findChild<ChatView *>(QStringLiteral("edit_chat"))->lines(), room.lines.toVector());
    QTRY_COMPARE(room.chat.clientCount(), 1);
}

void tst_HostileNetwork::refusedMessagesEndTheConnection_data()
{
    QTest::addColumn<QString>("message");

    const int deep = 100000;
    QTest::newRow("nested 100,000 deep") << QStringLiteral("[").repeated(deep) + QStringLiteral("]").repeated(deep);
    QTest::newRow("16 MB that is no JSON") << QStringLiteral("{\"cmd\":\"cst\",").repeated(16 * 1024 * 1024 / 13);
    QTest::newRow("16 MB array") << "[" + QStringLiteral("1,").repeated(8 * 1024 * 1024) + "1]";
}

void tst_HostileNetwork::refusedMessagesEndTheConnection()
{
    QFETCH(QString, message);

    Room room;
    QVERIFY(room.connectTo(room.chat.address().toUtf8()));
    QVERIFY(room.chat.sendToLatest(message));
    // A lost connection: the notice, and the room joined again.
    QTRY_COMPARE_WITH_TIMEOUT(room.outcomes.count(), 2, HangMs);
    QCOMPARE(room.outcome(1), Joined);
    QCOMPARE(room.linesContaining(ReconnectNotice), 1);
    QCOMPARE(room.chat.connectionCount(), 2);

    QVERIFY(room.connectTo(room.chat.address().toUtf8()));
    QCOMPARE(room.outcome(2), Joined);
}

void tst_HostileNetwork::hostileFrames_data()
{
    QTest::addColumn<QByteArray>("frames");
    // Chat lines the frames must make.
    QTest::addColumn<int>("lineCount");
    // Whether the client ends the connection (with a close frame) or keeps it.
    QTest::addColumn<bool>("closes");

    const auto text = [](const QString &message) { return RawChatServer::textFrame(message.toUtf8()); };
    const QByteArray chinese = chatMessage(QStringLiteral("A"), QStringLiteral("主播好")).toUtf8();
    const int middleOfAChar = chinese.indexOf("\xe4\xb8\xbb") + 1;

    QTest::newRow("invalid UTF-8 in a text frame")
        << RawChatServer::textFrame("{\"cmd\":\"cst\",\"user\":{\"name\":\"A\"},\"data\":\"\xff\xfe\"}") << 0 << true;
    QTest::newRow("UTF-8 character split across fragments")
        << RawChatServer::frame(0x1, chinese.left(middleOfAChar), false)
               + RawChatServer::frame(0x0, chinese.mid(middleOfAChar))
        << 1 << false;
    QTest::newRow("raw NUL inside a string") << text(chatMessage("A", QStringLiteral("a") + QChar(0) + "b")) << 1
                                             << false;
    QTest::newRow("binary frame") << RawChatServer::frame(0x2, QByteArray("\x00\xff{\"cmd\":\"rej\"}", 16)) << 0
                                  << false;
    QTest::newRow("ping") << RawChatServer::frame(0x9, "are you there") << 0 << false;
    QTest::newRow("unsolicited pong") << RawChatServer::frame(0xA, "pong") << 0 << false;
    QTest::newRow("unknown opcode") << RawChatServer::frame(0x3, "?") << 0 << true;
    QTest::newRow("reserved bit set") << RawChatServer::frame(0x1, "{\"cmd\":\"cst\"}", true, 0x4) << 0
                                      << true;
    QTest::newRow("continuation without a start") << RawChatServer::frame(0x0, "x") << 0 << true;
    QTest::newRow("ping longer than a control frame may be")
        << RawChatServer::frame(0x9, QByteArray(126, 'p')) << 0 << true;
    QTest::newRow("fragmented ping") << RawChatServer::frame(0x9, "p", false) << 0 << true;
    QTest::newRow("frame announcing 2^63 bytes")
        << RawChatServer::frameHeader(0x1, Q_UINT64_C(0x7FFFFFFFFFFFFFFF)) << 0 << true;
    QTest::newRow("close with an invalid code") << RawChatServer::frame(0x8, QByteArray("\x03\xe7", 2)) << 0
                                                << true;
    QTest::newRow("close with an invalid UTF-8 reason")
        << RawChatServer::frame(0x8, QByteArray("\x03\xe8\xff\xfe", 4)) << 0 << true;
}

void tst_HostileNetwork::hostileFrames()
{
    QFETCH(QByteArray, frames);
    QFETCH(int, lineCount);
    QFETCH(bool, closes);

    Room room;
    RawChatServer raw;
    QVERIFY(room.joinRaw(raw));
    // A connection the client ends is a lost one; the platform is gone by then, so no rejoin
    // replaces the client these checks look at.
    room.web.setReply(500, "down");

    raw.send(frames);
    if (closes) {
        QTRY_VERIFY_WITH_TIMEOUT(raw.clientCloseCode() != 0, HangMs);
        QTest::qWait(100);
        QCOMPARE(room.linesContaining(ChatLine::NameFontBegin + QStringLiteral("A") + ChatLine::FontEnd), 0);
    } else {
        // The connection still works: a normal message after the frames arrives.
        raw.send(RawChatServer::textFrame(chatMessage("B", "still here").toUtf8()));
        QTRY_COMPARE_WITH_TIMEOUT(room.linesContaining(QStringLiteral("still here")), 1, HangMs);
        QCOMPARE(room.lines.size(), 1 + lineCount + 1);
        QCOMPARE(raw.clientCloseCode(), 0);
    }
}

void tst_HostileNetwork::unfinishedFrameKeepsTheClientResponsive()
{
    Room room;
    RawChatServer raw;
    QVERIFY(room.joinRaw(raw));

    // The server announces a message and stalls halfway through it.
    const QByteArray message = chatMessage("A", "finally").toUtf8();
    raw.send(RawChatServer::frameHeader(0x1, quint64(message.size())) + message.left(10));
    QTest::qWait(500);
    QCOMPARE(room.lines.size(), 1);
    // Meanwhile the presenter's overlay still takes input.
    const int alpha = room.view.backgroundAlpha();
    QTest::keyClick(&room.view, Qt::Key_Right);
    QCOMPARE(room.view.backgroundAlpha(), alpha + 2);

    raw.send(message.mid(10));
    QTRY_COMPARE(room.linesContaining(QStringLiteral("finally")), 1);
}

// A client destroyed while joined sees its socket close: that is no lost connection, and must
// not add "网络恢复正在重连..." to the overlay from the destructor.
void tst_HostileNetwork::destroyingAJoinedClientAddsNoLine()
{
    QStringList lines;
    LoopbackPlatform platform;
    auto *client = new QBarrage;
    client->setLookupUrl(platform.lookupUrl());
    connect(client, &QBarrage::addChatView, this, [&lines](const QString &line) { lines << line; });
    QSignalSpy outcomes(client, &QBarrage::socketConnected);
    client->doConenct(8);
    QTRY_COMPARE(outcomes.count(), 1);
    QCOMPARE(lines.size(), 1);

    delete client;
    QVERIFY2(lines.size() == 1, qPrintable("a line came from the destructor: " + lines.last()));
}

LANQUE_TEST_MAIN(tst_HostileNetwork)

#include "tst_hostilenetwork.moc"
