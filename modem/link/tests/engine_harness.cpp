/*
 * Joins an engine to memory instead of a port. Outgoing writes arrive through a callback, are
 * logged under mutex_ and wake WaitWrite. Incoming bytes reach MeDataCallback either on the
 * caller's thread or from a queue emptied by one feeder thread, guarded by feedMutex_. Engine
 * reports go through a static callback to the recorder that g_recorder points to.
 */
#include "engine_harness.h"

#include "at_test_util.h"

#include <thread>

namespace {
UrcRecorder* g_recorder = nullptr;
std::mutex g_recorderMutex;
constexpr auto kWaitLimit = std::chrono::seconds(10);
}  // namespace

EngineHarness::EngineHarness(int reportMode) {
    me_ = ME_InitWriter([this](const char* data, int length) { return Write(data, length); }, reportMode);
}

EngineHarness::~EngineHarness() {
    // The feeder calls into me_, so it must be joined before the engine is torn down.
    if (feeder_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(feedMutex_);
            feederExit_ = true;
        }
        feedCv_.notify_all();
        feeder_.join();
    }
    ME_Cancel(me_);
    ME_DeInit(me_);
}

bool EngineHarness::Write(const char* data, int length) {
    const std::string text(data, static_cast<size_t>(length));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_.push_back(text);
    }
    written_.notify_all();
    // Runs with mutex_ released, so the hook may call Writes. failWrites is read afterwards, so
    // the hook can fail this very write, which stays recorded either way.
    if (onWrite)
        onWrite(text);
    return !failWrites;
}

int EngineHarness::Feed(std::string_view bytes) {
    return MeDataCallback(0, bytes.data(), static_cast<int>(bytes.size()), me_);
}

void EngineHarness::FeedAsync(std::string bytes) {
    {
        std::lock_guard<std::mutex> lock(feedMutex_);
        feedQueue_.push_back(std::move(bytes));
        if (!feeder_.joinable())
            feeder_ = std::thread([this] { FeederLoop(); });
    }
    feedCv_.notify_all();
}

void EngineHarness::Drain() {
    std::unique_lock<std::mutex> lock(feedMutex_);
    // An empty queue is not enough: the feeder removes an item before delivering it, and feeding_
    // covers that gap.
    feedCv_.wait_for(lock, kWaitLimit, [&] { return feedQueue_.empty() && !feeding_; });
}

void EngineHarness::FeederLoop() {
    std::unique_lock<std::mutex> lock(feedMutex_);
    while (true) {
        feedCv_.wait(lock, [&] { return feederExit_ || !feedQueue_.empty(); });
        // Tested instead of feederExit_, so bytes still queued at shutdown are delivered first.
        if (feedQueue_.empty())
            return;
        std::string bytes = std::move(feedQueue_.front());
        feedQueue_.erase(feedQueue_.begin());
        feeding_ = true;
        // Unlocked during delivery so FeedAsync can queue more meanwhile.
        lock.unlock();
        Feed(bytes);
        lock.lock();
        feeding_ = false;
        feedCv_.notify_all();
    }
}

std::string EngineHarness::WaitWrite(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The index counts from zero: index 2 needs three writes.
    if (!written_.wait_for(lock, kWaitLimit, [&] { return writes_.size() > index; }))
        return {};
    return writes_[index];
}

std::vector<std::string> EngineHarness::Writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

UrcRecorder::UrcRecorder() {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = this;
}

UrcRecorder::~UrcRecorder() {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = nullptr;
}

void UrcRecorder::Callback(ATResult* result) {
    // Held to the end, so the recorder cannot be destroyed while its report is being added.
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    if (!g_recorder)
        return;
    std::string text = !result ? "(null)" : result->lines.empty() ? "(no line)" : RenderResult(*result);
    std::lock_guard<std::mutex> inner(g_recorder->mutex_);
    g_recorder->reports_.push_back(std::move(text));
}

std::vector<std::string> UrcRecorder::Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

void UrcRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
}

bool WaitFor(const std::function<bool()>& fn) {
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (!fn()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
