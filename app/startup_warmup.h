#pragma once
// First-use costs of the start-up that need no window, paid on threads of
// their own while the main thread builds the window: the font configuration
// (fontconfig reads its configuration files and caches) from the first line,
// and, once the application object exists, the string table, the
// application's font database and its font's stand-in families, the
// image-format plugins that the style's standard icons probe and the sound
// configuration that opening the voice device reads. Each is shared,
// thread-safe state the main thread would otherwise load on first use, and
// then finds ready. Nothing touches Qt before the application object exists:
// Qt takes the first thread that does for its main thread.
//
//   int main(int argc, char** argv) {
//       StartupWarmup warmup;        // before QApplication
//       QApplication app(argc, argv);
//       warmup.WithApplication();
//       const auto joined = qScopeGuard([&] { warmup.Join(); });
//       ...
//
// Join before the application ends: it releases the font configuration and
// the plugins the threads may still be loading (a second start ends at
// once). The application's end and the destructor join as well.

#include <mutex>
#include <thread>

class StartupWarmup {
public:
    StartupWarmup();
    ~StartupWarmup();
    StartupWarmup(const StartupWarmup&) = delete;
    StartupWarmup& operator=(const StartupWarmup&) = delete;

    // Call once the QApplication exists: the string table, the font
    // database, the image formats and the sound configuration follow.
    void WithApplication();
    // Waits for the threads (the application's end does it).
    void Join();
    // Returns once the font configuration the warm-up loads is loaded, at
    // once when no warm-up loads it. A thread about to use fonts for the
    // first time calls it: fontconfig lets threads that ask for its
    // configuration while none is loaded each load all of it, so waiting for
    // the warm-up's costs less than loading it again beside it.
    static void WaitForFonts();

private:
    std::mutex mutex_;
    std::thread first_;
    std::thread withApplication_;
};
