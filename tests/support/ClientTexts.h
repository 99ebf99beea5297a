#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

// What the client shows the presenter and asks the platform, as tests expect to see it.
namespace ClientTexts {

inline const QString LookupPath = QStringLiteral("/index.php?c=plugs&a=get_chat_server");
inline const QString LookupFailed = QStringLiteral("获取直播服务地址失败，请查看网络是否连接！");
inline const QString NoAddress = QStringLiteral("直播服务地址有误，请联系客服或开发人员！");
inline const QString JoinRefused = QStringLiteral("服务器拒绝连接，请联系客服或开发人员！");
inline const QString ConnectionFailed = QStringLiteral("连接直播服务器失败，请查看网络是否连接！");
inline const QString ReconnectNotice = QStringLiteral("网络恢复正在重连...");
// The overlay's own notices: their speaker, and the one of a joined room.
inline const QString SystemSpeaker = QStringLiteral("系统信息");
inline const QString JoinedNotice = QStringLiteral("连接直播室成功");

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
