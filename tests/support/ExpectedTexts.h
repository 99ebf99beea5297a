#pragma once

#include <QString>

// The program's texts that many tests expect, written out here as the presenter reads them
// and as a presenter's log shows them. They are not taken from the program: a slip in one of
// its texts must fail the tests that meet it.
namespace Expected {

// Where the platform's web server answers with the chat server's address.
inline const QString LookupPath = QStringLiteral("/index.php?c=plugs&a=get_chat_server");

// The error box's texts: the lookup failed, it gave no address, the chat server refused the
// JOIN, and the chat server could not be reached or kept.
inline const QString LookupFailed = QStringLiteral("获取直播服务地址失败，请查看网络是否连接！");
inline const QString NoAddress = QStringLiteral("直播服务地址有误，请联系客服或开发人员！");
inline const QString JoinRefused = QStringLiteral("服务器拒绝连接，请联系客服或开发人员！");
inline const QString ConnectionFailed = QStringLiteral("连接直播服务器失败，请查看网络是否连接！");
// The overlay's own lines: their speaker, the line of a lost chat, the line of a joined room.
inline const QString SystemSpeaker = QStringLiteral("系统信息");
inline const QString ReconnectNotice = QStringLiteral("网络恢复正在重连...");
inline const QString JoinedNotice = QStringLiteral("连接直播室成功");

// The labels that start the program's log lines.
namespace Log {
inline const QString ServerPath = QStringLiteral("WebSocket ser path:");
inline const QString MessageReceived = QStringLiteral("Message received:");
// The label ends in a space and the debug stream puts another after it.
inline const QString StateChanged = QStringLiteral("state changed :  ");
inline const QString MessageTip = QStringLiteral("show message tip");
// Why a joined connection ended; like the reasons of the other failures, logged only when
// switched on.
inline const QString ConnectionLost = QStringLiteral("Connection lost:");
// Switches the failures' lines on, in QT_LOGGING_RULES or QLoggingCategory::setFilterRules.
inline const QString FailureRule = QStringLiteral("lanque.client.failure.debug=true");
} // namespace Log

} // namespace Expected
