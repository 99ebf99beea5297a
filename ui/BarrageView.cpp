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
#include "WindowDrag.h"

namespace {
constexpr int AlphaStep = 2;
constexpr int MinAlpha = 1;
constexpr int MaxAlpha = 240;
// How long the screens' notifications must be quiet before the overlay is looked at.
constexpr int ScreensSettleMs = 500;

// What the presenter's screens offer the overlay: each one's area without taskbars and docks.
QVector<QRect> availableAreas()
{
    QVector<QRect> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    areas.reserve(screens.size());
    for (const QScreen *screen : screens)
        areas.append(screen->availableGeometry());
    return areas;
}
} // namespace

BarrageView::BarrageView(QWidget *parent)
    : QWidget(parent)
    , m_dragOffset(0, 0)
    , m_dragging(false)
    , ui(new Ui::BarrageView)
    , m_backgroundAlpha(60)
    , m_backgroundDrawnAlpha(-1)
    , m_topmost(this)
{
    // The form leaves the chat text disabled: a disabled text area hands presses and moves on
    // to us, so a drag can start over the text, and it never takes the keyboard from us.
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    if (const QScreen *primary = QGuiApplication::primaryScreen())
        move(OverlayPlacement::initialPosition(primary->virtualGeometry(), size(), availableAreas()));
    followScreens();
}

// A game that switches the display mode, a laptop leaving its dock or an unplugged projector
// can leave the overlay, the newest lines at its bottom and the lock handle that unlocks it
// where no screen shows them; the tray brings back only the connect window. Each change is
// looked at once the burst of screen notifications that makes it has been quiet for a moment:
// the work area follows the screens in its own time (on X11 the taskbar moves onto the new
// screens and the window manager then takes it out of the work area), and in between a screen
// that has grown still has the old, smaller work area, which would move an overlay that fits.
void BarrageView::followScreens()
{
    m_screenCheck.setSingleShot(true);
    m_screenCheck.setInterval(ScreensSettleMs);
    connect(&m_screenCheck, &QTimer::timeout, this, &BarrageView::keepOnScreen);
    const auto watch = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, &m_screenCheck, qOverload<>(&QTimer::start));
        connect(screen, &QScreen::availableGeometryChanged, &m_screenCheck,
                qOverload<>(&QTimer::start));
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen *screen) {
        watch(screen);
        m_screenCheck.start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, &m_screenCheck, qOverload<>(&QTimer::start));
    connect(qApp, &QGuiApplication::primaryScreenChanged, &m_screenCheck,
            qOverload<>(&QTimer::start));
}

void BarrageView::keepOnScreen()
{
    // Hidden or locked, it moves all the same: it comes back where the presenter can see it,
    // and the handle follows through moveView.
    const QPoint place = OverlayPlacement::bringOnScreen(pos(), size(), availableAreas());
    if (place != pos())
        move(place);
    keepNewestLinesInView();
}

// On a screen too short for the whole overlay (a 720-pixel laptop screen at 150 %), its top stays
// in the work area for the lock handle and its bottom hangs below, over the taskbar or off the
// screen. The chat text then ends where the work area does, so the newest lines are read there,
// and only the empty background hangs below.
void BarrageView::keepNewestLinesInView()
{
    const QRect frame = geometry();
    const QPoint handle = OverlayPlacement::lockHandle(frame).center();
    int hidden = 0;
    for (const QRect &area : availableAreas()) {
        if (!area.contains(handle))
            continue;
        if (frame.height() > area.height())
            hidden = frame.top() + ui->edit_chat->geometry().bottom() - area.bottom();
        break;
    }
    ui->edit_chat->setHiddenBelow(qMax(0, hidden));
}

BarrageView::~BarrageView()
{
    delete ui;
}

void BarrageView::receiveChat(QString data)
{
    ReceivedLinesLog::record(data);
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
        // Never wholly clear: at the floor a release keeps 1, and repaints as every Left does.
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
    // The overlay bypasses the window manager, which would otherwise give it the keyboard on a
    // click: it takes the keyboard itself, so that Left and Right fade it at once.
    if (WindowDrag::press(*this, *event, m_dragOffset, m_dragging))
        activateWindow();
}

void BarrageView::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void BarrageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    move(OverlayPlacement::keepLockHandleOnScreen(WindowDrag::target(*event, m_dragOffset), size(),
                                                  pos(), availableAreas()));
}

void BarrageView::moveEvent(QMoveEvent *event)
{
    emit moveView(event->pos().x(), event->pos().y(), width(), height());
    keepNewestLinesInView();
}

void BarrageView::showEvent(QShowEvent *)
{
    emit showView(true);
}

void BarrageView::hideEvent(QHideEvent *)
{
    emit showView(false);
}
