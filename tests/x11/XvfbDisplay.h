#pragma once
// A private X server for tests whose subject behaves differently on the offscreen platform
// (keys, focus, tooltips). The test main starts one Xvfb before the QApplication; tests call
// ZEL_REQUIRE_X11() first and are skipped, with the reason, when no server could start.
#include <QString>

#include <gtest/gtest.h>

namespace x11test {

// True when the application runs on the xcb platform of our own Xvfb.
bool available();
// Why no display is there ("" when there is one).
QString unavailableReason();

} // namespace x11test

#define ZEL_REQUIRE_X11()                                                                  \
    do {                                                                                   \
        if (!x11test::available())                                                         \
            GTEST_SKIP() << "no X11 display for this test: "                               \
                         << x11test::unavailableReason().toStdString();                    \
    } while (0)
