// Call speech on ALSA devices: one PCM per stream, opened at Start and
// closed at Stop, in non-blocking mode so that a Transfer waits in poll()
// beside a wake-up descriptor instead of inside ALSA. An overrun or
// underrun (xrun) is recovered and the transfer goes on.
#include "managers/voice_audio.h"

#include "platform/audio/alsa_lib.h"


#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using twl::audio::Alsa;

// A frame is one mono 16-bit sample, two bytes, so a voice block is exactly one period.
constexpr snd_pcm_uframes_t kPeriodFrames = kVoiceBlockBytes / 2;  // 1280
// Four periods, 5120 frames, are asked for as the device buffer.
constexpr snd_pcm_uframes_t kBufferFrames = kPeriodFrames * 4;

// One direction of speech on one device. pcm_ has no lock, so the caller must keep Start, Stop and
// Transfer from overlapping; Wake touches only the eventfd and can come from another thread during
// a Transfer.
class AlsaVoiceStream : public VoiceStream {
public:
    AlsaVoiceStream(std::string device, snd_pcm_stream_t direction)
        : device_(std::move(device)), direction_(direction), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~AlsaVoiceStream() override {
        Stop();
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    // True when the device opens with the speech format now.
    bool Probe() {
        // The device is not kept after the probe, so a later Start opens it anew and can still
        // fail.
        if (!Open()) return false;
        Close();
        return true;
    }

    bool Start() override {
        if (pcm_) return true;
        TakeWake();  // a wake meant for the previous run
        if (!Open()) return false;
        // Capture is started by hand; playback starts by itself once the threshold set in Open has
        // been written.
        if (direction_ == SND_PCM_STREAM_CAPTURE && Alsa().snd_pcm_start(pcm_) < 0) {
            Close();
            return false;
        }
        return true;
    }
    bool Stop() override {
        if (!pcm_) return true;
        // Drop throws away samples not yet played instead of waiting for them, so Stop returns
        // quickly.
        Alsa().snd_pcm_drop(pcm_);
        Close();
        return true;
    }
    bool IsRunning() const override { return pcm_ != nullptr; }

    void Wake() override {
        // Writes add up in the eventfd and one read clears them: three wakes before a read count
        // as one. A wake with no Transfer running stays pending and ends the next one, unless
        // Start clears it first.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    // Moves one whole block of kPeriodFrames frames, in as many pieces as the device takes. Ok
    // means the block is complete; on Woken or Failed part of it may already have moved, and the
    // count is not reported.
    StreamResult Transfer(uint8_t* block) override {
        if (!pcm_) return StreamResult::Failed;
        snd_pcm_uframes_t done = 0;
        while (done < kPeriodFrames) {
            // Checked on every round, so that a device which is always ready cannot hold off a
            // wake.
            if (TakeWake()) return StreamResult::Woken;
            snd_pcm_sframes_t n =
                direction_ == SND_PCM_STREAM_CAPTURE
                    ? Alsa().snd_pcm_readi(pcm_, block + done * 2, kPeriodFrames - done)
                    : Alsa().snd_pcm_writei(pcm_, block + done * 2, kPeriodFrames - done);
            if (n > 0) {
                // After 500 frames, for example, the next piece starts at byte 1000 and asks for
                // the other 780.
                done += static_cast<snd_pcm_uframes_t>(n);
                continue;
            }
            if (n == -EAGAIN || n == 0) {
                if (!WaitReady()) return StreamResult::Woken;
                continue;
            }
            // An xrun or a suspend: recover and go on with this block.
            if (Alsa().snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return StreamResult::Failed;
            // Recovering from an overrun leaves the stream prepared but not running, so capture is
            // started again; playback starts once its threshold is refilled. done is kept, so the
            // block goes on where it stopped.
            if (direction_ == SND_PCM_STREAM_CAPTURE) Alsa().snd_pcm_start(pcm_);
        }
        return StreamResult::Ok;
    }

private:
    // Opens and sets up the device completely or not at all: on failure pcm_ is null again and a
    // later Start can retry.
    bool Open() {
        if (Alsa().snd_pcm_open(&pcm_, device_.c_str(), direction_, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return false;
        }
        // The parameter structs are opaque, so the library loaded at run time is asked for their
        // size.
        std::vector<char> hwSpace(Alsa().snd_pcm_hw_params_sizeof());
        auto* hw = reinterpret_cast<snd_pcm_hw_params_t*>(hwSpace.data());
        unsigned rate = kVoiceSampleRate;
        snd_pcm_uframes_t period = kPeriodFrames, buffer = kBufferFrames;
        int dir = 0;
        // The chain stops at the first refusal. ALSA may round the rate, so it is compared
        // afterwards and must match exactly; period and buffer may be rounded, and period then
        // holds what the device granted.
        bool ok = Alsa().snd_pcm_hw_params_any(pcm_, hw) >= 0 &&
                  Alsa().snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                  Alsa().snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
                  Alsa().snd_pcm_hw_params_set_channels(pcm_, hw, 1) >= 0 &&
                  Alsa().snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, &dir) >= 0 && rate == kVoiceSampleRate &&
                  Alsa().snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir) >= 0 &&
                  Alsa().snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer) >= 0 && Alsa().snd_pcm_hw_params(pcm_, hw) >= 0;
        if (ok && direction_ == SND_PCM_STREAM_PLAYBACK) {
            std::vector<char> swSpace(Alsa().snd_pcm_sw_params_sizeof());
            auto* sw = reinterpret_cast<snd_pcm_sw_params_t*>(swSpace.data());
            // Uses the granted period: if the device gave 1024 frames instead of 1280, playback
            // starts after 1024.
            ok = Alsa().snd_pcm_sw_params_current(pcm_, sw) >= 0 &&
                 Alsa().snd_pcm_sw_params_set_start_threshold(pcm_, sw, period) >= 0 && Alsa().snd_pcm_sw_params(pcm_, sw) >= 0;
        }
        ok = ok && Alsa().snd_pcm_prepare(pcm_) >= 0;
        if (!ok) Close();
        return ok;
    }
    void Close() {
        if (pcm_) Alsa().snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    bool TakeWake() {
        uint64_t v;
        // Reading resets the counter to zero; with no wake pending the non-blocking read fails at
        // once and gives false.
        return ::read(wakeFd_, &v, sizeof v) == sizeof v;
    }
    // Waits until the device can move samples; false when woken.
    bool WaitReady() {
        int count = Alsa().snd_pcm_poll_descriptors_count(pcm_);
        // ALSA's descriptors come first and the wake descriptor takes the last slot. If ALSA names
        // none, only the wake is watched.
        std::vector<pollfd> fds(static_cast<size_t>(count > 0 ? count : 0) + 1);
        if (count > 0) Alsa().snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count));
        fds.back() = {wakeFd_, POLLIN, 0};
        ::poll(fds.data(), fds.size(), 1000);
        if (fds.back().revents & POLLIN) {
            // Consumed here, or the next Transfer would be woken again by the same wake.
            TakeWake();
            return false;
        }
        // Also reached when the one-second limit runs out, so true is no promise of samples;
        // Transfer tries again and comes back here on -EAGAIN.
        return true;
    }

    std::string device_;
    snd_pcm_stream_t direction_;
    int wakeFd_;
    // Non-null exactly while the device is open, which is what IsRunning reports.
    snd_pcm_t* pcm_ = nullptr;
};

// Replaces ALSA's default handler, which prints to standard error; failures are seen through
// return codes instead.
void OnAlsaError(const char*, int, const char*, int, const char*, ...) {}

class AlsaVoiceAudio : public VoiceAudio {
public:
    AlsaVoiceAudio(std::string capture, std::string playback)
        : capture_(std::move(capture)), playback_(std::move(playback)) {
        // The handler is one setting for the whole process, so it is set only once.
        static std::once_flag once;
        std::call_once(once, [] { Alsa().snd_lib_error_set_handler(&OnAlsaError); });
    }
    std::unique_ptr<VoiceStream> OpenCapture() override { return Make(capture_, SND_PCM_STREAM_CAPTURE); }
    std::unique_ptr<VoiceStream> OpenPlayback() override { return Make(playback_, SND_PCM_STREAM_PLAYBACK); }

private:
    static std::unique_ptr<VoiceStream> Make(const std::string& device, snd_pcm_stream_t dir) {
        auto s = std::make_unique<AlsaVoiceStream>(device, dir);
        // Null when the device cannot be opened right now; otherwise the stream is handed out
        // closed, until Start.
        if (!s->Probe()) return nullptr;
        return s;
    }
    std::string capture_, playback_;
};

// Gives null streams, the same answer as a device that fails its probe, so callers have one case
// to handle.
class NoVoiceAudio : public VoiceAudio {
public:
    std::unique_ptr<VoiceStream> OpenCapture() override { return nullptr; }
    std::unique_ptr<VoiceStream> OpenPlayback() override { return nullptr; }
};

}  // namespace

std::unique_ptr<VoiceAudio> MakeAlsaVoiceAudio(std::string captureDevice, std::string playbackDevice) {
    // Without libasound there is no call sound, as without a sound device.
    if (!twl::audio::LoadAlsa())
        return std::make_unique<NoVoiceAudio>();
    return std::make_unique<AlsaVoiceAudio>(std::move(captureDevice), std::move(playbackDevice));
}

std::unique_ptr<VoiceAudio> MakeProgramVoiceAudio() {
    const char* env = std::getenv("TWL_AUDIO");
    std::string setting = env ? env : "";
    if (setting == "null") return std::make_unique<NoVoiceAudio>();
    // "alsa:hw:1" gives the device "hw:1"; an unset variable or a value without the prefix gives
    // "default". Capture and playback share the device.
    std::string device = setting.rfind("alsa:", 0) == 0 ? setting.substr(5) : "default";
    return MakeAlsaVoiceAudio(device, device);
}
