// The main of every test program: GoogleTest inside one Qt application object for the whole
// run (the rpc client and QProcess wait in event loops; widgets need a QApplication). Built
// twice: zel_test_main with a QCoreApplication, zel_test_main_gui (ZEL_TEST_GUI) with a
// QApplication on the offscreen platform, also when CTest lists the tests before its
// environment applies; zel_add_test's GUI flag picks one.
#ifdef ZEL_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifdef ZEL_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
