#pragma once
// An engine on an in-memory port. Writes are recorded (and may be made to
// fail); the test feeds the modem's bytes itself, acting as the read thread,
// while the command runs on another thread.

#include "modem/link/me_drv.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The probe the engine sends before a command when an abandoned command's
// final result is still owed, and a modem's answer to it.
inline constexpr char kProbe[] = "AT+CMEE?\r";
inline constexpr char kProbeAnswer[] = "\r\n+CMEE: 1\r\n\r\nOK\r\n";
// Traced when the probe is answered before the abandoned command's late
// answer came: the engine then waits for that answer before the command.
inline constexpr char kAwaitingLateAnswer[] = "probe answered first: awaiting the late answer";

class EngineHarness {
public:
    explicit EngineHarness(int reportMode = 0);
    ~EngineHarness();

    MeDrv* me() const { return me_; }

    // Bytes from the modem, through the engine's data callback.
    int Feed(std::string_view bytes);

    // Bytes from the modem delivered on the harness's own feeder thread, in
    // order; Drain waits until all were delivered. Do not mix with Feed
    // while deliveries are pending (the receive path has one thread).
    void FeedAsync(std::string bytes);
    void Drain();

    // The index-th write, waited for (up to 10 s); empty when it never came.
    std::string WaitWrite(size_t index);
    std::vector<std::string> Writes();

    // Runs fn (a command) on its own thread.
    std::future<int> Start(std::function<int()> fn) { return std::async(std::launch::async, std::move(fn)); }

    // Called on the writing thread after a write is recorded (may feed bytes).
    std::function<void(const std::string&)> onWrite;
    bool failWrites = false;

private:
    bool Write(const char* data, int length);

    void FeederLoop();

    MeDrv* me_ = nullptr;
    std::mutex feedMutex_;
    std::condition_variable feedCv_;
    std::vector<std::string> feedQueue_;
    bool feeding_ = false;
    bool feederExit_ = false;
    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable written_;
    std::vector<std::string> writes_;
};

// Records every report the engine delivers, as RenderResult text prefixed
// with nothing ("(null)" for the null call, "(no line)" for a lineless one).
class UrcRecorder {
public:
    UrcRecorder();
    ~UrcRecorder();
    static void Callback(ATResult* result);
    std::vector<std::string> Reports();
    void Clear();

private:
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

// Waits until fn is true (checked every millisecond, up to 10 s).
bool WaitFor(const std::function<bool()>& fn);
