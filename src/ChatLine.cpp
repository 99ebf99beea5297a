#include "ChatLine.h"

#include <QDateTime>

#include "ChatMessage.h"
#include "ClientStrings.h"

namespace ChatLine {

namespace {

// Characters that leave nothing a presenter can read where they stand: Unicode's white space,
// the format characters (zero-width space and joiners, the byte order mark, the soft hyphen,
// direction marks and isolates, tags), the other default-ignorable characters (the grapheme
// joiner, the Hangul fillers, the variation selectors) and the blank braille pattern.
bool isBlankOrInvisible(char32_t c)
{
    if (c > 0x20 && c < 0x7F)
        return false;
    if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format)
        return true;
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
        || (c >= 0x180B && c <= 0x180F) || c == 0x2800 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F)
        || c == 0xFFA0 || (c >= 0xE0100 && c <= 0xE01EF);
}

} // namespace

QString timeText(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("HH:mm:ss"));
}

namespace {

// The markup between a line's pieces: format() writes it, piecesOf() reads it.
const QString &beforeTime()
{
    static const QString markup = FontEnd + QLatin1Char(' ') + TimeFontBegin;
    return markup;
}

const QString &beforeContent()
{
    static const QString markup = FontEnd + LineBreak + TextFontBegin;
    return markup;
}

} // namespace

QString format(const QString &name, const QString &time, const QString &text)
{
    QString line;
    line.reserve(NameFontBegin.size() + name.size() + beforeTime().size() + time.size() + beforeContent().size()
                 + text.size() + FontEnd.size());
    line += NameFontBegin;
    line += name;
    line += beforeTime();
    line += time;
    line += beforeContent();
    line += text;
    line += FontEnd;
    return line;
}

std::optional<Pieces> piecesOf(const QString &line)
{
    // A name and a time as they stand in a line hold no markup: the first of the markup after
    // the name ends it.
    if (!line.startsWith(NameFontBegin) || !line.endsWith(FontEnd))
        return std::nullopt;
    const int nameEnd = line.indexOf(beforeTime(), NameFontBegin.size());
    if (nameEnd < 0)
        return std::nullopt;
    const int timeBegin = nameEnd + beforeTime().size();
    const int timeEnd = line.indexOf(beforeContent(), timeBegin);
    const int contentBegin = timeEnd + beforeContent().size();
    if (timeEnd < 0 || contentBegin > line.size() - FontEnd.size())
        return std::nullopt;
    return Pieces{line.mid(NameFontBegin.size(), nameEnd - NameFontBegin.size()), line.mid(timeBegin, timeEnd - timeBegin),
                  line.mid(contentBegin, line.size() - FontEnd.size() - contentBegin)};
}

QString systemSender()
{
    return ClientStrings::shown(ClientStrings::SystemSpeaker);
}

QString giftText(const QString &giver)
{
    return GiftNameFontBegin + giver + FontEnd + ClientStrings::shown(ClientStrings::GiftThanks);
}

QString viewerMark()
{
    return ClientStrings::shown(ClientStrings::ViewerMark);
}

bool couldPassForTheProgram(const QString &name)
{
    // Looked up once: every chat line of a busy room is held against it, and the program
    // installs no translation that could change it later.
    static const QString sender = systemSender();
    int matched = 0;
    const QChar *const end = name.constData() + name.size();
    for (const QChar *p = name.constData(); p != end;) {
        char32_t c = p->unicode();
        int units = 1;
        if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(p[0], p[1]);
            units = 2;
        }
        p += units;
        if (isBlankOrInvisible(c))
            continue;
        if (matched + units > sender.size() || QStringView(p - units, units) != QStringView(sender).mid(matched, units))
            return false;
        matched += units;
    }
    // A name of nothing visible shows no speaker at all, where the program's notices show
    // theirs: it cannot pass for them.
    return matched == sender.size();
}

QString viewerSpeaker(const QString &name)
{
    return couldPassForTheProgram(name) ? viewerMark() + name : name;
}

QString lineOf(const ChatMessage::Item &item, const QString &time)
{
    switch (item.kind) {
    case ChatMessage::Item::Kind::Acknowledged:
        return format(systemSender(), time, ClientStrings::shown(ClientStrings::JoinedNotice));
    case ChatMessage::Item::Kind::Gift:
        return format(systemSender(), time, giftText(item.name));
    case ChatMessage::Item::Kind::ChatLine:
        return format(viewerSpeaker(item.name), time, item.text);
    case ChatMessage::Item::Kind::Refused:
        break;
    }
    return QString();
}

} // namespace ChatLine
