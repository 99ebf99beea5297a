#pragma once

#include <QHash>
#include <QString>
#include <QTextCharFormat>
#include <QVector>

class QTextCursor;

// Writes chat lines into the overlay's text document exactly as QTextCursor::insertHtml would,
// without running the HTML importer for the lines the chat client makes: its font elements,
// its line break and escaped text (ChatLine). Importing builds a whole document per line, which
// in a busy room is most of what showing a line costs. Anything else goes through the importer.
class ChatLineWriter
{
public:
    // Inserts `line` at `cursor`. True when it was written directly, false when the HTML
    // importer did it (a line of another shape, or text whose white space HTML would fold).
    bool insert(QTextCursor &cursor, const QString &line);

    // Beyond this many different font nestings, lines are left to the importer.
    static constexpr int MaxFormats = 32;

private:
    struct Run
    {
        int begin;
        int length;
        int format;
    };

    bool split(const QString &line);
    bool appendText(const QChar *begin, const QChar *end);
    int formatIndex(bool lineBreak);

    // Split form of the line being written: its text with entities resolved and <br> as a line
    // separator, cut into runs of one format each.
    QString m_text;
    QVector<Run> m_runs;
    // Opening tags in force, outermost first, and where each begins in m_openTags.
    QString m_openTags;
    QVector<int> m_tagStarts;
    // What the importer gives text (or a line break) under each nesting of font tags.
    QHash<QString, int> m_textFormatIndex;
    QHash<QString, int> m_breakFormatIndex;
    QVector<QTextCharFormat> m_formats;
};
