/*
 * Stands between the settings windows and their scripted agents while a test runs. Each agent the
 * factory makes is wrapped in a forwarder, which passes a request to the window's own script and
 * copies the logged line into the hub's common log. Two parallel vectors hold a window's sinks and
 * whether its agent still exists, and replies and reports go only to windows whose agent does. The
 * hub must be built before the windows it serves and outlive their agents, since these refer back
 * to it.
 */
#pragma once
// Installs a factory that gives every settings window a scripted agent and
// keeps each window's sinks, so a test sees all requests in one log and can
// deliver replies and reports to the windows.

#include "modem/agent/urc_units.h"
#include "pages/settings/tests/scripted_settings_agent.h"

#include <QRegularExpression>

#include <vector>

namespace twl::settings::testing {

class AgentHub {
public:
    struct Window {
        ScriptedSettingsAgent* agent;
        ReplySink reply;
        ReportSink report;
    };

    AgentHub() {
        // The earlier factory is kept so that the destructor can put it back; the lambda captures
        // this, so it must not stay installed after the hub is gone.
        previous_ = InstallAgentFactoryForTests([this](ReplySink reply, ReportSink report) {
            // The forwarder takes its index from windows_.size() before the push below, so the
            // first gets 0 and its entry lands at 0. Pushing the window first would shift every
            // index by one against alive_.
            auto agent = std::make_unique<Forwarder>(*this);
            windows_.push_back({&agent->inner, std::move(reply), std::move(report)});
            return std::unique_ptr<SettingsAgent>(std::move(agent));
        });
    }
    ~AgentHub() { InstallAgentFactoryForTests(previous_); }

    // All requests of all windows, in order; taken.
    QStringList Take() { return std::exchange(log_, {}); }
    void SetState(int state) { state_ = state; }

    // Delivers the system-state report to every window registered for it.
    void SysState(int state) {
        state_ = state;
        auto* v = new CUrcSysState();
        v->m_bEmpty = 0;
        v->m_value = DualWord{static_cast<uint16_t>(state), 0};
        // Entries are skipped, not erased, when their agent is gone, because the forwarders'
        // indices must stay valid.
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            if (windows_[i].report && alive_[i]) windows_[i].report(URC_SYSSTATE, v);
        }
        // Drops the reference held since new, after the last sink has returned.
        v->Release();
    }
    // Delivers a reply to the newest window that sent a request with this id.
    void Reply(unsigned id, int code, const CResponse* resp) {
        // Counts down from the newest; the decrement inside the condition lets the unsigned index
        // end at 0 without wrapping.
        for (std::size_t i = windows_.size(); i-- > 0;) {
            // The liveness test comes first because agent dangles once its forwarder is destroyed.
            // The pattern wants the id as the first argument: 5 matches "GetPUC 5" but not "GetPUC
            // 51".
            if (alive_[i] && windows_[i].agent->calls.filter(QRegularExpression(
                                 QStringLiteral("^\\w+ %1( |$)").arg(id))).size() > 0) {
                windows_[i].reply(id, code, resp);
                return;
            }
        }
    }

private:
    // Logs into the hub as well and marks itself gone when destroyed.
    class Forwarder final : public SettingsAgent {
    public:
        explicit Forwarder(AgentHub& hub) : hub_(hub), index_(hub.windows_.size()) { hub.alive_.push_back(true); }
        ~Forwarder() override { hub_.alive_[index_] = false; }
        ScriptedSettingsAgent inner;
        ScriptedSettingsAgent* operator->() { return &inner; }
        int State() const override { return hub_.state_; }
        bool RegisterURC(int id) override { return inner.RegisterURC(id); }
// Relies on the inner agent adding a line to calls for each request, as the copy is taken from the
// back of that list.
#define TWL_FWD(name, params, args)            \
    int name params override {                 \
        const int result = inner.name args;         \
        hub_.log_ << inner.calls.back();       \
        return result;                         \
    }
        TWL_FWD(QueryPIN, (unsigned id, int t), (id, t))
        TWL_FWD(GetSIMLock, (unsigned id), (id))
        TWL_FWD(SetSIMLock, (unsigned id, bool on, const QString& p), (id, on, p))
        TWL_FWD(ChangePassword, (unsigned id, int f, const QString& o, const QString& n), (id, f, o, n))
        TWL_FWD(PinValidate, (unsigned id, const QString& p, const QString& n), (id, p, n))
        TWL_FWD(PIN2Validate, (unsigned id, const QString& p, const QString& n), (id, p, n))
        TWL_FWD(SetSMSMem3, (unsigned id, const QString& s), (id, s))
        TWL_FWD(WriteCallForward, (unsigned id, const CFSTRUCT& cf), (id, cf))
        TWL_FWD(ReadCallForward, (unsigned id, int r, int m), (id, r, m))
        TWL_FWD(SetCallBarring, (unsigned id, int f, bool on, const QString& p, int m), (id, f, on, p, m))
        TWL_FWD(GetCallBarring, (unsigned id, int f, int m), (id, f, m))
        TWL_FWD(WriteCallWaiting, (unsigned id, bool on, int m), (id, on, m))
        TWL_FWD(ReadCallWaiting, (unsigned id, int m), (id, m))
        TWL_FWD(GetCallMeter, (unsigned id), (id))
        TWL_FWD(GetACM, (unsigned id), (id))
        TWL_FWD(GetACMMax, (unsigned id), (id))
        TWL_FWD(GetPUC, (unsigned id), (id))
        TWL_FWD(ResetACM, (unsigned id, const QString& p), (id, p))
        TWL_FWD(SetACMMax, (unsigned id, int v, const QString& p), (id, v, p))
        TWL_FWD(SetPUC, (unsigned id, const QString& c, const QString& pr, const QString& p), (id, c, pr, p))
        TWL_FWD(QueryOperator, (unsigned id, int f), (id, f))
        TWL_FWD(QueryPSStatus, (unsigned id), (id))
        TWL_FWD(SetNetworkType, (unsigned id, int t), (id, t))
        TWL_FWD(GetOperList, (unsigned id), (id))
        TWL_FWD(SelectOperator, (unsigned id, int m, const QString& o, int a), (id, m, o, a))
        TWL_FWD(QueryGprsState, (unsigned id), (id))
        TWL_FWD(SetSMSC, (unsigned id, const QString& s), (id, s))
        TWL_FWD(GetCBSInfo, (unsigned id), (id))
        TWL_FWD(SetCBMode, (unsigned id, bool on, const QString& c, const QString& l, bool a), (id, on, c, l, a))
        TWL_FWD(GetETWSInfo, (unsigned id), (id))
        TWL_FWD(GetSMSC, (unsigned id), (id))
        TWL_FWD(SetETWSInfo, (unsigned id, int a, int b, int c), (id, a, b, c))
#undef TWL_FWD
    private:
        AgentHub& hub_;
        std::size_t index_;
    };

    AgentFactory previous_;
    std::vector<Window> windows_;
    std::vector<bool> alive_;
    QStringList log_;
    int state_ = 0;
};

}  // namespace twl::settings::testing
