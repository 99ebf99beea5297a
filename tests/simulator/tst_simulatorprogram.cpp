/*
 * Starts the simulator program as a child process and checks it from outside, by exit code, output
 * streams, HTTP lookups and WebSocket probes. Runs that should end by themselves go through
 * runToEnd(), which hands back exit code and both streams; runs that stay up are driven by a
 * SimulatorProcess and its command(). Tests of faults that last for a time start a FaultWindow,
 * send the command, take one look at the simulator, and judge that look only if the window is
 * still open. What the log says is read from standard error, which may lag behind the sockets, so
 * it is mostly polled for.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>

#include "ChatProbe.h"
#include "ChatServer.h"
#include "Faults.h"
#include "JoinVectors.h"
#include "LanqueConfig.h"
#include "RawHttpExchange.h"
#include "SimulatorProcess.h"
#include "StdinReader.h"
#include "WaitUntil.h"
#include "WebServer.h"

// LanqueSimulator as scripts, the demo and the benchmarks run it: its command line, its
// ready line, its switches and its commands on standard input.
class tst_SimulatorProgram : public QObject
{
    Q_OBJECT

private slots:
    void readyLineNamesThePortsItListensOn();
    void helpListsEveryOptionAndCommand();
    void refusesBadUsage_data();
    void refusesBadUsage();
    void portInUseIsAnError();
    void lookupSwitches_data();
    void lookupSwitches();
    void logsWhyItRefusedAJoinEvenWhenQuiet();
    void commandsSteerItWhileItRuns();
    void timedFaultsPutThingsBack();
    void chaosDrawsTheSameFaultsFromTheSameSeed();
    void chatPortFollowsTheWebPort();
};

namespace {

// A timed fault began after its command was sent; a look at the simulator that ended before the
// fault's time had run out from there must see the fault. On a loaded machine the look may come
// later, when the fault may rightly be over: then it tells nothing either way.
class FaultWindow
{
public:
    // Create it just before sending the command. Its clock then starts ahead of the fault's, so
    // the window closes no later than the fault: with 1 second and a fault beginning 5 ms after
    // construction, the window ends at 1000 ms and the fault at 1005 ms or later.
    explicit FaultWindow(int seconds)
        : m_ms(seconds * 1000)
    {
        m_sinceAsked.start();
    }
    // Ask after the look at the simulator has returned. Asked before it, a true answer would say
    // nothing about how late the look itself came.
    bool stillOn() const { return m_sinceAsked.elapsed() < m_ms; }

private:
    QElapsedTimer m_sinceAsked;
    const qint64 m_ms;
};


// The two streams stay apart because the tests expect complaints on err and the ready line or the
// help on out.
struct Finished
{
    int exitCode;
    QString out;
    QString err;
};

// For command lines that make the program exit by itself. The arguments go over as a list, with no
// shell between, so spaces and non-ASCII characters need no quoting.
Finished runToEnd(const QStringList &arguments)
{
    QProcess process;
    process.start(SimulatorProcess::programPath(), arguments);
    // The limit of ten seconds keeps a simulator that started listening, instead of refusing its
    // arguments, from holding up the test run.
    if (!process.waitForFinished(10000))
        process.kill();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

void tst_SimulatorProgram::readyLineNamesThePortsItListensOn()
{
    SimulatorProcess simulator;
    QVERIFY2(simulator.start({QStringLiteral("--quiet")}), qPrintable(simulator.errorString()));
    QVERIFY(simulator.webPort() != 0);
    QVERIFY(simulator.chatPort() != 0);
    QVERIFY(simulator.webPort() != simulator.chatPort());

    const RawHttpExchange lookup =
        RawHttpExchange::run(simulator.webPort(), RawHttpExchange::get(WebServer::LookupPath));
    QCOMPARE(lookup.status, 200);
    QCOMPARE(lookup.body, QStringLiteral("127.0.0.1:%1").arg(simulator.chatPort()).toUtf8());

    // The probe takes its address from the lookup's body, not from chatPort(), so this walks the
    // same way as a client: look up, then connect.
    ChatProbe probe;
    QVERIFY(probe.open(QStringLiteral("ws://") + QString::fromUtf8(lookup.body)));
}

void tst_SimulatorProgram::helpListsEveryOptionAndCommand()
{
    // Asking for help is no error: the exit code is 0 and the text is expected on standard output.
    const Finished help = runToEnd({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const char *const expected[] = {
        "--web-port", "--chat-port", "--key", "--rate", "--count", "--messages", "--lookup-fail",
        "--lookup-empty", "--lookup-crlf", "--lookup-hang", "--join-reject", "--join-silent", "--drop-after",
        "--drop-pause", "--malformed-after", "--reject-after", "--freeze-after", "--oversize-after",
        "--oversize-mb", "--quiet", "--control", "refuse on|off", "say <text>", "drop", "freeze",
        "reject", "malformed", "oversize <MB>", "quit", "LanqueSimulator listening web=127.0.0.1:<port> chat=127.0.0.1:<port>",
    };
    for (const char *text : expected)
        QVERIFY2(help.out.contains(QLatin1String(text)), text);
    // The options that stage no fault, besides those above.
    for (const char *text : {"--gift-every", "--numbered", "--chaos", "--chaos-every"})
        QVERIFY2(help.out.contains(QLatin1String(text)), text);

    // Every fault and command of the simulator's table, however many it has: its option, and
    // its command with what that takes, followed on its line by what it does.
    QVERIFY(faultCatalogue().size() > 1);
    const QStringList lines = help.out.split(QLatin1Char('\n'));
    // An entry may lack an option or a command, and whichever is empty is passed over. The size
    // check above keeps an empty table from passing here with nothing compared.
    for (const Fault &fault : faultCatalogue()) {
        if (!fault.option.isEmpty()) {
            // Anchored to the start of the line, so a mention inside another option's description
            // does not count. The name must be followed by a space, or by one argument and a
            // space: an option "drop" would not be found in a line for "--drop-after".
            const QRegularExpression option(
                QStringLiteral("^  --%1( <\\w+>)? ").arg(QRegularExpression::escape(fault.option)));
            QVERIFY2(!lines.filter(option).isEmpty(), qPrintable("no option --" + fault.option));
        }
        if (fault.command.isEmpty())
            continue;
        // For a command without an argument this first gives the name and a trailing space, which
        // trimmed() takes off.
        const QString usage = (fault.command + QLatin1Char(' ') + fault.commandArgument).trimmed();
        // Without escaping, the bar in a usage such as "refuse on|off" would split the pattern
        // into two alternatives. The usage may end its line, hence the end of line as an
        // alternative to white space.
        const QRegularExpression command(QStringLiteral("^  %1(\\s|$)").arg(QRegularExpression::escape(usage)));
        const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                       [&command](const QString &l) { return command.match(l).hasMatch(); });
        // When no line matched, this index is one past the last line. It is used only after the
        // check below, which leaves the test in that case.
        const int at = int(line - lines.cbegin());
        QVERIFY2(line != lines.cend(), qPrintable("no command " + usage));
        // A long usage has what it does on the next line.
        const QString described = lines.at(at) + lines.value(at + 1);
        // value() gives an empty string past the end of the list, so a command on the last line of
        // the help is simply compared by itself.
        QVERIFY2(described.contains(fault.help), qPrintable(usage + ": " + fault.help));
    }

    // The default web port is the one the client is built to look up.
    QVERIFY2(help.out.contains(QStringLiteral("(default %1,").arg(LanqueConfig::webPort)), qPrintable(help.out));
}

// A row holds the arguments to add and a piece of text that the complaint must contain, mostly the
// name of the option at fault, so that the user can tell which one to mend.
void tst_SimulatorProgram::refusesBadUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("rate not a number") << QStringList{"--rate", "fast"} << "--rate";
    QTest::newRow("negative rate") << QStringList{"--rate", "-1"} << "--rate";
    QTest::newRow("negative count") << QStringList{"--count", "-1"} << "--count";
    // One above 65535, the highest port there is. The test puts "--web-port 0" in front, so the
    // option is given twice here and the refusal must come from the later value.
    QTest::newRow("port out of range") << QStringList{"--web-port", "65536"} << "--web-port";
    QTest::newRow("key too short") << QStringList{"--key", "short"} << "--key";
    // Narrow literals become strings as UTF-8, so this key has 12 characters but 36 bytes.
    QTest::newRow("key not ASCII") << QStringList{"--key", "密钥密钥密钥密钥密钥密钥"} << "--key";
    // The full wording pins down the order in which the two options are named; the next row checks
    // only that two join faults are refused.
    QTest::newRow("two lookup faults") << QStringList{"--lookup-fail", "--lookup-empty"}
                                       << "--lookup-fail, --lookup-empty exclude each other";
    QTest::newRow("two join faults") << QStringList{"--join-reject", "--join-silent"} << "exclude each other";
    QTest::newRow("messages file missing") << QStringList{"--messages", "/nonexistent/m.jsonl"}
                                           << "/nonexistent/m.jsonl";
    QTest::newRow("gift every zeroth") << QStringList{"--gift-every", "0"} << "--gift-every";
    // The file does not exist either. The complaint must still name --gift-every, so reporting
    // only the missing file would not pass.
    QTest::newRow("gift mix for a messages file")
        << QStringList{"--gift-every", "50", "--messages", "/nonexistent/m.jsonl"} << "--gift-every";
    QTest::newRow("drop pause negative") << QStringList{"--drop-pause", "-2"} << "--drop-pause";
    QTest::newRow("freeze count not a number") << QStringList{"--freeze-after", "soon"} << "--freeze-after";
    QTest::newRow("negative reject count") << QStringList{"--reject-after", "-1"} << "--reject-after";
    QTest::newRow("oversize of nothing") << QStringList{"--oversize-mb", "0"} << "--oversize-mb";
    QTest::newRow("join drop with another join fault") << QStringList{"--join-silent", "--join-drop"}
                                                      << "--join-silent, --join-drop exclude each other";
    QTest::newRow("chaos seed not a number") << QStringList{"--chaos", "lucky"} << "--chaos";
    // An interval is two numbers joined by a hyphen, the lower first, such as the "0.1-0.2" used
    // in the chaos test. This row has one number, and the next has them in falling order.
    QTest::newRow("chaos interval without a range") << QStringList{"--chaos", "1", "--chaos-every", "5"}
                                                   << "--chaos-every";
    QTest::newRow("chaos interval upside down") << QStringList{"--chaos", "1", "--chaos-every", "9-3"}
                                               << "--chaos-every";
    QTest::newRow("slow lookup of negative seconds") << QStringList{"--lookup-slow", "-1"} << "--lookup-slow";
    // Expected without its dashes, so the match does not depend on whether the message writes
    // them.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("stray argument") << QStringList{"47800"} << "unexpected argument";
}

void tst_SimulatorProgram::refusesBadUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    // Port 0 lets the system pick free ports. With fixed ones, a port already in use could end the
    // run with another error and hide the refusal under test.
    const Finished run = runToEnd(QStringList{"--web-port", "0", "--chat-port", "0"} + arguments);
    // Bad usage ends with 2 and a port in use with 1, so a script can tell the two apart by the
    // exit code alone.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(complaint), qPrintable(run.err));
    QVERIFY2(!run.out.contains(QLatin1String("listening")), "it started anyway");
}

void tst_SimulatorProgram::portInUseIsAnError()
{
    // Holds the port for as long as the test runs. It must outlive runToEnd(), or the simulator
    // would find the port free.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    // The chat port is left to the system, so only the web server can fail to listen.
    const Finished run = runToEnd({"--web-port", QString::number(taken.serverPort()), "--chat-port", "0"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("web server cannot listen on 127.0.0.1:%1").arg(taken.serverPort())),
             qPrintable(run.err));
}

void tst_SimulatorProgram::lookupSwitches_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("status"); // 0: no answer at all
    QTest::addColumn<QByteArray>("body"); // "$" stands for the chat server's address

    QTest::newRow("--lookup-fail") << "--lookup-fail" << 500 << QByteArray("Internal Server Error");
    // A null and an empty byte array compare equal, so the body does not tell this row from the
    // hanging one. The status, 200 against 0, and whether the server closed the connection do.
    QTest::newRow("--lookup-empty") << "--lookup-empty" << 200 << QByteArray("");
    QTest::newRow("--lookup-hang") << "--lookup-hang" << 0 << QByteArray();
    QTest::newRow("--lookup-crlf") << "--lookup-crlf" << 200 << QByteArray("$\r\n");
}

void tst_SimulatorProgram::lookupSwitches()
{
    QFETCH(QString, option);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    SimulatorProcess simulator;
    QVERIFY2(simulator.start({option, QStringLiteral("--quiet")}), qPrintable(simulator.errorString()));
    // A lookup that hangs has no end of its own, so the exchange gives up after these 500 ms.
    const RawHttpExchange lookup =
        RawHttpExchange::run(simulator.webPort(), RawHttpExchange::get(WebServer::LookupPath), 500);
    QCOMPARE(lookup.status, status);
    body.replace('$', QStringLiteral("127.0.0.1:%1").arg(simulator.chatPort()).toUtf8());
    QCOMPARE(lookup.body, body);
    // An answered lookup ends with the server closing the connection; a hanging one must still be
    // open when the exchange gives up.
    QCOMPARE(lookup.closedByServer, status != 0);
}

void tst_SimulatorProgram::logsWhyItRefusedAJoinEvenWhenQuiet()
{
    SimulatorProcess simulator;
    QVERIFY2(simulator.start({QStringLiteral("--quiet")}), qPrintable(simulator.errorString()));
    ChatProbe probe;
    QVERIFY(probe.open(QStringLiteral("ws://127.0.0.1:%1").arg(simulator.chatPort())));
    // Its timestamp is from 2023: long stale by the simulator's clock.
    probe.send(JoinVectors::joinWith({}));
    // The whole list is compared, so an acknowledgement ahead of the refusal would fail too.
    QTRY_COMPARE(probe.messages(), QStringList{ChatServer::RejMessage});
    // Polled because standard error comes through a pipe of its own and may arrive after the
    // refusal on the socket.
    QTRY_VERIFY2(simulator.standardError().contains(QLatin1String("JOIN refused: timestamp 1700000000")),
                 qPrintable(simulator.standardError()));
    // Shows that --quiet was in force. It is checked after the refusal has been logged, since the
    // connection came before that and its line would have shown by now.
    QVERIFY2(!simulator.standardError().contains(QLatin1String("client connected")),
             qPrintable(simulator.standardError()));
}

void tst_SimulatorProgram::commandsSteerItWhileItRuns()
{
    if (!StdinReader::isAvailable())
        QSKIP("the simulator reads its commands from standard input on Unix only");
    SimulatorProcess simulator;
    // Rate 0 keeps the chat from sending messages of its own. The exact message counts below
    // depend on that.
    QVERIFY2(simulator.start({QStringLiteral("--control"), QStringLiteral("--rate"), QStringLiteral("0")}),
             qPrintable(simulator.errorString()));
    const QString chatUrl = QStringLiteral("ws://127.0.0.1:%1").arg(simulator.chatPort());

    // The JOIN sent below carries nothing but its cmd, so it has to be accepted without the usual
    // checks. command() returning true means that the simulator confirmed the command, so the next
    // step can rely on it.
    QVERIFY(simulator.command(QStringLiteral("join accept")));
    ChatProbe probe;
    QVERIFY(probe.open(chatUrl));
    probe.send(QStringLiteral("{\"cmd\":\"JOIN\"}"));
    QTRY_COMPARE(probe.messages(), QStringList{ChatServer::AckMessage});
    // The rest of the line must go out untouched: quotes, spaces, an ampersand and non-ASCII
    // characters.
    QVERIFY(simulator.command(QStringLiteral("say {\"cmd\":\"cst\",\"data\":\"我 & you\"}")));
    QTRY_COMPARE(probe.messages().size(), 2);
    QCOMPARE(probe.messages().last(), QStringLiteral("{\"cmd\":\"cst\",\"data\":\"我 & you\"}"));

    QVERIFY(simulator.command(QStringLiteral("refuse on")));
    // A temporary probe lives for this one attempt and leaves no connection behind. The joined
    // probe above must survive the refusal, as the later faults are read from it.
    QVERIFY(!ChatProbe().open(chatUrl));
    QVERIFY(simulator.command(QStringLiteral("refuse off")));
    QVERIFY(ChatProbe().open(chatUrl));

    // The lookup stays empty from here on. That does not matter to the rest, because chatUrl was
    // built from the port and not from a lookup.
    QVERIFY(simulator.command(QStringLiteral("lookup empty")));
    const RawHttpExchange lookup =
        RawHttpExchange::run(simulator.webPort(), RawHttpExchange::get(WebServer::LookupPath));
    QCOMPARE(lookup.status, 200);
    QCOMPARE(lookup.body, QByteArray(""));

    // Faults for joined clients.
    QVERIFY(simulator.command(QStringLiteral("malformed")));
    // The third message, after the acknowledgement and the one that was said. Each fault below
    // adds exactly one more.
    QTRY_COMPARE(probe.messages().size(), 3);
    QCOMPARE(probe.messages().last(), ChatSession::MalformedMessage);
    QVERIFY(simulator.command(QStringLiteral("oversize 2")));
    QTRY_COMPARE(probe.messages().size(), 4);
    // At least 2 * 1024 * 1024 = 2097152 bytes, counted in UTF-8 as on the wire, since a QString's
    // size counts UTF-16 units. Unlike the malformed message, this one must still parse as a JSON
    // object.
    QVERIFY(probe.messages().last().toUtf8().size() >= 2 * 1024 * 1024);
    QVERIFY(QJsonDocument::fromJson(probe.messages().last().toUtf8()).isObject());
    QVERIFY(simulator.command(QStringLiteral("reject")));
    QTRY_COMPARE(probe.messages().size(), 5);
    QCOMPARE(probe.messages().last(), ChatServer::RejMessage);
    // No confirmation is expected, so the wait runs its full length; 300 ms keeps that short.
    QVERIFY2(!simulator.command(QStringLiteral("oversize 0"), 300), "an oversize of nothing was confirmed");

    ChatProbe frozen;
    QVERIFY(frozen.open(chatUrl));
    frozen.send(QStringLiteral("{\"cmd\":\"JOIN\"}"));
    QTRY_COMPARE(frozen.messages(), QStringList{ChatServer::AckMessage});
    QVERIFY(simulator.command(QStringLiteral("freeze")));
    // Wait until the freeze has taken hold, or the ping below might still be answered by a client
    // connection that is not yet frozen.
    QTRY_VERIFY(simulator.standardError().contains(QLatin1String("chat: froze a client")));
    // The spy must exist before the ping goes out, so that no pong can slip past it.
    QSignalSpy pongs(&frozen.socket(), &QWebSocket::pong);
    frozen.socket().ping();
    // Runs the event loop, through which a pong would be delivered. A live WebSocket peer answers
    // a ping by itself, so silence on a connection that stays open is the mark of a freeze.
    QTest::qWait(500);
    QCOMPARE(pongs.count(), 0);
    QVERIFY(frozen.isConnected());

    // Whole seconds, rounded down by the division, so the window cannot be longer than the pause:
    // 2500 ms would give a window of 2000 ms.
    const FaultWindow dropPause(ChatServer::DefaultDropPauseMs / 1000);
    QVERIFY(simulator.command(QStringLiteral("drop")));
    QTRY_VERIFY(probe.wasDisconnected());
    QCOMPARE(probe.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    const bool gotInDuringPause = ChatProbe().open(chatUrl);
    if (dropPause.stillOn())
        QVERIFY2(!gotInDuringPause, "a connection got in during the drop pause");

    QVERIFY2(!simulator.command(QStringLiteral("launch rockets"), 300), "an unknown command was confirmed");
    QTRY_VERIFY2(simulator.standardError().contains(QLatin1String("unknown command \"launch rockets\"")),
                 qPrintable(simulator.standardError()));

    // The command is confirmed first and the process ends afterwards, so its state is polled. Exit
    // code 0 marks a wanted end, not a crash or a kill.
    QVERIFY(simulator.command(QStringLiteral("quit")));
    QTRY_COMPARE(simulator.process().state(), QProcess::NotRunning);
    QCOMPARE(simulator.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.process().exitCode(), 0);
}

// The faults that last a few seconds, as the chaos strikes them and as a person types them.
void tst_SimulatorProgram::timedFaultsPutThingsBack()
{
    if (!StdinReader::isAvailable())
        QSKIP("the simulator reads its commands from standard input on Unix only");
    SimulatorProcess simulator;
    QVERIFY2(simulator.start({QStringLiteral("--control"), QStringLiteral("--rate"), QStringLiteral("0")}),
             qPrintable(simulator.errorString()));
    const QString chatUrl = QStringLiteral("ws://127.0.0.1:%1").arg(simulator.chatPort());
    // Makes a new request on each call and gives status 0 when no answer comes in time. Its 3000
    // ms must lie between the short delay of 0.6 seconds and the long one of 30 used below.
    const auto lookupStatus = [&] {
        return RawHttpExchange::run(simulator.webPort(), RawHttpExchange::get(WebServer::LookupPath), 3000).status;
    };

    const FaultWindow failing(1);
    QVERIFY(simulator.command(QStringLiteral("lookup fail 1")));
    const int failedStatus = lookupStatus();
    if (failing.stillOn())
        QCOMPARE(failedStatus, 500);
    // No command ends this fault; it has to run out by itself. Each poll is a fresh lookup, and
    // the 20 seconds are there for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(lookupStatus(), 200, 20000);

    QVERIFY(simulator.command(QStringLiteral("lookup slow 0.6")));
    QElapsedTimer waited;
    // Started before the request goes out, so it covers the whole delay of 600 ms. The bound of
    // 500 leaves 100 ms of slack for timers.
    waited.start();
    QCOMPARE(lookupStatus(), 200);
    QVERIFY2(waited.elapsed() >= 500, qPrintable(QStringLiteral("answered after %1 ms").arg(waited.elapsed())));
    // Back at once: an answer still held for half a minute would not come within the exchange's
    // three seconds.
    QVERIFY(simulator.command(QStringLiteral("lookup slow 30")));
    QVERIFY(simulator.command(QStringLiteral("lookup address")));
    QCOMPARE(lookupStatus(), 200);

    const FaultWindow refusing(1);
    QVERIFY(simulator.command(QStringLiteral("refuse 1")));
    const bool refusedGotIn = ChatProbe().open(chatUrl);
    if (refusing.stillOn())
        QVERIFY2(!refusedGotIn, "a connection got in while the chat server refused");
    QTRY_VERIFY_WITH_TIMEOUT(ChatProbe().open(chatUrl), 20000);

    QVERIFY(simulator.command(QStringLiteral("join drop 1")));
    ChatProbe dropped;
    QVERIFY(dropped.open(chatUrl));
    // Like "join accept", it takes any JOIN.
    dropped.send(QStringLiteral("{\"cmd\":\"JOIN\"}"));
    // The acknowledgement comes even to a join that is about to be dropped.
    QTRY_COMPARE(dropped.messages(), QStringList{ChatServer::AckMessage});
    // The line about the end of the fault has to be there before the two times are read from the
    // log.
    QTRY_VERIFY(simulator.standardError().contains(QLatin1String(" what=join")));
    // A join the simulator took while the fault lasted, by its own clock, is dropped. (A loaded
    // machine may deliver the JOIN after the fault is over; that join rightly stays.)
    const auto loggedAtMs = [&simulator](const QString &pattern) {
        // match() finds the first hit in the whole log. So far only one client has joined, so the
        // joined time can only be this one's. A missing line gives -1, which fails the check below
        // with the log as its message.
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(simulator.standardError());
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    };
    const qint64 joinedAtMs = loggedAtMs(QStringLiteral("joined at_ms=(\\d+)"));
    const qint64 restoredAtMs = loggedAtMs(QStringLiteral("restored at_ms=(\\d+) what=join"));
    QVERIFY2(joinedAtMs >= 0 && restoredAtMs >= 0, qPrintable(simulator.standardError()));
    // Joined at 5200 and restored at 6100 means that the client must lose its connection; joined
    // at 6150 means it may stay, and nothing is checked.
    if (joinedAtMs < restoredAtMs)
        QTRY_VERIFY(dropped.wasDisconnected());
    // The join fault has been undone by now, so a bare JOIN needs this switch again.
    QVERIFY(simulator.command(QStringLiteral("join accept")));
    ChatProbe joined;
    QVERIFY(joined.open(chatUrl));
    joined.send(QStringLiteral("{\"cmd\":\"JOIN\"}"));
    QTRY_COMPARE(joined.messages(), QStringList{ChatServer::AckMessage});
    QVERIFY(simulator.command(QStringLiteral("drop no-pause")));
    QTRY_VERIFY(joined.wasDisconnected());
    // One attempt without polling: a retry would also succeed after a pause and so hide it.
    QVERIFY2(ChatProbe().open(chatUrl), "drop no-pause refused the next connection");
    const FaultWindow restarting(1);
    QVERIFY(simulator.command(QStringLiteral("restart 1")));
    const bool restartGotIn = ChatProbe().open(chatUrl);
    if (restarting.stillOn())
        QVERIFY2(!restartGotIn, "a connection got in while the chat server was down");
    // The same URL is used as before the restart, so the chat server must come back on its old
    // port.
    QTRY_VERIFY_WITH_TIMEOUT(ChatProbe().open(chatUrl), 20000);

    // Neither of these two may show up in the list of faults compared below, as a command that is
    // not carried out strikes nothing.
    QVERIFY2(!simulator.command(QStringLiteral("refuse soon"), 300), "a refusal of no length was confirmed");
    QVERIFY2(!simulator.command(QStringLiteral("freeze now"), 300), "an argument no command takes was confirmed");
    // Every fault that struck is logged for programs to read, steering commands not.
    static const QRegularExpression faultLine(QStringLiteral("^fault at_ms=\\d+ name=(\\S+) arg=(\\S+) by=control$"));
    QStringList struck;
    for (const QString &line : simulator.standardError().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = faultLine.match(line);
        if (match.hasMatch())
            struck << match.captured(1) + QLatin1Char(' ') + match.captured(2);
    }
    // The list is in the order of the commands above, under the faults' names: "lookup fail 1" is
    // logged as "lookup-fail 1". The parentheses keep the commas inside the braces from being read
    // as further arguments of the macro.
    QCOMPARE(struck, (QStringList{"lookup-fail 1", "lookup-slow 0.6", "lookup-slow 30", "refuse 1", "join-drop 1",
                                  "drop no-pause", "restart 1"}));
}

void tst_SimulatorProgram::chaosDrawsTheSameFaultsFromTheSameSeed()
{
    // Returns the first twelve faults of a new simulator as "name arg". The times are left out, as
    // they differ from run to run even with the same seed.
    const auto faults = [](const QString &seed) -> QStringList {
        SimulatorProcess simulator;
        // A failed start gives a list of one entry, which the check for twelve catches.
        if (!simulator.start({QStringLiteral("--chaos"), seed, QStringLiteral("--chaos-every"), QStringLiteral("0.1-0.2")}))
            return QStringList{simulator.errorString()};
        QStringList drawn;
        static const QRegularExpression faultLine(QStringLiteral("^fault at_ms=\\d+ name=(\\S+) arg=(\\S+) by=chaos$"));
        waitUntil([&] {
            // Each poll reads the log again from its beginning, so without this the earlier faults
            // would be counted twice.
            drawn.clear();
            for (const QString &line : simulator.standardError().split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch match = faultLine.match(line);
                if (match.hasMatch())
                    drawn << match.captured(1) + QLatin1Char(' ') + match.captured(2);
            }
            return drawn.size() >= 12;
        }, 10000);
        // The last poll may have found more than twelve. Cutting to the same length makes two runs
        // comparable.
        return drawn.mid(0, 12);
    };
    const QStringList first = faults(QStringLiteral("7"));
    QCOMPARE(first.size(), 12);
    QCOMPARE(faults(QStringLiteral("7")), first);
    // Without this, a chaos that ignored its seed and drew one fixed sequence would pass.
    QVERIFY(faults(QStringLiteral("8")) != first);
    for (const QString &fault : first) {
        QVERIFY2(!fault.startsWith(QLatin1String("reject")) && !fault.startsWith(QLatin1String("join-reject")),
                 "the chaos drew a refusal, which ends the chat by design");
    }
}

void tst_SimulatorProgram::chatPortFollowsTheWebPort()
{
    // Two free ports in a row, the first for the web server.
    quint16 webPort = 0;
    // Both sockets close at the end of each turn, which frees the two ports for the simulator.
    for (int tries = 0; tries < 20 && webPort == 0; ++tries) {
        QTcpServer web;
        QTcpServer chat;
        // The order matters: the web port is known only after listen(), and 65535 must be ruled
        // out before adding one, because 65536 wraps to 0 in a 16-bit port and would mean any free
        // port.
        if (web.listen(QHostAddress::LocalHost, 0) && web.serverPort() < 65535
            && chat.listen(QHostAddress::LocalHost, web.serverPort() + 1))
            webPort = web.serverPort();
    }
    QVERIFY(webPort != 0);
    QProcess process;
    // Started directly, so the command line is exactly what stands here: a web port and no chat
    // port.
    process.start(SimulatorProcess::programPath(), {QStringLiteral("--web-port"), QString::number(webPort)});
    QVERIFY(process.waitForStarted());
    QString out;
    // readAllStandardOutput() hands out only what is new, so each poll adds to what came before.
    // Waiting for the line break makes sure that the line is whole.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAllStandardOutput())).contains(QLatin1Char('\n')), 10000);
    // Stopped before the comparison, since a failed comparison leaves the test at once.
    process.terminate();
    process.waitForFinished();
    QCOMPARE(out.trimmed(), QStringLiteral("LanqueSimulator listening web=127.0.0.1:%1 chat=127.0.0.1:%2")
                                .arg(webPort)
                                .arg(webPort + 1));
}

// Gives the test an event loop without needing a display. The include below is required because a
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_SimulatorProgram)
#include "tst_simulatorprogram.moc"
