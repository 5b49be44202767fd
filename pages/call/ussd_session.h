#pragma once
// The phone panel's one USSD session: sends the agent's USSD requests,
// follows the network's +CUSD reports, the request replies and the modem's
// error reports, and announces every state change to its host.
//
// Event data is a tagged value, so a +CUSD report can never be taken for the
// reply of a request (nor the other way round).

#include "modem/agent/agent_types.h"
#include "modem/agent/urc_values.h"

#include <QString>

#include <variant>

enum UssdState : int {
    kUssdIdle = 0,
    kUssdWaitNetwork = 1,  // a string was sent; waiting for the network
    kUssdWaitUser = 2,     // the network asks the user for an answer
    kUssdCancelling = 3,   // the user cancelled; waiting for the cancel reply
    kUssdReadError = 4,    // the request failed; waiting for the extended error
    kUssdFailed = 5,       // failed or aborted; waiting for the session to close
};

enum UssdEvent : int {
    kUssdSend = 0,
    kUssdNetwork = 1,
    kUssdAnswer = 2,
    kUssdCancel = 3,
    kUssdAbort = 4,
    kUssdTimeout = 5,  // a wait for the network or the modem went on too long
};

// How long the session waits for the network or the modem (states 1, 3, 4
// and 5) before it gives up.
constexpr int kUssdWaitLimitMs = 60000;

// The reply to the extended error request.
struct UssdErrorReply {
    ERROREX error;
};

// Data of an event: nothing (a request's reply), the user's text, a +CUSD
// report, or the extended error reply.
using UssdEventData = std::variant<std::monostate, QString, CUssdCode, UssdErrorReply>;

// Data of a state change: the network's text (states 0, 2), the text sent
// (1), the error cause (5; -1 for an abort or time-out); -1 in state 0 when
// the wait timed out.
using UssdStateData = std::variant<std::monostate, QString, int>;

// Result codes of the call pages beside the agent's.
enum CallUiResult : int {
    kResultNotAllowed = 1024,
    kResultNothingToDo = 1025,
    kResultTooManyCalls = 1028,
    kResultNoPermission = 1029,
    kResultUnknownUssdStatus = 1031,
};

class UssdHost {
public:
    virtual ~UssdHost() = default;
    // AT+CUSD: mode 1 sends text, mode 2 (empty text) ends the session.
    // Returns the agent's result (0 queued).
    virtual int SendUssdRequest(int mode, const QString& text) = 0;
    // Asks for the extended error report; the agent's result.
    virtual int RequestUssdError() = 0;
    // Stores the new state; true when it changed.
    virtual bool SetUssdState(int state, const UssdStateData& data) = 0;
    virtual int UssdState() const = 0;
};

class UssdSession {
public:
    explicit UssdSession(UssdHost& host) : m_host(host) {}

    // The state machine. error: the reply's result code (0 for reports and
    // user events). Returns the agent's result when a request was sent, 0
    // when handled, 1031 for an unknown network status, 1025 when the event
    // does not apply now.
    int OnEvent(int event, int error, const UssdEventData& data);

    int Send(const QString& text) { return OnEvent(kUssdSend, 0, text); }
    int Answer(const QString& text) { return OnEvent(kUssdAnswer, 0, text); }
    // While the user is asked, and while a request waits for the network or
    // its error report: ends the session (AT+CUSD=2).
    int Cancel() { return OnEvent(kUssdCancel, 0, {}); }
    // The wait's time limit passed: a request still out is cancelled and the
    // session is idle again.
    int TimedOut() { return OnEvent(kUssdTimeout, 0, {}); }

private:
    int Step(int state, int event, int error, const UssdEventData& data);
    int NetworkText(const CUssdCode& code);
    int SendText(const UssdEventData& data);
    int CancelSession();
    int GiveUp(bool cancel);

    UssdHost& m_host;
};
