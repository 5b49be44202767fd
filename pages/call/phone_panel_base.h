#pragma once
// The call-control core of the phone panel: the panel's copy of the current
// calls, every call-control, DTMF, USSD and supplementary-service request to
// the agent, and the replies and reports turned into typed notifications.
// It shows nothing: each notification is a virtual operation that the LCD
// panels give their visible effect. The window glue hands agent replies and
// reports in as PanelReply / PanelReport values.

#include "modem/agent/agent_types.h"
#include "modem/agent/call_list.h"
#include "modem/agent/urc_values.h"
#include "modem/link/me_drv.h"
#include "pages/call/dial_string_parser.h"
#include "pages/call/panel_agent.h"
#include "pages/call/ussd_session.h"

#include <QString>

#include <map>
#include <memory>

struct CFSTRUCT;

// Request ids of the phone panel.
enum PanelRequest : uint16_t {
    kReqDial = 0,
    kReqEmergencyDial = 1,
    kReqRelease = 2,
    kReqAnswer = 3,
    kReqSwap = 4,
    kReqSwitch = 5,
    kReqDeflect = 6,
    kReqJoin = 7,
    kReqExtract = 8,
    kReqRejectWaiting = 9,
    kReqReplace = 10,
    kReqReleaseHeld = 11,
    kReqTransfer = 12,
    kReqDtmf = 13,
    kReqExtendedError = 14,
    kReqPin = 15,
    kReqOperator = 16,
    kReqUssd = 17,
    kReqUssdError = 18,
    kReqImei = 19,
    kReqChangePassword = 20,
    kReqUnblockPin = 21,
    kReqClir = 22,
    kReqWaitingQuery = 23,
    kReqWaitingSet = 24,
    kReqForwardQuery = 25,
    kReqForwardSet = 26,
    kReqBarringQuery = 27,
    kReqBarringSet = 28,
};

// The panel's own end causes beside the network's.
enum PanelEndCause : int {
    kCauseReleased = 512,
    kCauseTransferred = 513,
    kCauseDeflected = 514,
    kCauseReplaced = 515,
    kCauseFailed = 516,
};

// A request the agent ended before it ran.
constexpr int kResultCancelled = RESULT_CANCELLED;

// One agent reply as the panel reads it (fields by request id).
struct PanelReply {
    int id = 0;
    int code = 0;
    PanelAgent::Cookie cookie = 0;
    CCallList calls;                           // call-control replies
    ERROREX error;                             // 14, 18
    DualWord pair;                             // 15: PIN state, remaining tries
    QString text;                              // 16 operator name, 19 IMEI
    int value = 0;                             // 22, 23, 27
    std::shared_ptr<const CFSTRUCT> forward;   // 25
};

// One agent report (fields by report id).
struct PanelReport {
    int id = 0;
    DualWord state;   // 1
    CCallList calls;  // 19
    CUssdCode ussd;   // 14
    CSsnCode ssn;     // 6, 7
    int value = 0;    // 17
};

class PhonePanelBase : private UssdHost {
public:
    explicit PhonePanelBase(PanelAgent* agent);
    ~PhonePanelBase() override;
    PhonePanelBase(const PhonePanelBase&) = delete;
    PhonePanelBase& operator=(const PhonePanelBase&) = delete;

    // --- input from the window glue ---
    void OnReport(const PanelReport& report);
    void OnReply(const PanelReply& reply);
    void OnSsReply(const PanelReply& reply);
    // Duration timer tick.
    void OnDurationTick() { UpdateDurations(); }

    // --- call control ---
    int Dial(const QString& name);  // the parser's last dial result
    int Answer();
    int Deflect(const QString& number);
    int ReplaceActive();
    int HangUp();
    int ReleaseCall(int index);
    int ReleaseHeld();
    int Transfer();
    int Swap();
    int Switch();
    int Extract(int index);
    int Join();
    int RejectWaiting();
    int SendDtmf(const QString& digits);
    int PinValidate(const QString& pin, const QString& newPin);
    int ParseDialString(const QString& text);

    // --- supplementary services ---
    int QueryImei();
    int ChangePassword(int which, const QString& oldPwd, const QString& newPwd);
    int UnblockPin(int which, const QString& puk, const QString& newPin);
    int QueryClir();
    int QueryCallWaiting(int serviceClass);
    int SetCallWaiting(int mode, int serviceClass);
    int QueryForwarding(int reason, int serviceClass);
    int SetForwarding(int reason, int mode, const QString& number, int serviceClass, int seconds);
    int QueryBarring(int facility, int serviceClass, const QString& password = QString());
    int SetBarring(int facility, int mode, const QString& password, int serviceClass);

    // --- USSD ---
    int UssdSend(const QString& text) { return m_ussdSession.Send(text); }
    int UssdAnswer(const QString& text) { return m_ussdSession.Answer(text); }
    int UssdCancel() { return m_ussdSession.Cancel(); }
    int UssdTimedOut() { return m_ussdSession.TimedOut(); }
    int UssdOnEvent(int event, int error, const UssdEventData& data) {
        return m_ussdSession.OnEvent(event, error, data);
    }

    const CCallList& Calls() const { return m_calls; }
    DialStringParser& Parser() { return m_parser; }
    const DialStringParser& Parser() const { return m_parser; }
    int Busy() const { return m_busy; }
    // Whether a dial is out that the modem has not answered yet.
    bool DialPending() const { return !m_pendingDials.empty(); }
    int CallMeter() const { return m_callMeter; }
    void SetCallMeter(int value) { m_callMeter = value; }
    bool CallDropped() const { return m_callDropped; }
    int UssdState() const override { return m_ussdState; }
    PanelAgent* Agent() const { return m_agent; }

protected:
    // --- notifications (empty unless stated) ---
    virtual void OnIncomingCall(CCall*) {}
    virtual void OnOutgoingCall(CCall*) {}
    // Base: merges the list; starts / stops the duration timer.
    virtual bool OnCallListChanged(const CCallList& list);
    virtual void OnCallEnded(CCall*, int /*cause*/, const QString& /*causeText*/) {}
    // The modem reported a call's end while no call was listed.
    virtual void OnCallEndedUnseen() {}
    virtual void OnDialResult(CCall*, int /*result*/, int) {}
    virtual void OnSwitchResult(int) { EndBusy(); }
    virtual void OnJoinResult(int) { EndBusy(); }
    virtual void OnSwapResult(int) { EndBusy(); }
    virtual void OnAnswerResult(CCall*, int) { EndBusy(); }
    virtual void OnExtractResult(CCall*, int) { EndBusy(); }
    virtual void OnReplaceResult(const CCallList&, CCall*, int) { EndBusy(); }
    virtual void OnReleaseResult(const CCallList&, int) { EndBusy(); }
    virtual void OnTransferResult(const CCallList&, int) { EndBusy(); }
    virtual void OnDeflectResult(CCall*, const QString&, int) { EndBusy(); }
    virtual void OnDtmfResult(int) {}
    virtual void OnDisconnected(int state);
    virtual void OnAtReady() {}
    virtual void OnSimState(int) {}
    virtual void OnPinState(int /*code*/, int /*state*/, int /*remaining*/) {}
    virtual void OnOperator(int, const QString&) {}
    virtual void UpdateDurations() { m_calls.UpdateDuration(); }
    virtual void OnBusyChanged(bool) {}
    virtual void OnSsi(const CSsnCode&) {}
    virtual void OnSsu(const CSsnCode&) {}
    virtual void OnCallMeter(int value) { m_callMeter = value; }
    virtual void OnAcmMaxReached() {}
    // Base: stores the state; true when it changed.
    bool SetUssdState(int state, const UssdStateData& data) override;
    virtual void OnImeiResult(int, const QString&) {}
    virtual void OnClirResult(int, int) {}
    virtual void OnChangePasswordResult(int, int) {}
    virtual void OnUnblockPinResult(int, int) {}
    virtual void OnCallWaitingQueryResult(int, int, int) {}
    virtual void OnCallWaitingSetResult(int, int, int) {}
    virtual void OnForwardQueryResult(int, int, const CFSTRUCT*) {}
    virtual void OnForwardSetResult(int, const ForwardSetting&) {}
    virtual void OnBarringQueryResult(int, int, int, int) {}
    virtual void OnBarringSetResult(int, int, int, int) {}

    // The duration timer (timer 1, 1000 ms) of the window glue.
    virtual void StartDurationTimer() {}
    virtual void StopDurationTimer() {}

    int BeginBusy(int result);
    void EndBusy();

private:
    int SendUssdRequest(int mode, const QString& text) override;
    int RequestUssdError() override;

    void OnSystemState(int state, int second);
    void ProcessList(CCallList fresh, bool lostPass);
    void ReportEnded(const CCallList& lost, int cause, const QString& text);
    void OnDialReply(const PanelReply& reply);
    void OnEmergencyDialReply(const PanelReply& reply);
    void OnOperatorReply(const PanelReply& reply);
    int QueryOperatorFor(int state, int retries);
    CCall RingingCopy() const;
    PanelAgent::Cookie Keep(std::map<PanelAgent::Cookie, CCall>& map, const CCall& call);

    PanelAgent* m_agent;
    DialStringParser m_parser;
    CCallList m_calls;
    int m_callMeter = 0;
    bool m_callDropped = false;
    int m_busy = 0;
    int m_ussdState = kUssdIdle;
    UssdSession m_ussdSession{*this};

    // Request cookies: keys into these maps, so a reply finds what its
    // request left behind and nothing leaks when the agent refuses.
    PanelAgent::Cookie m_nextCookie = 1;
    std::map<PanelAgent::Cookie, CCall> m_pendingDials;
    std::map<PanelAgent::Cookie, CCallList> m_lostLists;
    std::map<PanelAgent::Cookie, QString> m_deflectNumbers;
    std::map<PanelAgent::Cookie, ForwardSetting> m_forwardSets;
};
