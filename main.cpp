/*
 * Sets up the application and UI manager, then runs the event loop.
 */
#include "QUiManager.h"
#include "SpriteApplication.h"

#ifdef LANQUE_STATIC_QT
#include <QtPlugin>
Q_IMPORT_PLUGIN(QWindowsIntegrationPlugin)
Q_IMPORT_PLUGIN(QICOPlugin)
#endif

int main(int argc, char *argv[])
{
    SpriteApplication app(argc, argv);
    // Declared after app, so destroyed before it.
    QUiManager manager;
    manager.showUi();
    return app.exec();
}
