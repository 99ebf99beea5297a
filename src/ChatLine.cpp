#include "ChatLine.h"

#include <QDateTime>

#include "ChatMessage.h"
#include "ClientStrings.h"

namespace ChatLine {

QString timeText(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("HH:mm:ss"));
}

QString format(const QString &name, const QString &time, const QString &text)
{
    QString line;
    line.reserve(NameFontBegin.size() + name.size() + NameFontEnd.size() + 1 + TimeFontBegin.size()
                 + time.size() + TimeFontEnd.size() + LineBreak.size() + TextFontBegin.size()
                 + text.size() + TextFontEnd.size());
    line += NameFontBegin;
    line += name;
    line += NameFontEnd;
    line += QLatin1Char(' ');
    line += TimeFontBegin;
    line += time;
    line += TimeFontEnd;
    line += LineBreak;
    line += TextFontBegin;
    line += text;
    line += TextFontEnd;
    return line;
}

QString systemSender()
{
    return ClientStrings::shown(ClientStrings::SystemSpeaker);
}

QString lineOf(const ChatMessage::Item &item, const QString &time)
{
    switch (item.kind) {
    case ChatMessage::Item::Kind::Acknowledged:
        return format(systemSender(), time, ClientStrings::shown(ClientStrings::JoinedNotice));
    case ChatMessage::Item::Kind::Gift:
        return format(systemSender(), time,
                      GiftNameFontBegin + item.name + GiftNameFontEnd + ClientStrings::shown("送给主播10个云晶"));
    case ChatMessage::Item::Kind::ChatLine:
        return format(item.name, time, item.text);
    case ChatMessage::Item::Kind::Refused:
        break;
    }
    return QString();
}

} // namespace ChatLine
