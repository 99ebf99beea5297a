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
#include "ExpectedTexts.h"
#include "ProcessStats.h"

namespace ChaosRun {

namespace {

// What the program puts on the overlay when the chat is lost, and when a room is joined.
const QString &NoticeText = Expected::ReconnectNotice;
const QString &JoinedText = Expected::JoinedNotice;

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

// The program's resident memory every so often, written to the log as it is taken: a run of
// hours tells its memory's curve while it runs, not only at its end.
class RssSampler
{
public:
    RssSampler(int everyS, Figures *figures)
        : m_everyMs(qint64(everyS) * 1000)
        , m_figures(figures)
    {
        m_clock.start();
    }
    void sample(qint64 pid)
    {
        if (m_everyMs <= 0 || m_clock.elapsed() < m_nextMs)
            return;
        const int atS = int(m_clock.elapsed() / 1000);
        const double mb = ProcessStats::residentMb(pid);
        m_figures->rssSamples.append({atS, mb});
        qInfo("chaos rss at_s=%d mb=%.1f", atS, mb);
        m_nextMs += m_everyMs;
    }

private:
    QElapsedTimer m_clock;
    const qint64 m_everyMs;
    qint64 m_nextMs = 0;
    Figures *m_figures;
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
    RssSampler rss(settings.rssEveryS, figures);

    QVector<qint64> boxes;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(settings.seconds) * 1000) {
        pauseFor(500);
        if (program.isRunning())
            rss.sample(program.pid());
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
            // As a presenter does: read the box, close it and try again, the same room or, now
            // and then, another.
            pauseFor(3000);
            presenter.dismissErrorBox();
            waitUntil([&] { return presenter.connectWindow().shown(); }, 5000);
            presenter.enterRoomNumber(chaosPresenter.roomAfterABox());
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

namespace {

// What the two logs of a run tell, gathered step by step.
struct Analysis
{
    const Record &record;
    Figures *figures;
    // From the simulator: how each connection's chat ended, the lines each owed, each join.
    QVector<Ending> endings;
    QMap<int, qint64> owed;
    QMap<int, Join> joined;
    // When the program left each connection's room, and when it joined another.
    QMap<int, qint64> leftAt;
    QVector<qint64> switches;
    // From the program: when the presenter was told (notice or box) and saw a join, how often
    // each numbered line was shown, the latest shown and the latest reached per connection.
    QVector<qint64> notices;
    QVector<qint64> joins;
    QHash<QPair<int, qint64>, int> shown;
    QHash<int, qint64> lastShown;
    QHash<int, qint64> reached;
    // Everything worth telling, by time.
    QMultiMap<qint64, QString> happenings;
};

void readSimulatorLog(Analysis &a)
{
    static const QRegularExpression faultLine(QStringLiteral("^fault at_ms=(\\d+) name=(\\S+) arg=(\\S+) by=(\\S+)"));
    static const QRegularExpression joinedLine(QStringLiteral("^joined at_ms=(\\d+) session=(\\d+) room=(\\S*)"));
    static const QRegularExpression endedLine(
        QStringLiteral("^ended at_ms=(\\d+) session=(\\d+) owed=(\\d+) by=(\\S+)"));
    static const QRegularExpression sessionLine(QStringLiteral("^session id=(\\d+) sent=(\\d+) owed=(\\d+)"));
    for (const QString &line : a.record.simulatorLog) {
        QRegularExpressionMatch match = faultLine.match(line);
        if (match.hasMatch()) {
            ++a.figures->faults;
            a.happenings.insert(match.captured(1).toLongLong(),
                                QStringLiteral("fault %1 %2").arg(match.captured(2), match.captured(3)));
            continue;
        }
        match = joinedLine.match(line);
        if (match.hasMatch()) {
            a.joined.insert(match.captured(2).toInt(), {match.captured(1).toLongLong(), match.captured(3)});
            continue;
        }
        match = endedLine.match(line);
        if (match.hasMatch()) {
            a.endings.append({match.captured(1).toLongLong(), match.captured(2).toInt(), match.captured(4)});
            a.owed.insert(match.captured(2).toInt(), match.captured(3).toLongLong());
            continue;
        }
        match = sessionLine.match(line);
        if (match.hasMatch() && !a.owed.contains(match.captured(1).toInt()))
            a.owed.insert(match.captured(1).toInt(), match.captured(3).toLongLong());
    }
}

// When the program left each connection's room: the join of the first later connection to
// another room (the program opens a connection only once it has left the one before).
void findWhereRoomsWereLeft(Analysis &a)
{
    for (auto it = a.joined.cbegin(); it != a.joined.cend(); ++it) {
        for (auto later = it + 1; later != a.joined.cend(); ++later) {
            if (later->room != it->room) {
                a.leftAt.insert(it.key(), later->atMs);
                break;
            }
        }
        const auto before = it == a.joined.cbegin() ? a.joined.cend() : it - 1;
        if (before != a.joined.cend() && before->room != it->room) {
            ++a.figures->roomSwitches;
            a.switches.append(it->atMs);
            a.happenings.insert(it->atMs, QStringLiteral("connection %1 joined %2, leaving %3 of connection %4")
                                              .arg(it.key())
                                              .arg(it->room, before->room)
                                              .arg(before.key()));
            // Joined, the connect window asks for no other room: only the answer to a box can.
            const qint64 box = firstFrom(a.record.boxes, before->atMs);
            if (box < 0 || box > it->atMs) {
                ++a.figures->switchesWhileJoined;
                a.happenings.insert(it->atMs, QStringLiteral("room %1 left for %2 with no error box since its join: the connect window asked for a room while joined")
                                                  .arg(before->room, it->room));
            }
        }
    }
}

// One numbered line the overlay showed: strayed from a room left, or out of its order.
void checkShownLine(Analysis &a, qint64 at, int session, qint64 seq)
{
    ++a.shown[qMakePair(session, seq)];
    qint64 &reachedSeq = a.reached[session];
    reachedSeq = qMax(reachedSeq, seq);
    const auto left = a.leftAt.constFind(session);
    if (left != a.leftAt.cend() && at > *left) {
        ++a.figures->strayLines;
        a.happenings.insert(at, QStringLiteral("line %1 of connection %2 shown after its room was left").arg(seq).arg(session));
    }
    const auto last = a.lastShown.constFind(session);
    if (last != a.lastShown.cend() && seq < *last) {
        ++a.figures->outOfOrderLines;
        a.happenings.insert(at, QStringLiteral("line %1 of connection %2 shown after its line %3").arg(seq).arg(session).arg(*last));
    }
    a.lastShown[session] = qMax(a.lastShown.value(session), seq);
}

// What the presenter saw, and what reached the program on the way.
void readProgramLog(Analysis &a)
{
    static const QRegularExpression shownLine(QStringLiteral("^overlay line at_ms=(\\d+): (.*)$"));
    static const QRegularExpression receivedLine(QLatin1Char('^') + QRegularExpression::escape(Expected::Log::MessageReceived));
    static const QRegularExpression numbered(QStringLiteral("\\[(\\d+):(\\d+)\\]"));
    a.notices = a.record.boxes;
    for (const QString &logLine : a.record.programLog) {
        const QRegularExpressionMatch match = shownLine.match(logLine);
        if (!match.hasMatch()) {
            const QRegularExpressionMatch number = numbered.match(logLine);
            if (number.hasMatch() && receivedLine.match(logLine).hasMatch()) {
                qint64 &last = a.reached[number.captured(1).toInt()];
                last = qMax(last, number.captured(2).toLongLong());
            }
            continue;
        }
        const qint64 at = match.captured(1).toLongLong();
        const QString text = match.captured(2);
        ++a.figures->shownLines;
        if (text.contains(NoticeText))
            a.notices.append(at);
        if (text.contains(JoinedText))
            a.joins.append(at);
        const QRegularExpressionMatch number = numbered.match(text);
        if (number.hasMatch())
            checkShownLine(a, at, number.captured(1).toInt(), number.captured(2).toLongLong());
    }
}

void countLostAndDuplicateLines(Analysis &a)
{
    for (const auto &count : qAsConst(a.shown))
        a.figures->duplicateLines += qMax(0, count - 1);
    for (auto it = a.owed.cbegin(); it != a.owed.cend(); ++it) {
        // Lines on their way when the presenter left the room are not owed.
        const qint64 due = a.leftAt.contains(it.key()) ? qMin(it.value(), a.reached.value(it.key())) : it.value();
        int lost = 0;
        for (qint64 seq = 1; seq <= due; ++seq)
            lost += a.shown.contains(qMakePair(it.key(), seq)) ? 0 : 1;
        if (lost > 0)
            a.happenings.insert(a.record.endedAtMs, QStringLiteral("connection %1: %2 of its first %3 lines never shown")
                                                        .arg(it.key())
                                                        .arg(lost)
                                                        .arg(due));
        a.figures->lostLines += lost;
    }
}

// From each chat that a fault ended to the presenter being told, and to being back.
void measureWaits(Analysis &a)
{
    const qint64 endedAtMs = a.record.endedAtMs;
    for (const Ending &ending : qAsConst(a.endings)) {
        // Told by the notice or the box; or the presenter went to another room meanwhile, and
        // the program with them.
        const qint64 switched = firstFrom(a.switches, ending.atMs);
        qint64 told = firstFrom(a.notices, ending.atMs);
        if (switched >= 0 && (told < 0 || switched < told))
            told = switched;
        // Back once the program has said it was gone: a join dropped right after its "ack"
        // shows that "ack" before the notice.
        const qint64 rejoined = firstFrom(a.joins, told >= 0 ? told : ending.atMs);
        // A fault too near the end to have been answered yet says nothing.
        const qint64 silentMs = told >= 0 ? told - ending.atMs : endedAtMs - ending.atMs;
        if (told >= 0 || silentMs > 30000)
            a.figures->maxSilentS = qMax(a.figures->maxSilentS, silentMs / 1000.0);
        const qint64 rejoinMs = rejoined >= 0 ? rejoined - ending.atMs : endedAtMs - ending.atMs;
        if (rejoined >= 0 || rejoinMs > 60000)
            a.figures->maxRejoinS = qMax(a.figures->maxRejoinS, rejoinMs / 1000.0);
        a.happenings.insert(ending.atMs, QStringLiteral("chat of connection %1 ended by %2: %3, %4")
                                             .arg(ending.session)
                                             .arg(ending.by)
                                             .arg(told >= 0 ? QStringLiteral("told after %1 s").arg(silentMs / 1000.0)
                                                            : QStringLiteral("never told"))
                                             .arg(rejoined >= 0 ? QStringLiteral("rejoined after %1 s").arg(rejoinMs / 1000.0)
                                                                : QStringLiteral("never rejoined")));
    }
}

void tellStory(Analysis &a)
{
    for (qint64 box : qAsConst(a.record.boxes))
        a.happenings.insert(box, QStringLiteral("error box"));
    for (const auto &action : a.record.actions)
        a.happenings.insert(action.first, action.second);
    for (auto it = a.happenings.cbegin(); it != a.happenings.cend(); ++it)
        a.figures->story.append(
            QStringLiteral("%1 s: %2").arg((it.key() - a.record.startedAtMs) / 1000.0, 7, 'f', 1).arg(it.value()));
}

} // namespace

void measure(const Record &record, Figures *figures)
{
    figures->boxes = record.boxes.size();
    Analysis analysis{record, figures, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    readSimulatorLog(analysis);
    findWhereRoomsWereLeft(analysis);
    readProgramLog(analysis);
    countLostAndDuplicateLines(analysis);
    measureWaits(analysis);
    tellStory(analysis);
}

} // namespace ChaosRun
