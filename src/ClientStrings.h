#pragma once

#include <QCoreApplication>
#include <QString>

// The chat-room client's fixed texts, written once: what it shows the presenter, what it asks
// the platform, and the labels of its log lines. The benchmarks read the log lines back with
// the labels from here; the tests write out the texts they expect, so that a slip here fails
// them.
namespace ClientStrings {

// Where the platform's web server answers with the chat server's address.
inline constexpr char LookupPath[] = "/index.php?c=plugs&a=get_chat_server";

// Shown to the presenter; each goes through the translation lookup in the client's context.
inline constexpr char Context[] = "QBarrage";
inline constexpr char LookupFailed[] = QT_TRANSLATE_NOOP("QBarrage", "获取直播服务地址失败，请查看网络是否连接！");
inline constexpr char NoAddress[] = QT_TRANSLATE_NOOP("QBarrage", "直播服务地址有误，请联系客服或开发人员！");
inline constexpr char JoinRefused[] = QT_TRANSLATE_NOOP("QBarrage", "服务器拒绝连接，请联系客服或开发人员！");
inline constexpr char ConnectionFailed[] = QT_TRANSLATE_NOOP("QBarrage", "连接直播服务器失败，请查看网络是否连接！");
inline constexpr char ReconnectNotice[] = QT_TRANSLATE_NOOP("QBarrage", "网络恢复正在重连...");
// The overlay's own notices: their speaker, and the one of a joined room.
inline constexpr char SystemSpeaker[] = QT_TRANSLATE_NOOP("QBarrage", "系统信息");
inline constexpr char JoinedNotice[] = QT_TRANSLATE_NOOP("QBarrage", "连接直播室成功");
// After a gift's giver.
inline constexpr char GiftThanks[] = QT_TRANSLATE_NOOP("QBarrage", "送给主播10个云晶");
// Before a viewer's name that could pass for the program's own speaker.
inline constexpr char ViewerMark[] = QT_TRANSLATE_NOOP("QBarrage", "（观众）");

// One of the texts above as the presenter sees it.
inline QString shown(const char *text)
{
    return QCoreApplication::translate(Context, text);
}

// The labels of the log lines a presenter's report is read from. The debug stream puts one
// space after each label, and a text value after it in double quotes.
namespace Log {
inline constexpr char ServerPath[] = "WebSocket ser path:";
inline constexpr char Connected[] = "WebSocket onConnected";
inline constexpr char Disconnected[] = "WebSocket onDisconnected";
inline constexpr char MessageReceived[] = "Message received:";
inline constexpr char StateChanged[] = "state changed : ";
inline constexpr char MessageTip[] = "show message tip";
// Why a lookup, an attempt or a joined connection failed; in the failure category below.
inline constexpr char LookupFailed[] = "Lookup failed:";
inline constexpr char ConnectionFailed[] = "Connection failed:";
inline constexpr char ConnectionLost[] = "Connection lost:";
inline constexpr char SocketError[] = "WebSocket error:";
// The logging category of those four, off unless switched on with
// QT_LOGGING_RULES="lanque.client.failure.debug=true".
inline constexpr char FailureCategory[] = "lanque.client.failure";
} // namespace Log

} // namespace ClientStrings
