#pragma once
// What the phone panel's screen and its neighbours do for the LCD window
// core: the sub-panels (input box, PIN box, popups, call views, USSD views),
// the frame alert, the call history and the other pages' entries. The widget
// panel implements it; tests record it.

#include <QString>

class CCall;
class CCallList;

// Kinds of the status popup: the notices (1-4) close by themselves, the
// others stay until they are hidden.
enum StatusKind : int {
    kStatusInfo = 1,
    kStatusService = 2,
    kStatusError = 3,
    kStatusWarning = 4,
    kStatusProgress = 5,
    kStatusCalling = 6,
    kStatusIncoming = 7,
};

// What a sub-panel tells the phone panel beside kSubPanelHidden. For the text
// codes the data points to the QString; for kSpKey it is the character's
// code. The input codes (1, 3-6) go on to LcdWindowCore::OnSubPanelInput.
enum SubPanelCode : int {
    kSpPinEntered = 1,     // the PIN/PUK box: the PIN or PUK, and the new PIN
    kSpKey = 2,
    kSpInputDone = 3,      // the input box's OK: the typed text
    kSpDeflectNumber = 4,  // the number to deflect the ringing call to
    kSpUssdReply = 5,      // the answer to the network's USSD question
    kSpHashTyped = 6,      // the text so far when "#" was typed
    kSpClicked = 7,
    kSpOk = 8,
    kSpCancel = 9,
};

// Input box modes.
enum InputMode : int { kInputDial = 0, kInputDeflect = 1, kInputInCall = 2 };

class LcdScreen {
public:
    virtual ~LcdScreen() = default;
    virtual void ShowNotice(int kind, const QString& text) = 0;
    virtual void ShowProgress(const QString& text) = 0;
    virtual void HideProgress() = 0;
    virtual void ShowCalling(const QString& name) = 0;
    virtual void HideCalling() = 0;
    virtual void ShowIncoming(const CCall& call) = 0;
    virtual void HideIncoming() = 0;
    virtual void ShowCallsView(const CCallList& calls, bool onTop) = 0;
    virtual void HideCallsView() = 0;
    // One call that ended (no cost), or several ended together (with the
    // call meter as their cost).
    virtual void ShowCallEnded(const CCall& call, int cause) = 0;
    virtual void ShowCallsEnded(const CCallList& calls, int cause) = 0;
    virtual void ShowUssdMessage(const QString& text) = 0;
    virtual void HideUssdMessage() = 0;
    virtual void HideUssdReply() = 0;
    virtual void ShowInputNumber(int mode, bool clear) = 0;
    virtual void HideInputNumber() = 0;
    virtual void SetInputNumber(const QString& text) = 0;
    virtual void ShowPinPuk(bool isPin, int remaining) = 0;
    virtual void HidePinPuk() = 0;
    virtual void EnablePinPuk(bool enable) = 0;
    virtual void AskDtmfQuestion(const QString& text) = 0;
    virtual void RemoveDtmfQuestions() = 0;
    // The 3 s DTMF pause timer.
    virtual void StartPauseTimer() = 0;
    virtual void StopPauseTimer() = 0;
    // The USSD wait's time limit (kUssdWaitLimitMs): runs while the session
    // waits for the network or the modem; its end calls OnUssdTimeout.
    virtual void StartUssdTimer() = 0;
    virtual void StopUssdTimer() = 0;
    // The call-duration tick (1 s) runs while a call is connected; each
    // tick refreshes the durations shown (calls view, call list).
    virtual void StartDurationTimer() = 0;
    virtual void StopDurationTimer() = 0;
    virtual void RefreshDurations() = 0;
    virtual void StartFrameAlert(int kind) = 0;
    virtual void StopFrameAlert() = 0;
    // The call history page records the call (kind 0, 512 or 514).
    virtual void AddCallToHistory(const CCall& call, int kind) = 0;
    // A call ended that the panel never listed: the call history page reads
    // the modem's lists for it.
    virtual void CheckHistoryForUnseenCalls() {}
    virtual void RefreshCallButtons() = 0;
    // The operator / greeting lines and the buttons for a system state.
    virtual void UpdateState(int state) = 0;
    // The Main page hears a state the screen's lines do not take.
    virtual void NotifyMainPageState(int state) = 0;
    virtual void SetOperatorName(const QString& name) = 0;
    // The phonebook's name for a number; empty when none.
    virtual QString ContactName(const QString& number) = 0;
    // The phonebook page's SIM lookup: 0 found, 1 not available, 2 invalid
    // location, 3 not found.
    virtual int SimNumberByIndex(int index, QString& number) = 0;
    virtual bool IsSimLockEnabled() = 0;
};
