// The connection service passes listeners, disconnects and saves through to
// the connection manager.

#include "app/manager_adapters.h"

#include "managers/conn_mgr.h"
#include "managers/sim_voice_audio.h"
#include "managers/voice_audio.h"
#include "managers/voice_mgr.h"
#include "managers/tests/fake_conn_mgrs.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <thread>


namespace {

// Hands out fakes and keeps pointers to them for the test.
class FakeFactory : public ConnMgrFactory {
public:
    std::unique_ptr<DialupConnMgr> CreateDialup() override {
        auto m = std::make_unique<fake::FakeDialup>(CONN_TYPE_PPP, &log);
        dialup = m.get();
        return m;
    }
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override { return nullptr; }
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind) override {
        auto m = std::make_unique<fake::FakeNdis>(CONN_TYPE_NDIS, &log);
        ndis = m.get();
        return m;
    }
    std::vector<std::string> log;
    fake::FakeDialup* dialup = nullptr;
    fake::FakeNdis* ndis = nullptr;
};

TEST(ManagerAdaptersTest, ConnectionServicePassesThrough) {
    ProgramHome home;
    home.Enter();
    twl::ResetProgramDirForTests();
    twl::ManualLoop loop;
    auto factory = std::make_unique<FakeFactory>();
    FakeFactory* f = factory.get();
    ConnManagerService service(std::move(factory));
    service.Init();
    ASSERT_NE(f->dialup, nullptr);

    std::vector<std::pair<twl::WPARAM, twl::LPARAM>> got;
    twl::HWND w = twl::CreateMessageWindow(loop, [&](twl::HWND, twl::UINT, twl::WPARAM wp, twl::LPARAM lp) {
        got.emplace_back(wp, lp);
        return twl::LRESULT{0};
    });
    f->dialup->Report(CONN_STATE_CONNECTED);
    ASSERT_TRUE(service.AddListener(w, twl::WM_USER + 5, 0x100 | 0x400));
    loop.RunPending();
    EXPECT_EQ(got, (std::vector<std::pair<twl::WPARAM, twl::LPARAM>>{{0x101, 9}}));

    // Connected: the disconnect is asked for and its report will follow.
    EXPECT_TRUE(service.Disconnect(CONN_TYPE_PPP));
    EXPECT_EQ(f->log.back(), "0:disconnect");
    // Not up: nothing to wait for.
    EXPECT_FALSE(service.Disconnect(CONN_TYPE_NDIS));
    EXPECT_FALSE(service.Disconnect(CONN_TYPE_WIFI));

    service.NotifySignal(CONN_TYPE_NDIS, 3);
    loop.RunPending();
    EXPECT_EQ(got.back(), (std::pair<twl::WPARAM, twl::LPARAM>{0x40A, 3}));
    service.ScanNdisIntf();
    EXPECT_EQ(f->log.back(), "2:scan");
    service.Save();
    EXPECT_EQ(f->log.back(), "0:save");
    EXPECT_EQ(GetConfigInt("WiFi", "order", -1), 0);
    twl::DestroyWindow(w);
    home.Leave();
    twl::ResetProgramDirForTests();
}

// The Main page's speech entries reach the voice manager: capture and
// playback run between start and stop, and the volume is passed on.
TEST(ManagerAdaptersTest, VoiceServiceRunsSpeechAndVolume) {
    ProgramHome home;
    home.Enter();
    twl::ResetProgramDirForTests();
    VoiceManagerService service(std::make_unique<SimVoiceAudio>(false));
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_FALSE(service.Manager().IsCapturing());
    EXPECT_TRUE(service.StartSpeech());
    EXPECT_TRUE(service.Manager().IsCapturing());
    EXPECT_TRUE(service.Manager().IsPlaying());
    service.StopSpeech();
    EXPECT_FALSE(service.Manager().IsCapturing());
    EXPECT_FALSE(service.Manager().IsPlaying());
    EXPECT_TRUE(service.SetVolume(40));

    // No voice manager: nothing runs and the volume is refused.
    AbsentVoice absent;
    EXPECT_FALSE(absent.StartSpeech());
    EXPECT_FALSE(absent.SetVolume(40));
    home.Leave();
    twl::ResetProgramDirForTests();
}

}  // namespace

namespace {

bool SoundLibraryLoaded() {
    void* handle = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The program's sound card costs its start-up nothing: libasound is loaded
// when a device is first opened, once for threads that open devices at once,
// and those devices are the sound card's.
TEST(ProgramVoiceAudio, LoadsNoSoundLibraryUntilADeviceOpens) {
    if (SoundLibraryLoaded()) GTEST_SKIP() << "libasound is loaded in this process already";
    ASSERT_EQ(setenv("TWL_AUDIO", "alsa:null", 1), 0);
    const std::unique_ptr<VoiceAudio> audio = MakeProgramVoiceAudioWhenNeeded();
    const std::unique_ptr<VoiceService> service = MakeProgramVoiceService();
    EXPECT_FALSE(SoundLibraryLoaded()) << "made with the service";

    std::unique_ptr<VoiceStream> capture, playback;
    std::thread other([&] { capture = audio->OpenCapture(); });
    playback = audio->OpenPlayback();
    other.join();
    unsetenv("TWL_AUDIO");
    if (!MakeAlsaVoiceAudio("null", "null")->OpenPlayback()) GTEST_SKIP() << "no libasound or no ALSA null device";
    EXPECT_TRUE(SoundLibraryLoaded());
    EXPECT_NE(capture, nullptr);
    EXPECT_NE(playback, nullptr);
}

}  // namespace
