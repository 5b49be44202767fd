// WAV playback on an ALSA device, on a worker thread per sound.
#include "platform/audio/sound_player.h"

#include "platform/audio/alsa_lib.h"
#include "platform/audio/wav_file.h"
#include "platform/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace twl::audio {
namespace {

// ALSA prints its own errors to stderr; send them to the trace instead.
void OnAlsaError(const char*, int, const char*, int, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    // Cuts a message longer than 511 characters; the result is still terminated.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    TraceWrite(std::string("[Sound] ALSA: ") + text + "\n");
}

// Needs a LoadAlsa that has succeeded, since Alsa aborts otherwise. The handler is global to the
// library, so one installation serves every player.
void QuietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { Alsa().snd_lib_error_set_handler(&OnAlsaError); });
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { Alsa().snd_pcm_close(pcm); }
};
using PcmPtr = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Non-blocking, so that the worker never sits in a write it cannot leave.
PcmPtr OpenPcm(const std::string& device) {
    if (!LoadAlsa())
        return nullptr;
    QuietAlsa();
    snd_pcm_t* pcm = nullptr;
    if (Alsa().snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    return PcmPtr(pcm);
}

constexpr unsigned kLatencyUs = 200000;
constexpr int kWaitMs = 50;

class AlsaSoundPlayer : public SoundPlayer {
public:
    explicit AlsaSoundPlayer(std::string device) : device_(std::move(device)) {}
    // Joins the worker, which uses this object's members; destroying a std::thread that is still
    // joinable would end the program.
    ~AlsaSoundPlayer() override { Stop(); }

    bool PlayFile(const std::string& path, PlayMode mode) override;
    void Stop() override;
    bool IsPlaying() const override { return playing_; }

private:
    void Run(PcmPtr pcm, WavData wav, PlayMode mode);
    bool WriteAll(snd_pcm_t* pcm, const WavData& wav, PlayMode mode);
    void PlayOut(snd_pcm_t* pcm);

    std::string device_;
    std::mutex mutex_;  // serialises PlayFile and Stop
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
};

bool AlsaSoundPlayer::PlayFile(const std::string& path, PlayMode mode) {
    WavData wav;
    std::string error;
    if (!ReadWavFile(path, wav, error)) {
        TraceWrite("[Sound] cannot play " + path + ": " + error + "\n");
        return false;
    }
    std::lock_guard lock(mutex_);
    // The old worker must be gone before the device is opened again: it owns the previous PCM and
    // closes it as it ends, and a device without mixing accepts one opener at a time. The join is
    // also needed because assigning to a joinable std::thread terminates the program.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    PcmPtr pcm = OpenPcm(device_);
    snd_pcm_format_t format = wav.format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 lets ALSA resample when the device lacks the file's rate; the latency asked for is 0.2
    // s.
    if (!pcm || Alsa().snd_pcm_set_params(pcm.get(), format, SND_PCM_ACCESS_RW_INTERLEAVED,
                                   unsigned(wav.format.channels), unsigned(wav.format.sampleRate), 1,
                                   kLatencyUs) < 0) {
        TraceWrite("[Sound] device \"" + device_ + "\" cannot play " + path + "\n");
        return false;
    }
    // Cleared only after the join, or the old worker could miss its stop. playing_ is set before
    // the thread starts, so that a very short sound's worker cannot clear it first and leave it
    // stuck at true.
    stop_ = false;
    playing_ = true;
    worker_ = std::thread(&AlsaSoundPlayer::Run, this, std::move(pcm), std::move(wav), mode);
    return true;
}

void AlsaSoundPlayer::Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

// Owns the PCM and the samples for the whole playback. WriteAll also answers true when stopped,
// hence the second look at stop_ before playing out; the drop then discards whatever is still
// queued.
void AlsaSoundPlayer::Run(PcmPtr pcm, WavData wav, PlayMode mode) {
    if (WriteAll(pcm.get(), wav, mode) && !stop_)
        PlayOut(pcm.get());
    Alsa().snd_pcm_drop(pcm.get());
    playing_ = false;
}

// Writes the samples (over and over when looping) until done or stopped;
// false when the device failed.
bool AlsaSoundPlayer::WriteAll(snd_pcm_t* pcm, const WavData& wav, PlayMode mode) {
    const size_t frameBytes = size_t(wav.format.FrameBytes());
    const size_t total = wav.Frames();
    // At 44100 Hz this is 2206 frames, so a sound of 5000 goes out as 2206, 2206 and 588. The
    // added 1 keeps the chunk above zero at very low rates.
    const size_t chunk = size_t(wav.format.sampleRate) / 20 + 1;  // 50 ms
    size_t done = 0;
    while (!stop_ && total > 0) {
        if (done == total) {
            if (mode != PlayMode::kLoop)
                return true;
            done = 0;
        }
        size_t frames = std::min(chunk, total - done);
        snd_pcm_sframes_t n = Alsa().snd_pcm_writei(pcm, wav.samples.data() + done * frameBytes, frames);
        // The device's buffer is full. The wait is bounded, so stop_ is looked at again after
        // about 50 ms at the latest.
        if (n == -EAGAIN) {
            Alsa().snd_pcm_wait(pcm, kWaitMs);
        } else if (n < 0) {
            // After an underrun or a suspend, done has not moved, so the same frames are offered
            // again once the device has recovered.
            if (Alsa().snd_pcm_recover(pcm, int(n), 1) < 0)
                return false;
        } else {
            // A write may take fewer frames than offered; the next round continues from the first
            // one not taken.
            done += size_t(n);
        }
    }
    return true;
}

// Lets what the device holds play to its end, unless stopped first.
void AlsaSoundPlayer::PlayOut(snd_pcm_t* pcm) {
    // On a non-blocking PCM, drain answers -EAGAIN while sound is still queued; any other answer
    // leaves nothing to wait for.
    if (Alsa().snd_pcm_drain(pcm) != -EAGAIN)
        return;
    // The wait can return at once with ready or an error while draining goes on; the short sleep
    // keeps this loop from spinning.
    while (!stop_ && Alsa().snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING)
        if (Alsa().snd_pcm_wait(pcm, kWaitMs) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

bool AlsaDeviceAvailable(const std::string& device) {
    // Opens the device just to see whether it can be, and closes it again as the temporary goes.
    return LoadAlsa() && OpenPcm(device) != nullptr;
}

std::unique_ptr<SoundPlayer> MakeAlsaSoundPlayer(const std::string& device) {
    return std::make_unique<AlsaSoundPlayer>(device);
}

}  // namespace twl::audio
