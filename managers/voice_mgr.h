#pragma once
// The voice manager: connects the modem's voice port with the sound card
// during a call. Captured speech is written to the port; speech from the
// port is cut into 80 ms blocks, queued (at most 50 blocks) and played. Both
// directions can be recorded to capture.wav and play.wav in the data
// folder (config.ini [software] SaveSpeechWav=1).
//
// Threads: the main thread (every public operation), the capture thread,
// the play thread and the voice port's read thread. Each stream is touched
// only by its own thread: Start and Stop hand the work to that thread and
// wait for its answer, waking it from a blocked transfer. The play queue
// and the partial block are guarded by the queue lock, each WAV writer by a
// lock of its own, so no writer is closed while another thread writes it.

#include "managers/voice_audio.h"
#include "managers/wave_file_writer.h"
#include "modem/link/connection.h"
#include "platform/msg_window.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class StreamWorker;

class CVoiceMgr {
public:
    static constexpr size_t kPlayQueueLimit = 50;
    static constexpr int kVolumeMin = -10000;  // hundredths of a dB: silence

    explicit CVoiceMgr(VoiceAudio& audio);  // audio outlives the manager
    virtual ~CVoiceMgr();
    CVoiceMgr(const CVoiceMgr&) = delete;
    CVoiceMgr& operator=(const CVoiceMgr&) = delete;

    // Reads SaveSpeechWav and opens the devices; true when playback is usable.
    bool Init(twl::HWND owner);
    bool StartCapture();
    bool StopCapture();
    bool StartPlay();
    bool StopPlay();
    bool SetVolume(int percent);
    bool AttachPort(int comNumber);
    bool ReleasePort();

    // Data from the voice port (its read thread).
    void OnPortData(const uint8_t* data, int length);

    // The playback volume in hundredths of a dB for a percentage.
    static int VolumeToHundredthsDb(int percent);

    size_t QueuedBlocks() const;
    size_t PartialBytes() const;
    bool IsCapturing() const;
    bool IsPlaying() const;

private:
    void ReleaseCapture();
    void ReleasePlay();
    bool SetPBVolume();
    void CaptureStep(VoiceStream& stream);
    void PlayStep(VoiceStream& stream);

    VoiceAudio& audio_;
    twl::HWND owner_ = nullptr;
    bool saveSpeech_ = false;
    WaveFormat format_;

    std::mutex captureWavLock_;
    std::unique_ptr<WaveFileWriter> captureWav_;
    std::mutex playWavLock_;
    std::unique_ptr<WaveFileWriter> playWav_;

    mutable std::mutex queueLock_;
    std::deque<std::vector<uint8_t>> playQueue_;
    std::vector<uint8_t> partial_;
    size_t partialFill_ = 0;

    std::atomic<int> volumePercent_{100};
    std::atomic<double> gain_{1.0};

    Connection port_;
    std::unique_ptr<StreamWorker> capture_;
    std::unique_ptr<StreamWorker> play_;
};
