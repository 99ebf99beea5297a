#include <QApplication>

#include "QUiManager.h"

#ifdef LANQUE_STATIC_QT
#include <QtPlugin>
Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QICOPlugin)
#endif

int main(int argc, char *argv[])
{
    // No widget of ours draws with OpenGL; without this every translucent top-level window
    // gets a GL surface, which loads the GL stack and adds tens of megabytes at start-up.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QUiManager manager;
    manager.showUi();
    return app.exec();
}
