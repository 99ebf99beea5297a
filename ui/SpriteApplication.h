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

private:
    // Attributes the framework reads only while the application object is being built.
    static int &beforeConstruction(int &argc);
};
