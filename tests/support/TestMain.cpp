// The main of every test program: GoogleTest inside one Qt application object for the whole
// run (the rpc client and QProcess wait in event loops; widgets need a QApplication). Built
// twice: zel_test_main with a QCoreApplication, zel_test_main_gui (ZEL_TEST_GUI) with a
// QApplication on the offscreen platform, also when CTest lists the tests before its
// environment applies; zel_add_test's GUI flag picks one. zel_test_main_x11 (ZEL_TEST_X11,
// the X11 flag) runs the QApplication on a private Xvfb instead (XvfbDisplay.h).
#if defined(ZEL_TEST_GUI) || defined(ZEL_TEST_X11)
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#ifdef ZEL_TEST_X11
#include "XvfbDisplay.h"
#endif

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// What a program remembers for its user (a zoom, a folder, a printer) goes to a folder of
// the run, never to the user's own settings: no test reads what another one left.
struct RunSettings {
    QTemporaryDir dir;
    RunSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
};
}   // namespace

int main(int argc, char** argv)
{
    const RunSettings settings;
#if defined(ZEL_TEST_X11)
    x11test::startDisplay(argc, argv);
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    x11test::stopDisplay();
    return status;
#elif defined(ZEL_TEST_GUI)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
#else
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
#endif
}
