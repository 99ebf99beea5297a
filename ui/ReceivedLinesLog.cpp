#include "ReceivedLinesLog.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

Q_LOGGING_CATEGORY(lcReceivedLines, "lanque.overlay.received", QtWarningMsg)

namespace ReceivedLinesLog {

void record(const QString &line)
{
    qCDebug(lcReceivedLines).noquote()
        << QStringLiteral("overlay line at_ms=%1: %2").arg(QDateTime::currentMSecsSinceEpoch()).arg(line);
}

} // namespace ReceivedLinesLog
