/*
 * Holds what the network-interface managers share: the state with its reason, the default
 * profile's settings, the modem's readiness and the way calls reach the loop's thread.
 * RefreshProfile and SetSysState work out a state from what is missing, the readiness and the
 * profile, and SetMBState stores it and tells the owner. Calls from other threads are posted or
 * sent to the window, where RunPosted runs them.
 */
#include "managers/ndis_mgr.h"

#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"

namespace {

// Fixed text, so the log shows neither the password nor its length.
constexpr char kPasswordMask[] = "********";

}  // namespace

int SignalLevel(int strength) {
    if (strength >= 1 && strength <= 8)
        return 1;
    if (strength >= 9 && strength <= 16)
        return 2;
    if (strength >= 17 && strength <= 24)
        return 3;
    if (strength >= 25 && strength <= 31)
        return 4;
    return 0;  // none, or unknown (99)
}

bool CNDISMgr::GetConnectionProfile() {
    std::vector<DialProfile> profiles;
    QString defaultName;
    if (m_pOwner)
        m_pOwner->GetProfiles(profiles, defaultName);
    // The name is replaced even when no profile matches, while the other settings keep their
    // earlier values; callers must check the result before using them.
    m_strProfileName = defaultName;
    bool found = false;
    for (const auto& p : profiles) {
        if (p.name == defaultName) {
            m_strAPN = p.apn;
            m_strNumber = p.number;
            m_strUserName = p.username;
            m_strPassword = p.password;
            found = true;
            break;
        }
    }
    DebugOutW("CNDISMgr::GetConnectionProfile(): OperatorName=%ls\n", qUtf16Printable(m_strProfileName));
    DebugOutW("CNDISMgr::GetConnectionProfile(): apn=%ls, username=%ls, password=%s, number=%ls\n",
              qUtf16Printable(m_strAPN), qUtf16Printable(m_strUserName), kPasswordMask,
              qUtf16Printable(m_strNumber));
    // A default name without its profile is no profile: connecting with the
    // settings of the profile read before would use the wrong account.
    return !defaultName.isEmpty() && found;
}

// Also reloads the profile fields, unless something is missing. With a profile, readiness 3 gives
// 3; without one, readiness 2 or 3 gives 1 and 0 stays 0.
int CNDISMgr::ReadyState() {
    if (!Missing().isEmpty())
        return CONN_STATE_UNAVAILABLE;
    if (GetConnectionProfile())
        return m_nSysState;
    return m_nSysState != 0 ? 1 : 0;
}

void CNDISMgr::SetEndedState() {
    const int state = ReadyState();
    SetMBState(state, QString(), ReadinessReason(state));
}

void CNDISMgr::RefreshProfile() {
    OnLoop([this] {
        // A connection that stands (or is being made or ended) keeps its
        // state: it can still be ended, and the profiles decide the state
        // once it has.
        if (GetState() < CONN_STATE_DISCONNECTING)
            SetEndedState();
    });
}

void CNDISMgr::SetSysState(int readiness) {
    OnLoop([this, readiness] {
        if (readiness == m_nSysState)
            return;
        DebugOutW("NDISMgr::SetSysState() : %d --> %d\n", m_nSysState, readiness);
        m_nSysState = readiness;
        int state = readiness;
        if (readiness == 3)
            state = GetConnectionProfile() ? 3 : 1;
        // Checked last so that a missing service or interface overrides any readiness.
        if (!Missing().isEmpty())
            state = CONN_STATE_UNAVAILABLE;
        SetMBState(state, QString(), ReadinessReason(state));
    });
}

void CNDISMgr::SetMBState(int state, const QString& profileName, const QString& reason) {
    DebugOutW("CNDISMgr::SetMBState(): state=%d, profilename=%ls\n", state, qUtf16Printable(profileName));
    if (state == GetState() && reason == m_reason)
        return;
    if (reason != m_reason) {
        m_reason = reason;
        if (m_pOwner)
            m_pOwner->SetReason(CONN_TYPE_NDIS, reason);
    }
    // A new reason for the same state ends here: the owner has heard the reason, but the profile
    // name stays and no state change is reported.
    if (state == GetState())
        return;
    m_ConnStat = state;
    m_strProfileName = profileName;
    if (m_pOwner)
        m_pOwner->UpdateState(CONN_TYPE_NDIS, state, &profileName);
    ScanConnectionState();
}

// The step through connecting matters when the state is already failed: setting failed again with
// the same reason would be dropped as no change, and the owner would not see the new attempt.
void CNDISMgr::Refuse(const QString& why) {
    DebugOutW("NDISMgr: connect refused: %ls\n", qUtf16Printable(why));
    SetMBState(CONN_STATE_CONNECTING, m_strProfileName);
    SetMBState(CONN_STATE_FAILED, m_strProfileName, QStringLiteral("Failed to connect: ") + why);
}

bool CNDISMgr::OnLoop(std::function<void()> f) {
    if (m_loop.IsLoopThread()) {
        f();
        return true;
    }
    if (m_hWnd == nullptr)
        return false;
    // The function outlives this call, so it moves to the heap. One of three places frees it:
    // RunPosted after running it, drop when the message is discarded, or the delete below when
    // posting fails.
    auto* call = new std::function<void()>(std::move(f));
    auto drop = [](twl::UINT, twl::WPARAM, twl::LPARAM l) { delete reinterpret_cast<std::function<void()>*>(l); };
    if (twl::PostMessage(m_hWnd, kMsgRun, 0, reinterpret_cast<twl::LPARAM>(call), drop))
        return true;
    delete call;
    return false;
}

void CNDISMgr::OnLoopWait(const std::function<void()>& f) const {
    // The address of f stays valid because the sender waits. A window procedure that ran it
    // answers 1, so f runs here only when nobody else ran it.
    if (m_loop.IsLoopThread() || m_hWnd == nullptr ||
        twl::SendMessage(m_hWnd, kMsgRunSent, 0, reinterpret_cast<twl::LPARAM>(&f)) == 0)
        f();  // no loop runs the manager (its window is gone)
}

bool CNDISMgr::RunPosted(twl::UINT msg, twl::LPARAM l) {
    if (msg == kMsgRunSent) {
        (*reinterpret_cast<const std::function<void()>*>(l))();
        return true;
    }
    if (msg != kMsgRun)
        return false;
    std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(l));
    (*call)();
    return true;
}

void CNDISMgr::PostState(twl::HWND window, twl::UINT message) { PostOwnState(window, message, CONN_TYPE_NDIS); }

NdisCarryOver CNDISMgr::CarryOver() const {
    NdisCarryOver c;
    OnLoopWait([&] {
        c.state = GetState();
        c.profile = {m_strProfileName, m_strAPN, m_strNumber, m_strUserName, m_strPassword};
        c.sysState = m_nSysState;
    });
    return c;
}

void CNDISMgr::TakeOver(const NdisCarryOver& values) {
    OnLoopWait([&] {
        // Fields are set directly, not through SetMBState, so the owner gets no report of the
        // state taken over.
        m_ConnStat = values.state;
        m_strProfileName = values.profile.name;
        m_strAPN = values.profile.apn;
        m_strNumber = values.profile.number;
        m_strUserName = values.profile.username;
        m_strPassword = values.profile.password;
        m_nSysState = values.sysState;
    });
}
