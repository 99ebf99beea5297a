#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Lines piped or typed into the program's standard input, delivered in the event loop.
// Only where standard input can be watched like a socket (not on Windows consoles).
class StdinReader : public QObject
{
    Q_OBJECT
public:
    static bool isAvailable();

    explicit StdinReader(QObject *parent = nullptr);

    void start();

signals:
    void lineRead(const QString &line);
    void finished();

private:
    void takeBytes(const QByteArray &bytes);

    QByteArray m_partial;
    QSocketNotifier *m_notifier = nullptr;
};
