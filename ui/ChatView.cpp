#include "ChatView.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QtMath>

#include <cstring>

#include "PaintLatencyLog.h"

ChatView::ChatView(QWidget *parent)
    : QTextEdit(parent)
    , m_blocksToDrop(0)
    , m_pendingLines(0)
    , m_linesFillingView(0)
    , m_frameTimer(new QTimer(this))
    , m_lastFrameMs(-FrameIntervalMs)
    , m_frameDueMs(0)
    , m_imageScroll(0)
    , m_staleFromY(0)
    , m_imageValid(false)
    , m_documentChanged(false)
    , m_paintLatency(new PaintLatencyLog(this))
{
    m_clock.start();
    m_frameTimer->setSingleShot(true);
    connect(m_frameTimer, &QTimer::timeout, this, &ChatView::showPendingLines);
    // Hours of chat would otherwise pile up in the undo history nobody can reach.
    setUndoRedoEnabled(false);
    // The view's own base stays invisible so the overlay's rounded background shows behind
    // the text.
    QPalette transparentBase = palette();
    transparentBase.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(0, 0, 0, 0)));
    setPalette(transparentBase);
    // Every line reads left to right, the time after the name, whatever the first letter of
    // a viewer's name: a Hebrew or Arabic name would otherwise turn its whole line around.
    QTextOption lineOption = document()->defaultTextOption();
    lineOption.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(lineOption);
    // Whoever changes the text without saying how it moved gets it drawn again whole.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { m_documentChanged = true; });
}

void ChatView::addLine(const QString &line)
{
    m_paintLatency->lineArrived();
    m_chatLines.append(line);
    ++m_pendingLines;
    if (m_chatLines.size() >= MaxLines)
        keepNewest(KeptLines);
    scheduleFrame();
}

void ChatView::setHiddenBelow(int pixels)
{
    // At least a row of text stays, whatever the screen.
    pixels = qBound(0, pixels, qMax(0, height() - fontMetrics().lineSpacing()));
    if (pixels == hiddenBelow())
        return;
    setViewportMargins(0, 0, 0, pixels);
    // The view has another height: its newest lines are laid out afresh in the next frame.
    m_shownLines.clear();
    m_blocksToDrop = 0;
    m_pendingLines = m_chatLines.size();
    m_linesFillingView = 0;
    m_imageValid = false;
    if (m_pendingLines > 0)
        scheduleFrame();
}

void ChatView::keepNewest(int count)
{
    const int dropped = m_chatLines.size() - count;
    if (dropped <= 0)
        return;
    m_chatLines.remove(0, dropped);
    m_pendingLines = qMin(m_pendingLines, count);
    // The shown lines just older than the pending ones stay as long as they are kept.
    const int gone = m_shownLines.size() - qMin(int(m_shownLines.size()), count - m_pendingLines);
    for (int i = 0; i < gone; ++i)
        m_blocksToDrop += m_shownLines.at(i).blocks;
    m_shownLines.remove(0, gone);
}

// A busy room would have the overlay lay out and repaint the translucent window for every
// line, a fifth of a core at a hundred lines a second. Lines are shown in frames instead, at
// most one every FrameIntervalMs: the first line after a quiet spell is shown as soon as the
// event loop turns, and those of a burst wait for the next frame together. Each frame costs
// the same whatever it brings (the translucent window cleared, the background and the text
// copied into it and handed to the window system), so frames are spaced as far as reading
// allows: a flood scrolls fifteen times a second, and no line waits more than a fifteenth of a
// second to be seen.
void ChatView::scheduleFrame()
{
    const qint64 now = m_clock.elapsed();
    if (m_frameTimer->isActive()) {
        // A flood can keep the socket reading for a long time without the event loop turning,
        // so the timer cannot fire: show what has come so far every so often all the same.
        if (now >= m_frameDueMs + FrameIntervalMs) {
            showPendingLines();
            viewport()->repaint();
        }
        return;
    }
    m_frameDueMs = qMax(now, m_lastFrameMs + FrameIntervalMs);
    m_frameTimer->start(int(m_frameDueMs - now));
}

void ChatView::showPendingLines()
{
    m_frameTimer->stop();
    m_lastFrameMs = m_clock.elapsed();
    if (m_pendingLines == 0 && m_blocksToDrop == 0)
        return;

    const QScrollBar *scrollBar = verticalScrollBar();
    const int scrollBefore = scrollBar->value();
    const qreal textEndBefore = document()->documentLayout()->documentSize().height() - document()->documentMargin();
    bool cutAtTheTop = writePendingLines();
    cutAtTheTop = fillTheView() || cutAtTheTop;
    scrollToNewest(cutAtTheTop);
    m_documentChanged = false;
    // Lines only added below: what was in view moved up, and the text is new from where it
    // ended (a pixel or two above, for the glyphs that reach below their line).
    if (cutAtTheTop)
        m_imageValid = false;
    else
        imageScrolled(scrollBar->value() - scrollBefore, qFloor(textEndBefore) - scrollBar->value() - 2);
    m_paintLatency->linesLaidOut();
}

// Lets go of the lines dropped since the last frame and writes the pending ones, in one edit:
// the document is laid out once, when it ends. True when lines went from the top.
bool ChatView::writePendingLines()
{
    if (m_linesFillingView == 0) {
        // Until a burst has been measured: as many lines as rows of the text's font fit in the view.
        m_linesFillingView = viewport()->height() / qMax(1, fontMetrics().lineSpacing()) + 1;
    }
    // More new lines than fill the view: the older ones would be pushed out of sight in the same
    // frame, so only the newest are laid out, with one more above them out of view. An empty
    // view is filled the same way.
    const bool rebuild = m_shownLines.isEmpty() || m_pendingLines > m_linesFillingView;
    const bool cutAtTheTop = rebuild || m_blocksToDrop > 0;
    const int written = rebuild ? qMin(m_pendingLines, m_linesFillingView + 1) : m_pendingLines;

    QTextCursor edit(document());
    edit.beginEditBlock();
    if (m_blocksToDrop > 0) {
        dropOldestBlocks(m_blocksToDrop);
        m_blocksToDrop = 0;
    }
    if (rebuild) {
        rebuildWithNewest(written);
    } else {
        for (int i = m_chatLines.size() - m_pendingLines; i < m_chatLines.size(); ++i)
            appendLine(m_chatLines.at(i), true);
    }
    m_pendingLines = 0;
    edit.endEditBlock();
    shortenNewestLines(written);
    return cutAtTheTop;
}

// Lines shorter than those measured before need more of them to fill the view: the document is
// built anew with twice as many until they do or none is left. True when it was.
bool ChatView::fillTheView()
{
    bool rebuilt = false;
    int shown = m_shownLines.size();
    int filling = linesFillingTheView();
    while (filling < 0 && shown < m_chatLines.size()) {
        shown = qMin(int(m_chatLines.size()), 2 * shown);
        QTextCursor again(document());
        again.beginEditBlock();
        rebuildWithNewest(shown);
        again.endEditBlock();
        shortenNewestLines(shown);
        rebuilt = true;
        filling = linesFillingTheView();
    }
    if (filling > 0)
        m_linesFillingView = filling;
    return rebuilt;
}

// The document is made to hold the `count` newest lines and nothing else, as a fresh text area
// would after receiving them.
void ChatView::rebuildWithNewest(int count)
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The first block keeps the formats of the line that was there; a fresh area has none.
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    m_shownLines.clear();
    for (int i = m_chatLines.size() - count; i < m_chatLines.size(); ++i)
        appendLine(m_chatLines.at(i), i > m_chatLines.size() - count);
}

// How many of the newest lines in the document fill the view, when scrolled down to the
// newest, with the line above them entirely out of sight; -1 when all of them do not.
int ChatView::linesFillingTheView() const
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const qreal bottom = layout->documentSize().height();
    // Scrolled to the newest line, the view may stop short of the document's bottom margin.
    const qreal needed = viewport()->height() + 2 * document()->documentMargin();
    QTextBlock block = document()->lastBlock();
    for (int line = m_shownLines.size() - 1; line > 0; --line) {
        for (int i = 0; i < m_shownLines.at(line).blocks && block.isValid(); ++i)
            block = block.previous();
        // `block` is now the last block of the line above: what lies below its end is in view.
        if (block.isValid() && bottom - layout->blockBoundingRect(block).bottom() >= needed)
            return m_shownLines.size() - line;
    }
    return -1;
}

// Each chat line is a text block of its own: appending lays out only the new block, where
// growing one paragraph with "<br>" would lay out the whole history again on every line.
// The line breaks between blocks look the same as "<br>" breaks in one paragraph.
void ChatView::appendLine(const QString &line, bool breakBefore)
{
    const int blocksBefore = breakBefore ? document()->blockCount() : 0;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (breakBefore)
        cursor.insertBlock();
    m_lineWriter.insert(cursor, line);
    const int blocks = document()->blockCount() - blocksBefore;
    // The text layout keeps its shaped glyphs, so that drawing a line, frame after frame as
    // the view scrolls, does not shape its text anew each time.
    QTextBlock block = document()->lastBlock();
    for (int i = 0; i < blocks && block.isValid(); ++i, block = block.previous())
        block.layout()->setCacheEnabled(true);
    ShownLine shown{blocks, -1, -1, 0};
    for (const ChatLineWriter::Run &run : m_lineWriter.runs()) {
        switch (run.part) {
        case ChatLine::Part::Name:
            shown.nameEnd = run.begin + run.length;
            break;
        case ChatLine::Part::Time:
            shown.timeEnd = run.begin + run.length;
            break;
        case ChatLine::Part::Thanks:
            shown.thanks += run.length;
            break;
        default:
            // Only the thanks that ends the line is kept whole.
            shown.thanks = 0;
            break;
        }
    }
    m_shownLines.append(shown);
}

void ChatView::dropOldestBlocks(int count)
{
    QTextCursor cursor(document());
    const QTextBlock firstKept = document()->findBlockByNumber(count);
    if (firstKept.isValid())
        cursor.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// One viewer's message must not take the view from the lines before it, however long: the
// newest `count` lines of the document are cut to MaxLineRows rows each.
void ChatView::shortenNewestLines(int count)
{
    const int firstLine = m_shownLines.size() - count;
    int block = document()->blockCount();
    for (int line = firstLine; line < m_shownLines.size(); ++line)
        block -= m_shownLines.at(line).blocks;
    for (int line = firstLine; line < m_shownLines.size(); ++line) {
        m_shownLines[line].blocks = cutAfterRows(block, m_shownLines.at(line));
        block += m_shownLines.at(line).blocks;
    }
}

// Cuts the line from `firstBlock` on at the end of its MaxLineRows-th row, where "…" then ends
// it; a line of no more rows stays as it is. Returns the blocks it keeps.
int ChatView::cutAfterRows(int firstBlock, const ShownLine &line)
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    shortenName(document()->findBlockByNumber(firstBlock), line);
    const int blocks = line.blocks;
    int rowsAbove = 0;
    int cutBlock = -1;
    int rowsKept = 0;
    for (int i = 0; i < blocks && cutBlock < 0; ++i) {
        const QTextBlock block = document()->findBlockByNumber(firstBlock + i);
        // Lays the block out, where the document has not yet.
        layout->blockBoundingRect(block);
        const int rows = block.layout()->lineCount();
        if (rowsAbove + rows <= MaxLineRows) {
            rowsAbove += rows;
        } else if (rowsAbove < MaxLineRows || i == 0) {
            cutBlock = firstBlock + i;
            rowsKept = MaxLineRows - rowsAbove;
        } else {
            // The blocks above take every row: the line ends with the one before.
            cutBlock = firstBlock + i - 1;
            rowsKept = document()->findBlockByNumber(cutBlock).layout()->lineCount();
        }
    }
    if (cutBlock < 0)
        return blocks;

    const QTextBlock lastBlock = document()->findBlockByNumber(firstBlock + blocks - 1);
    int lineEnd = lastBlock.position() + lastBlock.length() - 1;
    QTextBlock block = document()->findBlockByNumber(cutBlock);
    const QString text = block.text();
    const QTextLine lastRow = block.layout()->lineAt(rowsKept - 1);
    int keep = lastRow.textStart() + lastRow.textLength();
    // A gift's thanks is the program's own words after a viewer's: the cut goes into the
    // giver's name before it, and it stays.
    int tail = 0;
    if (cutBlock == lastBlock.blockNumber() && line.thanks > 0 && line.thanks < text.size()) {
        tail = line.thanks;
        // Room for it on the last row, to begin with.
        keep = qMin(keep, int(text.size()) - tail) - tail;
    }
    keep = qMax(0, keep);
    const QString ellipsis(QChar(0x2026));
    for (;;) {
        // The ellipsis follows the last word, not the space after it.
        while (keep > 0 && text.at(keep - 1).isSpace())
            --keep;
        QTextCursor cursor(document());
        cursor.setPosition(block.position() + keep);
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(lineEnd - tail, QTextCursor::KeepAnchor);
        cursor.insertText(ellipsis, format);
        block = document()->findBlockByNumber(cutBlock);
        lineEnd = block.position() + keep + ellipsis.size() + tail;
        layout->blockBoundingRect(block);
        // A full row has no room left for the ellipsis: it gives up a character at a time.
        if (block.layout()->lineCount() <= rowsKept || keep == 0)
            break;
        keep = block.layout()->previousCursorPosition(keep);
    }
    return cutBlock - firstBlock + 1;
}

// A name of a hundred wide letters would take every row a line may have and leave none for
// what the viewer said: the name is cut so that it and the time take at most MaxNameRows rows,
// and "…" ends it before the time.
void ChatView::shortenName(const QTextBlock &first, const ShownLine &line)
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    layout->blockBoundingRect(first);
    // What stands between the name's end and its row's end: the space and the time.
    const int timeStart = line.nameEnd;
    const int nameRowEnd = line.timeEnd;
    if (timeStart <= 0 || nameRowEnd < timeStart || nameRowEnd >= first.length()
        || first.layout()->lineForTextPosition(nameRowEnd).lineNumber() + 1 <= MaxNameRows)
        return;

    const int blockNumber = first.blockNumber();
    const QTextLine lastRow = first.layout()->lineAt(MaxNameRows - 1);
    // Room for the time on the last row, to begin with.
    int keep = qBound(0, lastRow.textStart() + lastRow.textLength() - (nameRowEnd - timeStart), timeStart);
    int cutEnd = timeStart;
    const QString ellipsis(QChar(0x2026));
    for (;;) {
        const QTextBlock block = document()->findBlockByNumber(blockNumber);
        QTextCursor cursor(document());
        cursor.setPosition(block.position() + keep);
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(block.position() + cutEnd, QTextCursor::KeepAnchor);
        cursor.insertText(ellipsis, format);
        cutEnd = keep + ellipsis.size();
        const QTextBlock cut = document()->findBlockByNumber(blockNumber);
        layout->blockBoundingRect(cut);
        const int rowEnd = cutEnd + (nameRowEnd - timeStart);
        if (keep == 0 || cut.layout()->lineForTextPosition(rowEnd).lineNumber() + 1 <= MaxNameRows)
            break;
        keep = cut.layout()->previousCursorPosition(keep);
    }
}

// The newest line ends at the bottom of the view. Appending leaves the view there by itself;
// a frame that cut lines at the top would leave it further down, showing the document's bottom
// margin, unless the view starts again from the top.
void ChatView::scrollToNewest(bool cutAtTheTop)
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    if (cutAtTheTop)
        verticalScrollBar()->setValue(0);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// The view scrolled down by `dy` pixels, and what lies from `changedFromY` (in the view, after
// the scroll) to its bottom may have changed.
void ChatView::imageScrolled(int dy, int changedFromY)
{
    if (!m_imageValid)
        return;
    const qreal ratio = m_image.devicePixelRatioF();
    const qreal rows = dy * ratio;
    // Moving the image by part of a pixel (a 125 % display) would not look like drawing it
    // there; a scroll back up or by more than the view leaves nothing to keep.
    if (dy < 0 || rows != qFloor(rows) || rows >= m_image.height()) {
        m_imageValid = false;
        return;
    }
    if (rows > 0) {
        const int shift = int(rows);
        const qsizetype bytesPerLine = m_image.bytesPerLine();
        uchar *bits = m_image.bits();
        std::memmove(bits, bits + shift * bytesPerLine, size_t((m_image.height() - shift) * bytesPerLine));
    }
    m_imageScroll += dy;
    m_staleFromY = qMax(0, qMin(m_staleFromY - dy, changedFromY));
}

// QTextEdit paints through its viewport: this is the viewport's paint.
void ChatView::paintEvent(QPaintEvent *event)
{
    m_paintLatency->painting();
    QWidget *area = viewport();
    const qreal ratio = area->devicePixelRatioF();
    const QSize pixels(qCeil(area->width() * ratio), qCeil(area->height() * ratio));
    if (m_image.size() != pixels || m_image.devicePixelRatioF() != ratio) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_imageValid = false;
    }
    const int scroll = verticalScrollBar()->value();
    if (m_documentChanged || m_imageScroll != scroll)
        m_imageValid = false;
    if (!m_imageValid) {
        m_imageValid = true;
        m_documentChanged = false;
        m_imageScroll = scroll;
        drawImage(0);
    } else if (m_staleFromY < area->height()) {
        drawImage(m_staleFromY);
    }

    QPainter painter(area);
    painter.setClipRegion(event->region());
    painter.drawImage(0, 0, m_image);
}

// Draws the band of the view from `fromY` down into the image, as QTextEdit draws its view:
// the document at the scroll position, in the view's palette. The view is read-only and
// disabled, so there is no cursor or selection to draw.
void ChatView::drawImage(int fromY)
{
    QWidget *area = viewport();
    const QRect band(0, fromY, area->width(), area->height() - fromY);
    QPainter painter(&m_image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(band, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(band);
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(band.translated(offset));
    document()->documentLayout()->draw(&painter, context);
    m_staleFromY = area->height();
}
