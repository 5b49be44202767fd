#pragma once
// The phone panel the user sees, without its widgets: the notifications of
// the call-control core given their visible effect on an LcdScreen, the
// commands the user types (numbers, in-call commands, service codes, PINs,
// USSD answers) and the DTMF sequences after a dialled number.

#include "app/page_api.h"
#include "app/ui/ids.h"
#include "pages/call/call_checks.h"
#include "pages/call/dtmf_sequence.h"
#include "pages/call/lcd_screen.h"
#include "pages/call/phone_panel_base.h"

#include <vector>


class LcdWindowCore : public PhonePanelBase, private DtmfHost {
public:
    LcdWindowCore(PanelAgent* agent, LcdScreen& screen);

    CallChecks Checks() const { return CallChecks(Calls(), Busy(), UssdState()); }

    // Entries other pages call.
    int DialNumber(const QString& number, const QString& name);
    void SaveCallsToHistory();

    // Input delivered by a sub-panel (a SubPanelCode: kSpPinEntered,
    // kSpInputDone, kSpDeflectNumber, kSpUssdReply or kSpHashTyped).
    int OnSubPanelInput(int code, const QString& first, const QString& second = QString());
    // A key typed during a call: sent as DTMF when allowed, else 1025.
    int SendDtmfKey(QChar key);
    int SendDtmfString(const QString& text) override;

    // The messages for a refused check or request.
    void ShowRequestFailure(int code);
    void ShowFailure(const QString& label);

    // A command of the call list page (a CallCommand); selected: the indexes
    // of the selected calls, the selected call last. Refusals are shown.
    void RunCallCommand(int id, const std::vector<int>& selected);

    // Sub-panel buttons.
    void AnswerCall();   // Switch when a call is active, else Answer
    void RejectCall();   // RejectWaiting while a call rings
    // End on the calls view: a waiting call is rejected; held calls alone
    // (no emergency call listed) are released; else the active call. While
    // a call-control request is out (an un-hold just asked for), the
    // panel's calls are not yet what the modem has: the end waits for that
    // request's answer and then acts on the calls it brought.
    void EndFromCallsView();
    // End on the calling popup: the call being dialled is released. While
    // its dial is out no new call is listed yet and any listed call is
    // another one (a call on hold): the end waits for the dial's answer and
    // then releases the call that the dial made.
    void EndFromCallingPopup();
    void OnDtmfConfirm(bool yes) { m_dtmf.OnConfirm(yes); }
    void OnDtmfPauseElapsed() { m_dtmf.OnPauseElapsed(); }
    // End on the progress popup: the DTMF pause, or the USSD wait, ends.
    void OnProgressCancelled();
    // The USSD wait's time limit passed.
    void OnUssdTimeout();
    int ShownState() const { return m_state; }

protected:
    void OnIncomingCall(CCall* call) override;
    void OnOutgoingCall(CCall* call) override;
    bool OnCallListChanged(const CCallList& list) override;
    void OnCallEnded(CCall* call, int cause, const QString& text) override;
    void OnCallEndedUnseen() override { m_screen.CheckHistoryForUnseenCalls(); }
    void OnDialResult(CCall* call, int result, int) override;
    void OnDtmfResult(int) override { m_dtmf.OnDtmfReply(); }
    void OnBusyChanged(bool busy) override;
    void UpdateDurations() override;
    void StartDurationTimer() override { m_screen.StartDurationTimer(); }
    void StopDurationTimer() override { m_screen.StopDurationTimer(); }
    void OnSwitchResult(int code) override;
    void OnJoinResult(int code) override;
    void OnSwapResult(int code) override;
    void OnAnswerResult(CCall*, int code) override;
    void OnExtractResult(CCall*, int code) override;
    void OnReplaceResult(const CCallList& released, CCall*, int code) override;
    void OnReleaseResult(const CCallList& released, int code) override;
    void OnTransferResult(const CCallList& released, int code) override;
    void OnDeflectResult(CCall* call, const QString& number, int code) override;
    void OnDisconnected(int state) override;
    void OnAtReady() override;
    void OnSimState(int state) override;
    void OnPinState(int code, int state, int remaining) override;
    void OnOperator(int state, const QString& name) override;
    void OnSsi(const CSsnCode& code) override;
    void OnSsu(const CSsnCode& code) override;
    void OnAcmMaxReached() override;
    bool SetUssdState(int state, const UssdStateData& data) override;
    void OnImeiResult(int code, const QString& imei) override;
    void OnClirResult(int code, int status) override;
    void OnChangePasswordResult(int code, int which) override;
    void OnUnblockPinResult(int code, int which) override { OnChangePasswordResult(code, which); }
    void OnCallWaitingQueryResult(int code, int status, int serviceClass) override;
    void OnCallWaitingSetResult(int code, int mode, int serviceClass) override;
    void OnForwardQueryResult(int code, int serviceClass, const CFSTRUCT* cf) override;
    void OnForwardSetResult(int code, const ForwardSetting& setting) override;
    void OnBarringQueryResult(int code, int facility, int status, int serviceClass) override;
    void OnBarringSetResult(int code, int facility, int mode, int serviceClass) override;

private:
    // DtmfHost
    bool IsDtmfAvailable(int index) const override { return Calls().IsDtmfAvailable(index); }
    void ShowDtmfPause(const QString& digits) override;
    void EndDtmfPause() override;
    void AskSendDtmf(const QString& digits) override;
    void WithdrawDtmfQuestions() override { m_screen.RemoveDtmfQuestions(); }

    // Dials what the parser holds from the text just parsed.
    int DialParsed(const QString& name);
    void SetState(int state);
    void ActOnHash(int kind);
    bool ActOnConfirm(int kind);
    // An empty text when the passwords pass, else the message.
    QString CheckPasswords(int kind) const;
    // Shows the failure of a refused request, or the "Please wait..." popup.
    void AfterServiceRequest(int result);
    void ResultOfCallControl(twl::StringId label, int code);
    void EndedWithHistory(const CCallList& calls, int cause, int historyKind);
    void ServiceReplyStart() { m_screen.HideProgress(); }

    LcdScreen& m_screen;
    DtmfSequence m_dtmf{*this};
    int m_state = 0;
    // End on the calls view waits for the request out.
    bool m_endPending = false;
    // End on the calling popup waits for the dial out.
    bool m_endDialPending = false;
};
