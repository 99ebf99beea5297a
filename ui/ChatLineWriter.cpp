#include "ChatLineWriter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ChatLine.h"

namespace {

bool startsWith(const QChar *p, const QChar *end, const QString &text)
{
    return QStringView(p, end - p).startsWith(text);
}

// The line's opening tag at p, or null.
const QString *fontBeginAt(const QChar *p, const QChar *end)
{
    for (const QString &tag : ChatLine::FontBegins) {
        if (startsWith(p, end, tag))
            return &tag;
    }
    return nullptr;
}

// Characters the document or the importer would not keep as they stand: controls, the
// document's own block and frame marks, the object mark, and every kind of white space but
// the plain space (HTML folds white space; a plain space is checked where it stands).
bool needsTheImporter(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
        return true;
    if (u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC || u == 0xFEFF)
        return true;
    return u != ' ' && c.isSpace();
}

} // namespace

bool ChatLineWriter::insert(QTextCursor &cursor, const QString &line)
{
    if (!split(line)) {
        cursor.insertHtml(line);
        return false;
    }
    for (const Run &run : qAsConst(m_runs))
        cursor.insertText(m_text.mid(run.begin, run.length), m_formats.at(run.format));
    return true;
}

// Cuts the line into runs of text of one format each; false when it is not of the chat
// client's shape or holds text the importer would change.
bool ChatLineWriter::split(const QString &line)
{
    m_text.clear();
    m_runs.clear();
    m_openTags.clear();
    m_tagStarts.clear();

    const QChar *p = line.constData();
    const QChar *const end = p + line.size();
    while (p != end) {
        if (*p != QLatin1Char('<')) {
            const QChar *textEnd = p;
            while (textEnd != end && *textEnd != QLatin1Char('<'))
                ++textEnd;
            if (!appendText(p, textEnd))
                return false;
            p = textEnd;
        } else if (startsWith(p, end, ChatLine::LineBreak)) {
            // HTML would drop a space before the break.
            if (m_text.endsWith(QLatin1Char(' ')))
                return false;
            const int format = formatIndex(true);
            if (format < 0)
                return false;
            m_runs.append({m_text.size(), 1, format});
            m_text += QChar(QChar::LineSeparator);
            p += ChatLine::LineBreak.size();
        } else if (startsWith(p, end, ChatLine::FontEnd)) {
            if (m_tagStarts.isEmpty())
                return false;
            m_openTags.truncate(m_tagStarts.takeLast());
            p += ChatLine::FontEnd.size();
        } else if (const QString *tag = fontBeginAt(p, end)) {
            m_tagStarts.append(m_openTags.size());
            m_openTags += *tag;
            p += tag->size();
        } else {
            return false;
        }
    }
    // HTML would drop a space at the end of the line.
    return !m_text.endsWith(QLatin1Char(' '));
}

bool ChatLineWriter::appendText(const QChar *begin, const QChar *end)
{
    const int format = formatIndex(false);
    if (format < 0)
        return false;
    const int runBegin = m_text.size();
    for (const QChar *p = begin; p != end; ++p) {
        if (*p == QLatin1Char('&')) {
            bool known = false;
            for (const ChatLine::Entity &entity : ChatLine::Entities) {
                if (startsWith(p, end, entity.text)) {
                    m_text += entity.character;
                    p += entity.text.size() - 1;
                    known = true;
                    break;
                }
            }
            if (!known)
                return false;
        } else if (*p == QLatin1Char(' ')) {
            // HTML keeps one space between words, none at the start of a line or after a break.
            if (m_text.isEmpty() || m_text.endsWith(QLatin1Char(' '))
                || m_text.endsWith(QChar(QChar::LineSeparator)))
                return false;
            m_text += *p;
        } else if (*p == QLatin1Char('>') || needsTheImporter(*p)) {
            return false;
        } else {
            m_text += *p;
        }
    }
    if (m_text.size() > runBegin)
        m_runs.append({runBegin, m_text.size() - runBegin, format});
    return true;
}

// The importer's format for text, or a line break, under the font tags now open: learnt once
// for each nesting by importing a sample, so that both ways give the same document.
int ChatLineWriter::formatIndex(bool lineBreak)
{
    QHash<QString, int> &known = lineBreak ? m_breakFormatIndex : m_textFormatIndex;
    const auto it = known.constFind(m_openTags);
    if (it != known.constEnd())
        return *it;
    if (m_formats.size() >= MaxFormats)
        return -1;

    QTextDocument sample;
    QTextCursor cursor(&sample);
    cursor.insertHtml(m_openTags + (lineBreak ? QStringLiteral("x<br>x") : QStringLiteral("x")));
    const QString text = sample.firstBlock().text();
    const int at = lineBreak ? text.indexOf(QChar(QChar::LineSeparator)) : text.indexOf(QLatin1Char('x'));
    if (at < 0 || sample.blockCount() != 1)
        return -1;
    QTextCursor reader(&sample);
    reader.setPosition(sample.firstBlock().position() + at + 1);
    m_formats.append(reader.charFormat());
    known.insert(m_openTags, m_formats.size() - 1);
    return m_formats.size() - 1;
}
