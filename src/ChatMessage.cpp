#include "ChatMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace ChatMessage {

namespace {

// A viewer's name or chat text as it may stand in a line: cut first, so an entity or the
// closing isolate is never cut off, then confined, then escaped.
QString viewerText(const QString &text, int maxLength)
{
    return htmlEscape(confineDirection(clip(text, maxLength)));
}

} // namespace

Decoded decode(const QString &message)
{
    Decoded decoded;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    const QJsonObject object = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() || object.isEmpty()) {
        decoded.unreadable = true;
        return decoded;
    }

    const QString cmd = readAsText(object.value(QLatin1String("cmd")));
    if (cmd == QLatin1String("ack")) {
        decoded.items.append({Item::Kind::Acknowledged, QString(), QString()});
    } else if (cmd == QLatin1String("rej")) {
        // A refusal ends the chat: nothing else the message holds matters.
        decoded.items.append({Item::Kind::Refused, QString(), QString()});
        return decoded;
    }

    const auto userIt = object.constFind(QLatin1String("user"));
    if (userIt == object.constEnd())
        return decoded;
    const QString name = viewerText(readAsText(userIt->toObject().value(QLatin1String("name"))), MaxNameLength);

    // Any message with a giver may carry a gift, whatever its kind.
    const auto amountIt = object.constFind(QLatin1String("amount"));
    if (amountIt != object.constEnd() && readAsText(*amountIt) == QLatin1String("1"))
        decoded.items.append({Item::Kind::Gift, name, QString()});

    if (cmd == QLatin1String("cst")) {
        const QString data = readAsText(object.value(QLatin1String("data")));
        if (!data.isEmpty())
            decoded.items.append({Item::Kind::ChatLine, name, viewerText(data, MaxTextLength)});
    }
    return decoded;
}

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

namespace {

// Below Hebrew, and from the end of the directional formatting characters up to the
// surrogates (CJK, Hangul, Yi among them), no character is right-to-left, an Arabic digit or
// a directional formatting character.
bool cannotAffectDirection(char16_t c)
{
    return c < u'\u0590' || (c >= u'\u2070' && c < 0xD800);
}

bool isDirectionalFormatting(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

bool isRightToLeftOrArabicDigit(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

// The code point at p, and how many UTF-16 units it takes.
char32_t codePointAt(const QChar *p, const QChar *end, int *units)
{
    if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(p[0], p[1]);
    }
    *units = 1;
    return p->unicode();
}

} // namespace

QString confineDirection(const QString &text)
{
    const QChar *const begin = text.constData();
    const QChar *const end = begin + text.size();
    const QChar *p = begin;
    bool formatting = false;
    bool rightToLeft = false;
    // Latin, Cyrillic and Chinese names pass with a comparison or two a character.
    while (p != end) {
        if (cannotAffectDirection(p->unicode())) {
            ++p;
            continue;
        }
        int units = 1;
        const char32_t c = codePointAt(p, end, &units);
        if (isDirectionalFormatting(c))
            formatting = true;
        else if (isRightToLeftOrArabicDigit(c))
            rightToLeft = true;
        if (formatting && rightToLeft)
            break;
        p += units;
    }
    if (!formatting && !rightToLeft)
        return text;

    QString confined;
    confined.reserve(text.size() + 2);
    if (rightToLeft)
        confined += QChar(0x2068);
    for (p = begin; p != end; ++p) {
        if (!isDirectionalFormatting(p->unicode()))
            confined += *p;
    }
    if (rightToLeft)
        confined += QChar(0x2069);
    return confined;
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
