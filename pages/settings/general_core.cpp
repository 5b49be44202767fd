/*
 * Keeps the SIM lock state that decides which security buttons work, and a gate that turns system
 * states into ready and lost changes. The first ready state sends the lock query; its reply stores
 * the lock and turns the buttons on.
 */
#include "pages/settings/general_core.h"

#include "modem/agent/agent_types.h"
#include "pages/settings/reply_value.h"

namespace twl::settings {

enum : unsigned { kReqSimLock = 0, kReqSmsMem3 = 19 };

bool GeneralCore::OnSysState(int state) {
    if (state >= SYS_PINREADY) {
        // Repeated ready reports do not send the two requests again; losing the SIM arms them once
        // more.
        if (!simReady_) {
            agent_.GetSIMLock(kReqSimLock);
            agent_.SetSMSMem3(kReqSmsMem3, QStringLiteral("SM_P"));
        }
        simReady_ = true;
        return false;
    }
    const bool lost = simReady_;
    if (lost) enabled_ = false;
    simReady_ = false;
    return lost;
}

void GeneralCore::OnReply(unsigned id, int code, const CResponse* resp) {
    if (code != 0 || id != kReqSimLock) return;
    if (const int* v = ReplyValue<int>(resp)) {
        // Only the low byte counts: 0x100 reads as unlocked, 0x101 as locked.
        simLock_ = (*v & 0xFF) != 0;
        enabled_ = true;
    }
}

void GeneralCore::OnSecurityClosed(bool simLock) {
    simLock_ = simLock;
    enabled_ = true;
}

bool GeneralCore::IsSimLockEnabled() const {
    const int state = agent_.State();
    // A SIM asking for its PIN or PUK is locked, whatever simLock_ holds before the query is
    // answered.
    if (state == SYS_PINREQ || state == SYS_PUKREQ) return true;
    return simLock_;
}

NetReadyGate::Change NetReadyGate::OnSysState(int state) {
    if (state < SYS_NETREADY) {
        if (!ready_) return Change::None;
        ready_ = false;
        return Change::Lost;
    }
    if (ready_) return Change::None;
    ready_ = true;
    return Change::Ready;
}

}  // namespace twl::settings
