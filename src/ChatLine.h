#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace ChatMessage {
struct Item;
} // namespace ChatMessage

// The overlay's chat line: the speaker's name and the time on the first row, the content on
// the second, each in a font element of its own. Everything that writes a line or reads one
// back (the overlay's writer, the fuzzer, the tests) takes the markup, and which of its runs is
// which part of the line, from here.
namespace ChatLine {

inline const QString NameFontBegin = QStringLiteral("<font size='2' color='#0AA0FF'>");
inline const QString TextFontBegin = QStringLiteral("<font size='2' color='#FFFFFF'>");
inline const QString TimeFontBegin = QStringLiteral("<font size='1' color='#D3D3D3'>");
inline const QString GiftNameFontBegin = QStringLiteral("<font size='1' color='#0AFAFC'>");
// The one closing tag every font element of a line ends with.
inline const QString FontEnd = QStringLiteral("</font>");
// Between the name's row and the content's.
inline const QString LineBreak = QStringLiteral("<br>");

// The parts of a line. A line reads: Name, a Frame space, Time, the Frame's line break, then
// Content; a gift notice's content is its Giver, then the program's Thanks.
enum class Part : quint8 { Frame, Name, Time, Content, Giver, Thanks };

// Every opening tag a line holds, and the part of the text it holds directly.
struct Font
{
    QString begin;
    Part part;
};
inline const Font Fonts[] = {
    {NameFontBegin, Part::Name},
    {TextFontBegin, Part::Content},
    {TimeFontBegin, Part::Time},
    {GiftNameFontBegin, Part::Giver},
};

// The part of a run of text (or a line break) that stands directly in a font of `font`'s part
// (Part::Frame: in none), the run before it being of part `before`: the content's text that
// follows a giver is the thanks.
constexpr Part partOf(Part font, Part before)
{
    return font == Part::Content && (before == Part::Giver || before == Part::Thanks) ? Part::Thanks : font;
}

// What a line that format() made holds, each piece as it stands in the line (escaped, the
// content with the gift font in it); nothing when the text is not such a line.
struct Pieces
{
    QString name;
    QString time;
    QString content;
};
std::optional<Pieces> piecesOf(const QString &line);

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
