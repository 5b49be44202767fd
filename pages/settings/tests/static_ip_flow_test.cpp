#include "pages/settings/static_ip_flow.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/request.h"
#include "modem/link/connection_records_packet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace twl::conn {
namespace {

struct FlowFixture : ::testing::Test {
    std::vector<std::pair<unsigned, int>> pdp, prco;
    std::vector<IpSet> started;
    StaticIpFlow flow{{[this](unsigned id, int cid) { return pdp.emplace_back(id, cid), 0; },
                       [this](unsigned id, int cid) { return prco.emplace_back(id, cid), 0; },
                       [this](const IpSet& m) { started.push_back(m); }}};

    void Ndis(int state) {
        ConnRecord r;
        r.type = CONN_TYPE_NDIS;
        r.state = state;
        flow.OnRecord(r);
    }
};

TEST_F(FlowFixture, NdisConnectAsksOncePerConnectionAndStartsWithTheModemValues) {
    Ndis(CONN_STATE_CONNECTING);
    EXPECT_TRUE(pdp.empty());
    Ndis(CONN_STATE_CONNECTED);
    Ndis(CONN_STATE_CONNECTED);
    ASSERT_EQ(pdp.size(), 1u);
    EXPECT_EQ(pdp[0], std::make_pair(kReqPdpAddr, 1));

    auto* addr = new CRespType<PdpAddr>();
    addr->m_value = {3, "10.0.0.5", "2001:db8::5"};
    flow.OnReply(kReqPdpAddr, 0, addr);
    addr->Release();
    ASSERT_EQ(prco.size(), 1u);
    EXPECT_EQ(prco[0], std::make_pair(kReqNdisPrco, 3));

    auto* cfg = new CRespType<PrcoCfg>();
    cfg->m_value = {3, "8.8.8.8", "8.8.4.4", "2001:4860::8888", ""};
    flow.OnReply(kReqNdisPrco, 0, cfg);
    cfg->Release();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].ipv4, "10.0.0.5");
    EXPECT_EQ(started[0].dns2v4, "8.8.4.4");
    EXPECT_EQ(started[0].dns1v6, "2001:4860::8888");

    Ndis(CONN_STATE_READY);
    Ndis(CONN_STATE_CONNECTED);
    EXPECT_EQ(pdp.size(), 2u) << "a new connection asks again";
}

TEST_F(FlowFixture, FailedOrEmptyRepliesStartNothing) {
    Ndis(CONN_STATE_CONNECTED);
    flow.OnReply(kReqPdpAddr, 1, nullptr);
    EXPECT_TRUE(prco.empty());
    auto* cfg = new CRespType<PrcoCfg>();
    flow.OnReply(kReqNdisPrco, 0, cfg);  // no address and no IPv6 DNS
    flow.OnReply(7, 0, cfg);             // not ours
    cfg->Release();
    EXPECT_TRUE(started.empty());
}

// A runner whose commands wait until they are stopped or released.
class GateRunner : public ProcessRunner {
public:
    ProcessResult Run(const QStringList& argv, const std::atomic<bool>& stop) override {
        if (argv.value(1) == "-j")
            return {true, false, 0, R"([{"addr_info":[{"family":"inet","local":"10.0.0.9"}]}])"};
        if (argv.value(0) == "resolvectl" && argv.size() == 3)
            return {true, false, 0, "Link 2 (wwan0):\n"};
        std::unique_lock lock(m);
        ran << argv.join(' ');
        while (!open && !stop)
            cv.wait_for(lock, std::chrono::milliseconds(10));
        return {true, !open, open ? 0 : -1, {}};
    }
    void Open() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    QStringList ran;
};

TEST(StaticIpWorkerTest, OneRunAtATimeAndStopEndsItWithoutResult) {
    GateRunner runner;
    std::mutex m;
    std::vector<StaticIpWorker::Result> results;
    StaticIpWorker worker(runner, {[] { return std::optional<QString>("wwan0"); },
                                   [](const QString&, const std::atomic<bool>&) { return true; },
                                   [&](StaticIpWorker::Result r) {
                                       std::lock_guard lock(m);
                                       results.push_back(r);
                                   }});
    const IpSet modem{"10.0.0.5", "", "", "", "", ""};
    ASSERT_TRUE(worker.Start(modem));
    EXPECT_FALSE(worker.Start(modem)) << "still running";
    EXPECT_TRUE(worker.Stop(5000));
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(results.empty()) << "a stopped run reports nothing";

    runner.Open();
    ASSERT_TRUE(worker.Start(modem));
    worker.Stop(0);  // may or may not catch it; the run is joined either way
    ASSERT_TRUE(worker.Start(modem) || worker.Running());
}

TEST(StaticIpWorkerTest, MissingInterfaceEndsQuietly) {
    GateRunner runner;
    std::promise<StaticIpWorker::Result> result;
    StaticIpWorker worker(runner, {[] { return std::optional<QString>(); },
                                   [](const QString&, const std::atomic<bool>&) { return true; },
                                   [&](StaticIpWorker::Result r) { result.set_value(r); }});
    ASSERT_TRUE(worker.Start({"10.0.0.5", "", "", "", "", ""}));
    EXPECT_EQ(result.get_future().get(), StaticIpWorker::Result::Quiet);
    EXPECT_TRUE(runner.ran.isEmpty());
}

}  // namespace
}  // namespace twl::conn
