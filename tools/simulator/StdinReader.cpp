#include "StdinReader.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

bool StdinReader::isAvailable()
{
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}

StdinReader::StdinReader(QObject *parent)
    : QObject(parent)
{
}

void StdinReader::start()
{
#ifdef Q_OS_UNIX
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            takeBytes(QByteArray(buffer, static_cast<int>(n)));
            return;
        }
        if (n < 0 && errno == EINTR)
            return;
        // End of input (or an error, which ends it as well): a last unfinished line counts.
        m_notifier->setEnabled(false);
        takeBytes("\n");
        emit finished();
    });
#endif
}

void StdinReader::takeBytes(const QByteArray &bytes)
{
    m_partial += bytes;
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            emit lineRead(QString::fromUtf8(line));
    }
}
