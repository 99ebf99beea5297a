#include "ChatMessage.h"

#include <QJsonValue>

namespace ChatMessage {

QString readAsText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

QString htmlEscape(const QString &text)
{
    const QChar *begin = text.constData();
    const QChar *end = begin + text.size();
    const QChar *p = begin;
    // Almost every name and chat line holds nothing to escape: hand back the shared copy.
    while (p != end && *p != u'&' && *p != u'<' && *p != u'>' && *p != u'"')
        ++p;
    if (p == end)
        return text;

    QString escaped;
    escaped.reserve(text.size() + text.size() / 4 + 8);
    escaped.append(begin, int(p - begin));
    for (; p != end; ++p) {
        switch (p->unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        default: escaped += *p; break;
        }
    }
    return escaped;
}

QString clip(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    int length = maxLength;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length) + QChar(0x2026);
}

} // namespace ChatMessage
