#pragma once
// The sound card as the voice manager uses it: one capture and one playback
// stream of call speech, 16 kHz mono signed 16-bit, moved in blocks of
// 80 ms. A stream is used by one thread at a time (the manager's capture or
// play thread), except Wake, which any thread may call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

inline constexpr int kVoiceSampleRate = 16000;
inline constexpr int kVoiceBytesPerSecond = 32000;
inline constexpr int kVoiceBlockMs = 80;
inline constexpr size_t kVoiceBlockBytes = kVoiceBytesPerSecond * kVoiceBlockMs / 1000;  // 2560

enum class StreamResult { Ok, Woken, Failed };

class VoiceStream {
public:
    virtual ~VoiceStream() = default;
    virtual bool Start() = 0;  // the stream begins to move samples
    virtual bool Stop() = 0;   // and stops, dropping what it buffers
    virtual bool IsRunning() const = 0;
    // Moves one block (kVoiceBlockBytes): capture fills it, playback plays it.
    // Blocks until the device has taken or given it, or until Wake.
    virtual StreamResult Transfer(uint8_t* block) = 0;
    // Makes a Transfer that blocks (or the next one) return Woken.
    virtual void Wake() = 0;
};

class VoiceAudio {
public:
    virtual ~VoiceAudio() = default;
    // Null when the machine has no such device.
    virtual std::unique_ptr<VoiceStream> OpenCapture() = 0;
    virtual std::unique_ptr<VoiceStream> OpenPlayback() = 0;
};

// ALSA devices by name ("default", "hw:1", ...).
std::unique_ptr<VoiceAudio> MakeAlsaVoiceAudio(std::string captureDevice, std::string playbackDevice);

// The program's sound card: TWL_AUDIO "null" gives none, "alsa:<device>"
// that ALSA device, anything else ALSA's "default".
std::unique_ptr<VoiceAudio> MakeProgramVoiceAudio();
