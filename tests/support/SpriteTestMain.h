#pragma once

#include <QtTest>

#include "SpriteApplication.h"

// QTEST_MAIN for tests that build the program's windows or objects: the application object is
// the program's own, set up as the presenter runs it.
#define LANQUE_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                            \
    {                                                                                           \
        SpriteApplication app(argc, argv);                                                      \
        QTEST_DISABLE_KEYPAD_NAVIGATION                                                         \
        TestObject test;                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                              \
        return QTest::qExec(&test, argc, argv);                                                 \
    }
