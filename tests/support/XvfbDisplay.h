#pragma once
// A private X server for tests whose subject behaves differently on the offscreen platform
// (keys, focus, tooltips): zel_add_test(... X11 ...) gives the program the kit's main built to
// start one Xvfb before the QApplication and run it on the xcb platform. Tests call
// ZEL_REQUIRE_X11() first and are skipped, with the reason, when no server could start.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace x11test {

// True when the application runs on the xcb platform of our own Xvfb.
bool available();
// Why no display is there ("" when there is one).
QString unavailableReason();

// For the test main: starts Xvfb and points the application at it (DISPLAY, xcb), or leaves
// the reason and the offscreen platform. Listing the tests starts nothing.
void startDisplay(int argc, char** argv);
void stopDisplay();

// A program run on the test display for the object's life (a window manager, a compositor),
// stopped at the end. running() is false, with the reason, when it is not installed or did
// not come up; tests that need it skip then.
class DisplayProgram {
public:
    // ready: polled until true (20 s at most) once the program runs.
    DisplayProgram(const QString& program, const QStringList& arguments, const std::function<bool()>& ready);
    ~DisplayProgram();
    DisplayProgram(const DisplayProgram&) = delete;
    DisplayProgram& operator=(const DisplayProgram&) = delete;
    bool running() const { return pid_ > 0; }
    QString reason() const { return reason_; }

private:
    qint64 pid_ = -1;
    QString reason_;
};

// A root-window or window property as xprop prints it ("" when xprop is missing or the
// property is not set).
QString xprop(const QStringList& arguments);

// openbox as the window manager (ready once it has set _NET_SUPPORTING_WM_CHECK).
std::unique_ptr<DisplayProgram> startWindowManager();
// xcompmgr as the compositor.
std::unique_ptr<DisplayProgram> startCompositor();

} // namespace x11test

#define ZEL_REQUIRE_X11()                                                                  \
    do {                                                                                   \
        if (!x11test::available())                                                         \
            GTEST_SKIP() << "no X11 display for this test: "                               \
                         << x11test::unavailableReason().toStdString();                    \
    } while (0)
