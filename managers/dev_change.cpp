/*
 * Turns repeated port reports into single start, stop, attach and release calls on the target, by
 * comparing each number with the one remembered for that role.
 */
#include "managers/dev_change.h"

#include "managers/dev_roles.h"

void DevChangeFollower::OnDevChange(int role, int comNumber) {
    if (role == DEV_ROLE_CONTROL)
        OnControlPort(comNumber);
    else if (role == DEV_ROLE_VOICE)
        OnVoicePort(comNumber);
}

int DevChangeFollower::CallBack(int role, int comNumber, void* context) {
    static_cast<DevChangeFollower*>(context)->OnDevChange(role, comNumber);
    return 0;
}

void DevChangeFollower::OnControlPort(int comNumber) {
    if (!target_.IsSessionOpen()) {
        if (comNumber >= 1) {
            sessionPort_ = comNumber;
            target_.StartSession(comNumber);
        }
        return;
    }
    // With a session on port 5, reports of 0 and 5 change nothing; 7 stops it, and a further 7
    // starts a new one once the session is closed.
    if (comNumber != 0 && comNumber != sessionPort_) {
        sessionPort_ = -1;
        target_.StopSession();
    }
}

void DevChangeFollower::OnVoicePort(int comNumber) {
    if (voicePort_ < 1 && comNumber >= 1) {
        // A failed attach leaves voicePort_ at -1, so the next report tries again.
        if (target_.AttachVoicePort(comNumber))
            voicePort_ = comNumber;
        return;
    }
    if (comNumber == 0 || comNumber == voicePort_)
        return;
    voicePort_ = -1;
    target_.ReleaseVoicePort();
}
