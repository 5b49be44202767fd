// The voice manager: capture and play threads, the play queue, WAV files.
#include "managers/voice_mgr.h"

#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>

// One stream and the thread that alone uses it. The thread moves one block
// per step while the stream runs; Start, Stop and the end are commands the
// thread carries out between steps, woken from a blocked transfer if need be.
class StreamWorker {
public:
    using Step = std::function<void(VoiceStream&)>;

    StreamWorker(std::unique_ptr<VoiceStream> stream, Step step, const char* exitTrace)
        : stream_(std::move(stream)), step_(std::move(step)), exitTrace_(exitTrace) {
        // Started in the constructor body, when all members exist, since Run uses the mutex, the
        // stream and the flags at once.
        thread_ = std::thread([this] { Run(); });
    }
    ~StreamWorker() {
        // Exit does not wait for an answer, because Run leaves its loop without updating done_.
        // The join below is what makes it certain that the stream is no longer in use when the
        // members are destroyed.
        Command(Cmd::Exit);
        if (!exited_.load()) {
            // Never abandoned: a transfer that does not wake within 5 s is
            // reported, and the wait goes on.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!exited_.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        thread_.join();
    }

    bool Start() { return Command(Cmd::Start); }
    bool Stop() { return Command(Cmd::Stop); }
    bool Running() const { return running_.load(); }

private:
    enum class Cmd { None, Start, Stop, Exit };

    bool Command(Cmd cmd) {
        std::unique_lock lock(mutex_);
        if (exiting_) return false;
        cmd_ = cmd;
        if (cmd == Cmd::Exit) exiting_ = true;
        ++serial_;
        // The caller's own number: it waits until done_ has reached it, so the completion of an
        // earlier command cannot be taken for this one.
        const uint64_t mine = serial_;
        // The thread can be inside a blocked Transfer, where the condition variable does not reach
        // it. Wake gets it out of there, and notify_all gets it out of the idle wait.
        stream_->Wake();
        cv_.notify_all();
        if (cmd == Cmd::Exit) return true;
        cv_.wait(lock, [&] { return done_ >= mine; });
        return result_;
    }

    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (cmd_ != Cmd::None) {
                Cmd cmd = std::exchange(cmd_, Cmd::None);
                if (cmd == Cmd::Exit) break;
                // The stream is worked without the lock, as Start or Stop may take time. The
                // result, running_ and done_ are then published together under the lock before the
                // waiting caller is notified.
                lock.unlock();
                bool ok = cmd == Cmd::Start ? stream_->Start() : stream_->Stop();
                lock.lock();
                running_ = stream_->IsRunning();
                result_ = ok;
                done_ = serial_;
                cv_.notify_all();
                continue;
            }
            // A stopped stream costs no time: the thread sleeps here until the next command.
            if (!running_) {
                cv_.wait(lock, [&] { return cmd_ != Cmd::None; });
                continue;
            }
            lock.unlock();
            // Runs unlocked so that Command can take the mutex and call Wake while a transfer
            // blocks. After the step the loop looks for a command first, so at most one step
            // passes before it is carried out.
            step_(*stream_);
            lock.lock();
        }
        running_ = false;
        lock.unlock();
        stream_->Stop();
        DebugOutW("%s", exitTrace_);
        // Set last, after the stream has stopped and the trace is written.
        exited_ = true;
    }

    std::unique_ptr<VoiceStream> stream_;
    Step step_;
    const char* exitTrace_;
    std::mutex mutex_;
    std::condition_variable cv_;
    Cmd cmd_ = Cmd::None;
    bool exiting_ = false;
    uint64_t serial_ = 0, done_ = 0;
    bool result_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> exited_{false};
    std::thread thread_;
};

namespace {

int OnVoicePortData(int, const char* bytes, int length, void* user) {
    // The user pointer is the manager that AttachPort passed in. The bytes are handed on inside
    // the port's callback, so OnPortData runs on the port's thread.
    static_cast<CVoiceMgr*>(user)->OnPortData(reinterpret_cast<const uint8_t*>(bytes), length);
    return 0;
}

// The rest of a failed transfer is not a busy loop.
void PauseAfterFailure() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace

CVoiceMgr::CVoiceMgr(VoiceAudio& audio) : audio_(audio) {}

CVoiceMgr::~CVoiceMgr() {
    DebugOutW("CVoiceMgr::~CVoiceMgr() begin\n");
    ReleasePort();  // the read thread ends before the queue and writers go
    ReleaseCapture();
    ReleasePlay();
    {
        // Needed although the releases above also close writers: StopCapture returns early when
        // the stream does not run, and then leaves its writer alone.
        std::lock_guard lock(captureWavLock_);
        captureWav_.reset();
    }
    {
        std::lock_guard lock(playWavLock_);
        playWav_.reset();
    }
    DebugOutW("CVoiceMgr::~CVoiceMgr() end\n");
}

int CVoiceMgr::VolumeToHundredthsDb(int percent) {
    if (percent <= 0) return kVolumeMin;
    // Hundredths of a decibel. 100 percent gives 0; 50 percent gives 5000 * log10(0.5) = -1505.15,
    // cut to -1505. Zero and below are handled above, as their logarithm does not exist.
    int v = static_cast<int>(5000.0 * std::log10(percent / 100.0));  // truncated toward zero
    return v < kVolumeMin ? kVolumeMin : v;
}

bool CVoiceMgr::Init(twl::HWND owner) {
    owner_ = owner;
    saveSpeech_ = GetConfigInt("software", "SaveSpeechWav", 0) == 1;
    {
        std::lock_guard lock(queueLock_);
        partial_.assign(kVoiceBlockBytes, 0);
        partialFill_ = 0;
    }

    // A worker from an earlier Init is stopped and joined before the device is opened again. A
    // missing capture device is only traced, while a missing playback device makes Init fail.
    ReleaseCapture();
    if (auto stream = audio_.OpenCapture()) {
        capture_ = std::make_unique<StreamWorker>(
            std::move(stream), [this](VoiceStream& s) { CaptureStep(s); }, "[VoiceMgr]: capture thread exit.\n");
        DebugOutW("\nInitCapture() success\n");
    } else {
        DebugOutW("[VoiceMgr]: init capture device fail.\n");
    }

    ReleasePlay();
    auto stream = audio_.OpenPlayback();
    if (!stream) {
        DebugOutW("[VoiceMgr]: DS Audio cannot be used.\n");
        return false;
    }
    play_ = std::make_unique<StreamWorker>(
        std::move(stream), [this](VoiceStream& s) { PlayStep(s); }, "[VoiceMgr]: play thread exit.\n");
    DebugOutW("\nInitPlay() success\n");
    return true;
}

// ---- capture ----

bool CVoiceMgr::StartCapture() {
    if (!capture_) return false;
    if (capture_->Running()) return true;
    if (!capture_->Start()) {
        DebugOutW("start capture fail -- NODRIVER\n");
        return false;
    }
    if (saveSpeech_) {
        auto writer = std::make_unique<WaveFileWriter>();
        // A file that cannot be opened costs the recording and not the call: the writer is dropped
        // and capture goes on.
        if (!writer->Open(QFile::encodeName(GetConfigPath(QStringLiteral("capture.wav"))).toStdString(), format_)) writer.reset();
        std::lock_guard lock(captureWavLock_);
        captureWav_ = std::move(writer);  // a previous one closes here
    }
    DebugOutW("start capture!\n");
    return true;
}

bool CVoiceMgr::StopCapture() {
    DebugOutW("StopCapture() begin\n");
    if (!capture_ || !capture_->Running()) return true;
    if (!capture_->Stop()) return false;
    {
        std::lock_guard lock(captureWavLock_);
        captureWav_.reset();
    }
    DebugOutW("StopCapture() end\n");
    return true;
}

void CVoiceMgr::CaptureStep(VoiceStream& stream) {
    uint8_t block[kVoiceBlockBytes];
    StreamResult r = stream.Transfer(block);
    if (r == StreamResult::Failed) PauseAfterFailure();
    // A woken or failed transfer leaves no complete block, so nothing is written to the file or
    // the port. The worker then sees to the command it was woken for.
    if (r != StreamResult::Ok) return;
    {
        std::lock_guard lock(captureWavLock_);
        if (captureWav_) captureWav_->Write(block, sizeof block);
    }
    port_.WriteVoicePort(block, static_cast<int>(sizeof block));
}

void CVoiceMgr::ReleaseCapture() {
    StopCapture();
    capture_.reset();  // the thread is told to end and joined
}

// ---- playback ----

bool CVoiceMgr::SetPBVolume() {
    if (!play_) {
        DebugOutW("SetPBVolume(): m_lpPlayBuffer == NULL\n");
        return false;
    }
    int centibels = VolumeToHundredthsDb(volumePercent_.load());
    // Turns hundredths of a decibel into an amplitude factor: -1505 gives 10^(-0.7525), about
    // 0.177. At the minimum the factor is exactly 0, so the lowest setting is silence and not
    // merely very quiet.
    gain_ = centibels <= kVolumeMin ? 0.0 : std::pow(10.0, centibels / 2000.0);
    return true;
}

bool CVoiceMgr::SetVolume(int percent) {
    // Kept even when there is no playback worker yet; StartPlay calls SetPBVolume again and picks
    // the value up.
    volumePercent_ = percent;
    SetPBVolume();
    return true;
}

bool CVoiceMgr::StartPlay() {
    if (!play_) return false;
    if (play_->Running()) return true;
    SetPBVolume();
    {
        std::lock_guard lock(queueLock_);
        // Speech that came in before playback started is dropped, so the call does not begin with
        // old sound. This happens before Start, while the play thread is not yet taking blocks.
        partialFill_ = 0;
        playQueue_.clear();
    }
    if (!play_->Start()) {
        DebugOutW("start play fail -- PRIOLEVELNEEDED\n");
        return false;
    }
    if (saveSpeech_) {
        auto writer = std::make_unique<WaveFileWriter>();
        if (!writer->Open(QFile::encodeName(GetConfigPath(QStringLiteral("play.wav"))).toStdString(), format_)) writer.reset();
        std::lock_guard lock(playWavLock_);
        playWav_ = std::move(writer);
    }
    DebugOutW("start play!\n");
    return true;
}

bool CVoiceMgr::StopPlay() {
    DebugOutW("StopPlay() begin\n");
    bool ok = true;
    if (play_ && play_->Running()) {
        DebugOutW("stop play!\n");
        ok = play_->Stop();
    }
    if (!ok) return false;
    {
        std::lock_guard lock(playWavLock_);
        playWav_.reset();
    }
    DebugOutW("StopPlay() end\n");
    return true;
}

// With an empty queue a block of silence is played, so the stream keeps moving and new speech
// waits for at most the block in progress.
void CVoiceMgr::PlayStep(VoiceStream& stream) {
    uint8_t block[kVoiceBlockBytes];
    std::vector<uint8_t> taken;
    {
        std::lock_guard lock(queueLock_);
        if (!playQueue_.empty()) {
            taken = std::move(playQueue_.front());
            playQueue_.pop_front();
        }
    }
    bool have = !taken.empty();
    // Copies a full block without a check of its own: OnPortData queues whole blocks of
    // kVoiceBlockBytes and nothing shorter. The original stays in taken, in case it has to go
    // back.
    if (have) std::memcpy(block, taken.data(), sizeof block);
    if (!have) {
        std::memset(block, 0, sizeof block);
    } else if (double g = gain_.load(); g != 1.0) {
        for (size_t i = 0; i + 1 < sizeof block; i += 2) {
            // Samples are little-endian, low byte first. At a gain of 0.177 the sample -1000
            // becomes -177, stored as 0x4F and 0xFF.
            int16_t s = static_cast<int16_t>(block[i] | (block[i + 1] << 8));
            int16_t v = static_cast<int16_t>(std::lround(s * g));
            block[i] = static_cast<uint8_t>(v);
            block[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        }
    }
    StreamResult r = stream.Transfer(block);
    if (r == StreamResult::Failed) PauseAfterFailure();
    // Silence that was not played is simply forgotten. Real speech goes back unscaled, so that the
    // next attempt applies the gain of that moment, and not a second time on top of the first.
    if (r == StreamResult::Ok || !have) return;
    // Not played: the block goes back to the head of the queue, unscaled.
    std::lock_guard lock(queueLock_);
    playQueue_.push_front(std::move(taken));
}

void CVoiceMgr::OnPortData(const uint8_t* data, int length) {
    if (!data || length <= 0) {
        DebugOutW("CVoiceMgr: pData=0x%p, nLen=%d, lost data !!!!!!!\n", static_cast<const void*>(data), length);
        return;
    }
    {
        std::lock_guard lock(playWavLock_);
        if (playWav_) playWav_->Write(data, static_cast<size_t>(length));
    }
    std::lock_guard lock(queueLock_);
    // Makes sure the buffer has its full size before the copy below, whether or not Init has run.
    if (partial_.size() != kVoiceBlockBytes) partial_.assign(kVoiceBlockBytes, 0);
    size_t at = 0, n = static_cast<size_t>(length);
    while (at < n) {
        // Takes what is left of the input or what still fits, whichever is less. With 2000 bytes
        // waiting and 3000 arriving, 560 complete a block and the other 2440 start the next one.
        size_t take = std::min(n - at, kVoiceBlockBytes - partialFill_);
        std::memcpy(partial_.data() + partialFill_, data + at, take);
        partialFill_ += take;
        at += take;
        if (partialFill_ == kVoiceBlockBytes) {
            // A copy is queued, so partial_ can be filled again at once.
            playQueue_.push_back(partial_);
            partialFill_ = 0;
        }
    }
    // When the player falls too far behind, the whole backlog goes, which brings the sound back to
    // the present. The partly filled block is kept, so the sample boundaries stay in step with the
    // incoming bytes.
    if (playQueue_.size() > kPlayQueueLimit) {
        DebugOutW("play queue full!\n");
        playQueue_.clear();
    }
}

void CVoiceMgr::ReleasePlay() {
    // The order matters: the thread is stopped and joined before the queue is emptied, as a step
    // cut short may still put its block back.
    StopPlay();
    play_.reset();
    std::lock_guard lock(queueLock_);
    playQueue_.clear();
}

// ---- the port ----

bool CVoiceMgr::AttachPort(int comNumber) {
    DebugOutW("[VoiceMgr]: AttachPort: %d\n", comNumber);
    char name[32];
    // Port 12 becomes \\.\COM12. The longest int takes 11 characters, which with the 7 of the
    // prefix and the end mark fits well within the 32.
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", comNumber);
    return port_.OpenVoicePort(name, &OnVoicePortData, this);
}

bool CVoiceMgr::ReleasePort() {
    DebugOutW("[VoiceMgr]: VoiceMgr::ReleasePort()\n");
    return port_.CloseVoicePort();
}

size_t CVoiceMgr::QueuedBlocks() const {
    std::lock_guard lock(queueLock_);
    // Whole blocks only; what is still being collected is reported by PartialBytes.
    return playQueue_.size();
}

size_t CVoiceMgr::PartialBytes() const {
    std::lock_guard lock(queueLock_);
    return partialFill_;
}

bool CVoiceMgr::IsCapturing() const { return capture_ && capture_->Running(); }
bool CVoiceMgr::IsPlaying() const { return play_ && play_->Running(); }
