#pragma once
// The program's sound player: plays one WAV file at a time in the
// background, as the alert and melody sounds need.

#include <memory>
#include <string>

namespace twl::audio {

enum class PlayMode { kOnce, kLoop };

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts playing the WAV file in the background, in place of whatever
    // plays. The file is read before the call returns, so it may be removed
    // afterwards. False when the file is not a playable WAV file or the
    // device cannot take it; nothing plays then.
    virtual bool PlayFile(const std::string& path, PlayMode mode) = 0;
    // Stops the sound that plays, if any; returns when it has stopped.
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
};

// A player without a device: it checks the file and plays nothing.
std::unique_ptr<SoundPlayer> MakeNullSoundPlayer();

// A player on an ALSA playback device ("default", "null", "hw:0", ...).
std::unique_ptr<SoundPlayer> MakeAlsaSoundPlayer(const std::string& device);

// True when the ALSA device can be opened for playback now.
bool AlsaDeviceAvailable(const std::string& device);

// The program's player, made on first use from the environment: TWL_AUDIO
// "null" gives the null player, "alsa:<device>" that ALSA device; otherwise
// ALSA's "default" device when it can be opened, else the null player.
SoundPlayer& ProgramSoundPlayer();

// Puts another player in place of the program's (tests); answers the old one.
// Not for use while another thread plays through the program's player.
std::unique_ptr<SoundPlayer> SetProgramSoundPlayer(std::unique_ptr<SoundPlayer> player);

}  // namespace twl::audio
