#pragma once
// The window system the program asks Qt for, chosen before the application
// object exists.
//
// The frame's size is fixed, and its title bar is to offer only minimise and
// close. Through X11 the desktop's window manager draws the title bar from
// the window's hints, which say just that. On a Wayland desktop that leaves
// the title bar to the program, Qt draws it itself, always with a maximise
// button that cannot work here; where XWayland is there (DISPLAY), the
// program takes the X11 platform instead. A platform the user chose
// (QT_QPA_PLATFORM) is kept.

// The platform to ask for, "xcb", or nullptr to leave Qt's own choice; each
// argument is the environment variable's value or nullptr when unset.
const char* PreferredPlatform(const char* qpaPlatform, const char* waylandDisplay, const char* sessionType,
                              const char* display);

// Sets QT_QPA_PLATFORM when PreferredPlatform asks for a platform. First in
// main: before any thread starts (setenv is not safe beside getenv).
void ChooseWindowSystem();
