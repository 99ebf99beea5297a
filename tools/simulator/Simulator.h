#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include "ChatServer.h"
#include "Faults.h"
#include "WebServer.h"

class QTimer;

struct SimulatorSettings
{
    quint16 webPort = 0;
    quint16 chatPort = 0;
    QByteArray key;
    TrafficPlan traffic;
    int dropPauseMs = ChatServer::DefaultDropPauseMs;
    WebServer::LookupAnswer lookupAnswer = WebServer::LookupAnswer::Address;
    int lookupDelayMs = 0;
    ChatServer::JoinAnswer joinAnswer = ChatServer::JoinAnswer::Check;
    // Only refusals and errors reach the log.
    bool quiet = false;
    // With chaos, faults of the catalogue strike one after another, drawn from the seed,
    // chaosMinMs to chaosMaxMs apart.
    bool chaos = false;
    quint32 chaosSeed = 0;
    int chaosMinMs = 20000;
    int chaosMaxMs = 40000;
};

// The platform on one machine: the web server that hands out the chat server's address and
// the chat server itself, with a log of what happens on stderr and a small command language
// for steering it while it runs.
//
// Besides its readable log it writes lines for programs that match faults to a client's
// reactions, each with the wall-clock time in milliseconds since the epoch:
//   fault at_ms=<ms> name=<fault> arg=<argument or -> by=<control|chaos>
//   joined at_ms=<ms> session=<id> room=<the JOIN's room name>
//   ended at_ms=<ms> session=<id> owed=<n> by=<fault>
//       a fault ended a joined client's chat; owed: the traffic sent on it before
//   session id=<id> sent=<n> owed=<n>
//       a joined client's connection has gone; owed: sent before any fault ended its chat
class Simulator : public QObject
{
    Q_OBJECT
public:
    explicit Simulator(const SimulatorSettings &settings, QObject *parent = nullptr);

    bool start(QString *error);
    // The line a script waits for before it talks to us.
    QString readyLine() const;

    // The largest message "oversize" and --oversize-mb make.
    static constexpr int MaxOversizeMegabytes = 1000;

    // Runs one command; empty on success, else what is wrong with it.
    QString control(const QString &command);
    static QString controlHelp();

    // The lookup's or the JOIN's answer goes back to how it was set at the start after ms;
    // 0 keeps what it is now.
    void restoreLater(Fault::Family family, int ms);

    WebServer *webServer();
    ChatServer *chatServer();

signals:
    void quitRequested();

private:
    QString strike(const Fault &fault, const QString &argument, const QString &by);
    void restore(Fault::Family family);
    void scheduleChaos();
    void strikeChaos();
    void log(const QString &line) const;
    void logAlways(const QString &line) const;

    SimulatorSettings m_settings;
    WebServer *m_web;
    ChatServer *m_chat;
    QMap<Fault::Family, QTimer *> m_restoreTimers;
    QRandomGenerator m_chaosRandom;
    QTimer *m_chaosTimer;
};
