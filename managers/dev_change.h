#pragma once
// What the application does when the device manager reports its ports: the
// contract of the document's device-change callback. The application
// implements DevChangeTarget; DevChangeFollower turns the reports of every
// rescan (which repeat numbers already reported) into single actions.

// The application's side: the modem session and the voice port.
class DevChangeTarget {
public:
    virtual ~DevChangeTarget() = default;
    virtual bool IsSessionOpen() const = 0;
    // Starts the modem session on the port "\\.\COM<n>" and brings the main
    // window to the foreground.
    virtual void StartSession(int comNumber) = 0;
    virtual void StopSession() = 0;
    // True when the voice port was attached.
    virtual bool AttachVoicePort(int comNumber) = 0;
    virtual void ReleaseVoicePort() = 0;
};

class DevChangeFollower {
public:
    explicit DevChangeFollower(DevChangeTarget& target) : target_(target) {}

    // One report of the device manager. Control port (role 0): a number while
    // no session is open starts one on it; while a session is open, any number
    // other than 0 and the one it was started on (-1 included) stops it.
    // Voice port (role 4): a number while none is attached attaches it; any
    // number other than 0 and the attached one releases it. Other roles
    // change nothing.
    void OnDevChange(int role, int comNumber);

    // The DevChangeCallBack form; context is the DevChangeFollower.
    static int CallBack(int role, int comNumber, void* context);

    int SessionPort() const { return sessionPort_; }  // -1 when none is remembered
    int VoicePort() const { return voicePort_; }      // -1 when none is attached

private:
    void OnControlPort(int comNumber);
    void OnVoicePort(int comNumber);

    DevChangeTarget& target_;
    int sessionPort_ = -1;
    int voicePort_ = -1;
};
