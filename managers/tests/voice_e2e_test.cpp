// Call speech between the simulator's voice port and the simulated sound
// card: the port's 1 kHz tone is played, captured blocks reach the port in
// order, and stop and release while both threads and the port's read
// thread run (the sanitizers watch).

#include "managers/sim_voice_audio.h"
#include "managers/tests/fake_system.h"
#include "managers/voice_mgr.h"
#include "tools/modemsim/simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int16_t SampleAt(const std::string& s, size_t i) {
    return static_cast<int16_t>(static_cast<uint8_t>(s[i]) | (static_cast<uint8_t>(s[i + 1]) << 8));
}

bool SilentBlock(const std::string& s, size_t b) {
    for (size_t i = b; i + 3 < b + kVoiceBlockBytes; i += 2)
        if (SampleAt(s, i) != 0) return false;
    return true;
}

size_t SoundingBlocks(const std::string& s) {
    size_t n = 0;
    for (size_t b = 0; b + kVoiceBlockBytes <= s.size(); b += kVoiceBlockBytes) n += SilentBlock(s, b) ? 0 : 1;
    return n;
}

class VoiceE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.start());
        setenv("TWL_DEV_ROOT", sim_.devRoot().c_str(), 1);
        // Captured block k holds the sample value k + 1 throughout.
        audio_.SetCaptureSource([this](uint8_t* block, size_t n) {
            int16_t v = static_cast<int16_t>(++captured_);
            for (size_t i = 0; i + 1 < n; i += 2) {
                block[i] = static_cast<uint8_t>(v);
                block[i + 1] = static_cast<uint8_t>(v >> 8);
            }
        });
    }
    void TearDown() override {
        sim_.stop();
        unsetenv("TWL_DEV_ROOT");
    }
    int VoiceCom() const { return modemsim::Simulator::comNumber(modemsim::Port::Voice); }

    modemsim::Simulator sim_;
    SimVoiceAudio audio_;
    int captured_ = 0;  // touched by the capture thread only
};

TEST_F(VoiceE2eTest, ToneFromThePortIsPlayedAndCaptureReachesThePort) {
    CVoiceMgr mgr(audio_);
    ASSERT_TRUE(mgr.Init(nullptr));
    ASSERT_TRUE(mgr.AttachPort(VoiceCom()));
    ASSERT_TRUE(mgr.StartPlay());
    ASSERT_TRUE(mgr.StartCapture());
    ASSERT_TRUE(audio_.WaitPlayedBlocks(8, 5000));
    // The player plays silence until the port's first blocks have come, as
    // many blocks as that takes: the test waits for four of the tone.
    std::string played = audio_.TakePlayed();
    for (size_t total = audio_.PlayedBlocks() + 1; SoundingBlocks(played) < 4 && audio_.WaitPlayedBlocks(total, 5000);
         ++total)
        played += audio_.TakePlayed();
    for (int i = 0; i < 500 && sim_.voiceReceived().size() < 4 * kVoiceBlockBytes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(mgr.StopCapture());
    ASSERT_TRUE(mgr.StopPlay());
    mgr.ReleasePort();

    // Played: whole blocks of the tone (after the silence of the start).
    played += audio_.TakePlayed();
    size_t toneBlocks = 0;
    for (size_t b = 0; b + kVoiceBlockBytes <= played.size(); b += kVoiceBlockBytes) {
        if (SilentBlock(played, b)) continue;
        int crossings = 0, peak = 0;
        for (size_t i = b; i + 3 < b + kVoiceBlockBytes; i += 2) {
            int16_t s = SampleAt(played, i), t = SampleAt(played, i + 2);
            peak = std::max(peak, std::abs(int(s)));
            if ((s < 0) != (t < 0)) ++crossings;
        }
        ++toneBlocks;
        // 80 ms of 1 kHz: 160 sign changes; the simulator's amplitude is 8000.
        EXPECT_NEAR(crossings, 160, 2) << "block at " << b;
        EXPECT_NEAR(peak, 8000, 50) << "block at " << b;
    }
    EXPECT_GE(toneBlocks, 4u);

    // Captured: whole blocks, in order, with nothing lost between them.
    std::string received = sim_.voiceReceived();
    ASSERT_GE(received.size(), 4 * kVoiceBlockBytes);
    ASSERT_EQ(received.size() % kVoiceBlockBytes, 0u);
    int16_t expect = SampleAt(received, 0);
    for (size_t b = 0; b < received.size(); b += kVoiceBlockBytes, ++expect)
        for (size_t i = b; i < b + kVoiceBlockBytes; i += 2) ASSERT_EQ(SampleAt(received, i), expect) << i;
}

TEST_F(VoiceE2eTest, StopAndReleaseWhileEverythingRuns) {
    for (int round = 0; round < 5; ++round) {
        CVoiceMgr mgr(audio_);
        ASSERT_TRUE(mgr.Init(nullptr));
        ASSERT_TRUE(mgr.AttachPort(VoiceCom()));
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(mgr.StartPlay());
            ASSERT_TRUE(mgr.StartCapture());
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
            ASSERT_TRUE(mgr.StopCapture());
            if (i % 2) mgr.ReleasePort(), mgr.AttachPort(VoiceCom());
            ASSERT_TRUE(mgr.StopPlay());
        }
        // Destroyed with both threads moving and the port delivering.
        ASSERT_TRUE(mgr.StartPlay());
        ASSERT_TRUE(mgr.StartCapture());
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));
    }
    SUCCEED();
}

}  // namespace
