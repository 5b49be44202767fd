#pragma once
// The widget-free side of the General settings page and of the pages that
// only open prompts: which buttons work, and what the system state starts.

#include "pages/settings/settings_agent.h"
#include "pages/settings/settings_texts.h"

#include <QString>

class CResponse;

namespace twl::settings {

class GeneralCore {
public:
    explicit GeneralCore(SettingsAgent& agent) : agent_(agent) {}

    // Returns true when the SIM was lost (an open security dialog closes).
    bool OnSysState(int state);
    void OnReply(unsigned id, int code, const CResponse* resp);
    // The security dialog opened (buttons off) or closed with the lock state.
    void OnSecurityOpened() { enabled_ = false; }
    void OnSecurityClosed(bool simLock);

    bool IsSimLockEnabled() const;
    bool SimLock() const { return simLock_; }
    QString LockText() const { return simLock_ ? SettingsText(kStrUnLock) : SettingsText(kStrLock); }
    bool LockEnabled() const { return enabled_; }
    bool ChangePinEnabled() const { return enabled_ && simLock_; }
    bool ChangePin2Enabled() const { return enabled_; }

private:
    SettingsAgent& agent_;
    bool simLock_ = false;
    bool simReady_ = false;
    bool enabled_ = false;
};

// The network-ready rule of the forwarding and barring and the cost and
// waiting pages: controls work from SYS_NETREADY on; losing it closes the
// open prompt.
class NetReadyGate {
public:
    enum class Change { None, Ready, Lost };
    Change OnSysState(int state);
    bool Ready() const { return ready_; }

private:
    bool ready_ = false;
};

}  // namespace twl::settings
