#pragma once

#include <QHash>
#include <QString>
#include <QTextCharFormat>
#include <QVector>

#include "ChatLine.h"

class QTextCursor;

// Writes chat lines into the overlay's text document exactly as QTextCursor::insertHtml would,
// without running the HTML importer for the lines the chat client makes: its font elements,
// its line break and escaped text (ChatLine). Importing builds a whole document per line, which
// in a busy room is most of what showing a line costs. Anything else goes through the importer.
// As it reads the tags it marks each run of the line with its part (ChatLine::Part), so the
// overlay knows where the name, the time and a gift's thanks stand in what it shows.
class ChatLineWriter
{
public:
    // A run of the line as the document holds it: `begin` counts from where the line starts.
    struct Run
    {
        int begin;
        int length;
        ChatLine::Part part;
        int format;
    };

    // Inserts `line` at `cursor`. True when it was written directly, false when the HTML
    // importer did it (a line of another shape, or text whose white space HTML would fold).
    bool insert(QTextCursor &cursor, const QString &line);
    // The runs of the line inserted last, in the document's order; none when it was not of the
    // chat client's shape.
    const QVector<Run> &runs() const { return m_runs; }

    // Beyond this many different font nestings, lines are left to the importer.
    static constexpr int MaxFormats = 32;

private:
    // What a line is to the writer: of the chat client's shape and written directly, of that
    // shape but with text only the importer writes as HTML would, or of another shape.
    enum class Shape { Direct, Imported, Other };

    Shape split(const QString &line);
    bool appendText(const QChar *begin, const QChar *end);
    bool appendRun(int begin, int length, bool lineBreak);
    int formatIndex(bool lineBreak);
    void markImported(const QTextCursor &cursor, int lineStart);

    // Split form of the line being written: its text with entities resolved and <br> as a line
    // separator, cut into runs of one format each.
    QString m_text;
    QVector<Run> m_runs;
    // Opening tags in force, outermost first, where each begins in m_openTags, and the part of
    // the text each holds directly.
    QString m_openTags;
    QVector<int> m_tagStarts;
    QVector<ChatLine::Part> m_tagParts;
    // Text the importer must write, as HTML would change it.
    bool m_needsTheImporter = false;
    // What the importer gives text (or a line break) under each nesting of font tags.
    QHash<QString, int> m_textFormatIndex;
    QHash<QString, int> m_breakFormatIndex;
    QVector<QTextCharFormat> m_formats;
};
