// Which window system the program asks Qt for: X11 on a Wayland desktop
// with XWayland, whose window manager draws a title bar without the
// maximise button Qt's own Wayland title bar always has; otherwise Qt's
// choice, and always the user's.

#include "app/window_system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowSystem, X11OnAWaylandDesktopWithXWaylandUnlessTheUserChose) {
    const struct {
        const char* desktop;
        const char* qpaPlatform;
        const char* waylandDisplay;
        const char* sessionType;
        const char* display;
        const char* chosen;  // nullptr: Qt's own choice
    } cases[] = {
        {"Wayland with XWayland", nullptr, "wayland-0", "wayland", ":0", "xcb"},
        {"Wayland session, display name unset", nullptr, nullptr, "wayland", ":0", "xcb"},
        {"Wayland display, no session type", nullptr, "wayland-0", nullptr, ":1", "xcb"},
        {"Wayland without XWayland", nullptr, "wayland-0", "wayland", nullptr, nullptr},
        {"Wayland, empty DISPLAY", nullptr, "wayland-0", "wayland", "", nullptr},
        {"X11", nullptr, nullptr, "x11", ":0", nullptr},
        {"the user's platform", "wayland", "wayland-0", "wayland", ":0", nullptr},
        {"the tests' platform", "offscreen", "wayland-0", "wayland", ":0", nullptr},
        {"an empty platform is none", "", "wayland-0", "wayland", ":0", "xcb"},
        {"nothing at all", nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const char* chosen = PreferredPlatform(c.qpaPlatform, c.waylandDisplay, c.sessionType, c.display);
        EXPECT_EQ(std::string(chosen ? chosen : "(Qt's choice)"), std::string(c.chosen ? c.chosen : "(Qt's choice)"))
            << c.desktop;
    }
}

}  // namespace
