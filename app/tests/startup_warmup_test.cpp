// The start-up's warm-up runs from the first line of main, before the
// application object: nothing it does then may touch Qt. A thread whose
// first Qt object comes before the application's, and that still runs when
// the application is made, is taken by Qt for its main thread ("QApplication
// was not created in the main() thread"), and an application-wide event
// filter then misses events.

#include "app/startup_warmup.h"

#include "platform/audio/alsa_lib.h"

#include <QGuiApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Qt's hooks for tools that follow its objects (qhooks_p.h): entry 1 holds
// how many there are, entry 3 a function called with every new QObject.
extern quintptr qtHookData[];

namespace {

constexpr int kHookDataSize = 1;
constexpr int kAddQObject = 3;

std::mutex g_mutex;
std::set<std::thread::id> g_objectThreads;  // where QObjects were made

void OnAddQObject(QObject*) {
    std::lock_guard lock(g_mutex);
    g_objectThreads.insert(std::this_thread::get_id());
}

TEST(StartupWarmup, TouchesNoQtBeforeTheApplication) {
    ASSERT_GT(qtHookData[kHookDataSize], static_cast<quintptr>(kAddQObject));
    ASSERT_EQ(qtHookData[kAddQObject], quintptr{0}) << "another tool follows Qt's objects";
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&OnAddQObject);
    {
        StartupWarmup warmup;
        warmup.Join();  // all it does before the application exists
    }
    qtHookData[kAddQObject] = 0;
    // What a GUI application's font database does at its end: the font
    // configuration the warm-up loaded goes.
    if (auto fini = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "FcFini"))) {
        fini();
    }
    std::lock_guard lock(g_mutex);
    g_objectThreads.erase(std::this_thread::get_id());
    EXPECT_TRUE(g_objectThreads.empty()) << "a Qt object was made on another thread before the application";
}

// A thread about to use fonts waits for the font configuration the warm-ups
// load, and only for that: without a warm-up, and after each one loaded it,
// it goes on at once; waiters on several threads all go on.
TEST(StartupWarmup, WaitingForTheFontsEndsOnceEveryWarmUpLoadedThem) {
    StartupWarmup::WaitForFonts();  // none runs
    {
        StartupWarmup first;
        StartupWarmup second;
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i) waiters.emplace_back([] { StartupWarmup::WaitForFonts(); });
        for (std::thread& waiter : waiters) waiter.join();
        StartupWarmup::WaitForFonts();
    }
    StartupWarmup::WaitForFonts();  // both ended
    if (auto fini = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "FcFini"))) {
        fini();
    }
}

// The sound configuration waits for the start-up to complete: a warm-up
// joined before (a second start, an exit while the window is built) leaves
// libasound unloaded; once told the start-up is complete, it loads it.
TEST(StartupWarmup, LoadsTheSoundConfigurationOnlyOnceTheStartUpIsComplete) {
    const auto soundLoaded = [] {
        void* library = ::dlopen(twl::audio::AlsaSoname(), RTLD_NOW | RTLD_NOLOAD);
        if (library) ::dlclose(library);
        return library != nullptr;
    };
    // Its suite runs in a process of its own; after other suites in one
    // process the library may be loaded already.
    if (soundLoaded()) GTEST_SKIP() << "libasound is loaded in this process already";
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    StartupWarmup::StartupComplete();  // none runs: nothing to tell
    {
        StartupWarmup warmup;
        warmup.WithApplication();
        warmup.Join();
    }
    EXPECT_FALSE(soundLoaded()) << "loaded before the start-up completed";
    {
        StartupWarmup warmup;
        warmup.WithApplication();
        StartupWarmup::StartupComplete();
        warmup.Join();
    }
    // Without the library on this system the warm-up has nothing to load.
    void* available = ::dlopen(twl::audio::AlsaSoname(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!available) {
        available = ::dlopen(twl::audio::AlsaSoname(), RTLD_LAZY | RTLD_LOCAL);
        if (!available) {
            app.reset();
            GTEST_SKIP() << "no " << twl::audio::AlsaSoname() << " here";
        }
        ::dlclose(available);
        ADD_FAILURE() << "not loaded once the start-up completed";
    } else {
        ::dlclose(available);
    }
    app.reset();
}

}  // namespace
