#include "BarrageViewCtrl.h"
#include "ui_BarrageViewCtrl.h"

BarrageViewCtrl::BarrageViewCtrl(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BarrageViewCtrl)
{
    ui->setupUi(this);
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
    Q_UNUSED(h);
    move(x + w - width() - 5, y + 5);
    // Becoming a child of the overlay dropped the window type; the first move makes the handle
    // a tool window of the overlay again, so it stays clickable while the overlay is locked.
    const Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::CustomizeWindowHint;
    if (windowFlags() != flags)
        setWindowFlags(flags);
}

void BarrageViewCtrl::showme(bool isShow)
{
    setVisible(isShow);
}
