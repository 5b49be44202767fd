#pragma once
// The settings pages' way to the modem agent. The page cores talk to this
// interface only, so tests drive them with a scripted agent; AgentChannel is
// the real one: it sends each request to the program's agent with a message
// window of its own and hands every reply and report back to one sink, which
// the owning window passes on to its core.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CBrenvik;
class CResponse;
class CUrcValue;
struct CFSTRUCT;
namespace twl {
class MessageLoop;
struct HwndTag;
}  // namespace twl

namespace twl::settings {

// Every request answers 0 when queued, otherwise the agent's refusal (1024
// when its state does not allow the request).
class SettingsAgent {
public:
    virtual ~SettingsAgent() = default;
    virtual int State() const = 0;
    virtual bool RegisterURC(int reportId) = 0;

    // Codes and locks.
    virtual int QueryPIN(unsigned id, int type) = 0;
    virtual int GetSIMLock(unsigned id) = 0;
    virtual int SetSIMLock(unsigned id, bool on, const QString& pin) = 0;
    virtual int ChangePassword(unsigned id, int facility, const QString& oldPwd, const QString& newPwd) = 0;
    virtual int PinValidate(unsigned id, const QString& puk, const QString& newPin) = 0;
    virtual int PIN2Validate(unsigned id, const QString& puk2, const QString& newPin2) = 0;
    virtual int SetSMSMem3(unsigned id, const QString& storage) = 0;

    // Supplementary services and call cost.
    virtual int WriteCallForward(unsigned id, const CFSTRUCT& cf) = 0;
    virtual int ReadCallForward(unsigned id, int reason, int classMask) = 0;
    virtual int SetCallBarring(unsigned id, int facility, bool on, const QString& password, int classMask) = 0;
    virtual int GetCallBarring(unsigned id, int facility, int classMask) = 0;
    virtual int WriteCallWaiting(unsigned id, bool on, int classMask) = 0;
    virtual int ReadCallWaiting(unsigned id, int classMask) = 0;
    virtual int GetCallMeter(unsigned id) = 0;
    virtual int GetACM(unsigned id) = 0;
    virtual int GetACMMax(unsigned id) = 0;
    virtual int GetPUC(unsigned id) = 0;
    virtual int ResetACM(unsigned id, const QString& pin2) = 0;
    virtual int SetACMMax(unsigned id, int value, const QString& pin2) = 0;
    virtual int SetPUC(unsigned id, const QString& currency, const QString& price, const QString& pin2) = 0;

    // Network selection.
    virtual int QueryOperator(unsigned id, int format) = 0;
    virtual int QueryPSStatus(unsigned id) = 0;
    virtual int SetNetworkType(unsigned id, int type) = 0;
    virtual int GetOperList(unsigned id) = 0;
    virtual int SelectOperator(unsigned id, int mode, const QString& oper, int act) = 0;
    virtual int QueryGprsState(unsigned id) = 0;

    // Packet data: the addresses and the DNS servers of a context.
    virtual int GetPDPAddr(unsigned id, int cid) { return (void)id, (void)cid, 1024; }
    virtual int GetDefcidPrcoCfg(unsigned id, int cid) { return (void)id, (void)cid, 1024; }

    // Messages and broadcast.
    virtual int SetSMSC(unsigned id, const QString& sca) = 0;
    virtual int GetSMSC(unsigned id) = 0;
    virtual int GetCBSInfo(unsigned id) = 0;
    virtual int SetCBMode(unsigned id, bool on, const QString& channels, const QString& languages,
                          bool allLanguages) = 0;
    virtual int GetETWSInfo(unsigned id) = 0;
    virtual int SetETWSInfo(unsigned id, int etws, int second, int testPurpose) = 0;
};

// A reply: request id, result code (0 success) and the response, which stays
// the channel's (released after the sink returns).
using ReplySink = std::function<void(unsigned id, int code, const CResponse* resp)>;
// A report: report id and its value copy (released after the sink returns).
using ReportSink = std::function<void(int reportId, const CUrcValue* value)>;

class AgentChannel final : public SettingsAgent {
public:
    // agent may be null: every request is then refused with 1024.
    AgentChannel(CBrenvik* agent, twl::MessageLoop& loop, ReplySink onReply, ReportSink onReport);
    ~AgentChannel() override;
    AgentChannel(const AgentChannel&) = delete;
    AgentChannel& operator=(const AgentChannel&) = delete;

    int State() const override;
    bool RegisterURC(int reportId) override;
    int QueryPIN(unsigned id, int type) override;
    int GetSIMLock(unsigned id) override;
    int SetSIMLock(unsigned id, bool on, const QString& pin) override;
    int ChangePassword(unsigned id, int facility, const QString& oldPwd, const QString& newPwd) override;
    int PinValidate(unsigned id, const QString& puk, const QString& newPin) override;
    int PIN2Validate(unsigned id, const QString& puk2, const QString& newPin2) override;
    int SetSMSMem3(unsigned id, const QString& storage) override;
    int WriteCallForward(unsigned id, const CFSTRUCT& cf) override;
    int ReadCallForward(unsigned id, int reason, int classMask) override;
    int SetCallBarring(unsigned id, int facility, bool on, const QString& password, int classMask) override;
    int GetCallBarring(unsigned id, int facility, int classMask) override;
    int WriteCallWaiting(unsigned id, bool on, int classMask) override;
    int ReadCallWaiting(unsigned id, int classMask) override;
    int GetCallMeter(unsigned id) override;
    int GetACM(unsigned id) override;
    int GetACMMax(unsigned id) override;
    int GetPUC(unsigned id) override;
    int ResetACM(unsigned id, const QString& pin2) override;
    int SetACMMax(unsigned id, int value, const QString& pin2) override;
    int SetPUC(unsigned id, const QString& currency, const QString& price, const QString& pin2) override;
    int QueryOperator(unsigned id, int format) override;
    int QueryPSStatus(unsigned id) override;
    int SetNetworkType(unsigned id, int type) override;
    int GetOperList(unsigned id) override;
    int SelectOperator(unsigned id, int mode, const QString& oper, int act) override;
    int QueryGprsState(unsigned id) override;
    int GetPDPAddr(unsigned id, int cid) override;
    int GetDefcidPrcoCfg(unsigned id, int cid) override;
    int SetSMSC(unsigned id, const QString& sca) override;
    int GetSMSC(unsigned id) override;
    int GetCBSInfo(unsigned id) override;
    int SetCBMode(unsigned id, bool on, const QString& channels, const QString& languages,
                  bool allLanguages) override;
    int GetETWSInfo(unsigned id) override;
    int SetETWSInfo(unsigned id, int etws, int second, int testPurpose) override;

private:
    template <class F>
    int Ask(F&& call) {
        return agent_ == nullptr ? kRefusedWithoutAgent : call(*agent_);
    }
    static constexpr int kRefusedWithoutAgent = 1024;

    CBrenvik* agent_;
    twl::HwndTag* hwnd_ = nullptr;
    ReplySink onReply_;
    ReportSink onReport_;
    std::vector<int> reports_;
};

// The agent for one window of the settings pages: an AgentChannel on the
// active document's agent and loop, or what a test installed.
using AgentFactory = std::function<std::unique_ptr<SettingsAgent>(ReplySink, ReportSink)>;
std::unique_ptr<SettingsAgent> MakeSettingsAgent(ReplySink onReply, ReportSink onReport);
// Installs a factory (empty restores the real one); returns the previous.
AgentFactory InstallAgentFactoryForTests(AgentFactory factory);

// Overwrites a code's characters before the text is dropped, so a PIN, PUK
// or password does not linger in freed memory once it has been sent.
void WipeSecret(QString& secret);

}  // namespace twl::settings
