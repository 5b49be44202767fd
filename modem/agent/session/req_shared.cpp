// Steps shared by the request executions.

#include "modem/agent/session/requests.h"

#include "modem/link/connection.h"
#include "modem/link/me_drv.h"

#include <condition_variable>
#include <mutex>

namespace {

// A counter instead of a flag: each sleeper compares it with the value it saw on entry, so one
// abort ends all sleeps in progress, nobody has to reset it, and later sleeps run normally.
struct SleepGate {
    std::mutex lock;
    std::condition_variable cv;
    uint64_t aborts = 0;
};

SleepGate& Gate() {
    static auto* gate = new SleepGate;  // used by threads that may outlive statics
    return *gate;
}

}  // namespace

bool RequestSleep(int ms) {
    SleepGate& g = Gate();
    std::unique_lock<std::mutex> lock(g.lock);
    const uint64_t seen = g.aborts;
    // The predicate form ignores spurious wake-ups and returns the predicate's final value, so a
    // full sleep gives true. An abort counted before this call does not shorten it.
    return !g.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return g.aborts != seen; });
}

void WakeRequestSleeps() {
    SleepGate& g = Gate();
    {
        // Counting under the lock keeps an abort from slipping in between a sleeper's check and
        // its wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(g.lock);
        ++g.aborts;
    }
    g.cv.notify_all();
}

// The position in the table is the facility number callers pass: 0 is "SC", 1 is "P2", 13 is "PC".
// Both -1 and 14 give null, which callers must handle.
const char* CBaseReq::GetFacility(int index) {
    static const char* const kCodes[] = {"SC", "P2", "AO", "OI", "OX", "AI", "IR",
                                         "AB", "AG", "AC", "PN", "PU", "PP", "PC"};
    if (index < 0 || index >= static_cast<int>(std::size(kCodes))) {
        return nullptr;
    }
    return kCodes[index];
}

// Compares the whole text, so "SIM PIN2" is not taken for "SIM PIN". Any other text gives -1.
int CBaseReq::GetPwdType(const std::string& text) {
    static const struct {
        const char* text;
        int type;
    } kTypes[] = {{"READY", SYS_PINREADY},  {"SIM PIN", SYS_PINREQ},   {"SIM PUK", SYS_PUKREQ},
                  {"SIM PIN2", SYS_PIN2REQ}, {"SIM PUK2", SYS_PUK2REQ}};
    for (const auto& t : kTypes) {
        if (text == t.text) {
            return t.type;
        }
    }
    return -1;
}

// Returns the attempts left, or a negative value when a query timed out or was cancelled. Types
// without a counter, such as SYS_PINREADY or -1, give 0 without asking the modem.
int CBaseReq::GetPwdRemain(Connection* conn, int type) {
    int kind;
    switch (type) {
    case SYS_PINREQ: kind = 1; break;
    case SYS_PUKREQ: kind = 3; break;
    case SYS_PIN2REQ: kind = 2; break;
    case SYS_PUK2REQ: kind = 4; break;
    default: return 0;
    }
    // The chipset's count query first; a modem that refuses it may answer
    // the standard one. A time-out or a cancel is no refusal.
    int count = 0;
    int code = conn->QueryPwdCount(count, kind);
    if (code == RESULT_OK)
        return count;
    if (OptionalStep(code) != RESULT_OK)
        return -1;
    code = conn->QueryPinRetries(count, kind);
    if (code == RESULT_OK)
        return count;
    // Refusal of both queries is not a failure: the caller gets kAttemptsUnknown.
    return OptionalStep(code) != RESULT_OK ? -1 : kAttemptsUnknown;
}

int CBaseReq::GetPwdState(Connection* conn, DualWord& out, int which) {
    // Facilities other than 0 and 1 have no state query here; out stays as it was.
    if (which != 0 && which != 1) {
        return 0;
    }
    std::string text;
    const int code = which == 0 ? conn->QueryPINCode(text) : conn->QueryPIN2(text);
    if (code != 0) {
        out = {};
        return code;
    }
    int type = GetPwdType(text);
    if (type == SYS_PINREADY) {
        // Without this, GetPwdRemain would answer 0 for a ready state; with which 1 it now asks
        // for the PIN2 count.
        type = which == 0 ? SYS_PINREQ : SYS_PIN2REQ;  // the code just used
    }
    const int attempts = GetPwdRemain(conn, type);
    out = {static_cast<uint16_t>(type), static_cast<uint16_t>(attempts)};
    return code;
}

int CBaseReq::ListCalls(Connection* conn, CCallList& out) {
    std::vector<CALL> calls;
    const int code = conn->ListCurrentCall(calls);
    for (const CALL& c : calls) {
        // Appends without clearing, so a caller reusing a list must empty it first.
        out.Append(CCall(c));
    }
    return code;
}

int CBaseReq::WaitNewCall(Connection* conn, const CCallList& before, CCallList& after) {
    int code = 0;
    // Ten rounds at most, sleeping 700, 750, up to 1150 ms, 9.25 s in all. If no new call shows
    // up, the result is still 0 and after holds the last list.
    for (int ms = 700; ms < 1200; ms += 50) {
        if (!RequestSleep(ms)) {
            return RESULT_CANCELLED;
        }
        after.RemoveAll();
        code = ListCalls(conn, after);
        CCallList fresh;
        if (code != 0 || before.GetNewCalls(fresh, after)) {
            break;
        }
    }
    return code;
}
