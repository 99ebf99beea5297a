#include "BarrageViewCtrl.h"
#include "ui_BarrageViewCtrl.h"

#include <QGuiApplication>

#include "OverlayPlacement.h"

namespace {

// Windows keeps an owned tool window above its owner. An X11 window manager stacks only the
// windows it manages, and the overlay bypasses it, so there a managed handle ends up below the
// overlay, seen through its background and never clicked. Bypassing the manager as well leaves
// the stacking to the X server: the window mapped last is on top.
Qt::WindowFlags handleWindowFlags()
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::CustomizeWindowHint;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        flags |= Qt::BypassWindowManagerHint;
    return flags;
}

} // namespace

BarrageViewCtrl::BarrageViewCtrl(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BarrageViewCtrl)
    , m_topmost(this)
{
    ui->setupUi(this);
    // The form leaves the size to the one definition that the overlay's placement and every
    // search for the handle on the screen also use; the lock fills the handle, so a click
    // anywhere on it toggles the lock.
    resize(OverlayPlacement::HandleSize);
    ui->checkBox->setGeometry(rect());
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

BarrageViewCtrl::~BarrageViewCtrl()
{
    delete ui;
}

bool BarrageViewCtrl::isLocked() const
{
    return ui->checkBox->isChecked();
}

void BarrageViewCtrl::on_checkBox_clicked(bool checked)
{
    ui->checkBox->setToolTip(checked ? tr("点击解锁") : tr("点击锁定"));
    emit lockView(checked);
}

void BarrageViewCtrl::moveView(int x, int y, int w, int h)
{
    move(OverlayPlacement::lockHandle(QRect(x, y, w, h)).topLeft());
    // Becoming a child of the overlay dropped the window type; the first move makes the handle
    // a tool window of the overlay again, so it stays clickable while the overlay is locked.
    const Qt::WindowFlags flags = handleWindowFlags();
    if (windowFlags() != flags)
        setWindowFlags(flags);
}

void BarrageViewCtrl::showme(bool isShow)
{
    setVisible(isShow);
    // The overlay has just been shown (after a join, a lock or an unlock): the handle goes on
    // top of it, where the presenter's click must land.
    if (isShow)
        raise();
}
