/*
 * Stands in for the modem's agent so that a test can check what a settings page or core asks for.
 * Except for State, the overrides build a line from their arguments and pass it to Log, which
 * stores it in calls and returns the next entry of results. A test therefore queues results before
 * it triggers an action and compares Take() with the expected lines afterwards. No reply follows a
 * request by itself: the test wraps a value in Reply and hands it to the page's OnReply.
 */
#pragma once
// A scripted agent for the settings cores: records every request as one
// line "Name id args..." and answers each with the next scripted result
// (0 when none is scripted). Tests deliver replies to the cores themselves.

#include "modem/link/cfstruct.h"
#include "modem/agent/request.h"
#include "pages/settings/settings_agent.h"

#include <QStringList>

#include <deque>

namespace twl::settings::testing {

class ScriptedSettingsAgent final : public SettingsAgent {
public:
    // Nothing in this class changes it; a test sets it directly.
    int state = 0;
    QStringList calls;
    // One queue for all requests, used up in call order whatever the method, so an extra request
    // takes the result meant for a later one.
    std::deque<int> results;

    // Takes the recorded calls.
    QStringList Take() { return std::exchange(calls, {}); }

    // Not a request: asking adds nothing to calls and uses up no result.
    int State() const override { return state; }
    // Turns the result code into a bool: 0, also the answer when nothing is scripted, means
    // registered. It uses up a scripted result like the other requests.
    bool RegisterURC(int id) override { return Log(QStringLiteral("RegisterURC %1").arg(id)) == 0; }
    int GetPDPAddr(unsigned id, int cid) override { return Log(Line("GetPDPAddr", id, {cid})); }
    int GetDefcidPrcoCfg(unsigned id, int cid) override { return Log(Line("GetDefcidPrcoCfg", id, {cid})); }
    int QueryPIN(unsigned id, int type) override { return Log(Line("QueryPIN", id, {type})); }
    int GetSIMLock(unsigned id) override { return Log(Line("GetSIMLock", id, {})); }
    int SetSIMLock(unsigned id, bool on, const QString& pin) override {
        return Log(Line("SetSIMLock", id, {on ? 1 : 0}) + u' ' + pin);
    }
    int ChangePassword(unsigned id, int f, const QString& o, const QString& n) override {
        return Log(Line("ChangePassword", id, {f}) + u' ' + o + u' ' + n);
    }
    int PinValidate(unsigned id, const QString& p, const QString& n) override {
        return Log(Line("PinValidate", id, {}) + u' ' + p + u' ' + n);
    }
    int PIN2Validate(unsigned id, const QString& p, const QString& n) override {
        return Log(Line("PIN2Validate", id, {}) + u' ' + p + u' ' + n);
    }
    // Text is appended as it is, so an empty string still leaves a trailing space in the line.
    int SetSMSMem3(unsigned id, const QString& s) override { return Log(Line("SetSMSMem3", id, {}) + u' ' + s); }
    int WriteCallForward(unsigned id, const CFSTRUCT& cf) override {
        // The line shows just the reason, the active value and one number; the other fields can be
        // checked here, for the latest request only.
        lastCf = cf;
        return Log(Line("WriteCallForward", id, {cf.reason, cf.active}) + u' ' + cf.GetNumber(1));
    }
    int ReadCallForward(unsigned id, int reason, int mask) override {
        return Log(Line("ReadCallForward", id, {reason, mask}));
    }
    int SetCallBarring(unsigned id, int f, bool on, const QString& pwd, int mask) override {
        // Numbers come before text in a line, whatever the parameter order: mask is written ahead
        // of pwd.
        return Log(Line("SetCallBarring", id, {f, on ? 1 : 0, mask}) + u' ' + pwd);
    }
    int GetCallBarring(unsigned id, int f, int mask) override { return Log(Line("GetCallBarring", id, {f, mask})); }
    int WriteCallWaiting(unsigned id, bool on, int mask) override {
        return Log(Line("WriteCallWaiting", id, {on ? 1 : 0, mask}));
    }
    int ReadCallWaiting(unsigned id, int mask) override { return Log(Line("ReadCallWaiting", id, {mask})); }
    int GetCallMeter(unsigned id) override { return Log(Line("GetCallMeter", id, {})); }
    int GetACM(unsigned id) override { return Log(Line("GetACM", id, {})); }
    int GetACMMax(unsigned id) override { return Log(Line("GetACMMax", id, {})); }
    int GetPUC(unsigned id) override { return Log(Line("GetPUC", id, {})); }
    int ResetACM(unsigned id, const QString& p) override { return Log(Line("ResetACM", id, {}) + u' ' + p); }
    int SetACMMax(unsigned id, int v, const QString& p) override {
        return Log(Line("SetACMMax", id, {v}) + u' ' + p);
    }
    int SetPUC(unsigned id, const QString& c, const QString& price, const QString& p) override {
        return Log(Line("SetPUC", id, {}) + u' ' + c + u' ' + price + u' ' + p);
    }
    int QueryOperator(unsigned id, int f) override { return Log(Line("QueryOperator", id, {f})); }
    int QueryPSStatus(unsigned id) override { return Log(Line("QueryPSStatus", id, {})); }
    int SetNetworkType(unsigned id, int t) override { return Log(Line("SetNetworkType", id, {t})); }
    int GetOperList(unsigned id) override { return Log(Line("GetOperList", id, {})); }
    int SelectOperator(unsigned id, int mode, const QString& oper, int act) override {
        return Log(Line("SelectOperator", id, {mode, act}) + u' ' + oper);
    }
    int QueryGprsState(unsigned id) override { return Log(Line("QueryGprsState", id, {})); }
    int SetSMSC(unsigned id, const QString& sca) override { return Log(Line("SetSMSC", id, {}) + u' ' + sca); }
    int GetCBSInfo(unsigned id) override { return Log(Line("GetCBSInfo", id, {})); }
    int SetCBMode(unsigned id, bool on, const QString& ch, const QString& lang, bool all) override {
        return Log(Line("SetCBMode", id, {on ? 1 : 0, all ? 1 : 0}) + u' ' + ch + u' ' + lang);
    }
    int GetETWSInfo(unsigned id) override { return Log(Line("GetETWSInfo", id, {})); }
    int GetSMSC(unsigned id) override { return Log(Line("GetSMSC", id, {})); }
    int SetETWSInfo(unsigned id, int a, int b, int c) override { return Log(Line("SetETWSInfo", id, {a, b, c})); }

    CFSTRUCT lastCf;

private:
    // Covers the name, id and numbers: "SetCBMode", 24 and {1, 0} give "SetCBMode 24 1 0", to
    // which the caller adds its text.
    static QString Line(const char* name, unsigned id, std::initializer_list<int> args) {
        QString s = QString::fromLatin1(name) + u' ' + QString::number(id);
        for (int a : args) s += u' ' + QString::number(a);
        return s;
    }
    int Log(const QString& line) {
        // Recorded before the result is looked up, so a request that is turned down appears in
        // calls too. With results {4} the next request returns 4 and the one after it 0.
        calls << line;
        if (results.empty()) return 0;
        const int r = results.front();
        results.pop_front();
        return r;
    }
};

// A reply value as the agent hands it on; released when the holder goes.
template <class T>
class Reply {
public:
    explicit Reply(T value = T{}) : resp_(new CRespType<T>()) { resp_->m_value = std::move(value); }
    ~Reply() { resp_->Release(); }
    // A copy would hold the same response and release it a second time.
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    const CResponse* get() const { return resp_; }
    // Lets a Reply be passed straight to OnReply. The pointer is only lent and the Reply must
    // outlive the call.
    operator const CResponse*() const { return resp_; }

private:
    CRespType<T>* resp_;
};

}  // namespace twl::settings::testing
