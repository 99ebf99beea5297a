#include "ChatLineWriter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

namespace {

bool startsWith(const QChar *p, const QChar *end, const QString &text)
{
    return QStringView(p, end - p).startsWith(text);
}

// The line's font at p, or null.
const ChatLine::Font *fontAt(const QChar *p, const QChar *end)
{
    for (const ChatLine::Font &font : ChatLine::Fonts) {
        if (startsWith(p, end, font.begin))
            return &font;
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
    const Shape shape = split(line);
    if (shape == Shape::Direct) {
        for (const Run &run : qAsConst(m_runs))
            cursor.insertText(m_text.mid(run.begin, run.length), m_formats.at(run.format));
        return true;
    }
    const int lineStart = cursor.position();
    cursor.insertHtml(line);
    if (shape == Shape::Imported)
        markImported(cursor, lineStart);
    else
        m_runs.clear();
    return false;
}

// Cuts the line into runs of text of one format and part each. Direct when the writer can
// write them as the importer would; Imported when the line is of the chat client's shape but
// holds text the importer would change; Other for any other line.
ChatLineWriter::Shape ChatLineWriter::split(const QString &line)
{
    m_text.clear();
    m_runs.clear();
    m_openTags.clear();
    m_tagStarts.clear();
    m_tagParts.clear();
    m_needsTheImporter = false;

    const QChar *p = line.constData();
    const QChar *const end = p + line.size();
    while (p != end) {
        if (*p != QLatin1Char('<')) {
            const QChar *textEnd = p;
            while (textEnd != end && *textEnd != QLatin1Char('<'))
                ++textEnd;
            if (!appendText(p, textEnd))
                return Shape::Other;
            p = textEnd;
        } else if (startsWith(p, end, ChatLine::LineBreak)) {
            // HTML would drop a space before the break.
            if (m_text.endsWith(QLatin1Char(' ')))
                m_needsTheImporter = true;
            if (!appendRun(m_text.size(), 1, true))
                return Shape::Other;
            m_text += QChar(QChar::LineSeparator);
            p += ChatLine::LineBreak.size();
        } else if (startsWith(p, end, ChatLine::FontEnd)) {
            if (m_tagStarts.isEmpty())
                return Shape::Other;
            m_openTags.truncate(m_tagStarts.takeLast());
            m_tagParts.removeLast();
            p += ChatLine::FontEnd.size();
        } else if (const ChatLine::Font *font = fontAt(p, end)) {
            m_tagStarts.append(m_openTags.size());
            m_tagParts.append(font->part);
            m_openTags += font->begin;
            p += font->begin.size();
        } else {
            return Shape::Other;
        }
    }
    // HTML would drop a space at the end of the line.
    if (m_text.endsWith(QLatin1Char(' ')))
        m_needsTheImporter = true;
    return m_needsTheImporter ? Shape::Imported : Shape::Direct;
}

bool ChatLineWriter::appendText(const QChar *begin, const QChar *end)
{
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
            // An entity of its own is left to the importer.
            if (!known) {
                m_needsTheImporter = true;
                m_text += *p;
            }
        } else if (*p == QLatin1Char(' ')) {
            // HTML keeps one space between words, none at the start of a line or after a break.
            if (m_text.isEmpty() || m_text.endsWith(QLatin1Char(' '))
                || m_text.endsWith(QChar(QChar::LineSeparator)))
                m_needsTheImporter = true;
            m_text += *p;
        } else {
            if (*p == QLatin1Char('>') || needsTheImporter(*p))
                m_needsTheImporter = true;
            m_text += *p;
        }
    }
    return m_text.size() == runBegin || appendRun(runBegin, m_text.size() - runBegin, false);
}

// Adds a run of the format and part the open tags give it; false when no format can be had.
bool ChatLineWriter::appendRun(int begin, int length, bool lineBreak)
{
    const int format = formatIndex(lineBreak);
    if (format < 0)
        return false;
    const ChatLine::Part font = m_tagParts.isEmpty() ? ChatLine::Part::Frame : m_tagParts.last();
    const ChatLine::Part before = m_runs.isEmpty() ? ChatLine::Part::Frame : m_runs.last().part;
    m_runs.append({begin, length, ChatLine::partOf(font, before), format});
    return true;
}

// The importer wrote the line from lineStart to the cursor: its runs, as the importer made
// them, are what they were read as. Each piece of the document comes in the format the run it
// came from has (formatIndex() learnt it from the importer), in the runs' order; runs whose
// text the importer folded away have none.
void ChatLineWriter::markImported(const QTextCursor &cursor, int lineStart)
{
    const QVector<Run> read = m_runs;
    m_runs.clear();
    int next = 0;
    const QTextDocument *document = cursor.document();
    const int lineEnd = cursor.position();
    for (QTextBlock block = document->findBlock(lineStart); block.isValid() && block.position() < lineEnd;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= lineStart || fragment.position() >= lineEnd)
                continue;
            while (next < read.size() && m_formats.at(read.at(next).format) != fragment.charFormat())
                ++next;
            if (next == read.size()) {
                m_runs.clear();
                return;
            }
            m_runs.append({fragment.position() - lineStart, fragment.length(), read.at(next).part, read.at(next).format});
        }
    }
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
