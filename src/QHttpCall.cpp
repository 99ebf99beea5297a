#include "QHttpCall.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

QHttpCall::QHttpCall(QObject *parent)
    : QObject(parent)
{
}

void QHttpCall::setTimeout(int ms)
{
    m_timeoutMs = ms;
}

void QHttpCall::abort()
{
    m_aborted = true;
    if (m_loop)
        m_loop->quit();
}

bool QHttpCall::call(QString url)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setTransferTimeout(m_timeoutMs);
    // A fresh manager per call: nothing (connections, cookies) survives from one lookup to
    // the next.
    QNetworkAccessManager manager;
    QEventLoop loop;

    m_aborted = false;
    QNetworkReply *reply = manager.get(request);
    // The network layer stops reading from the server once this much waits to be read, so a
    // flood of a body is held back at the socket instead of piling up in our memory.
    reply->setReadBufferSize(MaxAnswerBytes + 1);
    bool tooLong = false;
    const auto checkLength = [&](qint64 received, qint64 total) {
        if (tooLong || (received <= MaxAnswerBytes && total <= MaxAnswerBytes))
            return;
        tooLong = true;
        loop.quit();
    };
    connect(reply, &QNetworkReply::downloadProgress, &loop, checkLength);
    connect(reply, &QNetworkReply::readyRead, &loop, [&] { checkLength(reply->bytesAvailable(), -1); });
    connect(reply, SIGNAL(finished()), &loop, SLOT(quit()));

    m_loop = &loop;
    if (!reply->isFinished())
        loop.exec();
    m_loop = nullptr;

    // The loop also ends on abort(), on a body over the limit and when the application quits:
    // a reply that has not finished by then is a failed lookup.
    checkLength(reply->bytesAvailable(), reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    const bool finished = reply->isFinished() && !tooLong;
    reply->disconnect(&loop);
    if (!finished)
        reply->abort();
    m_value = finished ? decodeLookupBody(reply->readAll()) : QString();
    const bool ok = finished && !m_aborted && reply->error() == QNetworkReply::NoError;
    if (ok)
        m_errorString.clear();
    else if (m_aborted)
        m_errorString = QStringLiteral("Lookup abandoned");
    else if (tooLong)
        m_errorString = QStringLiteral("Answer longer than %1 bytes").arg(MaxAnswerBytes);
    else if (!finished)
        m_errorString = QStringLiteral("Ended before the answer");
    // The network layer ends a transfer that stays silent too long as if it had been
    // cancelled; we cancel nothing else.
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        m_errorString = QStringLiteral("No answer within %1 ms").arg(m_timeoutMs);
    else
        m_errorString = reply->errorString();
    delete reply;
    return ok;
}

QString QHttpCall::getValue()
{
    return m_value;
}

QString QHttpCall::errorString() const
{
    return m_errorString;
}

QString decodeLookupBody(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    QByteArray text = nul < 0 ? body : body.left(nul);
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    return QString::fromUtf8(text).trimmed();
}
