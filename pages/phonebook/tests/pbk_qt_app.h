#pragma once
// One QApplication for a phonebook test program, made on first use and
// destroyed before exit so that its fonts are freed. The page keeps its
// column widths and find history in the user's settings: those go to a
// fresh directory, never the real one.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace pbk_test {

class QtEnv : public ::testing::Environment {
public:
    void TearDown() override {
        app.reset();
        if (!configDir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(configDir, ignored);
        }
    }
    static inline std::unique_ptr<QApplication> app;
    static inline std::string configDir;
};
inline const auto* const g_qtEnv = ::testing::AddGlobalTestEnvironment(new QtEnv);

inline void App() {
    if (QtEnv::app)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char dir[] = "/tmp/pbk_ui_config_XXXXXX";
    if (mkdtemp(dir)) {
        QtEnv::configDir = dir;
        setenv("XDG_CONFIG_HOME", dir, 1);
    }
    static int argc = 1;
    static char name[] = "phonebook_ui";
    static char* argv[] = {name, nullptr};
    QtEnv::app = std::make_unique<QApplication>(argc, argv);
}

}  // namespace pbk_test
