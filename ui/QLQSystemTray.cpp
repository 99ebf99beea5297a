#include "QLQSystemTray.h"

#include <QAction>
#include <QDesktopServices>
#include <QImageReader>
#include <QMenu>
#include <QUrl>

#include "LanqueConfig.h"

QLQSystemTray::QLQSystemTray(QObject *parent)
    : QObject(parent)
    , m_trayIcon(new QSystemTrayIcon(nullptr))
    , m_menu(nullptr)
    , m_actionHelpUse(nullptr)
    , m_actionHelpTickle(nullptr)
    , m_actionHelpUpdate(nullptr)
    , m_actionHelpAbout(nullptr)
    , m_actionSetting(nullptr)
    , m_actionExitApp(nullptr)
    , m_separator(nullptr)
{
    createMenu();
    m_menu->addAction(m_actionHelpUse);
    m_menu->addAction(m_actionHelpTickle);
    m_menu->addAction(m_actionHelpUpdate);
    m_menu->addAction(m_actionHelpAbout);
    m_menu->addAction(m_actionSetting);
    m_separator = m_menu->addSeparator();
    m_menu->addAction(m_actionExitApp);
    m_trayIcon->setContextMenu(m_menu);

    const QString iconFile = QStringLiteral(":/images/LQSprite.ico");
    loadIconPixmap(iconFile, m_iconPixmap);
    m_trayIcon->setIcon(loadTrayIcon(iconFile, m_iconPixmap));
    m_trayIcon->setToolTip(tr("岚雀直播助手"));
    connect(m_trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason)));
}

QLQSystemTray::~QLQSystemTray()
{
    delete m_trayIcon;
    delete m_menu;
}

void QLQSystemTray::createMenu()
{
    const QString styleSheet = QStringLiteral(
        "QMenu{      color: black;      background-color: white;      border: 1px solid #b5b5b5;"
        "      padding: 2px 2px 2px 2px;}QMenu::item:selected{      background-color: #55bced;}"
        "QMenu::item{      padding: 2px 20px 2px 24px;}QMenu::icon{      padding: 4px 4px 4xp 4px}");
    QFont font;
    font.setPixelSize(12);

    m_menu = new QMenu(nullptr);
    m_menu->setStyleSheet(styleSheet);
    m_menu->setFont(font);

    m_actionHelpUse = createAction(tr("使用帮助"), font, SLOT(triggeredHelpUse()));
    m_actionHelpTickle = createAction(tr("问题反馈"), font, SLOT(triggeredHelpTickle()));
    m_actionHelpUpdate = createAction(tr("版本升级"), font, SLOT(triggeredHelpUpdate()));
    m_actionHelpAbout = createAction(tr("关于岚雀直播精灵"), font, SLOT(triggeredHelpAbout()));
    m_actionSetting = createAction(tr("设置"), font, SLOT(triggeredSetting()));
    m_actionExitApp = createAction(tr("退出"), font, SLOT(triggeredExitApp()));
}

QAction *QLQSystemTray::createAction(const QString &text, const QFont &font, const char *slot)
{
    QAction *action = new QAction(m_menu);
    action->setFont(font);
    action->setText(text);
    connect(action, SIGNAL(triggered()), this, slot);
    return action;
}

bool QLQSystemTray::loadIconPixmap(const QString &fileName, QPixmap &pixmap)
{
    QImageReader reader(fileName);
    // Qt's ICO reader refuses bitmaps above 256 pixels, so the file's last (512-pixel) image
    // reads as null: walk back towards the smaller ones.
    for (int index = reader.imageCount() - 1; index >= 0; --index) {
        if (!reader.jumpToImage(index))
            continue;
        const QImage image = reader.read();
        if (!image.isNull()) {
            pixmap = QPixmap::fromImage(image);
            return true;
        }
    }
    return false;
}

QIcon QLQSystemTray::loadTrayIcon(const QString &fileName, const QPixmap &fallback)
{
    QIcon icon;
    QImageReader reader(fileName);
    for (int index = 0; index < reader.imageCount(); ++index) {
        if (!reader.jumpToImage(index))
            continue;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon.isNull() ? QIcon(fallback) : icon;
}

QString QLQSystemTray::noticePageUrl()
{
    return QStringLiteral("http://") + QLatin1String(LanqueConfig::webHost)
        + QStringLiteral("/notice/8.html");
}

void QLQSystemTray::openNoticePage()
{
    QDesktopServices::openUrl(QUrl(noticePageUrl()));
}

void QLQSystemTray::show()
{
    m_trayIcon->show();
}

void QLQSystemTray::hide()
{
    m_trayIcon->hide();
}

void QLQSystemTray::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        emit activeMainWnd();
}

void QLQSystemTray::doActiveMainWnd()
{
    emit activeMainWnd();
}

void QLQSystemTray::showmessagetip(QString text)
{
    m_trayIcon->show();
    m_trayIcon->showMessage(tr("岚雀直播精灵提醒"), text, QSystemTrayIcon::Information, 5000);
}

void QLQSystemTray::triggeredHelpUse()
{
    openNoticePage();
}

void QLQSystemTray::triggeredHelpTickle()
{
    openNoticePage();
}

void QLQSystemTray::triggeredHelpUpdate()
{
    openNoticePage();
}

void QLQSystemTray::triggeredHelpAbout()
{
    openNoticePage();
}

void QLQSystemTray::triggeredSetting()
{
}

void QLQSystemTray::triggeredExitApp()
{
    emit exitApp();
}
