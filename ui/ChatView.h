#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTextEdit>
#include <QVector>

#include "ChatLineWriter.h"

class PaintLatencyLog;
class QTextBlock;
class QTimer;

// The overlay's chat text: the newest of the lines it is given, newest at the bottom, brought
// to the screen in frames and painted from a drawn image of its own. The presenter
// cannot scroll, so only as many of the newest lines as fill the view are laid out.
class ChatView : public QTextEdit
{
    Q_OBJECT
public:
    explicit ChatView(QWidget *parent = nullptr);

    // New lines reach the screen in frames at least this far apart: at most 15 a second.
    static constexpr int FrameIntervalMs = 66;
    // The history is bounded: when it reaches MaxLines it is cut back to the KeptLines newest.
    static constexpr int MaxLines = 500;
    static constexpr int KeptLines = 51;
    // One line takes at most this many rows of the view, its name's row included; a longer one
    // is cut at the end of its last row and ends in "…" there. The view holds about two dozen
    // rows: a line of five leaves most of them to the lines before it, and its four rows of text
    // still hold a long chat message (some seventy Chinese characters) whole.
    static constexpr int MaxLineRows = 5;
    // Of which the name and the time take at most this many.
    static constexpr int MaxNameRows = 2;

    // The newest line, shown below the others.
    void addLine(const QString &line);
    // The bottom `pixels` of the view lie where the presenter cannot see them: the text ends
    // above them, the newest line just above.
    void setHiddenBelow(int pixels);
    int hiddenBelow() const { return viewportMargins().bottom(); }
    // The lines given and kept, oldest first, as they were given.
    const QVector<QString> &lines() const { return m_chatLines; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // A line the document holds: the text blocks it takes, one for a chat line, more if a
    // fragment brings block elements of its own; and where its parts stand, as the writer read
    // them as it wrote the line, before the view cut it (counted from the line's start; -1
    // where the line has no such part).
    struct ShownLine
    {
        int blocks;
        // The name's end, where the space before the time stands, and the time's end, where the
        // name's row ends.
        int nameEnd;
        int timeEnd;
        // The length of a gift's thanks that ends the line; 0 for any other line.
        int thanks;
    };

    // Lets go of all but the `count` newest lines: none of the others is shown again.
    void keepNewest(int count);
    void scheduleFrame();
    void showPendingLines();
    bool writePendingLines();
    bool fillTheView();
    void rebuildWithNewest(int count);
    int linesFillingTheView() const;
    void appendLine(const QString &line, bool breakBefore);
    void dropOldestBlocks(int count);
    void shortenNewestLines(int count);
    int cutAfterRows(int firstBlock, const ShownLine &line);
    void shortenName(const QTextBlock &first, const ShownLine &line);
    void scrollToNewest(bool cutAtTheTop);
    void imageScrolled(int dy, int changedFromY);
    void drawImage(int fromY);

    // The lines given and not let go, oldest first. The text is shared with whoever gave them.
    QVector<QString> m_chatLines;

    // The document holds the newest of m_chatLines, as many as fill the view or more: these,
    // oldest first.
    QVector<ShownLine> m_shownLines;
    // Blocks at the top of the document whose lines were let go, and the newest lines that the
    // document does not hold yet: both wait for the next frame.
    int m_blocksToDrop;
    int m_pendingLines;
    // How many of the newest lines filled the view the last time it was measured; 0 before
    // the first frame.
    int m_linesFillingView;
    QTimer *m_frameTimer;
    QElapsedTimer m_clock;
    qint64 m_lastFrameMs;
    qint64 m_frameDueMs;

    // The text as the view shows it. The overlay's window is translucent, so the view cannot
    // scroll what is on screen: every frame of a busy room would draw every line in view again.
    // With the image, a frame moves what is already drawn up by the height of the new lines and
    // draws only those; a paint is one copy. It shows the document at m_imageScroll, out of
    // date from m_staleFromY (in the view) down; whole when that is at or beyond the view's
    // height.
    QImage m_image;
    int m_imageScroll;
    int m_staleFromY;
    bool m_imageValid;
    // The document changed since the last frame said how the text moved.
    bool m_documentChanged;

    ChatLineWriter m_lineWriter;
    PaintLatencyLog *m_paintLatency;
};
