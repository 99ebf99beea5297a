#include "QLQSystemTray.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>
#include <QVector>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

#include "LanqueConfig.h"

namespace {

// The icon file's pictures, each read from the file when a size first needs it. The file holds
// ten sizes, up to 512 pixels, and the tray draws one or two small ones: decoding and keeping
// all of them would hold a third of a megabyte of pictures nobody sees.
class IconFileEngine : public QIconEngine
{
public:
    struct Image
    {
        int index;
        QSize size;
    };

    IconFileEngine(const QString &fileName, const QVector<Image> &images)
        : m_fileName(fileName)
        , m_images(images)
    {
    }

    QIconEngine *clone() const override { return new IconFileEngine(*this); }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        QSize actual = m_images.at(bestFor(size)).size;
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) const override
    {
        QList<QSize> sizes;
        for (const Image &image : m_images)
            sizes.append(image.size);
        return sizes;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const quint64 key = (quint64(quint32(size.width())) << 32) | quint32(size.height());
        QPixmap drawn = m_drawn.value(key);
        if (drawn.isNull()) {
            QImageReader reader(m_fileName);
            reader.jumpToImage(m_images.at(bestFor(size)).index);
            const QImage image = reader.read();
            const QSize actual = actualSize(size, mode, state);
            drawn = QPixmap::fromImage(image.size() == actual
                                           ? image
                                           : image.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            m_drawn.insert(key, drawn);
        }
        if (mode == QIcon::Normal || !qApp)
            return drawn;
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, drawn, &option);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps)
            ? painter->device()->devicePixelRatioF()
            : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

private:
    // As Qt's own icons choose: the smallest image at least as large as asked, else the largest.
    int bestFor(const QSize &size) const
    {
        const auto area = [](const QSize &s) { return qint64(s.width()) * s.height(); };
        const qint64 wanted = area(size);
        int best = 0;
        for (int i = 1; i < m_images.size(); ++i) {
            const qint64 a = area(m_images.at(i).size);
            const qint64 b = area(m_images.at(best).size);
            if (a >= wanted ? (b < wanted || a < b) : (b < wanted && a > b))
                best = i;
        }
        return best;
    }

    QString m_fileName;
    QVector<Image> m_images;
    QHash<quint64, QPixmap> m_drawn;
};

} // namespace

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
{
    createMenu();
    m_menu->addAction(m_actionHelpUse);
    m_menu->addAction(m_actionHelpTickle);
    m_menu->addAction(m_actionHelpUpdate);
    m_menu->addAction(m_actionHelpAbout);
    m_menu->addAction(m_actionSetting);
    m_menu->addSeparator();
    m_menu->addAction(m_actionExitApp);
    m_trayIcon->setContextMenu(m_menu);
#ifdef Q_OS_WIN
    // Once the menu is on the screen: aboutToShow comes before it is.
    connect(m_menu, &QMenu::aboutToShow, this,
            [this] { QTimer::singleShot(0, this, &QLQSystemTray::takeForegroundForMenu); });
#endif

    m_trayIcon->setIcon(loadTrayIcon(QStringLiteral(":/images/LQSprite.ico")));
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

// Windows asks the program whose notification-area icon opens a menu to take the foreground for
// it, and grants it that for the click: a menu of a background program cannot take the mouse
// beyond its own rectangle, so a click elsewhere, into the game, would leave it open. Qt takes
// the foreground itself only for a native menu; ours is a Qt menu with a style sheet, so the
// menu's own window, which holds the mouse while it is open, takes it.
void QLQSystemTray::takeForegroundForMenu()
{
#ifdef Q_OS_WIN
    if (m_menu->isVisible())
        SetForegroundWindow(reinterpret_cast<HWND>(m_menu->winId()));
#endif
}

QAction *QLQSystemTray::createAction(const QString &text, const QFont &font, const char *slot)
{
    QAction *action = new QAction(m_menu);
    action->setFont(font);
    action->setText(text);
    connect(action, SIGNAL(triggered()), this, slot);
    return action;
}

QIcon QLQSystemTray::loadTrayIcon(const QString &fileName)
{
    // Each image is read once here, and let go, to know which of them this Qt can read (it
    // refuses the 512-pixel one) and their sizes.
    QVector<IconFileEngine::Image> images;
    QImageReader reader(fileName);
    for (int index = 0; index < reader.imageCount(); ++index) {
        if (!reader.jumpToImage(index))
            continue;
        const QImage image = reader.read();
        if (!image.isNull())
            images.append({index, image.size()});
    }
    return images.isEmpty() ? QIcon() : QIcon(new IconFileEngine(fileName, images));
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
