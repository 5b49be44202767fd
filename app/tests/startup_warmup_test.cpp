// The start-up's warm-up runs from the first line of main, before the
// application object: nothing it does then may touch Qt. A thread whose
// first Qt object comes before the application's, and that still runs when
// the application is made, is taken by Qt for its main thread ("QApplication
// was not created in the main() thread"), and an application-wide event
// filter then misses events.

#include "app/startup_warmup.h"

#include <QObject>

#include <gtest/gtest.h>

#include <dlfcn.h>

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

}  // namespace
