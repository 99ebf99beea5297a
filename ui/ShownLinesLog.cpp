#include "ShownLinesLog.h"

#include <QDateTime>
#include <QDebug>
#include <QString>

namespace ShownLinesLog {

void record(const QString &line)
{
    static const bool enabled = qEnvironmentVariableIsSet("LANQUE_LOG_SHOWN_LINES");
    if (!enabled)
        return;
    qDebug().noquote() << QStringLiteral("overlay line at_ms=%1: %2").arg(QDateTime::currentMSecsSinceEpoch()).arg(line);
}

} // namespace ShownLinesLog
