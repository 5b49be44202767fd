#pragma once
// First-use costs of the start-up that need no window, paid on a thread of
// its own from the first line of main while the main thread builds the
// window: the string table, the font configuration (fontconfig reads its
// configuration files and caches) and the sound configuration that opening
// the voice device reads. Each is shared, thread-safe state the main thread
// would otherwise load on first use, and then finds ready.
//
//   int main(int argc, char** argv) {
//       StartupWarmup warmup;        // first
//       QApplication app(argc, argv);
//       const auto joined = qScopeGuard([&] { warmup.Join(); });
//       ...
//
// Join before the application ends, which releases the font configuration
// the thread may still be loading (a second start ends at once); the
// destructor joins as well.

#include <thread>

class StartupWarmup {
public:
    StartupWarmup();
    ~StartupWarmup();
    StartupWarmup(const StartupWarmup&) = delete;
    StartupWarmup& operator=(const StartupWarmup&) = delete;

    // Waits for the thread (once; later calls return at once).
    void Join();

private:
    std::thread thread_;
};
