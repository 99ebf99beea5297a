#include "BarrageView.h"
#include "ui_BarrageView.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "PaintLatencyLog.h"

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
{
    ui->setupUi(this);
    m_paintLatency = new PaintLatencyLog(ui->edit_chat->viewport(), this);
    setWindowFlags(Qt::Tool | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // A disabled text area hands presses and moves on to us, so a drag can start over the text.
    ui->edit_chat->setEnabled(false);
    // Hours of chat would otherwise pile up in the undo history nobody can reach.
    ui->edit_chat->setUndoRedoEnabled(false);

    const QRect desktop = QApplication::desktop()->geometry();
    move(desktop.width() - width() - 20, desktop.height() / 2 - height() / 2);
}

BarrageView::~BarrageView()
{
    if (!m_batch.isNull())
        m_batch.endEditBlock();
    delete ui;
}

void BarrageView::receiveChat(QString data)
{
    // A busy room can keep the socket reading for seconds without the event loop turning:
    // show what has come so far every so often.
    if (!m_batch.isNull() && m_batchAge.elapsed() >= 40) {
        finishBatch();
        repaint();
    }
    m_paintLatency->lineArrived();
    m_chatLines.append(data);
    const int n = m_chatLines.size();
    if (n >= MaxLines) {
        finishBatch();
        const int drop = n - KeptLines;
        m_chatLines.remove(0, drop);
        int blocks = 0;
        for (int i = 0; i < drop; ++i)
            blocks += m_lineBlocks.at(i);
        m_lineBlocks.remove(0, drop);
        dropOldestBlocks(blocks);
    }
    // The lines of one event-loop pass go into the document as one edit: it is laid out once
    // when the pass ends, not once per line.
    if (m_batch.isNull()) {
        m_batch = QTextCursor(ui->edit_chat->document());
        m_batch.beginEditBlock();
        m_batchAge.start();
        QMetaObject::invokeMethod(this, &BarrageView::finishBatch, Qt::QueuedConnection);
    }
    appendLine(data, n > 1);
    scrollToNewest();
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
    cursor.insertHtml(line);
    m_lineBlocks.append(document->blockCount() - blocksBefore);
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

void BarrageView::finishBatch()
{
    if (m_batch.isNull())
        return;
    m_batch.endEditBlock();
    m_batch = QTextCursor();
    scrollToNewest();
    m_paintLatency->linesLaidOut();
}

void BarrageView::scrollToNewest()
{
    QTextCursor cursor = ui->edit_chat->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    ui->edit_chat->setTextCursor(cursor);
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QBrush(QColor(0, 0, 0, m_backgroundAlpha)));
    painter.setPen(QColor(Qt::transparent));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 4.0, 4.0, Qt::AbsoluteSize);

    // The text area's own base stays invisible so the rounded background shows behind the text.
    QPalette palette = ui->edit_chat->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(0, 0, 0, 0)));
    ui->edit_chat->setPalette(palette);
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
    if (m_dragging)
        move(event->globalPos() - m_dragOffset);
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
