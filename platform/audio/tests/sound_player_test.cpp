#include "platform/audio/sound_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using twl::audio::PlayMode;

// A mono 16-bit WAV file of the given number of frames of silence.
fs::path WriteWav(const fs::path& dir, const char* name, uint32_t frames, uint32_t rate = 8000) {
    fs::path p = dir / name;
    std::ofstream out(p, std::ios::binary);
    auto put32 = [&](uint32_t x) { out.write(reinterpret_cast<const char*>(&x), 4); };
    auto put16 = [&](uint16_t x) { out.write(reinterpret_cast<const char*>(&x), 2); };
    out.write("RIFF", 4);
    put32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(frames * 2);
    std::vector<char> zeros(frames * 2, 0);
    out.write(zeros.data(), std::streamsize(zeros.size()));
    return p;
}

class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/twl-sound-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Waits, within a generous bound, for the player to finish.
    static bool WaitUntilIdle(const twl::audio::SoundPlayer& p) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (p.IsPlaying() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !p.IsPlaying();
    }
    fs::path dir_;
};

TEST_F(SoundPlayerTest, NullPlayerChecksTheFileAndPlaysNothing) {
    auto player = twl::audio::MakeNullSoundPlayer();
    EXPECT_TRUE(player->PlayFile(WriteWav(dir_, "a.wav", 100).string(), PlayMode::kOnce));
    EXPECT_FALSE(player->IsPlaying());
    std::ofstream(dir_ / "bad.wav") << "not a wav";
    EXPECT_FALSE(player->PlayFile((dir_ / "bad.wav").string(), PlayMode::kOnce));
    EXPECT_FALSE(player->PlayFile((dir_ / "missing.wav").string(), PlayMode::kOnce));
}

TEST_F(SoundPlayerTest, EnvironmentChoosesTheNullPlayer) {
    setenv("TWL_AUDIO", "null", 1);
    auto previous = twl::audio::SetProgramSoundPlayer(nullptr);
    twl::audio::SoundPlayer& player = twl::audio::ProgramSoundPlayer();
    EXPECT_TRUE(player.PlayFile(WriteWav(dir_, "a.wav", 100).string(), PlayMode::kLoop));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(&player, &twl::audio::ProgramSoundPlayer());  // made once
    twl::audio::SetProgramSoundPlayer(std::move(previous));
    unsetenv("TWL_AUDIO");
}

TEST_F(SoundPlayerTest, UnknownAlsaDeviceIsNotAvailable) {
    EXPECT_FALSE(twl::audio::AlsaDeviceAvailable("no-such-device-xyz"));
    auto player = twl::audio::MakeAlsaSoundPlayer("no-such-device-xyz");
    EXPECT_FALSE(player->PlayFile(WriteWav(dir_, "a.wav", 100).string(), PlayMode::kOnce));
    EXPECT_FALSE(player->IsPlaying());
}

// ALSA's "null" device takes samples without hardware, so the player's
// worker runs for real.
class AlsaNullDevice : public SoundPlayerTest {
protected:
    void SetUp() override {
        SoundPlayerTest::SetUp();
        if (!twl::audio::AlsaDeviceAvailable("null"))
            GTEST_SKIP() << "ALSA null device not configured";
    }
};

TEST_F(AlsaNullDevice, PlaysToTheEndOnce) {
    auto player = twl::audio::MakeAlsaSoundPlayer("null");
    fs::path wav = WriteWav(dir_, "a.wav", 800);
    ASSERT_TRUE(player->PlayFile(wav.string(), PlayMode::kOnce));
    fs::remove(wav);  // the player has read it already
    EXPECT_TRUE(WaitUntilIdle(*player));
}

TEST_F(AlsaNullDevice, LoopPlaysUntilStoppedAndANewSoundReplacesTheOld) {
    auto player = twl::audio::MakeAlsaSoundPlayer("null");
    fs::path wav = WriteWav(dir_, "a.wav", 80);
    ASSERT_TRUE(player->PlayFile(wav.string(), PlayMode::kLoop));
    EXPECT_TRUE(player->IsPlaying());
    ASSERT_TRUE(player->PlayFile(wav.string(), PlayMode::kLoop));
    EXPECT_TRUE(player->IsPlaying());
    player->Stop();
    EXPECT_FALSE(player->IsPlaying());
    player->Stop();  // stopping twice is harmless
}

TEST_F(AlsaNullDevice, RefusedFileLeavesNothingPlaying) {
    auto player = twl::audio::MakeAlsaSoundPlayer("null");
    std::ofstream(dir_ / "bad.wav") << "RIFF....WAVE";
    EXPECT_FALSE(player->PlayFile((dir_ / "bad.wav").string(), PlayMode::kOnce));
    EXPECT_FALSE(player->IsPlaying());
}

}  // namespace
