#pragma once

#include <QObject>
#include <QString>

#include "BarrageView.h"
#include "BarrageViewCtrl.h"
#include "MainWindow.h"
#include "QBarrage.h"
#include "QLQSystemTray.h"

// Owns every long-lived object of the program and routes requests and outcomes between them;
// it draws nothing and decides nothing about chat traffic itself.
class QUiManager : public QObject
{
    Q_OBJECT
public:
    explicit QUiManager(QObject *parent = nullptr);

    bool showUi();

    // For tests that drive the wired program in-process.
    MainWindow &mainWindow() { return m_mainWindow; }
    BarrageView &barrageView() { return m_barrageView; }
    BarrageViewCtrl &barrageViewCtrl() { return m_barrageViewCtrl; }
    QBarrage &barrage() { return m_barrage; }
    QLQSystemTray &systemTray() { return m_systemTray; }

public slots:
    void showBarrageView();
    void startBarrage(int home_code);
    void connectedRec(bool success, QString err);
    void exit();

private:
    MainWindow m_mainWindow;
    BarrageView m_barrageView;
    BarrageViewCtrl m_barrageViewCtrl;
    QBarrage m_barrage;
    QLQSystemTray m_systemTray;
};
