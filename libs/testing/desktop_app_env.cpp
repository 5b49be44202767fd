// The one QApplication of a layout test program, on an X server of its own
// (Xvfb) through the platform a desktop uses (xcb), so that texts are
// measured with the fonts and the hinting a desktop draws with, not with
// the offscreen platform's metrics. TWL_TEST_DPI names the screen's dots per
// inch (96 when unset); the server picks a free display number itself
// (-displayfd), so test programs running side by side never meet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QScreen>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kStartLimitMs = 20000;

class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* wanted = std::getenv("TWL_TEST_DPI");
        dpi_ = wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : 96;
        const std::string display = StartServer();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start (package xvfb)";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The desktop's font setting: Qt scales the frame by dpi / 96 and
        // draws the fonts at that size, as under a desktop set to that dpi.
        setenv("QT_FONT_DPI", std::to_string(dpi_).c_str(), 1);
        for (const char* v : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                              "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_QPA_PLATFORMTHEME"})
            unsetenv(v);
        static int argc = 1;
        static char name[] = "desktop_layout_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        const QScreen* screen = QApplication::primaryScreen();
        ASSERT_EQ(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()), dpi_)
            << "the screen does not draw at " << dpi_ << " dots per inch";
        const QString family = QFontInfo(QApplication::font()).family();
        ASSERT_TRUE(family.startsWith(QLatin1String("DejaVu Sans")))
            << "the desktop's default font is " << family.toStdString() << ", not DejaVu Sans (fonts-dejavu-core)";
    }

    void TearDown() override {
        app_.reset();
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

private:
    // Starts Xvfb and returns its display (":N"); empty when it failed.
    std::string StartServer() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        const std::string dpi = std::to_string(dpi_);
        const char* args[] = {"Xvfb",      "-displayfd", "3",           "-screen", "0",       "1280x1024x24",
                              "-dpi",      dpi.c_str(),  "-nolisten",   "tcp",     "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
        const int rc = posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            server_ = 0;
            ::close(fds[0]);
            return {};
        }
        // The server writes its display number and a line feed once it
        // takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos) {
            const int ready = ::poll(&p, 1, kStartLimitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            char buf[32];
            const ssize_t n = ready > 0 ? ::read(fds[0], buf, sizeof buf) : 0;
            if (n <= 0)
                break;
            number.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        const size_t end = number.find('\n');
        if (end == std::string::npos || end == 0)
            return {};
        return ":" + number.substr(0, end);
    }

    int dpi_ = 96;
    pid_t server_ = 0;
    std::unique_ptr<QApplication> app_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace
