/*
 * Runs a USSD dialogue as a state machine whose current state is kept by the host. OnEvent reads
 * that state, and Step picks the transition for the state and event, sending requests and
 * announcing new states through the host. Results of requests come back later as kUssdNetwork
 * events, told apart from network reports by their payload type. A pair that does not apply
 * returns kResultNothingToDo and changes nothing.
 */
#include "pages/call/ussd_session.h"

#include "platform/trace.h"

#include <string>

namespace {

void TraceLine(const char* what, int a) {
    twl::TraceWrite("\r\n[USSD] " + std::string(what) + std::to_string(a) + "\r\n");
}

}  // namespace

int UssdSession::OnEvent(int event, int error, const UssdEventData& data) {
    const int state = m_host.UssdState();
    twl::TraceWrite("\r\n[USSD] state: " + std::to_string(state) + ", event: " + std::to_string(event) + "\r\n");
    const int result = Step(state, event, error, data);
    TraceLine("new state: ", m_host.UssdState());
    return result;
}

// An unknown status leaves the state alone, so a running wait goes on until another event ends it.
int UssdSession::NetworkText(const CUssdCode& code) {
    switch (code.first) {
    case 1:
        m_host.SetUssdState(kUssdWaitUser, code.text);
        return 0;
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
        m_host.SetUssdState(kUssdIdle, code.text);
        return 0;
    default:
        return kResultUnknownUssdStatus;
    }
}

// A payload that is not a QString is sent as an empty text. On refusal the state stays, so a
// refused answer leaves the user still being asked.
int UssdSession::SendText(const UssdEventData& data) {
    const QString* text = std::get_if<QString>(&data);
    const QString sent = text != nullptr ? *text : QString();
    const int r = m_host.SendUssdRequest(1, sent);
    if (r == 0) {
        m_host.SetUssdState(kUssdWaitNetwork, sent);
    }
    return r;
}

int UssdSession::CancelSession() {
    const int r = m_host.SendUssdRequest(2, QString());
    m_host.SetUssdState(r == 0 ? kUssdCancelling : kUssdIdle, {});
    return r;
}

int UssdSession::GiveUp(bool cancel) {
    if (cancel) {
        m_host.SendUssdRequest(2, QString());  // best effort: the session ends here either way
    }
    // A reply to the cancel above may still arrive; it then finds the session idle, where a result
    // without a report is ignored.
    m_host.SetUssdState(kUssdIdle, -1);
    return 0;
}

int UssdSession::Step(int state, int event, int error, const UssdEventData& data) {
    // Null for every other payload, including the plain result of a request.
    const CUssdCode* report = std::get_if<CUssdCode>(&data);
    switch (state) {
    case kUssdIdle:
        if (event == kUssdSend) {
            return SendText(data);
        }
        if (event == kUssdNetwork) {
            return report != nullptr ? NetworkText(*report) : 0;
        }
        break;
    case kUssdWaitNetwork:
        if (event == kUssdCancel) {
            return CancelSession();
        }
        if (event == kUssdTimeout) {
            return GiveUp(true);
        }
        if (event != kUssdNetwork) {
            break;
        }
        if (error != 0) {
            if (m_host.RequestUssdError() != 0) {
                m_host.SetUssdState(kUssdReadError, {});
                // The query was refused, so no reply will come. A failed one is played instead:
                // the nonzero error gives cause 0 and the cancel is sent. That branch does not
                // call Step again, so the recursion is one level deep.
                return Step(kUssdReadError, kUssdNetwork, 100, {});
            }
            m_host.SetUssdState(kUssdReadError, {});
            return 0;
        }
        return report != nullptr ? NetworkText(*report) : 0;
    case kUssdWaitUser:
        if (event == kUssdAnswer) {
            return SendText(data);
        }
        if (event == kUssdCancel) {
            return CancelSession();
        }
        if (event == kUssdNetwork && report != nullptr) {
            return NetworkText(*report);
        }
        if (event == kUssdAbort) {
            m_host.SetUssdState(kUssdFailed, -1);
            return 0;
        }
        break;
    case kUssdCancelling:
        if (event == kUssdTimeout) {
            return GiveUp(false);
        }
        // Only the cancel's own reply ends the wait; a report is not it.
        if (event == kUssdNetwork && report == nullptr) {
            m_host.SetUssdState(kUssdIdle, {});
            return 0;
        }
        break;
    case kUssdReadError: {
        if (event == kUssdCancel) {
            return CancelSession();
        }
        if (event == kUssdTimeout) {
            return GiveUp(true);
        }
        if (event != kUssdNetwork || report != nullptr) {
            break;
        }
        const UssdErrorReply* reply = std::get_if<UssdErrorReply>(&data);
        // Cause 30 with error 0 gives 30; with error 3 it gives 0.
        const int cause = reply != nullptr && error == 0 ? reply->error.cause : 0;
        const int r = m_host.SendUssdRequest(2, QString());
        if (r == 0) {
            m_host.SetUssdState(kUssdFailed, cause);
        } else {
            // Without a queued cancel no reply would close kUssdFailed, so the session goes idle
            // and the cause is not announced.
            m_host.SetUssdState(kUssdIdle, {});
        }
        return r;
    }
    case kUssdFailed:
        if (event == kUssdTimeout) {
            // The failure was told already: the session just closes.
            m_host.SetUssdState(kUssdIdle, {});
            return 0;
        }
        // Report or plain result, either closes the session; a report's status and text are not
        // looked at.
        if (event == kUssdNetwork) {
            m_host.SetUssdState(kUssdIdle, {});
            return 0;
        }
        break;
    default:
        break;
    }
    return kResultNothingToDo;
}
