/*
 * Drives the phone panel's screen: it turns typed text, button commands and modem notifications
 * into calls on the PhonePanelBase requests and on the LcdScreen interface. Typed text goes
 * through the shared dial-string parser and is then acted on either at a "#" (ActOnHash) or at OK
 * (ActOnConfirm). A request's return code tells only whether it went out; the outcome arrives
 * later in one of the On...Result methods, which shows the notice and writes ended calls to the
 * history. The parser's strings, the two pending "end" flags, the last system state and the
 * operator counter are carried between these steps, so each must be cleared or stepped at the
 * point shown.
 */
#include "pages/call/lcd_window_core.h"

#include "app/core/ss_texts.h"
#include "app/document.h"
#include "app/ui/string_table.h"
#include "pages/call/call_texts.h"
#include "pages/call/call_views.h"

#include <algorithm>

namespace {

// Applies to the parser's string 0 only: 40 characters still dial, 41 are refused, and a DTMF tail
// in string 1 is not counted.
constexpr int kMaxDialLength = 40;
// The most of a modem's model text the operator line shows.
constexpr int kModelShownMax = 40;

// Drops white space, round brackets and hyphens and keeps every other character in its order, so
// "(030) 123-456" becomes "030123456" and a leading "+" stays. Letters are kept too: whether the
// rest can be dialled is for the parser to decide.
QString DialableNumber(const QString& number) {
    // Contacts and messages write numbers as people do: "+49 30 1234567",
    // "(030) 123-456".
    QString out;
    out.reserve(number.size());
    for (QChar c : number) {
        if (!c.isSpace() && c != u'(' && c != u')' && c != u'-') {
            out += c;
        }
    }
    return out;
}

QString ActivatedText(bool on) {
    return on ? twl::LoadString(call_text::kActivated) : twl::LoadString(call_text::kDeactivated);
}

// The callers append the result directly behind ActivatedText without a space, so any separator
// has to come from LoadCodeText itself.
QString ClassSuffix(int serviceClass) {
    QString suffix;
    LoadCodeText(suffix, serviceClass);
    return suffix;
}


}  // namespace

// The screen is held by reference and must outlive this object.
LcdWindowCore::LcdWindowCore(PanelAgent* agent, LcdScreen& screen) : PhonePanelBase(agent), m_screen(screen) {}

// --- entries ---

int LcdWindowCore::DialNumber(const QString& number, const QString& name) {
    // Every dial parses its own text: what the parser kept from an earlier
    // text (a DTMF tail, a service code) never goes with it.
    if (ParseDialString(DialableNumber(number)) != kDialNumber) {
        // Reached also when the text is valid but is not a number, such as a service code: a dial
        // from a contact or message must not start a service request.
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kInvalidDiallingString));
        Parser().Reset();
        return kResultNotAllowed;
    }
    return DialParsed(name);
}

// Dials what the parser holds now: the number in string 0, a DTMF tail in string 1. DialNumber and
// ActOnConfirm both end here. A refusal is shown to the user before it is returned, so a caller
// must not show a second notice.
int LcdWindowCore::DialParsed(const QString& name) {
    DialStringParser& p = Parser();
    if (p.Kind() != kDialNumber || p.GetString(0).size() > kMaxDialLength) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kInvalidDiallingString));
        p.Reset();
        return kResultNotAllowed;
    }
    // Comes before the checks, so the input box closes even when the dial is then refused.
    m_screen.HideInputNumber();
    QString shownName = name;
    // The marker asks for a phonebook lookup. The number with its tail is tried first, because a
    // contact may be saved with the tail, then the number alone: strings "123" and "45" look up
    // "12345", then "123". Any other name is taken as given.
    if (name == kFindNameMarker) {
        const QString tail = p.GetString(1);
        shownName = m_screen.ContactName(p.GetString(0) + tail);
        if (shownName.isEmpty() && !tail.isEmpty()) {
            shownName = m_screen.ContactName(p.GetString(0));
        }
    }
    // The request goes out only when the check gives 0; r then holds whichever of the two failed.
    int r = Checks().CanDial();
    if (r == 0) {
        r = Dial(shownName);
    }
    if (r != 0) {
        ShowRequestFailure(r);
        return r;
    }
    // The popup appears only once the request was accepted. The parser must still hold its strings
    // here, as the number stands in for a missing name.
    m_screen.ShowCalling(shownName.isEmpty() ? p.GetString(0) : shownName);
    m_screen.RefreshCallButtons();
    return 0;
}

void LcdWindowCore::SaveCallsToHistory() {
    // GetNext both returns the call and advances pos, and its null ends the loop, which is why the
    // for statement has no third part. The same form is used for the other walks over a call list.
    for (auto pos = Calls().GetFirstPos(); const CCall* c = Calls().GetNext(pos);) {
        m_screen.AddCallToHistory(*c, kCauseReleased);
    }
}

// Takes the return code of a request or check directly. Code 0 shows nothing, so callers can wrap
// a request in this call without testing the result first.
void LcdWindowCore::ShowRequestFailure(int code) {
    switch (code) {
    case 0: return;
    case kResultNotAllowed: m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kNotAllowedNow)); return;
    case kResultTooManyCalls: m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kTooManyCalls)); return;
    case kResultNoPermission:
    case 1030: m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kNoPermissionToCallThis)); return;
    default: m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful)); return;
    }
}

void LcdWindowCore::ShowFailure(const QString& label) {
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the label is
    // not replaced by mistake.
    m_screen.ShowNotice(kStatusError, QStringLiteral("%1: %2").arg(label, twl::LoadString(call_text::kUnsuccessful)));
}

// A key that is not allowed now is dropped without a notice; the caller learns of it only from the
// return code.
int LcdWindowCore::SendDtmfKey(QChar key) {
    return Checks().DtmfKeyAllowed(key) ? SendDtmf(QString(key)) : kResultNothingToDo;
}

// Checks only that DTMF is available, not the single characters as SendDtmfKey does.
int LcdWindowCore::SendDtmfString(const QString& text) {
    return Checks().DtmfAvailable() ? SendDtmf(text) : kResultNothingToDo;
}

void LcdWindowCore::AnswerCall() {
    int r = Checks().CanAnswer();
    if (r == 0) {
        // With a call already active, taking the new one means switching to it; a plain answer is
        // for when none is active.
        r = Calls().IsActive(0) ? Switch() : Answer();
    }
    ShowRequestFailure(r);
}

void LcdWindowCore::RejectCall() {
    ShowRequestFailure(Calls().IsRinging() ? RejectWaiting() : kResultNothingToDo);
}

// The End button of the calls view. While another request is out the press is only remembered, and
// OnBusyChanged runs this method again. Otherwise the choice is: a waiting call is rejected; with
// no active call the held ones are released; in the remaining cases call 0 is released.
void LcdWindowCore::EndFromCallsView() {
    if (Busy() != 0) {
        m_endPending = true;
        return;
    }
    const CCallList& calls = Calls();
    bool emergency = false;
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        // One emergency call in the list is enough to keep End off the held-calls branch, even
        // when no call is active.
        emergency = emergency || c->IsEmergency();
    }
    // Tested before the active call: with one call active and one waiting, the first press goes to
    // the waiting call and the active one needs another press.
    if (calls.IsWaiting(0)) {
        RejectCall();
    } else if (!calls.IsActive(0) && !emergency) {
        ShowRequestFailure(ReleaseHeld());
    } else {
        ShowRequestFailure(ReleaseCall(0));
    }
}

// The End button of the calling popup. The dialled call may be listed already, may still be
// waiting for its dial result, or may be unknown here, and each case needs a different way to end
// it.
void LcdWindowCore::EndFromCallingPopup() {
    const CCallList& calls = Calls();
    // Zero means that no outgoing call was found. It must not reach ReleaseCall as an index, since
    // 0 is passed elsewhere to release without naming a call. With several outgoing calls the last
    // in the list counts.
    int dialing = 0;
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        if (c->IsOutgoing()) {
            dialing = c->m_nIndex;
        }
    }
    if (dialing > 0) {
        ShowRequestFailure(ReleaseCall(dialing));
    } else if (DialPending()) {
        // The call has no index yet, so nothing can be released. OnDialResult reads the flag and
        // releases the call as soon as its index is known.
        m_endDialPending = true;
    } else if (calls.Count() == 0) {
        ShowRequestFailure(HangUp());
    } else {
        // No call is being dialled: the popup has nothing left to end.
        m_screen.HideCalling();
    }
}

void LcdWindowCore::OnBusyChanged(bool busy) {
    m_screen.RefreshCallButtons();
    if (!busy && m_endPending) {
        // Cleared before the call below, because EndFromCallsView sets it again if the panel is
        // busy once more.
        m_endPending = false;
        // The calls may have ended while the request was out; the remembered press is then
        // dropped.
        if (Calls().Count() != 0) {
            EndFromCallsView();
        }
    }
}

// Runs a command of the call buttons or the call list; selected holds call indexes. Commands that
// only send a request pass its code to ShowRequestFailure, so success is silent here and the
// result comes later.
void LcdWindowCore::RunCallCommand(int id, const std::vector<int>& selected) {
    switch (id) {
    case kCmdSwap: ShowRequestFailure(Swap()); break;
    case kCmdHoldOrResume: ShowRequestFailure(Switch()); break;
    case kCmdAnswer: AnswerCall(); break;
    case kCmdJoin: ShowRequestFailure(Join()); break;
    // One call can be extracted at a time, so the last of the selection is taken: {2, 3} extracts
    // 3. An empty selection passes 0.
    case kCmdExtract: ShowRequestFailure(Extract(selected.empty() ? 0 : selected.back())); break;
    case kCmdReplace: ShowRequestFailure(ReplaceActive()); break;
    case kCmdReject: RejectCall(); break;
    case kCmdDeflect:
        // The deflect number is typed into the input box.
        m_screen.StopFrameAlert();
        m_screen.ShowInputNumber(kInputDeflect, true);
        break;
    case kCmdTransfer: ShowRequestFailure(Transfer()); break;
    case kCmdReleaseSelected:
        // With nothing selected call 0 is released, and the loop below then has nothing to do.
        if (selected.empty()) {
            ShowRequestFailure(ReleaseCall(0));
        }
        for (int index : selected) {
            // Stops at the first failure so that one notice is shown. If the selection is {2, 3,
            // 4} and 3 fails, the request for 2 has gone out and 4 is not tried.
            if (const int r = ReleaseCall(index); r != 0) {
                ShowRequestFailure(r);
                break;
            }
        }
        break;
    case kCmdReleaseActive: ShowRequestFailure(ReleaseCall(0)); break;
    case kCmdReleaseHeld: ShowRequestFailure(ReleaseHeld()); break;
    default: break;
    }
}

// The DTMF pause and the USSD session share one progress popup, so its cancel must find out whose
// it is. The pause is asked first; in the other states, such as a pending service request, the
// cancel does nothing here.
void LcdWindowCore::OnProgressCancelled() {
    if (m_dtmf.PauseShown()) {
        m_dtmf.Cancel();
        return;
    }
    if (UssdState() == kUssdWaitNetwork || UssdState() == kUssdReadError) {
        UssdCancel();
    }
}

void LcdWindowCore::OnUssdTimeout() { UssdTimedOut(); }

// --- typed input ---

int LcdWindowCore::OnSubPanelInput(int code, const QString& first, const QString& second) {
    // The PIN, deflect and USSD codes return the result of their request. The two codes for typed
    // text return 0 whatever came of the text, since failures were shown already. An unknown code
    // returns 1.
    switch (code) {
    case kSpPinEntered:
        // An emergency number typed into the PIN box is dialled instead of being tried as a PIN,
        // so such a call can be made while the SIM is locked and no PIN attempt is used up.
        if (CCall::IsEmergency(first)) {
            return DialNumber(first, kFindNameMarker);
        }
        // The box stays disabled while the modem checks the entry. OnPinState then enables it,
        // shows it again or hides it.
        m_screen.EnablePinPuk(false);
        return PinValidate(first, second);
    case kSpDeflectNumber: {
        // The typed text is a reference, so it is used before the box it may come from is hidden.
        const int r = Deflect(first);
        m_screen.HideInputNumber();
        if (r != 0) {
            ShowFailure(twl::LoadString(call_text::kDeflect));
        }
        return r;
    }
    case kSpUssdReply: {
        const int r = UssdAnswer(first);
        if (r != 0) {
            m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        }
        m_screen.HideUssdReply();
        return r;
    }
    case kSpHashTyped:
        // Runs while the user is still typing: kinds that ActOnHash does not handle leave the box
        // open with its text.
        ActOnHash(ParseDialString(first));
        return 0;
    case kSpInputDone: {
        const int kind = ParseDialString(first);
        m_screen.HideInputNumber();
        // False means that nothing was done with the text, and only then is it called invalid; a
        // request that failed has shown its own notice.
        if (!ActOnConfirm(kind)) {
            m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kInvalidDiallingString));
        }
        return 0;
    }
    default: return 1;
    }
}

// Returns the text of the failure, or an empty string when the passwords will do. The parser holds
// the password kind in int 0, the old password (or the unblocking code) in string 0, the new one
// in string 1 and its repetition in string 2.
QString LcdWindowCore::CheckPasswords(int kind) const {
    const DialStringParser& p = Parser();
    const int which = p.GetInt(0);
    const QString oldPwd = p.GetString(0);
    const QString newPwd = p.GetString(1);
    auto within = [](const QString& s, int lo, int hi) { return s.size() >= lo && s.size() <= hi; };
    bool ok = true;
    // An unblocking code of 8 characters fails this test and falls through to the length checks
    // below: "12345678" with the new PIN "1234" passes, while a code of 7 is refused at once.
    if (kind == kDialUnblockPin && oldPwd.size() != 8) {
        ok = false;
    } else if (which != kPwdBarring) {
        ok = ok && within(oldPwd, 4, 8) && within(newPwd, 4, 8);
    } else {
        // The barring password has exactly 4 characters, old and new; the others may have 4 to 8.
        ok = oldPwd.size() == 4 && newPwd.size() == 4;
    }
    if (!ok) {
        return twl::LoadString(call_text::kInvalidPassword);
    }
    // Compared only after the lengths are right, so a new password that is both too short and
    // mistyped is reported as invalid.
    return p.GetString(2) == newPwd ? QString() : twl::LoadString(call_text::kPasswordsDoNotMatch);
}

// Shows that a service request is under way, or that it could not be sent. The "please wait" text
// is followed by the matching On...Result method when the modem replies.
void LcdWindowCore::AfterServiceRequest(int result) {
    if (result != 0) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
    } else {
        m_screen.ShowProgress(twl::LoadString(call_text::kPleaseWait));
    }
}

// Acts on codes that are complete at their closing "#", without waiting for OK. A case that
// returns leaves the input box and the parser as they are; one that breaks has finished with the
// text and resets the parser.
void LcdWindowCore::ActOnHash(int kind) {
    DialStringParser& p = Parser();
    switch (kind) {
    case kDialSpeedDial: {
        // During a call the text stays in the box untouched, so that it can still be completed or
        // confirmed as a call command.
        if (Calls().Count() != 0) {
            return;
        }
        QString number;
        const int r = m_screen.SimNumberByIndex(p.GetInt(0), number);
        if (r == 0) {
            // The number found replaces the typed text but is not dialled: the user still has to
            // confirm it.
            m_screen.SetInputNumber(number);
            p.Reset();
            return;
        }
        // Indexed by the lookup's result. Entry 0 only fills the place, since result 0 has
        // returned above; a result outside 1 to 3 closes the box without a notice.
        static const twl::StringId kErrors[] = {twl::StringId{}, call_text::kPhonebookNotAvailable,
                                                call_text::kInvalidLocation, call_text::kContactNotFound};
        if (r >= 1 && r <= 3) {
            m_screen.ShowNotice(kStatusError, twl::LoadString(kErrors[r]));
        }
        m_screen.HideInputNumber();
        break;
    }
    case kDialImei:
        m_screen.ShowProgress(twl::LoadString(call_text::kPleaseWait));
        QueryImei();
        m_screen.HideInputNumber();
        break;
    case kDialChangePassword:
    case kDialUnblockPin: {
        const int which = p.GetInt(0);
        if (kind == kDialChangePassword && which == kPwdBarring) {
            return;  // the barring password waits for OK
        }
        const QString failure = CheckPasswords(kind);
        if (!failure.isEmpty()) {
            m_screen.ShowNotice(kStatusError, failure);
        } else if (kind == kDialChangePassword && which == kPwdPin && !m_screen.IsSimLockEnabled()) {
            // Only a change of kPwdPin asks for the SIM lock; the other changes and the unblocking
            // go on without it.
            m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kSIMLockMustBeEnabled));
        } else {
            AfterServiceRequest(kind == kDialChangePassword
                                    ? ChangePassword(which, p.GetString(0), p.GetString(1))
                                    : UnblockPin(which, p.GetString(0), p.GetString(1)));
        }
        // Closed on failure as well, so a mistyped code has to be entered again from the start.
        m_screen.HideInputNumber();
        break;
    }
    default: return;  // the user goes on typing
    }
    p.Reset();
}

// Acts on the text confirmed with OK. True means the text was understood, even if the request was
// refused, and the parser is then reset. False leaves the notice to the caller.
bool LcdWindowCore::ActOnConfirm(int kind) {
    DialStringParser& p = Parser();
    const CallChecks c = Checks();
    // Relies on the order of the enum: a kind placed between these two is refused while a USSD
    // session is open, so a new kind must be put inside or outside the range on purpose.
    if (kind >= kDialClirQuery && kind <= kDialForwardSet && UssdState() != kUssdIdle) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kNotAllowedNow));
        p.Reset();
        return true;
    }
    // Sends the request only when its check gave 0, and shows whichever code results. The request
    // is passed as a function so that a failed check keeps it from being sent.
    auto checked = [this](int check, auto request) {
        ShowRequestFailure(check != 0 ? check : request());
    };
    switch (kind) {
    case kDialNumber: DialParsed(kFindNameMarker); break;
    case kDialReleaseHeld:
        // One typed code serves for releasing held calls and for rejecting a waiting one, so it is
        // refused only when both checks fail, with the reason of CanReject. With a waiting call
        // and none held, the second check passes and the request goes out.
        if (c.CanReleaseHeld() != 0 && c.CanReject() != 0) {
            ShowRequestFailure(c.CanReject());
        } else {
            ShowRequestFailure(ReleaseHeld());
        }
        break;
    case kDialReleaseActive: {
        const int x = p.GetInt(0);
        const int r = c.CanReleaseCall(x);
        // One passing check is enough. If both fail, the reason given is that of CanReleaseCall,
        // which looked at the index typed.
        ShowRequestFailure(c.CanReplace() != 0 && r != 0 ? r : ReleaseCall(x));
        break;
    }
    case kDialHold:
        if (p.GetInt(0) == 0) {
            const int r = c.CanHoldOrResume();
            // No index was typed, so this is a plain hold or swap: it is checked as such, and the
            // Extract request is given 0. It is refused only when both checks fail.
            ShowRequestFailure(c.CanSwap() != 0 && r != 0 ? r : Extract(0));
        } else {
            const int x = p.GetInt(0);
            checked(c.CanExtract(x), [&] { return Extract(x); });
        }
        break;
    case kDialJoin: checked(c.CanJoin(), [&] { return Join(); }); break;
    case kDialTransfer:
        // A number after the code makes it a deflect; without one it is a transfer of the calls.
        if (!p.GetString(0).isEmpty()) {
            // The deflect shows its own failure: one notice.
            if (const int check = c.CanDeflect(); check != 0) {
                ShowRequestFailure(check);
            } else {
                OnSubPanelInput(kSpDeflectNumber, p.GetString(0));
            }
        } else {
            checked(c.CanTransfer(), [&] { return Transfer(); });
        }
        break;
    case kDialChangePassword: {
        // The other password kinds are acted on at their "#", so at OK only the barring password
        // is accepted; another kind gets the caller's invalid-string notice.
        if (p.GetInt(0) != kPwdBarring) {
            return false;
        }
        const QString failure = CheckPasswords(kind);
        if (!failure.isEmpty()) {
            m_screen.ShowNotice(kStatusError, failure);
        } else {
            AfterServiceRequest(ChangePassword(kPwdBarring, p.GetString(0), p.GetString(1)));
        }
        break;
    }
    case kDialClirQuery: AfterServiceRequest(QueryClir()); break;
    case kDialWaitingSet: AfterServiceRequest(SetCallWaiting(p.GetInt(0), p.GetInt(1))); break;
    case kDialWaitingQuery: AfterServiceRequest(QueryCallWaiting(p.GetInt(0))); break;
    case kDialBarringSet:
        // Setting needs the password of 4 characters; the query below also accepts none at all.
        if (p.GetString(0).size() != 4) {
            m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kInvalidPassword));
        } else {
            AfterServiceRequest(SetBarring(p.GetInt(0), p.GetInt(1), p.GetString(0), p.GetInt(2)));
        }
        break;
    case kDialBarringQuery:
        if (!p.GetString(0).isEmpty() && p.GetString(0).size() != 4) {
            m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kInvalidPassword));
        } else {
            AfterServiceRequest(QueryBarring(p.GetInt(0), p.GetInt(1), p.GetString(0)));
        }
        break;
    case kDialForwardQuery: AfterServiceRequest(QueryForwarding(p.GetInt(0), p.GetInt(1))); break;
    case kDialForwardSet:
        AfterServiceRequest(SetForwarding(p.GetInt(0), p.GetInt(1), p.GetString(0), p.GetInt(2), p.GetInt(3)));
        break;
    case kDialUssd:
        // Needs no progress text here, because SetUssdState shows it when the session starts to
        // wait for the network.
        if (UssdSend(p.GetString(0)) != 0) {
            m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        }
        break;
    default: return false;
    }
    p.Reset();
    return true;
}

// --- DTMF host ---

void LcdWindowCore::ShowDtmfPause(const QString& digits) {
    // The popup and the timer belong together: EndDtmfPause must undo both, or the timer would run
    // on behind a hidden popup.
    m_screen.ShowProgress(twl::LoadString(call_text::kSendingDtmf).arg(digits));
    m_screen.StartPauseTimer();
}

void LcdWindowCore::EndDtmfPause() {
    m_screen.StopPauseTimer();
    m_screen.HideProgress();
}

void LcdWindowCore::AskSendDtmf(const QString& digits) {
    m_screen.AskDtmfQuestion(twl::LoadString(call_text::kSendDtmfQuestion).arg(digits));
}

// --- call notifications ---

void LcdWindowCore::OnIncomingCall(CCall* call) {
    // A null call means that no call rings any more.
    if (call == nullptr) {
        m_screen.HideIncoming();
        m_screen.StopFrameAlert();
        return;
    }
    // Replaces any name the call came with. A number the phonebook does not know leaves the name
    // empty; only a call without a number gets the "unknown" text.
    call->m_strAlpha = call->m_strNumber.isEmpty() ? twl::LoadString(call_text::kUnknownNumber)
                                                   : m_screen.ContactName(call->m_strNumber);
    if (call->IsWaiting()) {
        // A waiting call gets no popup of its own: OnCallListChanged brings the calls view to the
        // front for it.
        m_screen.StartFrameAlert(1);
    } else if (call->IsIncoming()) {
        m_screen.ShowIncoming(*call);
        m_screen.StartFrameAlert(0);
    }
}

void LcdWindowCore::OnOutgoingCall(CCall* call) {
    // Tested before the null check, so a null call does not close the popup while an outgoing call
    // is still listed.
    if (Calls().IsOutgoing(0)) {
        return;  // dialled from this panel: the calling popup is up already
    }
    if (call == nullptr) {
        m_screen.HideCalling();
        return;
    }
    if (call->m_strNumber.isEmpty()) {
        call->m_strAlpha = twl::LoadString(call_text::kUnknownNumber);
    } else if (call->m_strAlpha.isEmpty()) {
        // Unlike for an incoming call, a name the call already has is kept.
        call->m_strAlpha = m_screen.ContactName(call->m_strNumber);
    }
    m_screen.ShowCalling(call->m_strAlpha.isEmpty() ? call->m_strNumber : call->m_strAlpha);
}

bool LcdWindowCore::OnCallListChanged(const CCallList& list) {
    // Must be read before the base class takes over the new list: afterwards the old waiting call
    // is gone and the pointer may no longer be used, only the index and the flag. The index -1
    // matches no call.
    const CCall* waiting = Calls().GetWaitingCall();
    const int waitingIndex = waiting ? waiting->m_nIndex : -1;
    const bool wasWaiting = waiting != nullptr;
    const bool changed = PhonePanelBase::OnCallListChanged(list);
    if (changed) {
        // While a request is out the buttons are left alone; OnBusyChanged refreshes them when it
        // ends.
        if (Busy() == 0) {
            m_screen.RefreshCallButtons();
        }
        if (!Calls().IsConnected(0)) {
            m_screen.HideCallsView();
        } else {
            // The view comes to the front only when a waiting call is new. On a second list with
            // the same call waiting, wasWaiting is true and the view keeps its place.
            m_screen.ShowCallsView(Calls(), !wasWaiting && Calls().IsWaiting(0));
        }
        // Only a call that was waiting before is shown from here: with call 1 active and 2
        // waiting, the end of 1 makes 2 the incoming call. A call that rings from the start is
        // shown by OnIncomingCall.
        const CCall* incoming = Calls().GetIncomingCall();
        if (incoming == nullptr) {
            m_screen.HideIncoming();
            // The frame alert also serves waiting calls, so it stops only when neither kind is
            // left.
            if (!Calls().IsWaiting(0)) {
                m_screen.StopFrameAlert();
            }
        } else if (incoming->m_nIndex == waitingIndex) {
            // The active call ended: the waiting call rings now.
            m_screen.ShowIncoming(*incoming);
            m_screen.StartFrameAlert(0);
        }
        m_dtmf.OnCallListChanged();
    }
    // Done even when the list did not change. An outgoing emergency call does not count, so it
    // does not keep the calling popup open.
    bool dialing = false;
    for (auto pos = Calls().GetFirstPos(); const CCall* c = Calls().GetNext(pos);) {
        dialing = dialing || (c->IsOutgoing() && !c->IsEmergency());
    }
    if (!dialing) {
        m_screen.HideCalling();
    }
    return changed;
}

void LcdWindowCore::UpdateDurations() {
    // The base class goes first, so that the screen reads the new durations.
    PhonePanelBase::UpdateDurations();
    m_screen.RefreshDurations();
}

void LcdWindowCore::OnCallEnded(CCall* call, int cause, const QString&) {
    m_screen.ShowCallEnded(*call, cause);
    m_screen.AddCallToHistory(*call, 0);
}

void LcdWindowCore::OnDialResult(CCall* call, int result, int) {
    // Taken and cleared before the result is looked at, so that an End pressed for this dial
    // cannot hang up the next one.
    const bool ending = m_endDialPending;
    m_endDialPending = false;
    if (result != 0) {
        m_screen.HideCalling();
        // The failed result serves as the cause shown for the call.
        m_screen.ShowCallEnded(*call, result);
        m_screen.AddCallToHistory(*call, 0);
        return;
    }
    if (ending) {
        // End was pressed while the dial was out: the call it made goes.
        ShowRequestFailure(ReleaseCall(call->m_nIndex));
        return;
    }
    // Sends the DTMF tail that was dialled with the number; a call without one starts with an
    // empty text.
    m_dtmf.Start(call->m_nIndex, call->m_pDtmf.value_or(QString()));
}

void LcdWindowCore::ResultOfCallControl(twl::StringId label, int code) {
    if (code != 0) {
        ShowFailure(twl::LoadString(label));
    }
}

// Shows the calls that ended together in one view, but records each of them in the history on its
// own. An empty list shows nothing, so callers need not test it.
void LcdWindowCore::EndedWithHistory(const CCallList& calls, int cause, int historyKind) {
    if (calls.Count() == 0) {
        return;
    }
    m_screen.ShowCallsEnded(calls, cause);
    for (auto pos = calls.GetFirstPos(); const CCall* c = calls.GetNext(pos);) {
        m_screen.AddCallToHistory(*c, historyKind);
    }
}

void LcdWindowCore::OnSwitchResult(int code) {
    // The base class handles the result before a failure is shown; the result methods that follow
    // keep the same order.
    PhonePanelBase::OnSwitchResult(code);
    ResultOfCallControl(call_text::kSwitch, code);
}

void LcdWindowCore::OnJoinResult(int code) {
    PhonePanelBase::OnJoinResult(code);
    ResultOfCallControl(call_text::kJoin, code);
}

void LcdWindowCore::OnSwapResult(int code) {
    PhonePanelBase::OnSwapResult(code);
    ResultOfCallControl(call_text::kSwap, code);
}

void LcdWindowCore::OnAnswerResult(CCall* call, int code) {
    PhonePanelBase::OnAnswerResult(call, code);
    ResultOfCallControl(call_text::kAnswer, code);
}

void LcdWindowCore::OnExtractResult(CCall* call, int code) {
    PhonePanelBase::OnExtractResult(call, code);
    ResultOfCallControl(call_text::kExtract, code);
}

void LcdWindowCore::OnReplaceResult(const CCallList& released, CCall* call, int code) {
    PhonePanelBase::OnReplaceResult(released, call, code);
    ResultOfCallControl(call_text::kReplace, code);
    // Only on success have the calls in released really ended; a failure must not write them to
    // the history.
    if (code == 0) {
        EndedWithHistory(released, kCauseReplaced, 0);
    }
}

void LcdWindowCore::OnReleaseResult(const CCallList& released, int code) {
    PhonePanelBase::OnReleaseResult(released, code);
    // The request was called off, which is no failure to report.
    if (code == kResultCancelled) {
        return;
    }
    if (code != 0) {
        // When no call is left, the release has nothing more to achieve and its failure is kept
        // quiet.
        if (Calls().Count() != 0) {
            ShowFailure(twl::LoadString(call_text::kRelease));
        }
        return;
    }
    EndedWithHistory(released, kCauseReleased, kCauseReleased);
}

void LcdWindowCore::OnTransferResult(const CCallList& released, int code) {
    PhonePanelBase::OnTransferResult(released, code);
    ResultOfCallControl(call_text::kTransfer, code);
    if (code == 0) {
        EndedWithHistory(released, kCauseTransferred, 0);
    }
}

void LcdWindowCore::OnDeflectResult(CCall* call, const QString& number, int code) {
    PhonePanelBase::OnDeflectResult(call, number, code);
    // Closes the box whatever the result is, even if it was opened again after the request.
    m_screen.HideInputNumber();
    ResultOfCallControl(call_text::kDeflect, code);
    if (code == 0) {
        m_screen.ShowCallEnded(*call, kCauseDeflected);
        m_screen.AddCallToHistory(*call, kCauseDeflected);
    }
}

// --- state notifications ---

void LcdWindowCore::SetState(int state) {
    // Kept because OnOperator and OnOperatorName decide by it whether the operator line may be
    // written.
    m_state = state;
    m_screen.UpdateState(state);
}

void LcdWindowCore::OnDisconnected(int state) {
    // The dial's result will not come over a lost connection; a flag left set would hang up the
    // first call dialled after reconnecting.
    m_endDialPending = false;
    PhonePanelBase::OnDisconnected(state);
    SetState(state);
    // The start-up ended at a modem model the agent does not serve: the
    // operator line says which.
    const QString model = state == SYS_DISC && Agent() != nullptr ? Agent()->UnservedModel().simplified() : QString();
    if (!model.isEmpty()) {
        // Comes after SetState, whose UpdateState deals with the operator line too. A long model
        // text is cut to 40 characters.
        m_screen.SetOperatorName(twl::LoadString(call_text::kUnsupportedModem).arg(model.left(kModelShownMax)));
    }
}

void LcdWindowCore::OnAtReady() { SetState(SYS_ATREADY); }

void LcdWindowCore::OnSimState(int state) { SetState(state); }

void LcdWindowCore::OnPinState(int code, int state, int remaining) {
    if (code == 16 || code == 12) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kPasswordWrong));
    }
    if (state != 0) {
        // No attempts left means there is nothing to enter, so the box goes. Otherwise the state
        // decides between the PIN box and the PUK box.
        if (remaining > 0) {
            m_screen.ShowPinPuk(state == SYS_PINREQ, remaining);
        } else {
            m_screen.HidePinPuk();
        }
        // The PUK case is given to the screen as SYS_PINREQ too; only the box tells them apart.
        SetState(SYS_PINREQ);
        if (Calls().IsConnected(0)) {
            m_screen.ShowCallsView(Calls(), true);  // an emergency call stays visible
        }
    } else if (code == 0) {
        m_screen.ShowNotice(kStatusInfo, twl::LoadString(call_text::kPasswordAccepted));
        m_screen.HidePinPuk();
    } else {
        // Undoes the disabling in OnSubPanelInput so that the user can try again.
        m_screen.EnablePinPuk(true);
    }
}

void LcdWindowCore::OnOperator(int state, const QString& name) {
    // Counts each operator report. The number goes with the name query as its cookie, so that a
    // late answer can be matched to the operator now shown.
    ++m_operatorShown;
    // Below SYS_NOSIM the report reaches the Main page only: neither the operator line nor m_state
    // changes.
    if (m_state >= SYS_NOSIM) {
        QString shown = name;
        QString looked;
        if (LookupPlmnName(name, looked)) {
            shown = looked;
        } else if (!name.isEmpty() && Agent() != nullptr) {
            // A network code the operator list does not name: the modem may
            // know the network's name. The code shows until it answers.
            Agent()->QueryOperatorName(kReqOperatorName, m_operatorShown);
        }
        m_screen.SetOperatorName(shown.isEmpty() ? twl::LoadString(call_text::kUnknownOperator) : shown);
        SetState(state);  // the screen tells the Main page with it
    } else {
        m_screen.NotifyMainPageState(state);
    }
    // Applies to both branches above: from this state on no PIN is asked for.
    if (state >= SYS_PINREADY) {
        m_screen.HidePinPuk();
    }
}

void LcdWindowCore::OnOperatorName(int code, PanelAgent::Cookie ask, const QString& name) {
    // A modem that knows no name answers the code again, or nothing.
    const bool named = std::any_of(name.begin(), name.end(), [](QChar c) { return !c.isDigit() && !c.isSpace(); });
    // The name must answer the latest report: if query 7 is answered after report 8 came in, it is
    // dropped. A reply of digits and spaces only, such as "001 01", is no name, and the code
    // already shown stays.
    if (code == 0 && named && ask == m_operatorShown && m_state >= SYS_NETREADY) {
        m_screen.SetOperatorName(name);
    }
}

void LcdWindowCore::OnSsi(const CSsnCode& code) {
    static const twl::StringId kTexts[] = {
        call_text::kCallForwardingOnUnconditional, call_text::kCallForwardingOnConditional, call_text::kCallForwarded,
        call_text::kWaitingCall, call_text::kCUGCall, call_text::kOutgoingCallsBarred, call_text::kIncomingCallsBarred,
        call_text::kCLIRSuppressionRejected, call_text::kCallDeflected};
    // The code is the index, so the bound must follow the table: code 3 shows the waiting-call
    // text, and code 9 shows nothing.
    if (code.code >= 0 && code.code <= 8) {
        m_screen.ShowNotice(kStatusInfo, twl::LoadString(kTexts[code.code]));
    }
}

void LcdWindowCore::OnSsu(const CSsnCode& code) {
    static const twl::StringId kTexts[] = {call_text::kForwardedCall,
                                           call_text::kCUGCall,
                                           call_text::kCallHeld,
                                           call_text::kCallRetrieved,
                                           call_text::kConferenceCallNotice,
                                           twl::StringId{},
                                           twl::StringId{},
                                           call_text::kTransferredCallAlerting,
                                           call_text::kTransferredCallConnected,
                                           call_text::kDeflectedCall,
                                           call_text::kIncomingCallForwarded};
    // Codes 5 and 6 hold empty entries that keep the later texts at their index; they are known
    // but shown as nothing.
    if (code.code >= 0 && code.code <= 10 && kTexts[code.code].value != 0) {
        m_screen.ShowNotice(kStatusInfo, twl::LoadString(kTexts[code.code]));
    }
}

void LcdWindowCore::OnAcmMaxReached() {
    m_screen.ShowNotice(kStatusWarning, twl::LoadString(call_text::kACMMaxHasReached));
}

bool LcdWindowCore::SetUssdState(int state, const UssdStateData& data) {
    const bool changed = PhonePanelBase::SetUssdState(state, data);
    // The data holds either a text or an integer cause, so each state below must allow for the one
    // it wants being absent.
    const QString* text = std::get_if<QString>(&data);
    // The waits for the network or the modem have a time limit.
    if (state == kUssdIdle || state == kUssdWaitUser) {
        m_screen.StopUssdTimer();
    } else if (changed) {
        // Started only on a change, so a repeated report of the same state does not give the wait
        // more time.
        m_screen.StartUssdTimer();
    }
    switch (state) {
    case kUssdIdle:
        m_screen.HideUssdReply();
        m_screen.HideProgress();
        // The order matters: cause -1 is a time-out, a text is the network's last message and
        // stays on the screen, and only a session that ended with neither is reported as
        // disconnected. An idle report in the idle state without a text shows nothing.
        if (const int* cause = std::get_if<int>(&data); cause != nullptr && *cause == -1) {
            m_screen.HideUssdMessage();
            m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUSSDTimeOut));
        } else if (text != nullptr && !text->isEmpty()) {
            m_screen.ShowUssdMessage(*text);
        } else if (changed) {
            m_screen.HideUssdMessage();
            m_screen.ShowNotice(kStatusInfo, twl::LoadString(call_text::kUSSDDisconnected));
        }
        break;
    case kUssdWaitNetwork:
        m_screen.ShowProgress(twl::LoadString(call_text::kRequesting).arg(text ? *text : QString()));
        // The earlier message is out of date once a new request or reply is on its way.
        m_screen.HideUssdMessage();
        break;
    case kUssdWaitUser:
        m_screen.HideProgress();
        m_screen.ShowUssdMessage(text ? *text : QString());
        break;
    case kUssdCancelling:
        m_screen.ShowProgress(twl::LoadString(call_text::kUSSDDisconnecting));
        m_screen.HideUssdMessage();
        break;
    case kUssdFailed: {
        const int* cause = std::get_if<int>(&data);
        m_screen.ShowNotice(kStatusError, cause && *cause == -1 ? twl::LoadString(call_text::kUSSDTimeOut)
                                                                : twl::LoadString(call_text::kUnsuccessful));
        m_screen.HideUssdMessage();
        m_screen.HideUssdReply();
        m_screen.HideProgress();
        break;
    }
    default: break;
    }
    // Returns true whatever the base class answered; its answer is used only for the timer and the
    // idle case above.
    return true;
}

// --- supplementary-service replies ---

void LcdWindowCore::OnImeiResult(int code, const QString& imei) {
    // Comes first in each reply handler of this group, before the branches that return early; a
    // new handler should keep to that.
    ServiceReplyStart();
    // A reply without an error but with no IMEI in it counts as a failure.
    if (code == 0 && !imei.isEmpty()) {
        m_screen.ShowNotice(kStatusInfo, twl::LoadString(call_text::kImeiText).arg(imei));
    } else {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kQueryIMEIUnsuccessful));
    }
}

void LcdWindowCore::OnClirResult(int code, int status) {
    ServiceReplyStart();
    static const twl::StringId kTexts[] = {call_text::kNotProvided, call_text::kProvisionedInPermanentMode,
                                           call_text::kUnknown, call_text::kTemporaryModePresentationRestricted,
                                           call_text::kTemporaryModePresentationAllowed};
    // The status is the index into the five texts, so it is checked before use.
    if (code != 0 || status < 0 || status > 4) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        return;
    }
    m_screen.ShowNotice(kStatusInfo, twl::LoadString(call_text::kClirText).arg(twl::LoadString(kTexts[status])));
}

void LcdWindowCore::OnChangePasswordResult(int code, int which) {
    ServiceReplyStart();
    if (code == 16) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kPasswordWrong));
    } else if (code != 0) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kFailedToChangePassword));
    } else {
        m_screen.ShowNotice(kStatusInfo, which == kPwdPin    ? twl::LoadString(call_text::kPINChanged)
                                         : which == kPwdPin2 ? twl::LoadString(call_text::kPIN2Changed)
                                                             : twl::LoadString(call_text::kPasswordChanged));
    }
}

void LcdWindowCore::OnCallWaitingQueryResult(int code, int status, int) {
    ServiceReplyStart();
    QString text;
    // The text is formatted only when the modem reported no error, and a status that cannot be
    // formatted counts as a failure too.
    if (code != 0 || !FormatCallWaitingStatus(text, status)) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        return;
    }
    m_screen.ShowNotice(kStatusService, text);
}

void LcdWindowCore::OnCallWaitingSetResult(int code, int mode, int serviceClass) {
    ServiceReplyStart();
    if (code != 0) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        return;
    }
    m_screen.ShowNotice(kStatusService, twl::LoadString(call_text::kCallWaiting) + u' ' + ActivatedText(mode > 0) +
                                           ClassSuffix(serviceClass));
}

void LcdWindowCore::OnForwardQueryResult(int code, int, const CFSTRUCT* cf) {
    ServiceReplyStart();
    QString text;
    // The null test stands before the dereference and must stay there.
    if (code != 0 || cf == nullptr || !FormatCallForwardingStatus(text, *cf)) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        return;
    }
    m_screen.ShowNotice(kStatusService, text);
}

void LcdWindowCore::OnForwardSetResult(int code, const ForwardSetting& s) {
    ServiceReplyStart();
    if (code != 0) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        return;
    }
    static const twl::StringId kTitles[] = {call_text::kCallForwardingUnconditional, call_text::kCallForwardingOnBusy,
                                          call_text::kCallForwardingOnNoReply, call_text::kCallForwardingOnUnreachable,
                                          call_text::kAllCallForwarding, call_text::kAllConditionalCallForwarding};
    // The reason is the index into the six titles; another value ends without a notice.
    if (s.reason < 0 || s.reason > 5) {
        return;
    }
    // Modes 1 and 3 read as activated, the rest as deactivated. The notice is built from title,
    // state and class, then the number and the seconds where the setting has them.
    QString text = twl::LoadString(kTitles[s.reason]) + u' ' + ActivatedText(s.mode == 1 || s.mode == 3) +
                   ClassSuffix(s.serviceClass);
    if (!s.number.isEmpty()) {
        text += twl::LoadString(call_text::kToNumber).arg(s.number);
    }
    if (s.seconds > 0) {
        text += twl::LoadString(call_text::kSeconds).arg(s.seconds);
    }
    m_screen.ShowNotice(kStatusService, text);
}

void LcdWindowCore::OnBarringQueryResult(int code, int facility, int status, int) {
    ServiceReplyStart();
    QString text;
    if (code != 0 || !FormatCallBarringStatus(text, facility, status)) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        return;
    }
    m_screen.ShowNotice(kStatusService, text);
}

void LcdWindowCore::OnBarringSetResult(int code, int facility, int mode, int serviceClass) {
    ServiceReplyStart();
    // A wrong password has its own text, so it is tested before the general failure below.
    if (code == 16) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kPasswordWrong));
        return;
    }
    static const twl::StringId kTitles[] = {call_text::kBAOC,
                                            call_text::kBOIC,
                                            call_text::kBOICExHC,
                                            call_text::kBAIC,
                                            call_text::kBICRoam,
                                            call_text::kAllBarringServices,
                                            call_text::kAllOutgoingBarring,
                                            call_text::kAllIncomingBarring};
    // Facilities start at 2, so the title index is the facility less 2: 2 gives kBAOC at index 0
    // and 9 gives kAllIncomingBarring at index 7. A new title needs the upper bound moved with it.
    if (code != 0 || facility < 2 || facility > 9) {
        m_screen.ShowNotice(kStatusError, twl::LoadString(call_text::kUnsuccessful));
        return;
    }
    m_screen.ShowNotice(kStatusService, twl::LoadString(kTitles[facility - 2]) + u' ' + ActivatedText(mode > 0) +
                                           ClassSuffix(serviceClass));
}
