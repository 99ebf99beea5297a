#include "SpriteApplication.h"

SpriteApplication::SpriteApplication(int &argc, char **argv)
    : QApplication(beforeConstruction(argc), argv)
{
    // The overlay is a tool window and the connect window hides itself after a join: closing
    // an error box while neither is shown would otherwise end the run. Only the tray's exit
    // ends the program.
    setQuitOnLastWindowClosed(false);
}

int &SpriteApplication::beforeConstruction(int &argc)
{
    // No widget of ours draws with OpenGL; without this every translucent top-level window
    // gets a GL surface, which loads the GL stack and adds tens of megabytes at start-up.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    return argc;
}

bool SpriteApplication::isSetUp()
{
    return qobject_cast<SpriteApplication *>(QCoreApplication::instance()) != nullptr;
}
