#pragma once

#include <QObject>
#include <QString>

class QEventLoop;

// One blocking HTTP GET: the caller waits in a local event loop, so every other event of the
// program keeps being delivered while the web server takes its time.
class QHttpCall : public QObject
{
    Q_OBJECT
public:
    explicit QHttpCall(QObject *parent = nullptr);

    // A web server that accepts the connection and never answers must not hold the presenter's
    // connect controls forever: after this long without a byte the request is aborted and
    // counts as failed.
    static constexpr int DefaultTimeoutMs = 10000;
    void setTimeout(int ms);

    // The answer is an address of a few dozen bytes. A web server that sends more is not
    // answering our question, and its body must not fill the presenter's memory: a call whose
    // body grows beyond this is aborted and fails.
    static constexpr qint64 MaxAnswerBytes = 64 * 1024;

    // Ends a running call() at once; it then returns false.
    void abort();

public slots:
    bool call(QString url);
    QString getValue();

public:
    // Why the latest call() failed, as the network layer words it; empty after a success.
    QString errorString() const;

private:
    QString m_value;
    QString m_errorString;
    int m_timeoutMs = DefaultTimeoutMs;
    QEventLoop *m_loop = nullptr;
    bool m_aborted = false;
};

// The lookup body is the chat server's address as plain text: UTF-8 without its byte-order
// mark, ending at the first NUL byte. White space around it is dropped: many web servers end
// a plain-text body with a line break, which would otherwise become part of the URL.
QString decodeLookupBody(const QByteArray &body);
