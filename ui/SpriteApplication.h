#pragma once

#include <QApplication>

// The application object as the presenter runs it. The program, every test that builds our
// windows and every benchmark that starts the program's objects create this one, so what they
// exercise is the configuration the presenter gets.
class SpriteApplication : public QApplication
{
    Q_OBJECT
public:
    SpriteApplication(int &argc, char **argv);

    // True while the running application object was set up by this class.
    static bool isSetUp();

    // Blocks of at least this size get a mapping of their own, given back when freed; the
    // heap keeps at most the trim threshold of freed memory at its top.
    static constexpr int MallocMapThresholdBytes = 128 * 1024;
    static constexpr int MallocTrimThresholdBytes = 256 * 1024;

private:
    // Attributes the framework reads only while the application object is being built.
    static int &beforeConstruction(int &argc);
    // Stops the C library from keeping freed large buffers for good (glibc only).
    static void keepFreedMemoryReturnable();
};
