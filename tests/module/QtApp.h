#pragma once
// One QApplication for a test executable (widget tests run offscreen).
#include <QApplication>

namespace zeltest {

inline QApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "zel-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace zeltest
