#pragma once
// The voice and connection managers as the document, frame and exit task use
// them. The document owns one of each; until the real managers are wired in,
// the absent ones below stand for "no voice port" and "no data connection".

#include "platform/msg_window.h"

#include <QString>

class VoiceService {
public:
    virtual ~VoiceService() = default;
    // Prepares sound capture and playback; true when playback works.
    virtual bool Init(twl::HWND owner) = 0;
    // Opens the COM port as the voice port; true when it opened.
    virtual bool AttachPort(int comNumber) = 0;
    virtual void ReleasePort() = 0;
    // The speech path of a call: capture from the sound card to the voice
    // port and playback of what the port brings. Without a voice manager
    // nothing runs and StartSpeech is false.
    virtual bool StartSpeech() { return false; }
    virtual void StopSpeech() {}
    // The playback volume in percent (0-100); false when refused.
    virtual bool SetVolume(int /*percent*/) { return false; }
};

class ConnService {
public:
    virtual ~ConnService() = default;
    virtual void Init() = 0;
    // Writes the connection order, checked flags and dial-up profiles, and
    // the traffic statistics and sessions. False, with what failed in
    // *failure, when a write failed.
    virtual bool Save(QString* failure = nullptr) = 0;
    // Writes the order, checked flags and dial-up profiles when they changed
    // since they were last read or written; the document's save timer calls
    // it, so a profile the user edits survives a crash.
    virtual void SaveChanges() = 0;
    // Posts every notification of the types in mask (0x100 << type) to the
    // window as msg; the current state of each at once.
    virtual bool AddListener(twl::HWND hwnd, twl::UINT msg, int typeMask) = 0;
    virtual void NotifySignal(int type, int level) = 0;
    virtual void RefreshWiFi() = 0;
    virtual void ScanNdisIntf() = 0;
    // Asks that type's manager to disconnect; false when there is nothing to
    // wait for.
    virtual bool Disconnect(int type) = 0;
};

// No voice manager: no port can be attached.
class AbsentVoice final : public VoiceService {
public:
    bool Init(twl::HWND) override { return false; }
    bool AttachPort(int) override { return false; }
    void ReleasePort() override {}
};

// No connection manager: no connection is ever up, so nothing is posted and
// a disconnect has nothing to wait for.
class AbsentConnections : public ConnService {
public:
    void Init() override {}
    bool Save(QString* = nullptr) override { return true; }
    void SaveChanges() override {}
    bool AddListener(twl::HWND, twl::UINT, int) override { return true; }
    void NotifySignal(int, int) override {}
    void RefreshWiFi() override {}
    void ScanNdisIntf() override {}
    bool Disconnect(int) override { return false; }
};
