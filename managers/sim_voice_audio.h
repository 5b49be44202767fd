#pragma once
// A sound card for tests and benchmarks: capture delivers what a source
// function makes, playback keeps what it is given. Paced, each block takes
// 80 ms of real time as on a device; unpaced, blocks move at once.

#include "managers/voice_audio.h"

#include <condition_variable>
#include <mutex>
#include <string>

class SimVoiceAudio : public VoiceAudio {
public:
    // Fills one captured block.
    using Source = std::function<void(uint8_t* block, size_t bytes)>;

    explicit SimVoiceAudio(bool paced = true);

    void SetCaptureSource(Source source);  // silence when unset
    void SetHasCapture(bool has);
    void SetHasPlayback(bool has);
    // The bytes played since the last Take (at most 16 MiB are kept).
    std::string TakePlayed();
    size_t PlayedBlocks() const;
    size_t CapturedBlocks() const;
    // Waits until at least n blocks were played in total.
    bool WaitPlayedBlocks(size_t n, int timeoutMs);

    std::unique_ptr<VoiceStream> OpenCapture() override;
    std::unique_ptr<VoiceStream> OpenPlayback() override;

private:
    friend class SimVoiceStream;
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        Source source;
        std::string played;
        size_t playedBlocks = 0;
        size_t capturedBlocks = 0;
        bool paced = true;
        bool hasCapture = true;
        bool hasPlayback = true;
    };
    std::shared_ptr<Shared> shared_;
};
