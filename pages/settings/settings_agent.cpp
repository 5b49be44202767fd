/*
 * Carries the settings pages' requests to the modem agent and brings the answers back. Each
 * request names the channel's message window as the place to reply; the window's handler unpacks
 * the message, calls the page's reply or report sink and then releases the object that came with
 * it. A request's int result tells only whether it was sent, with the outcome following later as a
 * reply. MakeSettingsAgent decides whether a page gets this channel or one from an installed test
 * factory.
 */
#include "pages/settings/settings_agent.h"

#include "modem/agent/agent_types.h"
#include "modem/agent/request.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_values.h"
#include "modem/link/cfstruct.h"
#include "platform/msg_window.h"
#include "platform/msg_loop.h"
#include "app/document.h"
#include "app/ui/ui_host.h"

namespace twl::settings {


// The agent may be null, as when no program runs around the page, so the methods that use it check
// for that. The sinks are called from the window's handler, which runs on the given loop.
AgentChannel::AgentChannel(CBrenvik* agent, twl::MessageLoop& loop, ReplySink onReply, ReportSink onReport)
    : agent_(agent), onReply_(std::move(onReply)), onReport_(std::move(onReport)) {
    hwnd_ = twl::CreateMessageWindow(loop, [this](twl::HWND, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) {
        if (msg == WM_AGENT_REPLY) {
            // The reply's id and code are packed together in w, and l carries the response object,
            // which may be null. The sink is called even then, so that a failure code still
            // reaches the page.
            auto* resp = reinterpret_cast<CResponse*>(l);
            if (onReply_) onReply_(ReplyId(w), ReplyCode(w), resp);
            // The handler gives up its reference here, after the sink has returned, so a sink must
            // copy what it needs rather than keep the pointer.
            if (resp != nullptr) resp->Release();
        } else if (msg == WM_AGENT_URC) {
            // A report uses the whole of w as its id, unlike a reply, and carries no result code.
            auto* value = reinterpret_cast<CUrcValue*>(l);
            if (onReport_) onReport_(static_cast<int>(w), value);
            if (value != nullptr) value->Release();
        }
        return twl::LRESULT{0};
    });
}

// Reports are deregistered while the window still exists, so the agent is not left sending to a
// destroyed one. The agent must therefore outlive the channel.
AgentChannel::~AgentChannel() {
    if (agent_ != nullptr) {
        for (int id : reports_) agent_->DeregisterURC(id, hwnd_);
    }
    twl::DestroyWindow(hwnd_);
}

int AgentChannel::State() const { return agent_ != nullptr ? agent_->State() : SYS_NODEV; }

// Only a registration the agent accepted is remembered, so the destructor takes back exactly
// those. False means that there is no agent or that it refused.
bool AgentChannel::RegisterURC(int reportId) {
    if (agent_ == nullptr || !agent_->RegisterURC(reportId, hwnd_, WM_AGENT_URC)) return false;
    reports_.push_back(reportId);
    return true;
}

// The pattern of the requests below: Ask supplies the agent, hwnd_ and WM_AGENT_REPLY direct the
// answer to the handler above, and id comes back with it so the page can tell its requests apart.
int AgentChannel::QueryPIN(unsigned id, int type) {
    return Ask([&](CBrenvik& a) { return a.QueryPIN(hwnd_, WM_AGENT_REPLY, id, type, 0); });
}
int AgentChannel::GetSIMLock(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetSIMLock(hwnd_, WM_AGENT_REPLY, id, 0); });
}
int AgentChannel::SetSIMLock(unsigned id, bool on, const QString& pin) {
    return Ask([&](CBrenvik& a) { return a.SetSIMLock(hwnd_, WM_AGENT_REPLY, id, on ? 1 : 0, pin, 0); });
}
// The old code goes before the new one. The security dialog passes facility 0 to change the PIN
// and 1 to change PIN2.
int AgentChannel::ChangePassword(unsigned id, int facility, const QString& o, const QString& n) {
    return Ask([&](CBrenvik& a) { return a.ChangePassword(hwnd_, WM_AGENT_REPLY, id, facility, o, n, 0); });
}
// The PUK comes first and the new PIN second; both are QStrings, so the compiler would not notice
// a swap. PIN2Validate keeps the same order.
int AgentChannel::PinValidate(unsigned id, const QString& puk, const QString& pin) {
    return Ask([&](CBrenvik& a) { return a.PinValidate(hwnd_, WM_AGENT_REPLY, id, puk, pin, 0); });
}
int AgentChannel::PIN2Validate(unsigned id, const QString& puk2, const QString& pin2) {
    return Ask([&](CBrenvik& a) { return a.PIN2Validate(hwnd_, WM_AGENT_REPLY, id, puk2, pin2, 0); });
}
int AgentChannel::SetSMSMem3(unsigned id, const QString& s) {
    return Ask([&](CBrenvik& a) { return a.SetSMSMem3(hwnd_, WM_AGENT_REPLY, id, s, 0); });
}
int AgentChannel::WriteCallForward(unsigned id, const CFSTRUCT& cf) {
    return Ask([&](CBrenvik& a) { return a.WriteCallForward(hwnd_, WM_AGENT_REPLY, id, cf, 0); });
}
int AgentChannel::ReadCallForward(unsigned id, int reason, int mask) {
    return Ask([&](CBrenvik& a) { return a.ReadCallForward(hwnd_, WM_AGENT_REPLY, id, reason, mask, 0); });
}
int AgentChannel::SetCallBarring(unsigned id, int facility, bool on, const QString& pwd, int mask) {
    return Ask([&](CBrenvik& a) {
        return a.SetCallBarring(hwnd_, WM_AGENT_REPLY, id, facility, on ? 1 : 0, pwd, mask, 0);
    });
}
int AgentChannel::GetCallBarring(unsigned id, int facility, int mask) {
    return Ask([&](CBrenvik& a) { return a.GetCallBarring(hwnd_, WM_AGENT_REPLY, id, facility, mask, 0); });
}
int AgentChannel::WriteCallWaiting(unsigned id, bool on, int mask) {
    return Ask([&](CBrenvik& a) { return a.WriteCallWaiting(hwnd_, WM_AGENT_REPLY, id, on ? 1 : 0, mask, 0); });
}
int AgentChannel::ReadCallWaiting(unsigned id, int mask) {
    return Ask([&](CBrenvik& a) { return a.ReadCallWaiting(hwnd_, WM_AGENT_REPLY, id, mask, 0); });
}
int AgentChannel::GetCallMeter(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetCallMeter(hwnd_, WM_AGENT_REPLY, id, 0); });
}
int AgentChannel::GetACM(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetACM(hwnd_, WM_AGENT_REPLY, id, 0); });
}
int AgentChannel::GetACMMax(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetACMMax(hwnd_, WM_AGENT_REPLY, id, 0); });
}
int AgentChannel::GetPUC(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetPUC(hwnd_, WM_AGENT_REPLY, id, 0); });
}
int AgentChannel::ResetACM(unsigned id, const QString& pin2) {
    return Ask([&](CBrenvik& a) { return a.ResetACM(hwnd_, WM_AGENT_REPLY, id, pin2, 0); });
}
int AgentChannel::SetACMMax(unsigned id, int value, const QString& pin2) {
    return Ask([&](CBrenvik& a) { return a.SetACMMax(hwnd_, WM_AGENT_REPLY, id, value, pin2, 0); });
}
int AgentChannel::SetPUC(unsigned id, const QString& cur, const QString& price, const QString& pin2) {
    return Ask([&](CBrenvik& a) { return a.SetPUC(hwnd_, WM_AGENT_REPLY, id, cur, price, pin2, 0); });
}
int AgentChannel::QueryOperator(unsigned id, int format) {
    return Ask([&](CBrenvik& a) { return a.QueryOperator(hwnd_, WM_AGENT_REPLY, id, format, 0); });
}
int AgentChannel::QueryPSStatus(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.QueryPSStatus(hwnd_, WM_AGENT_REPLY, id, 0); });
}
int AgentChannel::SetNetworkType(unsigned id, int type) {
    return Ask([&](CBrenvik& a) { return a.SetNetworkType(hwnd_, WM_AGENT_REPLY, id, type, 0); });
}
int AgentChannel::GetOperList(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetOperList(hwnd_, WM_AGENT_REPLY, id, 0); });
}
// The agent takes the selection's access technology in the cookie.
int AgentChannel::SelectOperator(unsigned id, int mode, const QString& oper, int act) {
    return Ask([&](CBrenvik& a) { return a.SelectOperator(hwnd_, WM_AGENT_REPLY, id, mode, oper, act); });
}
int AgentChannel::QueryGprsState(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.QueryGprsState(hwnd_, WM_AGENT_REPLY, id, 0); });
}
int AgentChannel::GetPDPAddr(unsigned id, int cid) {
    return Ask([&](CBrenvik& a) { return a.GetPDPAddr(hwnd_, WM_AGENT_REPLY, id, cid, 0); });
}
int AgentChannel::GetDefcidPrcoCfg(unsigned id, int cid) {
    return Ask([&](CBrenvik& a) { return a.GetDefcidPrcoCfg(hwnd_, WM_AGENT_REPLY, id, cid, 0); });
}
int AgentChannel::SetSMSC(unsigned id, const QString& sca) {
    return Ask([&](CBrenvik& a) { return a.SetSMSC(hwnd_, WM_AGENT_REPLY, id, sca, 0); });
}
int AgentChannel::GetCBSInfo(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetCBSInfo(hwnd_, WM_AGENT_REPLY, id, 0, QString(), 0); });
}
// The agent takes the coding schemes (languages) before the identifiers.
int AgentChannel::SetCBMode(unsigned id, bool on, const QString& channels, const QString& languages, bool all) {
    return Ask([&](CBrenvik& a) {
        return a.SetCBMode(hwnd_, WM_AGENT_REPLY, id, on ? 1 : 0, languages, channels, all ? 1 : 0, 0);
    });
}
int AgentChannel::GetSMSC(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetSMSC(hwnd_, WM_AGENT_REPLY, id, 0); });
}

int AgentChannel::GetETWSInfo(unsigned id) {
    return Ask([&](CBrenvik& a) { return a.GetETWSInfo(hwnd_, WM_AGENT_REPLY, id, 0); });
}
// The agent takes signed chars, so each value must lie in -128 to 127; 200, for example, would
// arrive as -56.
int AgentChannel::SetETWSInfo(unsigned id, int e, int b, int t) {
    return Ask([&](CBrenvik& a) {
        return a.SetETWSInfo(hwnd_, WM_AGENT_REPLY, id, static_cast<signed char>(e), static_cast<signed char>(b),
                             static_cast<signed char>(t), 0);
    });
}

namespace {
// Holds the one factory slot in a function-local static, made on first use and returned by
// reference so that the installer below can replace it. An empty factory means the real channel is
// used.
AgentFactory& TestFactory() {
    static AgentFactory factory;
    return factory;
}

// Without a document (no program around the page) requests are refused on a
// loop of the page's own that never runs.
twl::MessageLoop& FallbackLoop() {
    // Static, so it outlives the message windows of the channels created on it, and shared by them
    // all.
    static twl::ManualLoop loop;
    return loop;
}
}  // namespace

// An installed test factory takes precedence, and the document is then not looked at. Each path
// moves the sinks just once. The active agent is looked up here and kept by the channel, so a page
// created before there is an agent does not pick one up later.
std::unique_ptr<SettingsAgent> MakeSettingsAgent(ReplySink onReply, ReportSink onReport) {
    if (TestFactory()) return TestFactory()(std::move(onReply), std::move(onReport));
    twl::CTwlDoc* doc = twl::GetActiveDoc();
    twl::MessageLoop& loop = doc != nullptr ? doc->Loop() : FallbackLoop();
    return std::make_unique<AgentChannel>(twl::GetActiveAgent(), loop, std::move(onReply), std::move(onReport));
}

// Returns the factory that was installed before, so a test can put it back afterwards. Only
// channels made after the call are affected; existing ones stay as they are.
AgentFactory InstallAgentFactoryForTests(AgentFactory factory) { return std::exchange(TestFactory(), std::move(factory)); }

// The characters are overwritten before clear() lets go of the buffer, since clear() alone would
// leave them in the freed memory. The string ends up empty. A copy held elsewhere keeps its text,
// so each holder has to wipe its own.
void WipeSecret(QString& secret) {
    secret.fill(QChar(u'\0'));
    secret.clear();
}

}  // namespace twl::settings
