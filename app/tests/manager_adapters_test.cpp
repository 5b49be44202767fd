// The document with the real voice and connection managers behind its
// service interfaces: the device callback attaches the real voice port (the
// simulator's, whose tone then plays), and the connection service passes
// listeners, disconnects and saves through to the connection manager.

#include "app/document.h"
#include "app/manager_adapters.h"

#include "managers/conn_mgr.h"
#include "managers/dev_mgr.h"
#include "managers/scsi_transport.h"
#include "managers/sim_voice_audio.h"
#include "managers/tests/fake_conn_mgrs.h"
#include "managers/voice_mgr.h"
#include "modem/link/base_services.h"
#include "modem/link/tests/program_home.h"
#include "platform/msg_loop.h"
#include "platform/paths.h"
#include "tools/modemsim/simulator.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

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

class ManagerAdaptersTest : public ::testing::Test {
protected:
    void SetUp() override {
        home.Enter();
        twl::ResetProgramDirForTests();
        ASSERT_TRUE(sysfs.isValid());
        setenv("TWL_SYSFS_ROOT", qPrintable(sysfs.path()), 1);
    }
    void TearDown() override {
        doc.reset();
        unsetenv("TWL_SYSFS_ROOT");
        unsetenv("TWL_DEV_ROOT");
        home.Leave();
        twl::ResetProgramDirForTests();
    }

    ProgramHome home;
    QTemporaryDir sysfs;
    twl::ManualLoop loop;
    SgIoTransport transport;
    DevMgr devMgr{transport, "TWL_ADAPTER_TEST_DEVICE"};
    std::unique_ptr<CTWLDoc> doc;
};

TEST_F(ManagerAdaptersTest, DeviceCallbackAttachesTheRealVoicePort) {
    modemsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
    auto audio = std::make_unique<SimVoiceAudio>();
    SimVoiceAudio* card = audio.get();
    auto voice = std::make_unique<VoiceManagerService>(std::move(audio));
    VoiceManagerService* service = voice.get();
    doc = std::make_unique<CTWLDoc>(loop, TheConnection(), devMgr, std::move(voice), nullptr);
    doc->OnNewDocument(nullptr);
    ASSERT_TRUE(service->Init(nullptr));

    const int com = modemsim::Simulator::comNumber(modemsim::Port::Voice);
    doc->OnDevChange(4, com);
    ASSERT_EQ(doc->VoicePort(), com);
    ASSERT_TRUE(service->Manager().StartPlay());
    ASSERT_TRUE(card->WaitPlayedBlocks(6, 5000));
    std::string played = card->TakePlayed();
    EXPECT_NE(played.find_first_not_of('\0'), std::string::npos);  // the tone

    // The port goes: released, and nothing more arrives from it.
    doc->OnDevChange(4, -1);
    EXPECT_EQ(doc->VoicePort(), -1);
    size_t queued = service->Manager().QueuedBlocks() + service->Manager().PartialBytes();
    uint64_t sent = sim.voiceBytesSent();
    for (int i = 0; i < 100 && sim.voiceBytesSent() < sent + 4 * kVoiceBlockBytes; ++i) usleep(10000);
    EXPECT_LE(service->Manager().QueuedBlocks() + service->Manager().PartialBytes(), queued);
    service->Manager().StopPlay();
    doc.reset();
    sim.stop();
}

TEST_F(ManagerAdaptersTest, ConnectionServicePassesThrough) {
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
}

}  // namespace
