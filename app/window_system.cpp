/*
 * Picks a Qt platform from four environment variables and puts the choice back into the
 * environment, where Qt reads it as the application object is constructed.
 */
#include "app/window_system.h"

#include <cstdlib>
#include <cstring>

namespace {

// An empty variable counts as unset.
bool Set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

const char* PreferredPlatform(const char* qpaPlatform, const char* waylandDisplay, const char* sessionType,
                              const char* display) {
    if (Set(qpaPlatform) || !Set(display)) {
        return nullptr;
    }
    // WAYLAND_DISPLAY alone is enough; without it, a session type of "x11" gives nullptr.
    const bool wayland = Set(waylandDisplay) || (Set(sessionType) && std::strcmp(sessionType, "wayland") == 0);
    return wayland ? "xcb" : nullptr;
}

void ChooseWindowSystem() {
    if (const char* platform = PreferredPlatform(std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"),
                                                 std::getenv("XDG_SESSION_TYPE"), std::getenv("DISPLAY"))) {
        ::setenv("QT_QPA_PLATFORM", platform, 1);
    }
}
