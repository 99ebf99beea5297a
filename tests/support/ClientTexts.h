#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include "ClientStrings.h"

// The client's texts as tests compare them; each is written once, in the client's
// ClientStrings.h.
namespace ClientTexts {

inline const QString LookupPath = QLatin1String(ClientStrings::LookupPath);
inline const QString LookupFailed = QString::fromUtf8(ClientStrings::LookupFailed);
inline const QString NoAddress = QString::fromUtf8(ClientStrings::NoAddress);
inline const QString JoinRefused = QString::fromUtf8(ClientStrings::JoinRefused);
inline const QString ConnectionFailed = QString::fromUtf8(ClientStrings::ConnectionFailed);
inline const QString ReconnectNotice = QString::fromUtf8(ClientStrings::ReconnectNotice);
// The overlay's own notices: their speaker, and the one of a joined room.
inline const QString SystemSpeaker = QString::fromUtf8(ClientStrings::SystemSpeaker);
inline const QString JoinedNotice = QString::fromUtf8(ClientStrings::JoinedNotice);

// The labels of the program's log lines, as they start a line.
namespace Log {
inline const QString ServerPath = QLatin1String(ClientStrings::Log::ServerPath);
inline const QString Connected = QLatin1String(ClientStrings::Log::Connected);
inline const QString MessageReceived = QLatin1String(ClientStrings::Log::MessageReceived);
// The debug stream puts a space after the label, which ends in one.
inline const QString StateChanged = QLatin1String(ClientStrings::Log::StateChanged) + QLatin1Char(' ');
inline const QString MessageTip = QLatin1String(ClientStrings::Log::MessageTip);
inline const QString LookupFailed = QLatin1String(ClientStrings::Log::LookupFailed);
inline const QString ConnectionFailed = QLatin1String(ClientStrings::Log::ConnectionFailed);
inline const QString ConnectionLost = QLatin1String(ClientStrings::Log::ConnectionLost);
// Switches on the failure lines for a program started with it in QT_LOGGING_RULES.
inline const QString FailureRule = QLatin1String(ClientStrings::Log::FailureCategory) + QLatin1String(".debug=true");
} // namespace Log

} // namespace ClientTexts

// A port on 127.0.0.1 where nothing listens (taken and released at once).
inline quint16 closedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
