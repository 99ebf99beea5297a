#include "BarrageView.h"
#include "ui_BarrageView.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QtMath>

#include "ChatTextLayer.h"
#include "OverlayPlacement.h"
#include "PaintLatencyLog.h"
#include "ShownLinesLog.h"

namespace {
constexpr int AlphaStep = 2;
constexpr int MinAlpha = 1;
constexpr int MaxAlpha = 240;
} // namespace

BarrageView::BarrageView(QWidget *parent)
    : QWidget(parent)
    , m_dragOffset(0, 0)
    , m_dragging(false)
    , ui(new Ui::BarrageView)
    , m_backgroundAlpha(60)
    , m_blocksToDrop(0)
    , m_pendingLines(0)
    , m_linesFillingView(0)
    , m_frameTimer(new QTimer(this))
    , m_lastFrameMs(-FrameIntervalMs)
    , m_frameDueMs(0)
    , m_backgroundDrawnAlpha(-1)
{
    ui->setupUi(this);
    // The latency log watches the paints that the text layer answers: it goes in second, so
    // that it sees them first.
    m_textLayer = new ChatTextLayer(ui->edit_chat, this);
    m_paintLatency = new PaintLatencyLog(ui->edit_chat->viewport(), this);
    m_clock.start();
    m_frameTimer->setSingleShot(true);
    connect(m_frameTimer, &QTimer::timeout, this, &BarrageView::showPendingLines);
    setWindowFlags(Qt::Tool | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // A disabled text area hands presses and moves on to us, so a drag can start over the text.
    ui->edit_chat->setEnabled(false);
    // Hours of chat would otherwise pile up in the undo history nobody can reach.
    ui->edit_chat->setUndoRedoEnabled(false);
    // The text area's own base stays invisible so the rounded background shows behind the text.
    QPalette palette = ui->edit_chat->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(0, 0, 0, 0)));
    ui->edit_chat->setPalette(palette);
    // Until a burst has been measured: as many lines as rows of the text's font fit in the view.
    const int rowHeight = qMax(1, ui->edit_chat->fontMetrics().lineSpacing());
    m_linesFillingView = ui->edit_chat->viewport()->height() / rowHeight + 1;

    // Every line reads left to right, the time after the name, whatever the first letter of
    // a viewer's name: a Hebrew or Arabic name would otherwise turn its whole line around.
    QTextOption lineOption = ui->edit_chat->document()->defaultTextOption();
    lineOption.setTextDirection(Qt::LeftToRight);
    ui->edit_chat->document()->setDefaultTextOption(lineOption);

    // On the primary screen, origin included: with a second monitor left of the primary one
    // the virtual desktop starts at a negative x, and its width alone would put the overlay
    // beyond the primary screen's right edge.
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        move(OverlayPlacement::initialPosition(primary->availableGeometry(), size()));
}

BarrageView::~BarrageView()
{
    delete ui;
}

void BarrageView::receiveChat(QString data)
{
    ShownLinesLog::record(data);
    m_paintLatency->lineArrived();
    m_chatLines.append(data);
    ++m_pendingLines;
    const int n = m_chatLines.size();
    if (n >= MaxLines) {
        m_chatLines.remove(0, n - KeptLines);
        m_pendingLines = qMin(m_pendingLines, KeptLines);
        // The shown lines just older than the pending ones stay as long as the history holds them.
        const int gone = m_lineBlocks.size() - qMin(int(m_lineBlocks.size()), KeptLines - m_pendingLines);
        for (int i = 0; i < gone; ++i)
            m_blocksToDrop += m_lineBlocks.at(i);
        m_lineBlocks.remove(0, gone);
    }
    scheduleFrame();
}

// A busy room would have the overlay lay out and repaint the translucent window for every
// line, a fifth of a core at a hundred lines a second. Lines are shown in frames instead, at
// most one every FrameIntervalMs: the first line after a quiet spell is shown as soon as the
// event loop turns, and those of a burst wait for the next frame together. Each frame costs
// the same whatever it brings (the translucent window cleared, the background and the text
// copied into it and handed to the window system), so frames are spaced as far as reading
// allows: a flood scrolls fifteen times a second, and no line waits more than a fifteenth of a
// second to be seen.
void BarrageView::scheduleFrame()
{
    const qint64 now = m_clock.elapsed();
    if (m_frameTimer->isActive()) {
        // A flood can keep the socket reading for a long time without the event loop turning,
        // so the timer cannot fire: show what has come so far every so often all the same.
        if (now >= m_frameDueMs + FrameIntervalMs) {
            showPendingLines();
            repaint();
        }
        return;
    }
    m_frameDueMs = qMax(now, m_lastFrameMs + FrameIntervalMs);
    m_frameTimer->start(int(m_frameDueMs - now));
}

void BarrageView::showPendingLines()
{
    m_frameTimer->stop();
    m_lastFrameMs = m_clock.elapsed();
    if (m_pendingLines == 0 && m_blocksToDrop == 0)
        return;

    QTextDocument *document = ui->edit_chat->document();
    QScrollBar *scrollBar = ui->edit_chat->verticalScrollBar();
    const int scrollBefore = scrollBar->value();
    const qreal textEndBefore = document->documentLayout()->documentSize().height() - document->documentMargin();

    // One edit: the document is laid out once, when it ends.
    QTextCursor edit(document);
    edit.beginEditBlock();
    // More new lines than fill the view: the older ones would be pushed out of sight in the same
    // frame, so only the newest are laid out, with one more above them out of view. An empty
    // text area is filled the same way.
    const bool rebuild = m_lineBlocks.isEmpty() || m_pendingLines > m_linesFillingView;
    bool cutAtTheTop = rebuild || m_blocksToDrop > 0;
    if (m_blocksToDrop > 0) {
        dropOldestBlocks(m_blocksToDrop);
        m_blocksToDrop = 0;
    }
    if (rebuild) {
        rebuildWithNewest(qMin(m_pendingLines, m_linesFillingView + 1));
    } else {
        for (int i = m_chatLines.size() - m_pendingLines; i < m_chatLines.size(); ++i)
            appendLine(m_chatLines.at(i), true);
    }
    m_pendingLines = 0;
    edit.endEditBlock();

    // Lines shorter than those measured before need more of them to fill the view.
    int shown = m_lineBlocks.size();
    int filling = linesFillingTheView();
    while (filling < 0 && shown < m_chatLines.size()) {
        shown = qMin(int(m_chatLines.size()), 2 * shown);
        QTextCursor again(document);
        again.beginEditBlock();
        rebuildWithNewest(shown);
        again.endEditBlock();
        cutAtTheTop = true;
        filling = linesFillingTheView();
    }
    if (filling > 0)
        m_linesFillingView = filling;

    scrollToNewest(cutAtTheTop);
    // Lines only added below: what was in view moved up, and the text is new from where it
    // ended (a pixel or two above, for the glyphs that reach below their line).
    if (cutAtTheTop)
        m_textLayer->invalidate();
    else
        m_textLayer->scrolled(scrollBar->value() - scrollBefore, qFloor(textEndBefore) - scrollBar->value() - 2);
    m_paintLatency->linesLaidOut();
}

// edit_chat is made to hold the `count` newest lines of the history and nothing else, as a
// fresh text area would after receiving them.
void BarrageView::rebuildWithNewest(int count)
{
    QTextCursor cursor(ui->edit_chat->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The first block keeps the formats of the line that was there; a fresh area has none.
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    m_lineBlocks.clear();
    for (int i = m_chatLines.size() - count; i < m_chatLines.size(); ++i)
        appendLine(m_chatLines.at(i), i > m_chatLines.size() - count);
}

// How many of the newest lines in edit_chat fill its view, when scrolled down to the newest,
// with the line above them entirely out of sight; -1 when all of them do not.
int BarrageView::linesFillingTheView() const
{
    QTextDocument *document = ui->edit_chat->document();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const qreal bottom = layout->documentSize().height();
    // Scrolled to the newest line, the view may stop short of the document's bottom margin.
    const qreal needed = ui->edit_chat->viewport()->height() + 2 * document->documentMargin();
    QTextBlock block = document->lastBlock();
    for (int line = m_lineBlocks.size() - 1; line > 0; --line) {
        for (int i = 0; i < m_lineBlocks.at(line) && block.isValid(); ++i)
            block = block.previous();
        // `block` is now the last block of the line above: what lies below its end is in view.
        if (block.isValid() && bottom - layout->blockBoundingRect(block).bottom() >= needed)
            return m_lineBlocks.size() - line;
    }
    return -1;
}

// Each chat line is a text block of its own: appending lays out only the new block, where
// growing one paragraph with "<br>" would lay out the whole history again on every line.
// The line breaks between blocks look the same as "<br>" breaks in one paragraph.
void BarrageView::appendLine(const QString &line, bool breakBefore)
{
    QTextDocument *document = ui->edit_chat->document();
    const int blocksBefore = breakBefore ? document->blockCount() : 0;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (breakBefore)
        cursor.insertBlock();
    m_lineWriter.insert(cursor, line);
    const int blocks = document->blockCount() - blocksBefore;
    // The text layout keeps its shaped glyphs, so that painting a line, frame after frame as
    // the view scrolls, does not shape its text anew each time.
    QTextBlock block = document->lastBlock();
    for (int i = 0; i < blocks && block.isValid(); ++i, block = block.previous())
        block.layout()->setCacheEnabled(true);
    m_lineBlocks.append(blocks);
}

void BarrageView::dropOldestBlocks(int count)
{
    QTextDocument *document = ui->edit_chat->document();
    QTextCursor cursor(document);
    const QTextBlock firstKept = document->findBlockByNumber(count);
    if (firstKept.isValid())
        cursor.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// The newest line ends at the bottom of the view. Appending leaves the view there by itself;
// a frame that cut lines at the top would leave it further down, showing the document's bottom
// margin, unless the view starts again from the top.
void BarrageView::scrollToNewest(bool cutAtTheTop)
{
    QTextCursor cursor = ui->edit_chat->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    if (cutAtTheTop)
        ui->edit_chat->verticalScrollBar()->setValue(0);
    ui->edit_chat->setTextCursor(cursor);
    ui->edit_chat->ensureCursorVisible();
}

void BarrageView::lockView(bool lock)
{
    Qt::WindowFlags flags = windowFlags() | Qt::WindowStaysOnTopHint;
    if (lock)
        flags |= Qt::WindowTransparentForInput;
    else
        flags &= ~Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    // Changing the flags of a window hides it.
    show();
}

void BarrageView::connectedRec(bool success, QString err)
{
    Q_UNUSED(err);
    if (success)
        show();
    else
        hide();
}

void BarrageView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Right) {
        if (m_backgroundAlpha < MaxAlpha) {
            m_backgroundAlpha = qMin(m_backgroundAlpha + AlphaStep, MaxAlpha);
            update();
        }
    } else if (event->key() == Qt::Key_Left) {
        if (m_backgroundAlpha > 0) {
            m_backgroundAlpha = qMax(m_backgroundAlpha - AlphaStep, MinAlpha);
            update();
        }
    }
}

void BarrageView::paintEvent(QPaintEvent *)
{
    updateBackground();
    QPainter painter(this);
    // The window's pixels under us were cleared to transparent: a copy is all it takes.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, m_background);
}

// The rounded background is drawn once for each size, fade and pixel density, not at every
// frame: antialiasing its corners is most of what a frame costs besides the text.
void BarrageView::updateBackground()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(qCeil(width() * ratio), qCeil(height() * ratio));
    if (m_backgroundDrawnAlpha == m_backgroundAlpha && m_background.size() == pixels
        && m_background.devicePixelRatioF() == ratio)
        return;
    m_background = QPixmap(pixels);
    m_background.setDevicePixelRatio(ratio);
    m_background.fill(Qt::transparent);
    QPainter painter(&m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QBrush(QColor(0, 0, 0, m_backgroundAlpha)));
    painter.setPen(QColor(Qt::transparent));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 4.0, 4.0, Qt::AbsoluteSize);
    m_backgroundDrawnAlpha = m_backgroundAlpha;
}

void BarrageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setMouseTracking(true);
    m_dragging = true;
    m_dragOffset = event->localPos().toPoint();
}

void BarrageView::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void BarrageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    QVector<QRect> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    areas.reserve(screens.size());
    for (const QScreen *screen : screens)
        areas.append(screen->availableGeometry());
    move(OverlayPlacement::keepLockHandleOnScreen(event->globalPos() - m_dragOffset, size(), pos(), areas));
}

void BarrageView::moveEvent(QMoveEvent *event)
{
    emit moveView(event->pos().x(), event->pos().y(), width(), height());
}

void BarrageView::showEvent(QShowEvent *)
{
    emit showView(true);
}

void BarrageView::hideEvent(QHideEvent *)
{
    emit showView(false);
}
