#pragma once
// A private X server for tests whose subject behaves differently on the offscreen platform
// (keys, focus, tooltips): zel_add_test(... X11 ...) gives the program the kit's main built to
// start one Xvfb before the QApplication and run it on the xcb platform. Tests call
// ZEL_REQUIRE_X11() first and are skipped, with the reason, when no server could start.
#include <QString>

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

} // namespace x11test

#define ZEL_REQUIRE_X11()                                                                  \
    do {                                                                                   \
        if (!x11test::available())                                                         \
            GTEST_SKIP() << "no X11 display for this test: "                               \
                         << x11test::unavailableReason().toStdString();                    \
    } while (0)
