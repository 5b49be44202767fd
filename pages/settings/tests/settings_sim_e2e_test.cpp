// The settings cores on the real agent against the modem simulator: PIN
// entry and change, forwarding, barring, operator selection and cell
// broadcast channels, each through the requests and replies the pages use.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/link/connection.h"
#include "pages/settings/broadcast_core.h"
#include "pages/settings/network_core.h"
#include "pages/settings/pin_puk_core.h"
#include "pages/settings/security_core.h"
#include "pages/settings/settings_agent.h"
#include "pages/settings/ss_prompt_core.h"
#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>

using namespace twl::settings;

namespace {

const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port
constexpr twl::UINT kUrc = 3002;
constexpr twl::UINT kSmsConfigured = 3003;

struct Got {
    int code;
    CResponse* resp;
};

class SettingsSimTest : public ::testing::Test {
protected:
    void Start(modemsim::Options options = {}) {
        sim = std::make_unique<modemsim::Simulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);
        agent = std::make_unique<CBrenvik>(loop, conn);
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        channel = std::make_unique<AgentChannel>(
            agent.get(), loop,
            [this](unsigned id, int code, const CResponse* resp) {
                if (resp != nullptr) const_cast<CResponse*>(resp)->AddRef();
                replies.emplace(id, Got{code, const_cast<CResponse*>(resp)});
            },
            nullptr);
        reports = twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT msg, twl::WPARAM, twl::LPARAM l) {
            if (msg == kUrc) {
                ++cbmReports;
                if (auto* v = reinterpret_cast<CUrcValue*>(l)) v->Release();
            } else if (msg == kSmsConfigured) {
                smsConfigured = true;
                if (auto* r = reinterpret_cast<CResponse*>(l)) r->Release();
            }
            return twl::LRESULT{0};
        });
        agent->RegisterURC(URC_CBM, reports, kUrc);
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
    }

    void TearDown() override {
        if (HasFailure() && sim) {
            for (const std::string& c : sim->commandLog()) std::cerr << "  > " << c << "\n";
        }
        ClearReplies();
        ReleaseHeld();
        channel.reset();
        agent.reset();
        loop.RunPending();
        twl::DestroyWindow(reports);
        if (sim) sim->stop();
        unsetenv("TWL_DEV_ROOT");
    }

    void ClearReplies() {
        for (auto& [id, got] : replies) {
            if (got.resp != nullptr) got.resp->Release();
        }
        replies.clear();
    }

    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (std::chrono::steady_clock::now() < end) {
            loop.RunPending();
            if (pred()) return true;
            if (!loop.WaitForPosted(1, 40)) loop.Advance(200);
        }
        return pred();
    }

    bool StateAtLeast(int state) {
        return Pump([&] { return agent->State() >= state; });
    }

    // Waits for the reply to a request id and hands it over (released by
    // the caller through Done).
    Got Await(unsigned id) {
        EXPECT_TRUE(Pump([&] { return replies.count(id) > 0; })) << "no reply " << id;
        auto it = replies.find(id);
        if (it == replies.end()) return {-1, nullptr};
        const Got got = it->second;
        replies.erase(it);
        held.push_back(got.resp);
        return got;
    }

    void ReleaseHeld() {
        for (CResponse* r : held) {
            if (r != nullptr) r->Release();
        }
        held.clear();
    }

    static DualWord Dual(const Got& g) {
        auto* v = dynamic_cast<CRespType<DualWord>*>(g.resp);
        return v != nullptr ? v->m_value : DualWord{};
    }

    twl::ManualLoop loop;
    Connection conn;
    twl::HWND reports = nullptr;
    int cbmReports = 0;
    bool smsConfigured = false;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
    std::unique_ptr<AgentChannel> channel;
    std::multimap<unsigned, Got> replies;
    std::vector<CResponse*> held;
};

TEST_F(SettingsSimTest, PinLockedSimWrongTwiceThenRightThenChangePin) {
    modemsim::Options options;
    options.modem.sim = modemsim::SimSetup::Pin;
    Start(options);
    ASSERT_TRUE(StateAtLeast(SYS_PINREQ));
    ASSERT_EQ(agent->State(), SYS_PINREQ);

    // The PIN panel collects the code; the phone panel validates it.
    PinPukCore panel;
    int left = 3;
    for (const char* pin : {"1111", "2222", "1234"}) {
        panel.Show(true, left);
        panel.Focus(PinField::Code);
        for (QChar c : QString::fromLatin1(pin)) panel.TypeKey(c);
        const PinOkResult ok = panel.Ok();
        ASSERT_TRUE(ok.send);
        ASSERT_EQ(channel->PinValidate(60 + left, ok.code, ok.newPin), 0);
        panel.WipeCodes();
        const Got got = Await(60 + left);
        if (QString::fromLatin1(pin) == "1234") {
            EXPECT_EQ(got.code, 0);
        } else {
            EXPECT_NE(got.code, 0) << pin;
            EXPECT_EQ(Dual(got).second, left - 1) << "one try fewer after " << pin;
            --left;
        }
    }
    ASSERT_TRUE(StateAtLeast(SYS_PINREADY));

    // Change the PIN with the security dialog's chain.
    SecurityCore security(*channel);
    security.Open(true, kSecChangePin);
    Got tries = Await(kReqSecTries);
    security.OnTriesReply(tries.code, Dual(tries));
    EXPECT_EQ(security.Status(), "Remaining trials: 3");
    security.SetText(0, "1234");
    security.SetText(1, "4321");
    security.SetText(2, "4321");
    ASSERT_TRUE(security.OkEnabled());
    security.Ok();
    const Got changed = Await(kReqSecChangePin);
    security.OnReply(kReqSecChangePin, changed.code, Dual(changed));
    EXPECT_EQ(security.Status(), "Setting succeeded.");
    EXPECT_EQ(sim->withState([](auto& st) { return st.sim.pin; }), "4321");
    ReleaseHeld();
}

TEST_F(SettingsSimTest, ForwardingOnBusyIsSetAndReadBack) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    ForwardNumberCore forward(*channel, 1);
    forward.Ok("+4930123456", -1);
    EXPECT_TRUE(forward.TakeMessage().isEmpty());
    forward.OnReply(Await(0).code);
    EXPECT_EQ(forward.Status(), "Setting succeeded.");

    GenericPromptCore query(*channel, 1, kOpForwardQuery);
    query.Start();
    const Got got = Await(14);
    query.OnReply(14, got.code, got.resp);
    EXPECT_TRUE(query.Status().contains("+4930123456")) << query.Status().toStdString();
    ReleaseHeld();
}

TEST_F(SettingsSimTest, BarInternationalCallsWithThePasswordAndQuery) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    {
        BarringPasswordCore wrong(*channel, 3, 1);
        wrong.SetPassword("0000");
        wrong.Ok();
        const Got got = Await(0);
        wrong.OnReply(0, got.code, got.resp);
        EXPECT_EQ(wrong.Status(), "Failed");
    }
    BarringPasswordCore bar(*channel, 3, 1);
    bar.SetPassword("7391");
    bar.Ok();
    Got got = Await(0);
    bar.OnReply(0, got.code, got.resp);
    EXPECT_EQ(bar.Status(), "Barring outgoing international calls activated.");

    BarringPasswordCore query(*channel, 3, 2);
    query.Start();
    got = Await(2);
    query.OnReply(2, got.code, got.resp);
    EXPECT_NE(query.Status(), "Failed");
    EXPECT_FALSE(query.Status().isEmpty());
    EXPECT_TRUE(query.OkCloses());
    EXPECT_TRUE(sim->waitForCommand("AT+ECUSD=1,1,\"*#331#\"", 1000));
    ReleaseHeld();
}

TEST_F(SettingsSimTest, ManualOperatorThenAutomatic) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    NetworkCore net(*channel);
    net.OnSysState(agent->State());
    net.ManualSelect();
    ASSERT_TRUE(net.Refresh());
    Got got = Await(kReqOperList);
    net.OnReply(kReqOperList, got.code, got.resp);
    EXPECT_TRUE(net.TakeCloseWait());
    ASSERT_GE(net.Operators().size(), 2u);
    int partner = -1;
    for (std::size_t i = 0; i < net.Operators().size(); ++i) {
        if (net.Operators()[i].numeric == "00102") partner = static_cast<int>(i);
    }
    ASSERT_GE(partner, 0);
    EXPECT_EQ(net.Operators()[partner].type, "3G");
    ASSERT_TRUE(net.Register(partner));
    got = Await(kReqManualSelect);
    EXPECT_EQ(got.code, 0);
    net.OnReply(kReqManualSelect, got.code, got.resp);
    EXPECT_TRUE(sim->waitForCommand("AT+COPS=1,2,\"00102\"", 1000));
    ASSERT_TRUE(net.AutoSelect());
    got = Await(kReqAutoSelect);
    EXPECT_EQ(got.code, 0);
    EXPECT_TRUE(sim->waitForCommand("AT+COPS=0", 1000));
    ReleaseHeld();
}

TEST_F(SettingsSimTest, AddedChannelReceivesAPage) {
    Start();
    ASSERT_TRUE(StateAtLeast(SYS_NETREADY));
    // The last start-up stage switches the broadcast reports on.
    ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CCWE=1", 50); }));
    // The message page's set-up routes broadcast pages to the program.
    ASSERT_EQ(agent->ConfigSMS(reports, kSmsConfigured, 1, 0), 0);
    ASSERT_TRUE(Pump([&] { return smsConfigured; }));
    QTemporaryDir dir;
    BroadcastCore cb(*channel, dir.path() + "/cb_channel.ini");
    cb.SetLanguage(0, true);
    cb.AddChannel("50");
    QString message;
    ASSERT_TRUE(cb.Set(&message));
    Got got = Await(kReqCbMode);
    ASSERT_EQ(got.code, 0);
    cb.OnReply(kReqCbMode, got.code, got.resp);
    got = Await(kReqCbsInfo);
    cb.OnReply(kReqCbsInfo, got.code, got.resp);
    EXPECT_TRUE(cb.Receive());
    EXPECT_TRUE(cb.Channels().Contains("50"));

    // One page on channel 50 (message id 0x0032), English, page 1 of 1.
    const std::string pdu = "0000003201" "11" + std::string(164, '0');
    ASSERT_TRUE(sim->cellBroadcast(pdu)) << "the modem did not take channel 50";
    EXPECT_TRUE(Pump([&] { return cbmReports > 0; })) << "no broadcast report";
    ReleaseHeld();
}

}  // namespace
