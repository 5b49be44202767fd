/*
 * Decides whether a call-control action may start now, from the call list, the count of unanswered
 * requests and the USSD state given to the constructor. Nothing is sent or changed here, so an
 * answer holds only for the moment it is asked. The call checks test the busy count first, then
 * the state of the calls, and the first test that fails picks the result code. Reordering the
 * tests would therefore change the reason a caller gets, even where the action stays refused.
 */
#include "pages/call/call_checks.h"

#include "modem/agent/call_list.h"
#include "pages/call/ussd_session.h"

namespace {

// A conference takes at most five parties.
constexpr int kMaxConference = 5;

}  // namespace

bool CallChecks::Outgoing() const { return m_calls.IsOutgoing(0); }

int CallChecks::CanDial() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (Outgoing() || m_calls.IsIncoming(0)) {
        return kResultNotAllowed;
    }
    // One active or one held call still leaves room for another; only both together fill the line.
    return m_calls.IsActive(0) && m_calls.IsHeld(0) ? kResultTooManyCalls : 0;
}

int CallChecks::CanHangUp() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    return m_calls.Count() == 0 ? kResultNothingToDo : 0;
}

int CallChecks::CanSwap() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (Outgoing() || m_calls.IsWaiting(0) || !m_calls.IsActive(0) || !m_calls.IsHeld(0)) {
        return kResultNotAllowed;
    }
    return 0;
}

int CallChecks::CanHoldOrResume() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (Outgoing()) {
        return kResultNotAllowed;
    }
    // Exactly one of the two must exist: active alone can be held, held alone can be resumed. With
    // both, or neither, the comparison is equal and the request is refused.
    return m_calls.IsActive(0) != m_calls.IsHeld(0) ? 0 : kResultNotAllowed;
}

int CallChecks::CanDeflect() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (Outgoing()) {
        return kResultNotAllowed;
    }
    return m_calls.IsRinging() ? 0 : kResultNotAllowed;
}

int CallChecks::CanTransfer() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    return Outgoing() || !m_calls.IsActive(0) || !m_calls.IsHeld(0) ? kResultNotAllowed : 0;
}

// Does not look at the busy count, so both callers test it before they come here.
int CallChecks::ReleaseActiveRule() const {
    if (m_calls.IsWaiting(0)) {
        return kResultNotAllowed;
    }
    return m_calls.IsActive(0) ? 0 : kResultNotAllowed;
}

int CallChecks::CanReleaseCall(int index) const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (index == 0) {
        return ReleaseActiveRule();
    }
    // For any other index only that call's own state counts; a waiting call does not block it as
    // it does for index 0.
    return m_calls.IsActive(index) ? 0 : kResultNotAllowed;
}

int CallChecks::CanReleaseHeld() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (Outgoing()) {
        return kResultNotAllowed;
    }
    // A waiting call gives "nothing to do" here, where ReleaseActiveRule answers "not allowed".
    if (!m_calls.IsHeld(0) || m_calls.IsWaiting(0)) {
        return kResultNothingToDo;
    }
    return 0;
}

int CallChecks::CanReleaseActive() const {
    return m_busy != 0 ? kResultNothingToDo : ReleaseActiveRule();
}

int CallChecks::CanJoin() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (!(m_calls.IsActive(0) && m_calls.IsHeld(0))) {
        return kResultNotAllowed;
    }
    // With four parties in the conference one more may join; with five the result is too many
    // calls.
    return m_calls.MptyCount() < kMaxConference ? 0 : kResultTooManyCalls;
}

int CallChecks::CanExtract(int index) const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    // Splitting a party off puts the rest of the conference on hold, so the held place must be
    // free.
    const bool both = m_calls.IsActive(0) && m_calls.IsHeld(0);
    return m_calls.IsMptyActive(index) && !both ? 0 : kResultNotAllowed;
}

int CallChecks::CanReject() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (Outgoing()) {
        return kResultNotAllowed;
    }
    return m_calls.IsRinging() ? 0 : kResultNothingToDo;
}

int CallChecks::CanAnswer() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    if (Outgoing()) {
        return kResultNotAllowed;
    }
    // Tested before the ringing state: a full line reports too many calls even when nothing rings.
    if (m_calls.IsActive(0) && m_calls.IsHeld(0)) {
        return kResultTooManyCalls;
    }
    return m_calls.IsRinging() ? 0 : kResultNothingToDo;
}

int CallChecks::CanReplace() const {
    if (m_busy != 0) {
        return kResultNothingToDo;
    }
    return Outgoing() || !m_calls.IsWaiting(0) || !m_calls.IsActive(0) ? kResultNotAllowed : 0;
}

// The only action check that ignores the busy count: the session state alone decides.
int CallChecks::CanAnswerUssd() const { return m_ussd == kUssdWaitUser ? 0 : kResultNotAllowed; }

bool CallChecks::DtmfAvailable() const { return m_calls.IsDtmfAvailable(0); }

bool CallChecks::DtmfKeyAllowed(QChar key) const {
    return QStringLiteral("1234567890*#").contains(key) && DtmfAvailable();
}
