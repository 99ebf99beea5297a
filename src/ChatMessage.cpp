#include "ChatMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace ChatMessage {

namespace {

// The characters QString::toHtmlEscaped replaces with an entity.
bool isEscaped(QChar c)
{
    return c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"');
}

// A viewer's name or chat text as it may stand in a line: cut first, so an entity or the
// closing isolate is never cut off; kept to one line before its direction is confined, as a
// paragraph separator would end the isolate around it; escaped last.
QString viewerText(const QString &text, int maxLength)
{
    return htmlEscape(confineDirection(confineLayout(clip(text, maxLength))));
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
    // Almost every name and chat line holds nothing to escape: hand back the shared copy, where
    // QString::toHtmlEscaped would copy it character by character.
    if (std::none_of(text.cbegin(), text.cend(), isEscaped))
        return text;
    return text.toHtmlEscaped();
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

namespace {

// Printable ASCII, the Latin letters, CJK punctuation, kana and ideographs, Hangul syllables
// and the full-width forms: no control, line break or combining mark among them.
bool cannotAffectLayout(char16_t c)
{
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300) || (c >= 0x3000 && c < 0x302A)
        || (c >= 0x3030 && c < 0x3099) || (c >= 0x309B && c < 0x3100) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFFEF);
}

bool breaksLine(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString confineLayout(const QString &text)
{
    const QChar *const begin = text.constData();
    const QChar *const end = begin + text.size();
    const QChar *p = begin;
    // Most names and chat lines are through here with a comparison or two a character.
    while (p != end && cannotAffectLayout(p->unicode()))
        ++p;
    if (p == end)
        return text;

    QString confined;
    bool changed = false;
    // Combining marks since the last character they may sit on.
    int marks = 0;
    while (p != end) {
        if (cannotAffectLayout(p->unicode())) {
            marks = 0;
            if (changed)
                confined += *p;
            ++p;
            continue;
        }
        int units = 1;
        const char32_t c = codePointAt(p, end, &units);
        enum class Becomes { Itself, Space, Nothing } becomes = Becomes::Itself;
        if (breaksLine(c)) {
            becomes = Becomes::Space;
            marks = 0;
        } else if (c == u'\t') {
            marks = 0;
        } else if (isControl(c)) {
            becomes = Becomes::Nothing;
        } else {
            switch (QChar::category(c)) {
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Mark_Enclosing:
                if (++marks > MaxCombiningMarks)
                    becomes = Becomes::Nothing;
                break;
            case QChar::Other_Format:
                // Joiners and tags belong to the character before them: marks after them
                // still stack on it.
                break;
            default:
                marks = 0;
                break;
            }
        }
        if (becomes != Becomes::Itself && !changed) {
            changed = true;
            confined.reserve(text.size());
            confined.append(begin, int(p - begin));
        }
        if (changed) {
            if (becomes == Becomes::Itself)
                confined.append(p, units);
            else if (becomes == Becomes::Space)
                confined += QLatin1Char(' ');
        }
        p += units;
    }
    return changed ? confined : text;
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
