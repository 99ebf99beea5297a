#include "ChaosRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMultiMap>
#include <QRegularExpression>
#include <QVector>

#include <limits>

#include "ChaosPresenter.h"
#include "EndToEnd.h"
#include "ProcessStats.h"

namespace ChaosRun {

namespace {

// What the program puts on the overlay when the chat is lost, and when a room is joined.
const QString NoticeText = QStringLiteral("网络恢复正在重连...");
const QString JoinedText = QStringLiteral("连接直播室成功");

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The first of the times at or after from; -1 when there is none.
qint64 firstFrom(const QVector<qint64> &times, qint64 from)
{
    qint64 first = -1;
    for (qint64 t : times) {
        if (t >= from && (first < 0 || t < first))
            first = t;
    }
    return first;
}

bool joinRoom(Presenter &presenter, const QString &room, QString *error)
{
    if (!presenter.enterRoomNumber(room)) {
        *error = presenter.lastError();
        return false;
    }
    if (!waitUntil([&] { return presenter.joined(); }, 60000)) {
        *error = QStringLiteral("room not joined within 60 s\n") + presenter.situation();
        return false;
    }
    return true;
}

struct Ending
{
    qint64 atMs;
    int session;
    QString by;
};

struct Join
{
    qint64 atMs;
    QString room;
};

} // namespace

bool run(const Settings &settings, Figures *figures, QString *error)
{
    *figures = Figures();
    SimulatorProcess platform;
    // Chat only, numbered, so that every line the overlay shows names its connection and its
    // place in that connection's traffic.
    const QStringList arguments = {
        QStringLiteral("--control"), QStringLiteral("--chaos"), QString::number(settings.seed),
        QStringLiteral("--chaos-every"), settings.every, QStringLiteral("--numbered"),
        QStringLiteral("--rate"), QString::number(settings.rate), QStringLiteral("--gift-every"),
        QString::number(std::numeric_limits<int>::max())};
    if (!EndToEnd::startPlatform(platform, arguments, error))
        return false;
    const qint64 startedAtMs = nowMs();

    SpriteProcess program;
    program.addLoggingRule(QStringLiteral("lanque.overlay.received.debug=true"));
    Presenter presenter(program);
    const QStringList gap = settings.actEvery.split(QLatin1Char('-'));
    const bool acts = gap.size() == 2;
    ChaosPresenter chaosPresenter(presenter, settings.seed, gap.value(0).toInt() * 1000, gap.value(1).toInt() * 1000,
                                  settings.changeScreens);
    if (!EndToEnd::startProgram(program, error) || !joinRoom(presenter, chaosPresenter.room(), error))
        return false;
    pauseFor(2000);
    double joinedRssMb = ProcessStats::residentMb(program.pid());

    QVector<qint64> boxes;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(settings.seconds) * 1000) {
        pauseFor(500);
        if (!program.isRunning()) {
            ++figures->exits;
            figures->story.append(QStringLiteral("%1 s: the program ended by itself (exit %2); its log ended:\n%3")
                                      .arg((nowMs() - startedAtMs) / 1000.0, 0, 'f', 1)
                                      .arg(program.process().exitCode())
                                      .arg(program.tail(20)));
            chaosPresenter.programStarted();
            if (!EndToEnd::startProgram(program, error) || !joinRoom(presenter, chaosPresenter.room(), error))
                return false;
            joinedRssMb = ProcessStats::residentMb(program.pid());
            continue;
        }
        if (presenter.errorBox().shown()) {
            boxes.append(nowMs());
            // As a presenter does: read the box, close it and try again.
            pauseFor(3000);
            presenter.dismissErrorBox();
            waitUntil([&] { return presenter.connectWindow().shown(); }, 5000);
            presenter.enterRoomNumber(chaosPresenter.room());
            continue;
        }
        chaosPresenter.lookAtScreen();
        // Between the faults, while the chat is on the overlay.
        if (acts && chaosPresenter.due() && presenter.joined())
            chaosPresenter.act();
    }
    chaosPresenter.finish();
    figures->actions = chaosPresenter.actions();
    figures->failedActions = chaosPresenter.failedActions();
    figures->maxOffscreenS = chaosPresenter.maxOffscreenS();
    figures->screenChanges = chaosPresenter.screenChanges();
    figures->maxBackOnScreenS = chaosPresenter.maxBackOnScreenS();
    Record record;
    record.boxes = boxes;
    record.actions = chaosPresenter.story();
    record.startedAtMs = startedAtMs;
    record.endedAtMs = nowMs();
    figures->rssDriftMb = ProcessStats::residentMb(program.pid()) - joinedRssMb;

    // The room goes quiet, so that every line sent so far has its time to be shown.
    platform.command(QStringLiteral("hush"));
    pauseFor(3000);
    program.stop();
    pauseFor(1500);
    platform.stop();

    record.simulatorLog = platform.standardError().split(QLatin1Char('\n'));
    for (const SpriteProcess::LogLine &line : program.log())
        record.programLog.append(line.text);
    measure(record, figures);
    return true;
}

void measure(const Record &record, Figures *figures)
{
    const qint64 startedAtMs = record.startedAtMs;
    const qint64 endedAtMs = record.endedAtMs;
    const QVector<qint64> &boxes = record.boxes;
    figures->boxes = boxes.size();

    // What the simulator did.
    static const QRegularExpression faultLine(QStringLiteral("^fault at_ms=(\\d+) name=(\\S+) arg=(\\S+) by=(\\S+)"));
    static const QRegularExpression joinedLine(QStringLiteral("^joined at_ms=(\\d+) session=(\\d+) room=(\\S*)"));
    static const QRegularExpression endedLine(
        QStringLiteral("^ended at_ms=(\\d+) session=(\\d+) owed=(\\d+) by=(\\S+)"));
    static const QRegularExpression sessionLine(QStringLiteral("^session id=(\\d+) sent=(\\d+) owed=(\\d+)"));
    QVector<Ending> endings;
    QMap<int, qint64> owed;
    QMap<int, Join> joined;
    QMultiMap<qint64, QString> happenings;
    for (const QString &line : record.simulatorLog) {
        QRegularExpressionMatch match = faultLine.match(line);
        if (match.hasMatch()) {
            ++figures->faults;
            happenings.insert(match.captured(1).toLongLong(),
                                   QStringLiteral("fault %1 %2").arg(match.captured(2), match.captured(3)));
            continue;
        }
        match = joinedLine.match(line);
        if (match.hasMatch()) {
            joined.insert(match.captured(2).toInt(), {match.captured(1).toLongLong(), match.captured(3)});
            continue;
        }
        match = endedLine.match(line);
        if (match.hasMatch()) {
            endings.append({match.captured(1).toLongLong(), match.captured(2).toInt(), match.captured(4)});
            owed.insert(match.captured(2).toInt(), match.captured(3).toLongLong());
            continue;
        }
        match = sessionLine.match(line);
        if (match.hasMatch() && !owed.contains(match.captured(1).toInt()))
            owed.insert(match.captured(1).toInt(), match.captured(3).toLongLong());
    }

    // When the program left each connection's room: the join of the first later connection to
    // another room (the program opens a connection only once it has left the one before).
    QMap<int, qint64> leftAt;
    QVector<qint64> switches;
    for (auto it = joined.cbegin(); it != joined.cend(); ++it) {
        for (auto later = it + 1; later != joined.cend(); ++later) {
            if (later->room != it->room) {
                leftAt.insert(it.key(), later->atMs);
                break;
            }
        }
        const auto before = it == joined.cbegin() ? joined.cend() : it - 1;
        if (before != joined.cend() && before->room != it->room) {
            ++figures->roomSwitches;
            switches.append(it->atMs);
            happenings.insert(it->atMs, QStringLiteral("connection %1 joined %2, leaving %3 of connection %4")
                                            .arg(it.key())
                                            .arg(it->room, before->room)
                                            .arg(before.key()));
        }
    }

    // What the presenter saw, and what reached the program on the way.
    static const QRegularExpression shownLine(QStringLiteral("^overlay line at_ms=(\\d+): (.*)$"));
    static const QRegularExpression receivedLine(QStringLiteral("^Message received: "));
    static const QRegularExpression numbered(QStringLiteral("\\[(\\d+):(\\d+)\\]"));
    QVector<qint64> notices = boxes;
    QVector<qint64> joins;
    QHash<QPair<int, qint64>, int> shown;
    QHash<int, qint64> lastShown;
    QHash<int, qint64> reached;
    for (const QString &logLine : record.programLog) {
        const QRegularExpressionMatch match = shownLine.match(logLine);
        if (!match.hasMatch()) {
            const QRegularExpressionMatch number = numbered.match(logLine);
            if (number.hasMatch() && receivedLine.match(logLine).hasMatch()) {
                qint64 &last = reached[number.captured(1).toInt()];
                last = qMax(last, number.captured(2).toLongLong());
            }
            continue;
        }
        const qint64 at = match.captured(1).toLongLong();
        const QString text = match.captured(2);
        ++figures->shownLines;
        if (text.contains(NoticeText))
            notices.append(at);
        if (text.contains(JoinedText))
            joins.append(at);
        const QRegularExpressionMatch number = numbered.match(text);
        if (!number.hasMatch())
            continue;
        const int session = number.captured(1).toInt();
        const qint64 seq = number.captured(2).toLongLong();
        ++shown[qMakePair(session, seq)];
        qint64 &reachedSeq = reached[session];
        reachedSeq = qMax(reachedSeq, seq);
        const auto left = leftAt.constFind(session);
        if (left != leftAt.cend() && at > *left) {
            ++figures->strayLines;
            happenings.insert(at, QStringLiteral("line %1 of connection %2 shown after its room was left").arg(seq).arg(session));
        }
        const auto last = lastShown.constFind(session);
        if (last != lastShown.cend() && seq < *last) {
            ++figures->outOfOrderLines;
            happenings.insert(at, QStringLiteral("line %1 of connection %2 shown after its line %3").arg(seq).arg(session).arg(*last));
        }
        lastShown[session] = qMax(lastShown.value(session), seq);
    }
    for (const auto &count : qAsConst(shown))
        figures->duplicateLines += qMax(0, count - 1);
    for (auto it = owed.cbegin(); it != owed.cend(); ++it) {
        // Lines on their way when the presenter left the room are not owed.
        const qint64 due = leftAt.contains(it.key()) ? qMin(it.value(), reached.value(it.key())) : it.value();
        int lost = 0;
        for (qint64 seq = 1; seq <= due; ++seq)
            lost += shown.contains(qMakePair(it.key(), seq)) ? 0 : 1;
        if (lost > 0)
            happenings.insert(endedAtMs, QStringLiteral("connection %1: %2 of its first %3 lines never shown")
                                                  .arg(it.key())
                                                  .arg(lost)
                                                  .arg(due));
        figures->lostLines += lost;
    }

    for (const Ending &ending : qAsConst(endings)) {
        // Told by the notice or the box; or the presenter went to another room meanwhile, and
        // the program with them.
        const qint64 switched = firstFrom(switches, ending.atMs);
        qint64 told = firstFrom(notices, ending.atMs);
        if (switched >= 0 && (told < 0 || switched < told))
            told = switched;
        // Back once the program has said it was gone: a join dropped right after its "ack"
        // shows that "ack" before the notice.
        const qint64 rejoined = firstFrom(joins, told >= 0 ? told : ending.atMs);
        // A fault too near the end to have been answered yet says nothing.
        const qint64 silentMs = told >= 0 ? told - ending.atMs : endedAtMs - ending.atMs;
        if (told >= 0 || silentMs > 30000)
            figures->maxSilentS = qMax(figures->maxSilentS, silentMs / 1000.0);
        const qint64 rejoinMs = rejoined >= 0 ? rejoined - ending.atMs : endedAtMs - ending.atMs;
        if (rejoined >= 0 || rejoinMs > 60000)
            figures->maxRejoinS = qMax(figures->maxRejoinS, rejoinMs / 1000.0);
        happenings.insert(ending.atMs, QStringLiteral("chat of connection %1 ended by %2: %3, %4")
                                                .arg(ending.session)
                                                .arg(ending.by)
                                                .arg(told >= 0 ? QStringLiteral("told after %1 s").arg(silentMs / 1000.0)
                                                               : QStringLiteral("never told"))
                                                .arg(rejoined >= 0 ? QStringLiteral("rejoined after %1 s").arg(rejoinMs / 1000.0)
                                                                   : QStringLiteral("never rejoined")));
    }
    for (qint64 box : qAsConst(boxes))
        happenings.insert(box, QStringLiteral("error box"));
    for (const auto &action : record.actions)
        happenings.insert(action.first, action.second);
    for (auto it = happenings.cbegin(); it != happenings.cend(); ++it)
        figures->story.append(QStringLiteral("%1 s: %2").arg((it.key() - startedAtMs) / 1000.0, 7, 'f', 1).arg(it.value()));
}

} // namespace ChaosRun
