#include "SpriteApplication.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
    keepFreedMemoryReturnable();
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

void SpriteApplication::keepFreedMemoryReturnable()
{
#if defined(__GLIBC__)
    // An oversized or finely fragmented message makes the WebSocket build its text in buffers
    // of up to a few megabytes. Once glibc sees such a buffer freed it raises its own
    // thresholds to match, and from then on keeps that much freed memory in the process for
    // the rest of the stream. Fixed thresholds (mappings from glibc's own starting value of
    // 128 KiB up, at most 256 KiB of freed heap kept) keep large buffers in their own mappings
    // and give freed memory back.
    mallopt(M_MMAP_THRESHOLD, MallocMapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, MallocTrimThresholdBytes);
#endif
}
