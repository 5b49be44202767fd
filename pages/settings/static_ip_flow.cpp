/*
 * Turns connection state changes into network settings on the host. A network-interface connection
 * coming up starts a chain of agent requests, in which each reply triggers the next step: first
 * the context's addresses, then its DNS servers, then the start hook with both. A dial-up
 * connection needs just one request, for its IPv6 DNS server. The flow keeps the last state seen
 * for each kind of connection and collects the modem's values between replies. The worker then
 * does the slow part on its own thread, sharing a stop flag with its caller and reporting through
 * hooks called on that thread.
 */
#include "pages/settings/static_ip_flow.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/request.h"
#include "modem/link/connection_records_packet.h"
#include "platform/ini.h"
#include "platform/trace.h"

#include <algorithm>

namespace twl::conn {

// With PPPIPTYPE absent the default of 1 makes the first test fail, so the result is false
// whatever the other two say.
bool PppIpv6DnsWanted(const QString& configPath, int versionClass) {
    return GetPrivateProfileInt("hardware", "PPPIPTYPE", 1, configPath) != 1 &&
           GetPrivateProfileInt("software", "AssistPPPIpv6DNS", 1, configPath) == 1 && versionClass >= 3;
}

int CheckIpDelayMs(const QString& configPath) {
    // A negative setting counts as no wait: -5 gives 0.
    return std::max(0, GetPrivateProfileInt("software", "CheckIPTimes", 0, configPath));
}

void StaticIpFlow::OnRecord(const ConnRecord& record) {
    if (record.type == CONN_TYPE_PPP) {
        // Once per connection: the last state must leave "connected" first.
        if (record.state == lastPpp_ || !hooks_.pppDnsWanted || !hooks_.pppDnsWanted())
            return;
        if (record.state == CONN_STATE_CONNECTED) {
            // The name is kept before the request goes out, because the DNS reply handled in
            // OnReply is not read for any interface name.
            pppName_ = record.text;
            hooks_.getPrcoCfg(kReqPppPrco, 1);
        }
        lastPpp_ = record.state;
        return;
    }
    if (record.type != CONN_TYPE_NDIS)
        return;
    // Another network-interface manager configures the interface itself.
    // The last state moves only while the flag is set, so a connection that
    // is already up is taken up once the flag comes.
    if (!hooks_.ndisDevice || !hooks_.ndisDevice())
        return;
    // Rows are refreshed repeatedly, so only the change into the connected state sends the
    // request; a second connected row finds lastNdis_ already there.
    if (record.state == CONN_STATE_CONNECTED && lastNdis_ != CONN_STATE_CONNECTED)
        hooks_.getPdpAddr(kReqPdpAddr, 1);
    lastNdis_ = record.state;
}

void StaticIpFlow::OnReply(unsigned id, int code, const CResponse* resp) {
    if (id == kReqPdpAddr) {
        // dynamic_cast gives null both for a null reply and for one of another type, so the test
        // below covers both.
        auto* r = dynamic_cast<const CRespType<PdpAddr>*>(resp);
        if (code != 0 || r == nullptr) {
            TraceWrite("\n[TWL] error: failed to get ip address.");
            return;
        }
        // Starting from an empty set keeps servers of an earlier connection out of this one. The
        // DNS fields are filled by the kReqNdisPrco reply, which has to come after this one.
        modem_ = {};
        modem_.ipv4 = r->m_value.ipv4;
        modem_.ipv6 = r->m_value.ipv6;
        hooks_.getPrcoCfg(kReqNdisPrco, r->m_value.cid);
    } else if (id == kReqNdisPrco) {
        auto* r = dynamic_cast<const CRespType<PrcoCfg>*>(resp);
        if (code != 0 || r == nullptr) {
            TraceWrite("\n[TWL] error: failed to get NDS address .");
            return;
        }
        modem_.dns1v4 = r->m_value.dns1;
        modem_.dns2v4 = r->m_value.dns2;
        modem_.dns1v6 = r->m_value.ipv6Dns1;
        modem_.dns2v6 = r->m_value.ipv6Dns2;
        if (modem_.ipv4.isEmpty() && modem_.dns1v6.isEmpty()) {
            TraceWrite("[TWL]: No valid ip address.\n");
            return;
        }
        hooks_.start(modem_);
    } else if (id == kReqPppPrco) {
        auto* r = dynamic_cast<const CRespType<PrcoCfg>*>(resp);
        if (code != 0 || r == nullptr) {
            TraceWrite("\n[TWL] error: failed to get NDS address .");
            return;
        }
        // An empty server must not go further: Commands leaves empty servers out, so the interface
        // would get a list with no IPv6 server in it.
        if (r->m_value.ipv6Dns1.isEmpty()) {
            TraceWrite("[TWL]: No valid ip address.\n");
            return;
        }
        if (hooks_.setPppDns)
            hooks_.setPppDns(r->m_value.ipv6Dns1);
    }
}

StaticIpWorker::~StaticIpWorker() {
    // The flag goes first; otherwise Join would wait for the run to reach its natural end.
    stop_ = true;
    Join();
}

bool StaticIpWorker::Running() const {
    // The future is invalid until the first Launch, and waiting on an invalid one is undefined, so
    // valid() is tested first. The zero wait just polls.
    return finished_.valid() && finished_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void StaticIpWorker::Join() {
    if (thread_.joinable())
        thread_.join();
}

bool StaticIpWorker::Launch(std::function<void()> body) {
    if (Running())
        return false;
    // The previous body has ended by now, but its thread may still be joinable, and assigning to a
    // joinable std::thread terminates the program. The stop flag is cleared afterwards, since an
    // earlier Stop leaves it set and the new run would quit at once.
    Join();
    stop_ = false;
    std::packaged_task<void()> task(std::move(body));
    finished_ = task.get_future();
    thread_ = std::thread(std::move(task));
    return true;
}

bool StaticIpWorker::Start(const IpSet& modem, int delayMs) {
    if (Running())
        return false;
    // Set after the Running test, so a refused start does not relabel the run in progress; Stop
    // reads this flag.
    setterRun_ = true;
    return Launch([this, modem, delayMs] {
        if (delayMs > 0) {
            if (hooks_.sleep) {
                hooks_.sleep(delayMs, stop_);
            } else {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
                // Sleeping in 20 ms slices lets a stop cut a long delay short.
                while (!stop_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (stop_)
                return;
        }
        const auto ifName = hooks_.findInterface ? hooks_.findInterface() : std::nullopt;
        if (!ifName) {
            TraceWrite("\n[TWL] tip: Don not find QRV NIC card .");
            hooks_.done(Result::Quiet, SetterRun{});
            return;
        }
        // The flag is tested again after the answer, so an OK that arrives once a stop was asked
        // for changes nothing.
        StaticIpSetter setter(runner_, [this](const QString& q) { return !stop_ && hooks_.confirm(q, stop_) && !stop_; });
        const SetterRun run = setter.Run(*ifName, modem, stop_);
        if (stop_)
            return;  // stopped: the page shows the outcome itself
        switch (run.outcome) {
        case SetterOutcome::Done: hooks_.done(Result::Ok, run); break;
        case SetterOutcome::Failed: hooks_.done(Result::Failed, run); break;
        case SetterOutcome::Stopped: break;
        // Nothing to set, a cancelled question and an interface not found all end as Quiet.
        default: hooks_.done(Result::Quiet, run); break;
        }
    });
}

bool StaticIpWorker::StartPppDns(const QString& interfaceName, const QString& dns1v6) {
    if (Running())
        return false;
    setterRun_ = false;
    return Launch([this, interfaceName, dns1v6] {
        StaticIpSetter setter(runner_, nullptr);
        const SetterRun run = setter.SetIpv6Dns(interfaceName, dns1v6, stop_);
        if (stop_ || run.outcome == SetterOutcome::Stopped)
            return;
        if (run.outcome == SetterOutcome::NotFound) {
            TraceWrite("\n[TWL] tip: the dial-up interface is gone; its IPv6 DNS is not set .");
            return;
        }
        if (hooks_.pppDnsDone)
            hooks_.pppDnsDone(run.outcome == SetterOutcome::Done, run);
    });
}

bool StaticIpWorker::Stop(int waitMs) {
    if (!finished_.valid())
        return false;
    // Read before the flag is set, because the run may end during the wait and would then no
    // longer count as stopped here.
    const bool wasRunning = Running();
    stop_ = true;
    if (wasRunning && finished_.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) {
        TraceWrite("\n#===============================#\n[TWL]: Warning: Setip thread still running!\n"
                   "#===============================#\n");
        return setterRun_;
    }
    Join();
    return wasRunning && setterRun_;
}

}  // namespace twl::conn
