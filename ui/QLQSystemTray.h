#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMenu;

// The notification-area icon: brings the connect window back, greets the presenter on join,
// opens the platform's notice page and ends the program.
class QLQSystemTray : public QObject
{
    Q_OBJECT
public:
    explicit QLQSystemTray(QObject *parent = nullptr);
    ~QLQSystemTray() override;

    static QString noticePageUrl();

    // Every size of the icon file that reads, so the tray draws the one that fits its slot at
    // the display's scale instead of shrinking the largest; an empty icon when none reads.
    static QIcon loadTrayIcon(const QString &fileName);

    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *menu() const { return m_menu; }

signals:
    void activeMainWnd();
    void exitApp();

public slots:
    void show();
    void hide();
    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);
    void doActiveMainWnd();
    void showmessagetip(QString text);
    void triggeredHelpUse();
    void triggeredHelpTickle();
    void triggeredHelpUpdate();
    void triggeredHelpAbout();
    void triggeredSetting();
    void triggeredExitApp();

private:
    void createMenu();
    // On Windows, gives the program the foreground for the menu that has just opened.
    void takeForegroundForMenu();
    // The menu's and the icon's connections name signal and slot by their signatures; slot is
    // what SLOT() makes of one of ours.
    QAction *createAction(const QString &text, const QFont &font, const char *slot);
    void openNoticePage();

    QSystemTrayIcon *m_trayIcon;
    QMenu *m_menu;
    QAction *m_actionHelpUse;
    QAction *m_actionHelpTickle;
    QAction *m_actionHelpUpdate;
    QAction *m_actionHelpAbout;
    QAction *m_actionSetting;
    QAction *m_actionExitApp;
};
