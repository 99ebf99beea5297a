#pragma once

#include <QString>
#include <QtGlobal>

namespace ChatMessage {
struct Item;
} // namespace ChatMessage

// The overlay's chat line: the speaker's name and the time on the first row, the content on
// the second, each in a font element of its own. Everything that writes a line or reads one
// back (the overlay's writer, the fuzzer, the tests) takes the markup from here.
namespace ChatLine {

inline const QString NameFontBegin = QStringLiteral("<font size='2' color='#0AA0FF'>");
inline const QString NameFontEnd = QStringLiteral("</font>");
inline const QString TextFontBegin = QStringLiteral("<font size='2' color='#FFFFFF'>");
inline const QString TextFontEnd = QStringLiteral("</font>");
inline const QString TimeFontBegin = QStringLiteral("<font size='1' color='#D3D3D3'>");
inline const QString TimeFontEnd = QStringLiteral("</font>");
inline const QString GiftNameFontBegin = QStringLiteral("<font size='1' color='#0AFAFC'>");
inline const QString GiftNameFontEnd = QStringLiteral("</font>");
// Between the name's row and the content's.
inline const QString LineBreak = QStringLiteral("<br>");

// Every opening tag a line holds, and the one closing tag they all share.
inline const QString FontBegins[] = {NameFontBegin, TextFontBegin, TimeFontBegin, GiftNameFontBegin};
inline const QString FontEnd = QStringLiteral("</font>");

// The characters a viewer's name or text must not bring into a line as markup, and what stands
// for each in the line: what ChatMessage::htmlEscape (QString::toHtmlEscaped) writes, for
// whoever reads a line back.
struct Entity
{
    QChar character;
    QString text;
};
inline const Entity Entities[] = {
    {u'&', QStringLiteral("&amp;")},
    {u'<', QStringLiteral("&lt;")},
    {u'>', QStringLiteral("&gt;")},
    {u'"', QStringLiteral("&quot;")},
};

// The local wall-clock time of a moment (milliseconds since the epoch) as a line shows it:
// "HH:mm:ss", on the 24-hour clock.
QString timeText(qint64 msSinceEpoch);

// One line. `name` and `text` go in as they are: a viewer's must be escaped already.
QString format(const QString &name, const QString &time, const QString &text);

// The speaker of the program's own notices: the welcome, a gift, a lost connection.
QString systemSender();

// The content of a gift notice: the giver's name (escaped already) in the gift font, then the
// fixed thanks.
QString giftText(const QString &giver);

// The name a viewer's chat line shows. A viewer may take the program's own speaker for a name,
// written with blanks and invisible characters in it, and write what the program's notices say
// ("网络恢复正在重连..."): such a name is shown after the mark ViewerMark, so the presenter
// tells the line from the program's own at a glance. Other names stay as they are, an empty one
// too.
QString viewerSpeaker(const QString &name);
// Whether a viewer's name (as it stands in a line) could pass for the program's speaker: the
// same once blanks and invisible characters are left out.
bool couldPassForTheProgram(const QString &name);
QString viewerMark();

// The line one item of a chat-server message makes, formatted at `time`: the welcome, a gift
// notice or a chat line; nothing for a refusal.
QString lineOf(const ChatMessage::Item &item, const QString &time);

} // namespace ChatLine
