// One QApplication for the whole test executable (offscreen platform).
#include <QApplication>

#include <gtest/gtest.h>

namespace {
// gtest runs SetUp() before the first test and TearDown() after the last one.
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static because QApplication keeps referring to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "reports_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

// Registered during static initialisation; gtest takes ownership and deletes the object.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);
} // namespace
