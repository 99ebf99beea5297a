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
    // Presenters' laptops run at 125 % or 150 %. Qt 5 scales fonts with the display but keeps
    // our fixed window geometries in device pixels unless it scales the whole program; the
    // pass-through policy keeps 1.25 and 1.5 instead of rounding them to 1 or 2.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // Icons then pick their image for the scaled size (the tray's, sharp at 150 %).
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    return argc;
}

bool SpriteApplication::isSetUp()
{
    return qobject_cast<SpriteApplication *>(QCoreApplication::instance()) != nullptr;
}
