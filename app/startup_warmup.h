#pragma once
// First-use costs of the start-up that need no window, paid on threads of
// their own while the main thread builds the window: the font configuration
// (fontconfig reads its configuration files and caches) from the first line,
// then, once the application object exists, the image-format plugins that
// the style's standard icons probe; beside them the string table, the
// application's font database and its font's stand-in families; and, once
// the start-up is complete, the sound configuration that opening the voice
// device reads (earlier it would compete with the window's first paint).
// Each is shared, thread-safe state the main thread would otherwise load on
// first use, and then finds ready. Nothing touches Qt before the application
// object exists: Qt takes the first thread that does for its main thread.
//
//   int main(int argc, char** argv) {
//       StartupWarmup warmup;        // before QApplication
//       QApplication app(argc, argv);
//       warmup.WithApplication();
//       const auto joined = qScopeGuard([&] { warmup.Join(); });
//       ...                          // StartupWarmup::StartupComplete()
//
// Join before the application ends: it releases the font configuration and
// the plugins the threads may still be loading (a second start ends at
// once); what waits for a stage the start-up has not reached by then is
// left out. The application's end and the destructor join as well.

#include <condition_variable>
#include <mutex>
#include <thread>

class StartupWarmup {
public:
    StartupWarmup();
    ~StartupWarmup();
    StartupWarmup(const StartupWarmup&) = delete;
    StartupWarmup& operator=(const StartupWarmup&) = delete;

    // Call once the QApplication exists: the image formats, the string
    // table and the font database follow.
    void WithApplication();
    // The start-up is complete (its window painted, its pages built): the
    // running warm-up, if any, loads the sound configuration.
    static void StartupComplete();
    // Waits for the threads (the application's end does it).
    void Join();
    // Returns once the font configuration the warm-up loads is loaded, at
    // once when no warm-up loads it. A thread about to use fonts for the
    // first time calls it: fontconfig lets threads that ask for its
    // configuration while none is loaded each load all of it, so waiting for
    // the warm-up's costs less than loading it again beside it.
    static void WaitForFonts();

private:
    // Until the stage is reached (true) or the warm-up is joined before it
    // (false).
    bool WaitForApplication();
    bool WaitForStartupComplete();

    std::mutex mutex_;  // the threads
    std::mutex stageMutex_;
    std::condition_variable stageChanged_;
    bool application_ = false;
    bool startupComplete_ = false;
    bool joining_ = false;
    std::thread first_;  // started last: it waits on the stages above
    std::thread withApplication_;
};
