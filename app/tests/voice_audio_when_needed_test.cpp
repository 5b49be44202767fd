// The program's voice service with its sound card made at the first device
// open answers every call as the service made with the sound card at once.

#include "app/manager_adapters.h"

#include "managers/voice_audio.h"
#include "modem/link/tests/program_home.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a service answers to a call's steps, in order.
std::vector<bool> Answers(VoiceService& service) {
    std::vector<bool> out;
    out.push_back(service.SetVolume(40));  // before any device opened
    out.push_back(service.StartSpeech());  // a call that starts before Init
    service.StopSpeech();
    out.push_back(service.Init(nullptr));
    out.push_back(service.SetVolume(70));
    out.push_back(service.StartSpeech());
    service.StopSpeech();
    out.push_back(service.Init(nullptr));  // a second Init
    return out;
}

TEST(VoiceAudioWhenNeeded, AnswersAsTheSoundCardMadeAtOnce) {
    ProgramHome home;
    home.Enter();
    twl::ResetProgramDirForTests();
    // No sound card, a device that does not exist, and ALSA's null device.
    for (const char* setting : {"null", "alsa:no-such-device-here", "alsa:null"}) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(setenv("TWL_AUDIO", setting, 1), 0);
        VoiceManagerService eager(MakeProgramVoiceAudio());
        const std::unique_ptr<VoiceService> late = MakeProgramVoiceService();
        EXPECT_EQ(Answers(*late), Answers(eager));
    }
    unsetenv("TWL_AUDIO");
}

// Threads that open devices at once each get a device of the one sound card,
// and a service dropped before any open is dropped cleanly.
TEST(VoiceAudioWhenNeeded, ConcurrentFirstOpensAndNoOpen) {
    ASSERT_EQ(setenv("TWL_AUDIO", "null", 1), 0);
    {
        const std::unique_ptr<VoiceAudio> never = MakeProgramVoiceAudioWhenNeeded();
    }
    const std::unique_ptr<VoiceAudio> audio = MakeProgramVoiceAudioWhenNeeded();
    std::vector<std::thread> threads;
    std::vector<int> opened(8, -1);
    for (size_t i = 0; i < opened.size(); ++i)
        threads.emplace_back([&, i] { opened[i] = (i % 2 ? audio->OpenCapture() : audio->OpenPlayback()) != nullptr; });
    for (std::thread& t : threads) t.join();
    unsetenv("TWL_AUDIO");
    for (int o : opened) EXPECT_EQ(o, 0) << "no sound card gives no device";
}

}  // namespace
