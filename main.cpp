#include <QApplication>

#include "QUiManager.h"

#ifdef LANQUE_STATIC_QT
#include <QtPlugin>
Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QICOPlugin)
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QUiManager manager;
    manager.showUi();
    return app.exec();
}
