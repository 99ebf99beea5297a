// The client's attempt cycle, state by state, against real servers on 127.0.0.1: what each
// event does in each state, and that the client may be destroyed in any of them.
#include <QMetaEnum>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <typeinfo>

#include "ChatFault.h"
#include "ExpectedTexts.h"
#include "LocalChatServer.h"
#include "LocalHttpServer.h"
#include "QBarrage.h"

using State = QBarrage::State;

// Qt calls these hooks from every QObject's constructor and destructor, in any thread. They
// are what debuggers use to list live objects; QtCore exports the table, but only a private
// header declares it.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace {

// Every QObject alive while it is installed, by address; counted by class on request.
class LiveObjects
{
public:
    LiveObjects()
    {
        QMutexLocker lock(&s_mutex);
        s_live.clear();
        qtHookData[AddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&removed);
    }
    ~LiveObjects()
    {
        QMutexLocker lock(&s_mutex);
        qtHookData[AddQObject] = 0;
        qtHookData[RemoveQObject] = 0;
        s_live.clear();
    }
    Q_DISABLE_COPY(LiveObjects)

    // Objects made since the hooks went in, by class and their parent's class, leaving out
    // those of the trees under `others`. Read once the program is quiet: a class is only known
    // once the object's constructor has finished.
    static QMap<QString, int> byClass(const QList<const QObject *> &others)
    {
        QMutexLocker lock(&s_mutex);
        QMap<QString, int> counts;
        for (QObject *object : qAsConst(s_live)) {
            bool theirs = false;
            for (const QObject *ancestor = object; ancestor && !theirs; ancestor = ancestor->parent())
                theirs = others.contains(ancestor);
            if (theirs)
                continue;
            // Whose child it is tells a growth's cause.
            // A class without a meta-object of its own is named by the language's type name.
            QString key = object->metaObject() == &QObject::staticMetaObject
                ? QString::fromLatin1(typeid(*object).name())
                : QString::fromLatin1(object->metaObject()->className());
            // Every WebSocket holds a parentless mask generator as a member: it lives and dies
            // with its socket, which is counted, and cannot be told the servers' from ours.
            if (key.endsWith(QLatin1String("QDefaultMaskGenerator")))
                continue;
            if (const QObject *parent = object->parent())
                key += QStringLiteral(" of %1").arg(QString::fromLatin1(parent->metaObject()->className()));
            ++counts[key];
        }
        return counts;
    }

    // The live objects of a class that have no parent. The chat server's sockets are children of
    // its WebSocket server, so of QWebSocket these are the client's own: the one it holds and
    // those it has left.
    static QList<QPointer<QObject>> parentless(const char *className)
    {
        QMutexLocker lock(&s_mutex);
        QList<QPointer<QObject>> found;
        for (QObject *object : qAsConst(s_live)) {
            if (!object->parent() && object->inherits(className))
                found << object;
        }
        return found;
    }

private:
    // Slots of qtHookData.
    enum { AddQObject = 3, RemoveQObject = 4 };

    static void added(QObject *object)
    {
        QMutexLocker lock(&s_mutex);
        s_live.insert(object);
    }
    static void removed(QObject *object)
    {
        QMutexLocker lock(&s_mutex);
        s_live.remove(object);
    }

    static QMutex s_mutex;
    static QSet<QObject *> s_live;
};

QMutex LiveObjects::s_mutex;
QSet<QObject *> LiveObjects::s_live;

} // namespace

namespace {

using namespace Expected;

// Far beyond any time limit the fixture sets: an attempt still running by then has hung.
constexpr int HangMs = 20000;

// What a modal box does to whoever shows it: runs an event loop of its own, inside the call that
// shows it, until the presenter closes it. (QTest::qWait would not do: it deletes what waits
// for deleteLater whichever loop posted it.)
void runModalLoop(int ms)
{
    QEventLoop box;
    QTimer::singleShot(ms, &box, &QEventLoop::quit);
    box.exec();
}

QString stateName(State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state)));
}

// The platform on loopback, a server that takes TCP connections and never completes the
// WebSocket handshake, and a client with short time limits. Every change of the client's
// state is recorded.
struct Cycle
{
    LocalHttpServer web;
    LocalChatServer chat;
    QTcpServer mute;
    std::unique_ptr<QBarrage> owned{new QBarrage};
    QPointer<QBarrage> client{owned.get()};
    QStringList trace;
    QStringList outcomes;
    int notices = 0;

    Cycle()
    {
        mute.listen(QHostAddress::LocalHost, 0);
        web.setReply(200, chat.address().toUtf8());
        client->setLookupUrl(web.url(LookupPath));
        QBarrage::Limits limits;
        limits.lookupTimeoutMs = 3000;
        limits.answerTimeoutMs = 3000;
        limits.reconnectDelayUnitMs = 150;
        limits.pingIntervalMs = 300;
        limits.pongTimeoutMs = 300;
        client->setLimits(limits);
        client->setStateObserver([this](State state) { trace << stateName(state); });
        QObject::connect(client, &QBarrage::socketConnected, client,
                         [this](bool success, const QString &err) {
                             outcomes << (success ? QStringLiteral("joined") : err);
                         });
        QObject::connect(client, &QBarrage::addChatView, client, [this](const QString &line) {
            notices += line.contains(ReconnectNotice);
        });
    }

    QString muteAddress() const { return QStringLiteral("127.0.0.1:%1").arg(mute.serverPort()); }

    // Starts an attempt from inside the event loop: a lookup waits in a loop of its own, and
    // the test has to act while it waits.
    void connectSoon(int room)
    {
        QTimer::singleShot(0, client, [this, room] { client->doConenct(room); });
    }

    // Sets the client on its way to `state`; inState() then waits for it. A lookup blocks the
    // caller until it ends, so nothing here waits for one.
    bool reach(State state)
    {
        switch (state) {
        case State::Idle:
            break;
        case State::LookingUp:
            web.setReply(HttpReply::neverAnswer());
            connectSoon(1);
            break;
        case State::Opening:
            web.setReply(200, muteAddress().toUtf8());
            connectSoon(1);
            break;
        case State::AwaitingAnswer:
            chat.setJoinAnswer(ChatServer::JoinAnswer::Silent);
            connectSoon(1);
            break;
        case State::Joined:
            connectSoon(1);
            break;
        case State::WaitingToReconnect:
            // Joined, then lost while the platform's lookup fails: the series' first attempt
            // fails at once and the second waits.
            connectSoon(1);
            if (!QTest::qWaitFor([this] { return client->state() == State::Joined; }, HangMs))
                return false;
            web.setReply(500, "down");
            QBarrage::Limits limits = client->limits();
            limits.reconnectDelayUnitMs = 1000;
            client->setLimits(limits);
            chat.abortLatest();
            break;
        }
        return true;
    }

    // Runs `event` once the client is in `state`, from the event loop (inside a lookup's own
    // loop if one waits). What the client does from then on is what traceAfter() and
    // outcomesAfter() hold.
    bool inState(State state, const std::function<void()> &event)
    {
        bool done = false;
        bool armed = true;
        const auto fire = [&] {
            armed = false;
            QTimer::singleShot(0, client, [&] {
                // Passed through on the way elsewhere (a series leaves WaitingToReconnect for
                // an attempt at once, and comes back to it when that fails): wait for it again.
                if (client->state() != state) {
                    armed = true;
                    return;
                }
                traceMark = trace.size();
                outcomesMark = outcomes.size();
                noticesMark = notices;
                event();
                done = true;
            });
        };
        client->setStateObserver([&](State now) {
            trace << stateName(now);
            if (armed && now == state)
                fire();
        });
        if (client->state() == state)
            fire();
        const bool ok = QTest::qWaitFor([&] { return done; }, HangMs);
        if (client)
            client->setStateObserver([this](State now) { trace << stateName(now); });
        return ok;
    }

    QStringList traceAfter() const { return trace.mid(traceMark); }
    QStringList outcomesAfter() const { return outcomes.mid(outcomesMark); }
    int noticesAfter() const { return notices - noticesMark; }

    int traceMark = 0;
    int outcomesMark = 0;
    int noticesMark = 0;
};

} // namespace

class tst_AttemptCycle : public QObject
{
    Q_OBJECT
private slots:
    void transitions_data();
    void transitions();
    void destroyingTheClientIsSafeInEveryState_data();
    void destroyingTheClientIsSafeInEveryState();
    void destroyingTheClientFromAReceiverIsSafe_data();
    void destroyingTheClientFromAReceiverIsSafe();
    void outcomeReceiverRunningItsOwnLoopIsSafe_data();
    void outcomeReceiverRunningItsOwnLoopIsSafe();
    void leftSocketsGoOnceTheBoxIsClosed();
    void faultsLeaveNoObjectsBehind_data();
    void faultsLeaveNoObjectsBehind();
};

void tst_AttemptCycle::transitions_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<QString>("event");
    // The states the client passes through after the event, until it settles.
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QStringList>("outcomes");
    // "网络恢复正在重连..." lines.
    QTest::addColumn<int>("notices");

    const QString join = "LookingUp Opening AwaitingAnswer Joined";
    const QString rejoin = "WaitingToReconnect " + join;
    const QStringList joined{"joined"};
    const QStringList none;

    QTest::newRow("idle, connect") << State::Idle << "connect" << join << joined << 0;
    QTest::newRow("idle, close") << State::Idle << "close" << "" << none << 0;

    QTest::newRow("looking up, close") << State::LookingUp << "close" << "Idle" << none << 0;
    // The new attempt starts with a lookup of its own; the one it replaces reports nothing.
    QTest::newRow("looking up, another room") << State::LookingUp << "connect"
                                              << "Opening AwaitingAnswer Joined" << joined << 0;
    QTest::newRow("looking up, no answer") << State::LookingUp << "wait" << "Idle"
                                           << QStringList{LookupFailed} << 0;

    QTest::newRow("opening, handshake never done") << State::Opening << "wait" << "Idle"
                                                   << QStringList{ConnectionFailed} << 0;
    QTest::newRow("opening, close") << State::Opening << "close" << "Idle" << none << 0;
    QTest::newRow("opening, another room") << State::Opening << "connect" << join << joined << 0;

    QTest::newRow("awaiting, ack") << State::AwaitingAnswer << "ack" << "Joined" << joined << 0;
    QTest::newRow("awaiting, rej") << State::AwaitingAnswer << "rej" << "Idle" << QStringList{JoinRefused} << 0;
    QTest::newRow("awaiting, unreadable") << State::AwaitingAnswer << "unreadable" << "Idle"
                                          << QStringList{ConnectionFailed} << 0;
    QTest::newRow("awaiting, peer closes") << State::AwaitingAnswer << "peer closes" << "Idle"
                                           << QStringList{ConnectionFailed} << 0;
    QTest::newRow("awaiting, no answer") << State::AwaitingAnswer << "wait" << "Idle"
                                         << QStringList{ConnectionFailed} << 0;
    QTest::newRow("awaiting, another room") << State::AwaitingAnswer << "connect" << join
                                            << joined << 0;

    // After the join every end the presenter did not ask for is a lost connection: one
    // notice, and the first rejoin of the series is greeted.
    QTest::newRow("joined, peer closes") << State::Joined << "peer closes" << rejoin << joined << 1;
    QTest::newRow("joined, peer aborts") << State::Joined << "peer aborts" << rejoin << joined << 1;
    QTest::newRow("joined, unreadable") << State::Joined << "unreadable" << rejoin << joined << 1;
    QTest::newRow("joined, oversize") << State::Joined << "oversize" << rejoin << joined << 1;
    QTest::newRow("joined, server freezes") << State::Joined << "freeze" << rejoin << joined << 1;
    QTest::newRow("joined, late rej") << State::Joined << "rej" << "Idle" << QStringList{JoinRefused} << 0;
    // Reported like the first; the connection stays as it is.
    QTest::newRow("joined, second ack") << State::Joined << "ack" << "" << joined << 0;
    QTest::newRow("joined, close") << State::Joined << "close" << "Idle" << none << 0;
    QTest::newRow("joined, another room") << State::Joined << "connect" << join << joined << 0;

    QTest::newRow("waiting, platform back") << State::WaitingToReconnect << "platform back" << join
                                            << joined << 0;
    QTest::newRow("waiting, close") << State::WaitingToReconnect << "close" << "Idle" << none << 0;
    QTest::newRow("waiting, another room") << State::WaitingToReconnect << "connect" << join
                                           << joined << 0;
}

void tst_AttemptCycle::transitions()
{
    QFETCH(State, from);
    QFETCH(QString, event);
    QFETCH(QString, trace);
    QFETCH(QStringList, outcomes);
    QFETCH(int, notices);

    Cycle cycle;
    QBarrage::Limits limits = cycle.client->limits();
    if (from == State::LookingUp && event == "wait")
        limits.lookupTimeoutMs = 300;
    if ((from == State::Opening || from == State::AwaitingAnswer) && event == "wait")
        limits.answerTimeoutMs = 300;
    cycle.client->setLimits(limits);
    QVERIFY(cycle.reach(from));

    bool acted = true;
    const auto act = [&cycle, &acted, event] {
        QBarrage &client = *cycle.client;
        LocalChatServer &chat = cycle.chat;
        if (event == "connect") {
            cycle.web.setReply(200, chat.address().toUtf8());
            chat.setJoinAnswer(ChatServer::JoinAnswer::Accept);
            client.doConenct(2);
        } else if (event == "close") {
            client.close();
        } else if (event == "platform back") {
            cycle.web.setReply(200, chat.address().toUtf8());
        } else if (event == "wait") {
            // The state's own time limit acts.
        } else if (const std::optional<ChatFault> fault = ChatFaults::named(event)) {
            ChatFaults::strike(chat, *fault);
        } else {
            acted = false;
        }
    };
    QVERIFY(cycle.inState(from, act));
    QVERIFY2(acted, qPrintable("no such event: " + event));

    const QStringList expected = trace.split(' ', Qt::SkipEmptyParts);
    const bool settled = QTest::qWaitFor(
        [&] { return cycle.traceAfter().size() >= expected.size() && cycle.outcomesAfter().size() >= outcomes.size(); },
        HangMs);
    QVERIFY2(settled, qPrintable(cycle.traceAfter().join(' ') + " | " + cycle.outcomesAfter().join(' ')));
    // Nothing more follows once it has settled.
    QTest::qWait(400);
    QCOMPARE(cycle.traceAfter(), expected);
    QCOMPARE(cycle.outcomesAfter(), outcomes);
    QCOMPARE(cycle.noticesAfter(), notices);
}

void tst_AttemptCycle::destroyingTheClientIsSafeInEveryState_data()
{
    QTest::addColumn<State>("state");
    const QMetaEnum states = QMetaEnum::fromType<State>();
    for (int i = 0; i < states.keyCount(); ++i)
        QTest::newRow(states.key(i)) << State(states.value(i));
}

void tst_AttemptCycle::destroyingTheClientIsSafeInEveryState()
{
    QFETCH(State, state);

    Cycle cycle;
    QVERIFY(cycle.reach(state));
    QVERIFY(cycle.inState(state, [&cycle] { cycle.owned.reset(); }));
    QVERIFY(cycle.client.isNull());
    // Whatever was under way (a lookup's loop, a socket's handshake, a timer) finds no client.
    cycle.web.setReply(200, cycle.chat.address().toUtf8());
    QTest::qWait(500);
    QCOMPARE(cycle.outcomesAfter(), QStringList());
    QCOMPARE(cycle.noticesAfter(), 0);
}

void tst_AttemptCycle::destroyingTheClientFromAReceiverIsSafe_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("failure reported from the lookup") << "lookup fails";
    QTest::newRow("join reported") << "joined";
    QTest::newRow("refusal reported") << "refused";
    QTest::newRow("reconnect notice") << "notice";
    QTest::newRow("gift before a chat line") << "gift";
}

// A receiver of the outcome may run a modal box and anything may happen in its loop, the
// client's end included.
void tst_AttemptCycle::destroyingTheClientFromAReceiverIsSafe()
{
    QFETCH(QString, when);

    Cycle cycle;
    const auto destroy = [&cycle] { cycle.owned.reset(); };
    if (when == "notice" || when == "gift") {
        const QString fatal = when == "notice" ? ReconnectNotice : QStringLiteral("送给主播10个云晶");
        QObject::connect(cycle.client, &QBarrage::addChatView, cycle.client, [destroy, fatal](const QString &line) {
            if (line.contains(fatal))
                destroy();
        });
    } else {
        QObject::connect(cycle.client, &QBarrage::socketConnected, cycle.client, destroy);
    }
    if (when == "lookup fails")
        cycle.web.setReply(500, "down");
    if (when == "refused")
        cycle.chat.setJoinAnswer(ChatServer::JoinAnswer::Refuse);
    cycle.connectSoon(1);
    if (when == "notice" || when == "gift") {
        QVERIFY(QTest::qWaitFor([&] { return cycle.client && cycle.client->state() == State::Joined; }, HangMs));
        if (when == "notice")
            cycle.chat.abortLatest();
        else
            cycle.chat.sendToLatest(QStringLiteral(R"({"cmd":"cst","user":{"name":"A"},"amount":1,"data":"hi"})"));
    }
    QVERIFY(QTest::qWaitFor([&] { return cycle.client.isNull(); }, HangMs));
    QTest::qWait(300);
}

void tst_AttemptCycle::outcomeReceiverRunningItsOwnLoopIsSafe_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("every rejoin dropped") << "drop every join" << ConnectionFailed;
    QTest::newRow("refusal after the join") << "late rej" << JoinRefused;
    QTest::newRow("unreadable answer") << "unreadable answer" << ConnectionFailed;
    QTest::newRow("closed before the answer") << "close before the answer" << ConnectionFailed;
}

// The connect window shows a failure in a modal box, whose loop runs inside the emission, and
// so inside the socket notification the failure came from. The sockets the client has left
// must outlive the box, however their connections end while it is open, and go once it is
// closed.
void tst_AttemptCycle::outcomeReceiverRunningItsOwnLoopIsSafe()
{
    QFETCH(QString, fault);
    QFETCH(QString, outcome);

    const LiveObjects live;
    Cycle cycle;
    QBarrage::Limits limits = cycle.client->limits();
    limits.reconnectDelayUnitMs = 10;
    cycle.client->setLimits(limits);
    if (fault == "drop every join") {
        TrafficPlan dropAtOnce;
        dropAtOnce.dropAfter = 0;
        cycle.chat.setTraffic(dropAtOnce);
        cycle.chat.setDropPause(0);
    } else if (fault != "late rej") {
        cycle.chat.setJoinAnswer(ChatServer::JoinAnswer::Silent);
        QObject::connect(&cycle.chat, &ChatServer::textMessageReceived, &cycle.chat, [&cycle, fault] {
            ChatFaults::strike(cycle.chat, fault == "unreadable answer" ? ChatFault::Unreadable : ChatFault::PeerCloses);
        });
    }
    bool boxOpen = false;
    QList<QPointer<QObject>> socketsAtTheStart;
    QList<QPointer<QObject>> socketsAtTheEnd;
    QObject::connect(cycle.client, &QBarrage::socketConnected, cycle.client, [&](bool success) {
        if (success)
            return;
        boxOpen = true;
        socketsAtTheStart = LiveObjects::parentless("QWebSocket");
        runModalLoop(600);
        socketsAtTheEnd = socketsAtTheStart;
        socketsAtTheEnd.removeAll(nullptr);
        boxOpen = false;
    });
    cycle.connectSoon(1);
    if (fault == "late rej") {
        QVERIFY(QTest::qWaitFor([&] { return cycle.client->state() == State::Joined; }, HangMs));
        cycle.chat.sendToLatest(ChatServer::RejMessage);
    }
    QVERIFY(QTest::qWaitFor([&] { return cycle.outcomes.contains(outcome); }, HangMs));
    QVERIFY(QTest::qWaitFor([&] { return !boxOpen; }, HangMs));
    QVERIFY2(!socketsAtTheStart.isEmpty(), "the failure came from no socket of the client");
    QCOMPARE(socketsAtTheEnd.size(), socketsAtTheStart.size());
    QTRY_COMPARE(LiveObjects::parentless("QWebSocket").size(), 0);
    QTest::qWait(200);
    QCOMPARE(cycle.client->state(), State::Idle);
    QCOMPARE(cycle.outcomes.last(), outcome);
}

namespace {

// Counts the timer events the program's objects get, and says whose they were; the timer that
// stands for the presenter closing the box is not the program's.
class TimerWakeups : public QObject
{
public:
    QStringList receivers;
    const QObject *presenter = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && watched != presenter)
            receivers << QString::fromLatin1(watched->metaObject()->className());
        return false;
    }
};

} // namespace

// A refusal's box stays open for as long as the presenter reads it, inside the notification
// of the socket we just left: the client sits still meanwhile, and the socket goes as soon as
// the box is closed.
void tst_AttemptCycle::leftSocketsGoOnceTheBoxIsClosed()
{
    const LiveObjects live;
    Cycle cycle;
    TimerWakeups wakeups;
    int socketsInTheBox = -1;
    QObject::connect(cycle.client, &QBarrage::socketConnected, cycle.client, [&](bool success) {
        if (success)
            return;
        // Whatever was under way when the refusal came has settled by then; whatever wakes from
        // here on is woken by the open box.
        runModalLoop(500);
        socketsInTheBox = LiveObjects::parentless("QWebSocket").size();
        QEventLoop box;
        QTimer close;
        close.setSingleShot(true);
        QObject::connect(&close, &QTimer::timeout, &box, &QEventLoop::quit);
        close.start(1000);
        wakeups.presenter = &close;
        qApp->installEventFilter(&wakeups);
        box.exec();
        qApp->removeEventFilter(&wakeups);
    });
    cycle.connectSoon(1);
    QVERIFY(QTest::qWaitFor([&] { return cycle.client->state() == State::Joined; }, HangMs));
    cycle.chat.sendToLatest(ChatServer::RejMessage);
    QVERIFY(QTest::qWaitFor([&] { return socketsInTheBox >= 0; }, HangMs));
    QCOMPARE(socketsInTheBox, 1);
    QVERIFY2(wakeups.receivers.isEmpty(),
             qPrintable("woken while the box was open: " + wakeups.receivers.join(' ')));
    QTRY_COMPARE_WITH_TIMEOUT(LiveObjects::parentless("QWebSocket").size(), 0, 1000);
}

namespace {

// The classes whose count went up from `before` to `after`, with both counts.
QStringList grown(const QMap<QString, int> &before, const QMap<QString, int> &after)
{
    QStringList growth;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.value() > before.value(it.key()))
            growth << QStringLiteral("%1 %2 -> %3").arg(it.key()).arg(before.value(it.key())).arg(it.value());
    }
    return growth;
}

} // namespace

void tst_AttemptCycle::faultsLeaveNoObjectsBehind_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("peer closes") << "peer closes";
    QTest::newRow("peer aborts") << "peer aborts";
    QTest::newRow("unreadable message") << "unreadable";
    QTest::newRow("oversize message") << "oversize";
    QTest::newRow("server freezes") << "freeze";
    QTest::newRow("server restarts") << "restart";
    QTest::newRow("lookup fails") << "lookup fails";
    QTest::newRow("lookup never answers") << "lookup hangs";
    QTest::newRow("join never answered") << "join silent";
    QTest::newRow("join refused, presenter tries again") << "refused";
}

// A stream lasts hours and every fault has the client leave a socket and look the server up
// again: whatever a fault and its recovery make must be gone once the left socket's time is
// up, or a long stream piles them up.
void tst_AttemptCycle::faultsLeaveNoObjectsBehind()
{
    QFETCH(QString, fault);
    constexpr int Rounds = 4;
    // A left socket goes once control is back in the event loop; the servers' side of its
    // connection takes a moment longer.
    constexpr int LeftSocketGoneMs = 300;

    Cycle cycle;
    QBarrage::Limits limits = cycle.client->limits();
    limits.stableJoinMs = 0;
    limits.reconnectDelayUnitMs = 10;
    limits.lookupTimeoutMs = 300;
    limits.answerTimeoutMs = 300;
    cycle.client->setLimits(limits);
    const auto joined = [&cycle] { return cycle.client->state() == State::Joined; };
    const auto strike = [&] {
        LocalChatServer &chat = cycle.chat;
        LocalHttpServer &web = cycle.web;
        const int lost = cycle.notices;
        const int ended = cycle.outcomes.size();
        if (const std::optional<ChatFault> struck = ChatFaults::named(fault)) {
            ChatFaults::strike(chat, *struck);
        } else if (fault == "lookup fails" || fault == "lookup hangs") {
            web.setReply(fault == "lookup fails" ? HttpReply::answer(500, "down") : HttpReply::neverAnswer());
            chat.abortLatest();
            // One failed lookup of the series, then the platform is back.
            const int mark = cycle.trace.size();
            const auto lookupFailed = [&] {
                const QStringList since = cycle.trace.mid(mark);
                const int lookup = since.indexOf(QStringLiteral("LookingUp"));
                return lookup >= 0 && since.indexOf(QStringLiteral("WaitingToReconnect"), lookup) > lookup;
            };
            if (!QTest::qWaitFor(lookupFailed, HangMs))
                return false;
            web.setReply(200, chat.address().toUtf8());
        } else if (fault == "join silent" || fault == "refused") {
            chat.setJoinAnswer(fault == "refused" ? ChatServer::JoinAnswer::Refuse : ChatServer::JoinAnswer::Silent);
            cycle.client->doConenct(1);
            if (!QTest::qWaitFor([&] { return cycle.outcomes.size() > ended; }, HangMs))
                return false;
            chat.setJoinAnswer(ChatServer::JoinAnswer::Accept);
            cycle.client->doConenct(1);
        } else {
            return false;
        }
        const bool lossTold = fault == "join silent" || fault == "refused"
            || QTest::qWaitFor([&] { return cycle.notices > lost; }, HangMs);
        return lossTold && QTest::qWaitFor(joined, HangMs);
    };

    cycle.connectSoon(1);
    QVERIFY(QTest::qWaitFor(joined, HangMs));
    // The first round makes what Qt keeps for the life of the program (the network layer's
    // shared state, a thread pool), before the census starts. The second makes the connection
    // the client then holds, and the census counts it from there on: the rounds after it must
    // make nothing that stays.
    QVERIFY(strike());
    const LiveObjects live;
    QVERIFY(strike());
    QTest::qWait(LeftSocketGoneMs);
    // The servers' own objects are theirs to keep (a frozen session stays, as a hung server's
    // would).
    const QList<const QObject *> servers{&cycle.chat, &cycle.web};
    const QMap<QString, int> before = LiveObjects::byClass(servers);
    for (int round = 0; round < Rounds; ++round)
        QVERIFY2(strike(), qPrintable(QStringLiteral("round %1: %2 | %3").arg(round)
                                          .arg(cycle.trace.join(' '), cycle.outcomes.join(' '))));
    QTest::qWait(LeftSocketGoneMs);
    const QStringList growth = grown(before, LiveObjects::byClass(servers));
    QVERIFY2(growth.isEmpty(), qPrintable(QStringLiteral("after %1 more faults: ").arg(Rounds) + growth.join(", ")));
    // Of the client's sockets only the joined one is left.
    QCOMPARE(LiveObjects::parentless("QWebSocket").size(), 1);
}

QTEST_GUILESS_MAIN(tst_AttemptCycle)
#include "tst_attemptcycle.moc"
