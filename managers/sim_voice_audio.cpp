/*
 * Stands in for a sound card: capture streams take blocks from a source function and playback
 * streams append theirs to a string. Each stream has its own run state and clock, while the
 * source, the played bytes and the counters sit in one block shared with the SimVoiceAudio that
 * opened it. That block is held by shared_ptr, so a stream may outlive its opener. Start must come
 * before Transfer, which fails on a stream that is not running.
 */
#include "managers/sim_voice_audio.h"

#include <chrono>
#include <cstring>
#include <utility>

namespace {
constexpr size_t kPlayedLimit = 16u << 20;
}

class SimVoiceStream : public VoiceStream {
public:
    SimVoiceStream(std::shared_ptr<SimVoiceAudio::Shared> shared, bool capture)
        : shared_(std::move(shared)), capture_(capture) {}

    bool Start() override {
        std::lock_guard lock(mutex_);
        running_ = true;
        woken_ = false;  // a wake meant for the previous run
        next_ = std::chrono::steady_clock::now();
        return true;
    }
    bool Stop() override {
        std::lock_guard lock(mutex_);
        running_ = false;
        return true;
    }
    bool IsRunning() const override {
        std::lock_guard lock(mutex_);
        return running_;
    }
    void Wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
    }

    StreamResult Transfer(uint8_t* block) override {
        {
            std::unique_lock lock(mutex_);
            if (!running_) return StreamResult::Failed;
            // The deadline advances from the previous one, not from now, so lateness does not add
            // up. With 80 ms blocks the second is due 160 ms after Start; a caller arriving at 170
            // ms is not held.
            next_ += std::chrono::milliseconds(kVoiceBlockMs);
            bool paced;
            {
                // Lock order is the stream's mutex first, then the shared one; taking them the
                // other way round elsewhere could deadlock.
                std::lock_guard s(shared_->mutex);
                paced = shared_->paced;
            }
            // The wait releases the stream's mutex so that Wake can get in, and the predicate
            // ignores spurious wakeups.
            if (paced) cv_.wait_until(lock, next_, [&] { return woken_; });
            if (woken_) {
                // One Wake ends one Transfer, even if it came before the call. No block is moved
                // or counted.
                woken_ = false;
                return StreamResult::Woken;
            }
        }
        std::lock_guard s(shared_->mutex);
        if (capture_) {
            // The source runs with the shared mutex held, so it must not call back into
            // SimVoiceAudio.
            if (shared_->source) shared_->source(block, kVoiceBlockBytes);
            else std::memset(block, 0, kVoiceBlockBytes);
            ++shared_->capturedBlocks;
        } else {
            // A block that would pass the limit is dropped whole but still counted, so
            // WaitPlayedBlocks keeps working.
            if (shared_->played.size() + kVoiceBlockBytes <= kPlayedLimit)
                shared_->played.append(reinterpret_cast<const char*>(block), kVoiceBlockBytes);
            ++shared_->playedBlocks;
        }
        shared_->changed.notify_all();
        return StreamResult::Ok;
    }

private:
    std::shared_ptr<SimVoiceAudio::Shared> shared_;
    bool capture_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool running_ = false;
    bool woken_ = false;
    std::chrono::steady_clock::time_point next_;
};

SimVoiceAudio::SimVoiceAudio(bool paced) : shared_(std::make_shared<Shared>()) { shared_->paced = paced; }

void SimVoiceAudio::SetCaptureSource(Source source) {
    std::lock_guard lock(shared_->mutex);
    shared_->source = std::move(source);
}
void SimVoiceAudio::SetHasCapture(bool has) {
    std::lock_guard lock(shared_->mutex);
    shared_->hasCapture = has;
}
void SimVoiceAudio::SetHasPlayback(bool has) {
    std::lock_guard lock(shared_->mutex);
    shared_->hasPlayback = has;
}
std::string SimVoiceAudio::TakePlayed() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->played, {});
}
size_t SimVoiceAudio::PlayedBlocks() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->playedBlocks;
}
size_t SimVoiceAudio::CapturedBlocks() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->capturedBlocks;
}
bool SimVoiceAudio::WaitPlayedBlocks(size_t n, int timeoutMs) {
    std::unique_lock lock(shared_->mutex);
    // The count is a total since construction, which TakePlayed does not reset; if n is already
    // reached this returns true without waiting, and false means the time ran out.
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return shared_->playedBlocks >= n; });
}
std::unique_ptr<VoiceStream> SimVoiceAudio::OpenCapture() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->hasCapture) return nullptr;
    return std::make_unique<SimVoiceStream>(shared_, true);
}
std::unique_ptr<VoiceStream> SimVoiceAudio::OpenPlayback() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->hasPlayback) return nullptr;
    return std::make_unique<SimVoiceStream>(shared_, false);
}
