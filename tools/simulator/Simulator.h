#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "ChatServer.h"
#include "WebServer.h"

struct SimulatorSettings
{
    quint16 webPort = 0;
    quint16 chatPort = 0;
    QByteArray key;
    TrafficPlan traffic;
    int dropPauseMs = ChatServer::DefaultDropPauseMs;
    WebServer::LookupAnswer lookupAnswer = WebServer::LookupAnswer::Address;
    ChatServer::JoinAnswer joinAnswer = ChatServer::JoinAnswer::Check;
    // Only refusals and errors reach the log.
    bool quiet = false;
};

// The platform on one machine: the web server that hands out the chat server's address and
// the chat server itself, with a log of what happens on stderr and a small command language
// for steering it while it runs.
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

    WebServer *webServer();
    ChatServer *chatServer();

signals:
    void quitRequested();

private:
    void log(const QString &line) const;
    void logAlways(const QString &line) const;

    SimulatorSettings m_settings;
    WebServer *m_web;
    ChatServer *m_chat;
};
