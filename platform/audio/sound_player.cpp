/*
 * Chooses and holds the one sound player the program shares. The first request reads the
 * environment and builds either an ALSA player or one that is silent; the choice then stays in a
 * slot until it is replaced. One mutex guards making and swapping, but not the use of the player
 * handed out.
 */
#include "platform/audio/sound_player.h"

#include "platform/audio/wav_file.h"
#include "platform/trace.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace twl::audio {
namespace {

class NullSoundPlayer : public SoundPlayer {
public:
    bool PlayFile(const std::string& path, PlayMode) override {
        WavData wav;
        std::string error;
        // Reads the file even though nothing will sound, so a missing or malformed one fails here
        // too.
        if (ReadWavFile(path, wav, error))
            return true;
        TraceWrite("[Sound] cannot play " + path + ": " + error + "\n");
        return false;
    }
    void Stop() override {}
    bool IsPlaying() const override { return false; }
};

std::mutex& PlayerMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<SoundPlayer>& PlayerSlot() {
    static std::unique_ptr<SoundPlayer> player;
    return player;
}

std::unique_ptr<SoundPlayer> MakeFromEnvironment() {
    const char* env = std::getenv("TWL_AUDIO");
    std::string_view mode = env ? env : "";
    if (mode == "null")
        return MakeNullSoundPlayer();
    std::string device = "default";
    // "alsa:hw:0" gives the device "hw:0"; other values keep "default".
    if (mode.substr(0, 5) == "alsa:")
        device = std::string(mode.substr(5));
    if (AlsaDeviceAvailable(device))
        return MakeAlsaSoundPlayer(device);
    TraceWrite("[Sound] no playback device \"" + device + "\"; sounds are not played\n");
    return MakeNullSoundPlayer();
}

}  // namespace

std::unique_ptr<SoundPlayer> MakeNullSoundPlayer() {
    return std::make_unique<NullSoundPlayer>();
}

SoundPlayer& ProgramSoundPlayer() {
    std::lock_guard lock(PlayerMutex());
    std::unique_ptr<SoundPlayer>& slot = PlayerSlot();
    if (!slot)
        slot = MakeFromEnvironment();
    return *slot;
}

std::unique_ptr<SoundPlayer> SetProgramSoundPlayer(std::unique_ptr<SoundPlayer> player) {
    std::lock_guard lock(PlayerMutex());
    // The old player goes to the caller. Putting null in empties the slot, and the next
    // ProgramSoundPlayer call reads the environment again.
    std::swap(PlayerSlot(), player);
    return player;
}

}  // namespace twl::audio
