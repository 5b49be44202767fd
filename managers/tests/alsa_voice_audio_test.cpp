// Call speech through ALSA's "null" device, which takes and gives samples
// without hardware: the streams open with the voice format and move blocks.

#include "managers/voice_audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AlsaVoiceAudio, TheNullDeviceMovesBlocksBothWays) {
    const std::unique_ptr<VoiceAudio> audio = MakeAlsaVoiceAudio("null", "null");
    ASSERT_NE(audio, nullptr);
    std::unique_ptr<VoiceStream> capture = audio->OpenCapture();
    std::unique_ptr<VoiceStream> playback = audio->OpenPlayback();
    if (!capture || !playback)
        GTEST_SKIP() << "ALSA null device not configured";
    std::vector<uint8_t> block(kVoiceBlockBytes, 0x11);
    for (VoiceStream* stream : {capture.get(), playback.get()}) {
        ASSERT_TRUE(stream->Start());
        EXPECT_TRUE(stream->IsRunning());
        EXPECT_EQ(stream->Transfer(block.data()), StreamResult::Ok);
        stream->Wake();
        EXPECT_NE(stream->Transfer(block.data()), StreamResult::Failed);
        EXPECT_TRUE(stream->Stop());
    }
    EXPECT_EQ(MakeAlsaVoiceAudio("no-such-device-xyz", "no-such-device-xyz")->OpenPlayback(), nullptr);
}

}  // namespace
