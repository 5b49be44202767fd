/*
 * Checks when the modem's addresses get applied, in three layers. The flow tests feed connection
 * records and agent replies into StaticIpFlow and look at what its hooks recorded: a connected
 * record leads to a request, and the reply to a further request, a start or a DNS setting. The
 * settings test reads the controlling values from a fresh ini file for each case. The worker tests
 * start runs on StaticIpWorker with a GateRunner in place of real commands and use promises or
 * polling to follow a run that goes on beside the test.
 */
#include "pages/settings/static_ip_flow.h"
#include "pages/settings/tests/gate_runner.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/request.h"
#include "modem/link/connection_records_packet.h"
#include "platform/ini.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace twl::conn {
namespace {

using testing::GateRunner;

struct FlowFixture : ::testing::Test {
    std::vector<std::pair<unsigned, int>> pdp, prco;
    std::vector<IpSet> started;
    bool pppWanted = true;
    bool ndisDevice = true;
    QStringList pppDns;
    // Initialized after the members its hooks use. The hooks reach them through this, so a test
    // can flip pppWanted or ndisDevice midway and the next call sees the new value.
    StaticIpFlow flow{Hooks()};

    StaticIpFlow::Hooks Hooks() {
        StaticIpFlow::Hooks h;
        // The comma operator records the request and then makes the hook return 0 instead of the
        // emplaced pair.
        h.getPdpAddr = [this](unsigned id, int cid) { return pdp.emplace_back(id, cid), 0; };
        h.getPrcoCfg = [this](unsigned id, int cid) { return prco.emplace_back(id, cid), 0; };
        h.start = [this](const IpSet& m) { started.push_back(m); };
        h.pppDnsWanted = [this] { return pppWanted; };
        h.ndisDevice = [this] { return ndisDevice; };
        h.setPppDns = [this](const QString& dns) { pppDns << dns; };
        return h;
    }
    void Record(int type, int state, const QString& text = {}) {
        ConnRecord r;
        r.type = type;
        r.state = state;
        r.text = text;
        flow.OnRecord(r);
    }
    void Ndis(int state) { Record(CONN_TYPE_NDIS, state); }
    // Plays the agent's part in a reply. The creator's reference is dropped as soon as OnReply
    // returns, so the flow has to take what it needs during the call.
    void ReplyPrco(unsigned id, int code, const QString& ipv6Dns1) {
        auto* cfg = new CRespType<PrcoCfg>();
        cfg->m_value = {1, "8.8.8.8", "", ipv6Dns1, ""};
        flow.OnReply(id, code, cfg);
        cfg->Release();
    }
};

TEST_F(FlowFixture, NdisConnectAsksOncePerConnectionAndStartsWithTheModemValues) {
    Ndis(CONN_STATE_CONNECTING);
    EXPECT_TRUE(pdp.empty());
    Ndis(CONN_STATE_CONNECTED);
    // The state is the same as in the previous record, so this one must not lead to a second
    // request.
    Ndis(CONN_STATE_CONNECTED);
    ASSERT_EQ(pdp.size(), 1u);
    EXPECT_EQ(pdp[0], std::make_pair(kReqPdpAddr, 1));

    auto* addr = new CRespType<PdpAddr>();
    // The request went out for cid 1 but the reply names cid 3; the DNS request below has to
    // follow the reply.
    addr->m_value = {3, "10.0.0.5", "2001:db8::5"};
    flow.OnReply(kReqPdpAddr, 0, addr);
    addr->Release();
    ASSERT_EQ(prco.size(), 1u);
    EXPECT_EQ(prco[0], std::make_pair(kReqNdisPrco, 3));

    auto* cfg = new CRespType<PrcoCfg>();
    cfg->m_value = {3, "8.8.8.8", "8.8.4.4", "2001:4860::8888", ""};
    flow.OnReply(kReqNdisPrco, 0, cfg);
    cfg->Release();
    // The set that is started joins both replies: the address comes from the first and the DNS
    // servers from the second.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].ipv4, "10.0.0.5");
    EXPECT_EQ(started[0].dns2v4, "8.8.4.4");
    EXPECT_EQ(started[0].dns1v6, "2001:4860::8888");

    // Leaving the connected state ends the connection for the flow, so the next connected record
    // counts as new and brings the requests to two.
    Ndis(CONN_STATE_READY);
    Ndis(CONN_STATE_CONNECTED);
    EXPECT_EQ(pdp.size(), 2u) << "a new connection asks again";
}

TEST_F(FlowFixture, NdisConnectAsksOnlyWhileTheManagerDrivesAnNdisDevice) {
    ndisDevice = false;
    Ndis(CONN_STATE_CONNECTED);
    EXPECT_TRUE(pdp.empty()) << "another manager configures the interface itself";
    // If the connected state were remembered here, the next report would look like a repeat and
    // the request would never go out.
    EXPECT_EQ(flow.LastNdisState(), 0) << "the last state moves only with the flag";

    // The manager switches to the NDIS device while the link is up: the next
    // report of the same connection asks.
    ndisDevice = true;
    Ndis(CONN_STATE_CONNECTED);
    EXPECT_EQ(pdp.size(), 1u);
    EXPECT_EQ(flow.LastNdisState(), CONN_STATE_CONNECTED);
}

TEST_F(FlowFixture, FailedOrEmptyRepliesStartNothing) {
    Ndis(CONN_STATE_CONNECTED);
    // A failed address reply ends the chain, so no DNS request follows.
    flow.OnReply(kReqPdpAddr, 1, nullptr);
    EXPECT_TRUE(prco.empty());
    // The default-built response serves both calls below and is released only after the second.
    auto* cfg = new CRespType<PrcoCfg>();
    flow.OnReply(kReqNdisPrco, 0, cfg);  // no address and no IPv6 DNS
    flow.OnReply(7, 0, cfg);             // not ours
    cfg->Release();
    EXPECT_TRUE(started.empty());
}

// The dial-up step is a single request. Its reply goes straight to setPppDns, and the state is
// tracked apart from the network-interface one.
TEST_F(FlowFixture, DialUpAsksForItsIpv6DnsOncePerConnectionOnlyWhenWanted) {
    pppWanted = false;
    Record(CONN_TYPE_PPP, CONN_STATE_CONNECTED, "Home");
    EXPECT_TRUE(prco.empty()) << "IPv4 only, assistance off or an old system";
    EXPECT_EQ(flow.LastPppState(), 0) << "the last state moves only while the step applies";

    pppWanted = true;
    Record(CONN_TYPE_PPP, CONN_STATE_CONNECTED, "Home");
    Record(CONN_TYPE_PPP, CONN_STATE_CONNECTED, "Home");
    ASSERT_EQ(prco.size(), 1u);
    // No address reply supplies a cid here, so the request goes out with 1.
    EXPECT_EQ(prco[0], std::make_pair(kReqPppPrco, 1));
    EXPECT_EQ(flow.PppName(), "Home");
    EXPECT_TRUE(pdp.empty()) << "the dial-up step needs no PDP address";

    ReplyPrco(kReqPppPrco, 0, "2001:4860::8888");
    EXPECT_EQ(pppDns, QStringList{"2001:4860::8888"});
    EXPECT_TRUE(started.empty()) << "the network-interface setter is not involved";

    // Failed or empty answers set nothing.
    ReplyPrco(kReqPppPrco, 1, "2001:4860::8888");
    ReplyPrco(kReqPppPrco, 0, "");
    flow.OnReply(kReqPppPrco, 0, nullptr);
    // Still the one entry from the good reply: an error code, an empty server and a null response
    // each add nothing.
    EXPECT_EQ(pppDns.size(), 1);

    Record(CONN_TYPE_PPP, CONN_STATE_DISCONNECTING);
    Record(CONN_TYPE_PPP, CONN_STATE_CONNECTED, "Work");
    EXPECT_EQ(prco.size(), 2u) << "a new connection asks again";
    EXPECT_EQ(flow.PppName(), "Work");
}

TEST(StaticIpSettings, DialUpStepAndCheckDelayFromConfig) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("config.ini");
    struct Case {
        const char* pppIpType;  // null: missing
        const char* assist;
        int versionClass;
        bool wanted;
    };
    // The step is wanted for types 2 and 3, with the assistance setting missing or 1, and a
    // version class of 3 or 4. Each false row breaks one of these: type missing or 1, assistance
    // 0, or class 2.
    const Case cases[] = {
        {nullptr, nullptr, 4, false},  // IPv4 by default
        {"1", "1", 4, false},         {"2", nullptr, 4, true}, {"3", "1", 3, true},
        {"3", "0", 4, false},         {"3", "1", 2, false},
    };
    for (const Case& c : cases) {
        // Starts each case without a file, so that a key written by an earlier case cannot stand
        // in for a missing one.
        QFile::remove(ini);
        if (c.pppIpType)
            WritePrivateProfileString("hardware", "PPPIPTYPE", c.pppIpType, ini);
        if (c.assist)
            WritePrivateProfileString("software", "AssistPPPIpv6DNS", c.assist, ini);
        EXPECT_EQ(PppIpv6DnsWanted(ini, c.versionClass), c.wanted)
            << (c.pppIpType ? c.pppIpType : "-") << " " << (c.assist ? c.assist : "-") << " " << c.versionClass;
    }

    // Text that is no number and negative numbers both give 0, which means no wait; only 1500
    // comes through as a delay.
    const std::pair<const char*, int> delays[] = {{nullptr, 0}, {"", 0}, {"1500", 1500}, {"abc", 0}, {"-20", 0}};
    for (auto [text, ms] : delays) {
        QFile::remove(ini);
        if (text)
            WritePrivateProfileString("software", "CheckIPTimes", text, ini);
        EXPECT_EQ(CheckIpDelayMs(ini), ms) << (text ? text : "missing");
    }
}

TEST(StaticIpWorkerTest, OneRunAtATimeAndStopEndsItWithoutResult) {
    GateRunner runner;
    std::mutex m;
    std::vector<StaticIpWorker::Result> results;
    // Declared after the runner, the mutex and the results, so it is destroyed before the objects
    // its hooks refer to.
    StaticIpWorker worker(runner, {[] { return std::optional<QString>("wwan0"); },
                                   [](const QString&, const std::atomic<bool>&) { return true; },
                                   [&](StaticIpWorker::Result r, const SetterRun&) {
                                       std::lock_guard lock(m);
                                       results.push_back(r);
                                   },
                                   {},
                                   {}});
    const IpSet modem{"10.0.0.5", "", "", "", "", ""};
    ASSERT_TRUE(worker.Start(modem));
    // The runner's gate has not been opened yet, which keeps the first run busy and makes this
    // refusal certain rather than a matter of timing.
    EXPECT_FALSE(worker.Start(modem)) << "still running";
    EXPECT_TRUE(worker.Stop(5000));
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(results.empty()) << "a stopped run reports nothing";

    runner.Open();
    ASSERT_TRUE(worker.Start(modem));
    worker.Stop(0);  // may or may not catch it; the run is joined either way
    ASSERT_TRUE(worker.Start(modem) || worker.Running());
}

// With no interface found the run still calls done, with Quiet, and runs no command. The gate can
// therefore stay shut without blocking the result.
TEST(StaticIpWorkerTest, MissingInterfaceEndsQuietly) {
    GateRunner runner;
    std::promise<StaticIpWorker::Result> result;
    StaticIpWorker worker(runner, {[] { return std::optional<QString>(); },
                                   [](const QString&, const std::atomic<bool>&) { return true; },
                                   [&](StaticIpWorker::Result r, const SetterRun&) { result.set_value(r); },
                                   {},
                                   {}});
    ASSERT_TRUE(worker.Start({"10.0.0.5", "", "", "", "", ""}));
    EXPECT_EQ(result.get_future().get(), StaticIpWorker::Result::Quiet);
    EXPECT_TRUE(runner.ran.isEmpty());
}

TEST(StaticIpWorkerTest, WaitsTheCheckDelayFirstAndAStopDuringItRunsNothing) {
    struct Case {
        int delayMs;
        bool stopInWait;
        std::vector<int> waits;
        bool looked;  // the interface was looked for
    };
    // A delay of 0 must not call the wait hook at all, hence the empty list. With 1500 the hook is
    // called once with that value, and the interface is looked for only if no stop came during the
    // wait.
    const Case cases[] = {{0, false, {}, true}, {1500, false, {1500}, true}, {1500, true, {1500}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        GateRunner runner;
        std::vector<int> waits;
        // Atomic because the test reads it while the run may still be going on.
        std::atomic<bool> looked{false};
        std::promise<void> waiting;
        StaticIpWorker::Hooks hooks;
        hooks.findInterface = [&] {
            looked = true;
            return std::optional<QString>();
        };
        hooks.confirm = [](const QString&, const std::atomic<bool>&) { return true; };
        std::promise<void> finished;
        hooks.done = [&](StaticIpWorker::Result, const SetterRun&) { finished.set_value(); };
        // The injected wait ends at once, or only when the run is stopped.
        hooks.sleep = [&, stopInWait = c.stopInWait](int ms, const std::atomic<bool>& stop) {
            waits.push_back(ms);
            // Tells the test that the wait has begun. A promise can be set only once, so a second
            // wait in the same run would throw here.
            waiting.set_value();
            while (stopInWait && !stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        StaticIpWorker worker(runner, hooks);
        ASSERT_TRUE(worker.Start({"10.0.0.5", "", "", "", "", ""}, c.delayMs));
        if (c.stopInWait) {
            // Without this the stop could arrive before the wait began, and the case would not
            // test what it is for.
            waiting.get_future().wait();
            EXPECT_FALSE(looked) << "nothing is looked at during the wait";
            EXPECT_TRUE(worker.Stop(5000));
        } else {
            // Only this branch may wait for done: a stopped run reports nothing, so the future
            // would never become ready.
            finished.get_future().wait();
        }
        // Ends the run before waits is read, because that vector is filled by the run and has no
        // lock.
        worker.Stop(5000);
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(looked.load(), c.looked);
    }
}

TEST(StaticIpWorkerTest, DialUpDnsRunReportsWhetherTheServerWasSet) {
    // The result follows the command's exit code: 0 reports true and 1 reports false, while the
    // command itself is the same in both rounds.
    for (const int exitCode : {0, 1}) {
        GateRunner runner;
        runner.exitCode = exitCode;
        runner.Open();
        std::promise<bool> result;
        StaticIpWorker::Hooks hooks;
        hooks.pppDnsDone = [&](bool ok, const SetterRun&) { result.set_value(ok); };
        StaticIpWorker worker(runner, hooks);
        ASSERT_TRUE(worker.StartPppDns("ppp0", "2001:4860::8888"));
        EXPECT_EQ(result.get_future().get(), exitCode == 0);
        EXPECT_EQ(runner.ran, QStringList{"resolvectl dns ppp0 2001:4860::8888"});
    }

    // An interface that cannot be read reports nothing and sets nothing.
    GateRunner runner;
    std::atomic<int> reports{0};
    StaticIpWorker::Hooks hooks;
    hooks.pppDnsDone = [&](bool, const SetterRun&) { ++reports; };
    StaticIpWorker worker(runner, hooks);
    // Start accepts the bad name; the refusal happens inside the run, which then ends without
    // calling the hook.
    ASSERT_TRUE(worker.StartPppDns("ppp0;", "2001:4860::8888"));
    // No hook announces the end of this run, so it is polled: 500 rounds of 2 ms give it at least
    // a second.
    for (int i = 0; i < 500 && worker.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(runner.ran.isEmpty());
}

}  // namespace
}  // namespace twl::conn
