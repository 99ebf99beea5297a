#include "BarrageView.h"
#include "ui_BarrageView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QtMath>

#include "ChatView.h"
#include "OverlayPlacement.h"
#include "ReceivedLinesLog.h"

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
    , m_backgroundDrawnAlpha(-1)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // A disabled text area hands presses and moves on to us, so a drag can start over the text.
    ui->edit_chat->setEnabled(false);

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
    ReceivedLinesLog::record(data);
    m_chatLines.append(data);
    if (m_chatLines.size() >= MaxLines) {
        m_chatLines.remove(0, m_chatLines.size() - KeptLines);
        // The view lets go of the same lines: of those before this one it keeps what we keep.
        ui->edit_chat->keepNewest(KeptLines - 1);
    }
    ui->edit_chat->addLine(data);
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
