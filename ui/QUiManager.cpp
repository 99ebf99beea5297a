#include "QUiManager.h"

#include <QApplication>
#include <QDebug>

#include "ClientStrings.h"

QUiManager::QUiManager(QObject *parent)
    : QObject(parent)
{
    // The order of these connections is the order in which receivers hear one emission:
    // an outcome reaches the overlay first, then the connect window, then us.
    connect(&m_mainWindow, &MainWindow::startBarrage, this, &QUiManager::startBarrage);
    connect(&m_mainWindow, &MainWindow::exit, this, &QUiManager::exit);
    connect(&m_systemTray, &QLQSystemTray::exitApp, this, &QUiManager::exit);
    connect(&m_systemTray, &QLQSystemTray::activeMainWnd, this, &QUiManager::showBarrageView);
    connect(&m_barrage, &QBarrage::addChatView, &m_barrageView, &BarrageView::receiveChat);
    connect(&m_barrage, &QBarrage::socketConnected, &m_barrageView, &BarrageView::connectedRec);
    connect(&m_barrage, &QBarrage::socketConnected, &m_mainWindow, &MainWindow::connectedRec);
    connect(&m_barrage, &QBarrage::socketConnected, this, &QUiManager::connectedRec);
    connect(&m_barrageViewCtrl, &BarrageViewCtrl::lockView, &m_barrageView, &BarrageView::lockView);
    connect(&m_barrageView, &BarrageView::moveView, &m_barrageViewCtrl, &BarrageViewCtrl::moveView);
    connect(&m_barrageView, &BarrageView::showView, &m_barrageViewCtrl, &BarrageViewCtrl::showme);

    // Only the hint bits survive: the handle is a plain child of the overlay until the
    // overlay's first move turns it back into a tool window of its own.
    m_barrageViewCtrl.setParent(&m_barrageView);
}

bool QUiManager::showUi()
{
    m_mainWindow.show();
    m_systemTray.show();
    return true;
}

void QUiManager::showBarrageView()
{
    m_mainWindow.bringForward();
}

void QUiManager::startBarrage(int home_code)
{
    m_barrage.doConenct(home_code);
}

void QUiManager::connectedRec(bool success, QString err)
{
    Q_UNUSED(err);
    // One balloon per reconnection series: the later rejoins of a server that keeps dropping
    // us are not news.
    if (!success || m_barrage.isRepeatedRejoin())
        return;
    qDebug() << ClientStrings::Log::MessageTip;
    m_systemTray.showmessagetip(tr("欢迎使用，已成功连接直播室。"));
}

void QUiManager::exit()
{
    m_barrage.close();
    m_barrageView.close();
    m_mainWindow.close();
    m_systemTray.hide();
    QApplication::exit(0);
}
