// CNdisXpMgr through the modem agent against the modem simulator: the
// context is defined, activated and put into data mode (+CGDCONT, +CGACT,
// +CGDATA), and the packet-domain reports (+CGEV) end the connection.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "managers/ndis_mgr.h"

#include "managers/tests/fake_system.h"
#include "managers/tests/ndis_test_owner.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/link/connection.h"
#include "platform/msg_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString kPort = QStringLiteral("\\\\.\\COM2");  // the simulator's control port

class NdisXpMgrTest : public ::testing::Test {
protected:
    void StartModem(const std::string& model = {}) {
        system_.SetHardwareKey("NICIPTYPE", nicIpType);
        modemsim::Options options;
        if (!model.empty())
            options.modem.model = model;
        sim_ = std::make_unique<modemsim::Simulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        setenv("TWL_DEV_ROOT", sim_->devRoot().c_str(), 1);
        agent_ = std::make_unique<CBrenvik>(loop_, conn_);
        agent_->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        xp_ = std::make_unique<CNdisXpMgr>(loop_, [this] { return agent_.get(); });
        ASSERT_TRUE(xp_->Init(&owner_));
        loop_.RunPending();  // the window's start message: the agent is taken, +CGEV followed
    }
    void Register() {
        agent_->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        ASSERT_TRUE(Pump([&] { return agent_->State() > SYS_NETREADY; })) << "agent state " << agent_->State();
        ASSERT_TRUE(sim_->waitForCommand("AT+CGEREP=1", 10000));
        xp_->SetSysState(3);
        ASSERT_EQ(xp_->GetState(), CONN_STATE_READY);
        sim_->clearCommandLog();
    }

    void TearDown() override {
        xp_.reset();
        agent_.reset();
        loop_.RunPending();
        if (sim_)
            sim_->stop();
        unsetenv("TWL_DEV_ROOT");
    }

    // Delivers posted messages; while nothing arrives, moves virtual time on
    // so the agent's timers fire. Bounded in real time.
    template <class Pred>
    bool Pump(Pred pred, int realMs = 20000) {
        return loop_.RunUntil(pred, realMs);
    }
    bool Reaches(int state) {
        return Pump([&] { return xp_->GetState() == state; });
    }

    // The packet-data commands the modem received, in order.
    std::vector<std::string> PacketCommands() const {
        std::vector<std::string> out;
        for (const auto& line : sim_->commandLog())
            for (const char* prefix : {"AT+CGDCONT=", "AT+CGACT=", "AT+CGDATA="})
                if (line.rfind(prefix, 0) == 0)
                    out.push_back(line);
        return out;
    }

    std::string nicIpType = "IP";
    fake::System system_;
    twl::ManualLoop loop_;
    Connection conn_;
    fake::NdisOwner owner_;
    std::unique_ptr<modemsim::Simulator> sim_;
    std::unique_ptr<CBrenvik> agent_;
    std::unique_ptr<CNdisXpMgr> xp_;
};

TEST_F(NdisXpMgrTest, ConnectsInThreeStepsAndTheNetworkEndsIt) {
    StartModem("KX7110 Tarnwell Sim Modem");  // its reports use the "NW DEACT" form
    Register();
    ASSERT_TRUE(xp_->Connect(nullptr));
    EXPECT_EQ(xp_->GetState(), CONN_STATE_CONNECTING);
    ASSERT_TRUE(Reaches(CONN_STATE_CONNECTED)) << "state " << xp_->GetState();
    EXPECT_EQ(PacketCommands(), (std::vector<std::string>{"AT+CGDCONT=1,\"IP\",\"internet\"", "AT+CGACT=1,1",
                                                           "AT+CGDATA=\"Q-MBIM\",1,1"}));
    ASSERT_TRUE(sim_->networkDeactivate(1));
    ASSERT_TRUE(Reaches(CONN_STATE_READY)) << "state " << xp_->GetState();
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 9, 3}));
}

TEST_F(NdisXpMgrTest, DisconnectEndsWithTheModemsDeactivationReport) {
    owner_.mbim = false;  // the start message is sent, and the data mode is the other one
    StartModem();
    Register();
    ASSERT_TRUE(xp_->Connect(nullptr));
    ASSERT_TRUE(Reaches(CONN_STATE_CONNECTED)) << "state " << xp_->GetState();
    EXPECT_EQ(PacketCommands().back(), "AT+CGDATA=\"Q-RNDIS\",1,1");
    ASSERT_TRUE(xp_->Disconnect());
    EXPECT_EQ(xp_->GetState(), CONN_STATE_DISCONNECTING);
    ASSERT_TRUE(Reaches(CONN_STATE_READY)) << "state " << xp_->GetState();
    EXPECT_EQ(PacketCommands().back(), "AT+CGACT=0,1");
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 9, 5, 3}));
}

// DeInit from another thread (the connection manager replacing this
// manager) leaves the agent to the loop's thread and returns once it ran.
TEST_F(NdisXpMgrTest, DeInitFromAWorkerThreadAsksTheAgentOnTheLoop) {
    StartModem();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        xp_->DeInit();
        done = true;
    });
    EXPECT_TRUE(loop_.WaitForPosted(1)) << "the agent was asked off the loop's thread";
    ASSERT_TRUE(Pump([&] { return done.load(); })) << "the worker still waits for the loop";
    worker.join();
    EXPECT_FALSE(twl::IsWindow(xp_->Window()));
}

TEST_F(NdisXpMgrTest, DeviceTypeZeroAsksForDataModeTwice) {
    owner_.mbim = false;
    system_.SetHardwareKey("DeviceType", "0");  // also chooses the first data mode
    StartModem();
    Register();
    ASSERT_TRUE(xp_->Connect(nullptr));
    ASSERT_TRUE(Reaches(CONN_STATE_CONNECTED)) << "state " << xp_->GetState();
    // The second reply comes while connected and changes nothing.
    ASSERT_TRUE(Pump([&] { return PacketCommands().size() == 4; }));
    loop_.Advance(5000);
    EXPECT_EQ(PacketCommands(), (std::vector<std::string>{"AT+CGDCONT=1,\"IP\",\"internet\"", "AT+CGACT=1,1",
                                                           "AT+CGDATA=\"Q-MBIM\",1,1", "AT+CGDATA=\"Q-MBIM\",1,1"}));
    EXPECT_EQ(xp_->GetState(), CONN_STATE_CONNECTED);
}

TEST_F(NdisXpMgrTest, AnErrorReplyToTheApnEndsTheAttemptWithoutFurtherRequests) {
    nicIpType = "BOGUS";  // a packet type the modem refuses
    StartModem();
    Register();
    ASSERT_TRUE(xp_->Connect(nullptr));
    ASSERT_TRUE(Reaches(CONN_STATE_FAILED)) << "state " << xp_->GetState();
    loop_.Advance(5000);
    EXPECT_EQ(PacketCommands(), (std::vector<std::string>{"AT+CGDCONT=1,\"BOGUS\",\"internet\""}));
    // Failed is ready again: the next attempt goes through.
    system_.SetHardwareKey("NICIPTYPE", "IP");
    ASSERT_TRUE(xp_->Connect(nullptr));
    ASSERT_TRUE(Reaches(CONN_STATE_CONNECTED)) << "state " << xp_->GetState();
}

// A deactivation report ends an attempt under way as failed, and a
// connection or a disconnect as ready; other packet-domain events change nothing.
TEST_F(NdisXpMgrTest, DeactivationReportsByState) {
    StartModem();
    Register();
    auto report = [&](int16_t code) {
        auto* value = new CUrcGprsEvt;
        value->m_value.code = code;
        PostCounted(xp_->Window(), CNdisXpMgr::kMsgReport, URC_CGEV, value);
        value->Release();
    };
    ASSERT_TRUE(xp_->Connect(nullptr));
    report(9);  // ME PDN ACT
    report(3);  // ME DEACT
    loop_.RunPending();
    EXPECT_EQ(xp_->GetState(), CONN_STATE_FAILED);
    loop_.Advance(5000);  // the replies still on their way change nothing
    EXPECT_EQ(xp_->GetState(), CONN_STATE_FAILED);
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 4}));
}

// An attempt the network or the modem deactivates before it stands ends
// failed with the reason, as any other failed attempt does.
TEST_F(NdisXpMgrTest, AnAttemptDeactivatedWhileConnectingSaysWhoEndedIt) {
    StartModem();
    Register();
    const struct {
        int16_t code;
        const char* report;
        const char* reason;
    } cases[] = {
        {2, "NW DEACT", "Failed to connect: the network deactivated the connection"},
        {3, "ME DEACT", "Failed to connect: the modem deactivated the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // A manager of its own: the replies to the last one's requests go to
        // its window, which is gone.
        xp_ = std::make_unique<CNdisXpMgr>(loop_, [this] { return agent_.get(); });
        ASSERT_TRUE(xp_->Init(&owner_));
        loop_.RunPending();
        xp_->SetSysState(3);
        ASSERT_TRUE(xp_->Connect(nullptr));
        ASSERT_EQ(xp_->GetState(), CONN_STATE_CONNECTING);
        auto* value = new CUrcGprsEvt;
        value->m_value.code = c.code;
        PostCounted(xp_->Window(), CNdisXpMgr::kMsgReport, URC_CGEV, value);
        value->Release();
        loop_.RunPending();
        EXPECT_EQ(xp_->GetState(), CONN_STATE_FAILED);
        EXPECT_EQ(owner_.Reason(), c.reason);
    }
}

TEST_F(NdisXpMgrTest, RequestsTheAgentRefusesFailAtOnce) {
    StartModem();
    EXPECT_FALSE(xp_->Connect(nullptr));  // no network readiness yet
    xp_->SetSysState(3);
    // The agent has no session and refuses: the attempt ends failed at once,
    // through the state and with the reason, never silently.
    EXPECT_TRUE(xp_->Connect(nullptr));
    EXPECT_EQ(xp_->GetState(), CONN_STATE_FAILED);
    EXPECT_EQ(owner_.Reason(), "Failed to connect: the modem did not take the request");
    EXPECT_TRUE(xp_->Disconnect());  // nothing to end
}

// Each connect takes the default profile as it is then: an APN changed or a
// default chosen since the last change of the modem's readiness is the one
// the modem is given, and without a default profile nothing is dialled.
TEST_F(NdisXpMgrTest, EachConnectTakesTheDefaultProfileAsItIsThen) {
    StartModem();
    Register();
    owner_.profiles[0].apn = "changed.apn";  // the profile was modified
    ASSERT_TRUE(xp_->Connect(nullptr));
    ASSERT_TRUE(Reaches(CONN_STATE_CONNECTED)) << "state " << xp_->GetState();
    EXPECT_EQ(PacketCommands().front(), "AT+CGDCONT=1,\"IP\",\"changed.apn\"");
    ASSERT_TRUE(xp_->Disconnect());
    ASSERT_TRUE(Reaches(CONN_STATE_READY)) << "state " << xp_->GetState();

    sim_->clearCommandLog();
    owner_.profiles.clear();  // deleted, with no refresh seen yet
    EXPECT_TRUE(xp_->Connect(nullptr));
    EXPECT_EQ(xp_->GetState(), CONN_STATE_FAILED);
    EXPECT_EQ(owner_.Reason(), "Failed to connect: no default dial-up profile");
    loop_.Advance(5000);
    EXPECT_TRUE(PacketCommands().empty()) << "dialled with the deleted profile's settings";
}

// The default profile deleted while the connection stands leaves it
// connected (it can still be ended); once it has ended the type says that
// there is no profile.
TEST_F(NdisXpMgrTest, TheDefaultDeletedWhileConnectedWaitsForTheConnectionToEnd) {
    StartModem();
    Register();
    ASSERT_TRUE(xp_->Connect(nullptr));
    ASSERT_TRUE(Reaches(CONN_STATE_CONNECTED)) << "state " << xp_->GetState();
    owner_.profiles.clear();
    owner_.defaultProfile.clear();
    xp_->RefreshProfile();
    loop_.RunPending();
    EXPECT_EQ(xp_->GetState(), CONN_STATE_CONNECTED);
    ASSERT_TRUE(xp_->Disconnect());
    ASSERT_TRUE(Reaches(1)) << "state " << xp_->GetState();
    EXPECT_EQ(owner_.States(), (std::vector<int>{3, 6, 9, 5, 1}));
}

}  // namespace
