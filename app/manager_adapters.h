#pragma once
// The voice manager and the connection manager behind the document's
// service interfaces.

#include "app/manager_services.h"

#include "managers/conn_mgr_base.h"
#include "managers/dial_profile.h"

#include "platform/msg_loop.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CBrenvik;
class CConnMgr;
class CVoiceMgr;
class ConnMgrFactory;
class VoiceAudio;

// The voice manager on a sound card.
class VoiceManagerService final : public VoiceService {
public:
    explicit VoiceManagerService(std::unique_ptr<VoiceAudio> audio);
    ~VoiceManagerService() override;

    bool Init(twl::HWND owner) override;
    bool AttachPort(int comNumber) override;
    void ReleasePort() override;
    bool StartSpeech() override;
    void StopSpeech() override;
    bool SetVolume(int percent) override;

    CVoiceMgr& Manager() { return *mgr_; }

private:
    std::unique_ptr<VoiceAudio> audio_;
    std::unique_ptr<CVoiceMgr> mgr_;
};

// The connection manager over the managers a factory makes.
class ConnManagerService final : public ConnService {
public:
    explicit ConnManagerService(std::unique_ptr<ConnMgrFactory> factory);
    ~ConnManagerService() override;

    void Init() override;
    bool Save(QString* failure = nullptr) override;
    void SaveChanges() override;
    bool AddListener(twl::HWND hwnd, twl::UINT msg, int typeMask) override;
    void NotifySignal(int type, int level) override;
    void RefreshWiFi() override;
    void ScanNdisIntf() override;
    // True only when the type was connecting or connected: then its state
    // report below 5 follows.
    bool Disconnect(int type) override;

    CConnMgr& Manager() { return *mgr_; }

private:
    // What SaveChanges writes, as it stood when last read or written.
    struct Settings {
        std::array<std::pair<int, int>, kConnTypeCount> order{};  // (type, checked) by position
        std::vector<DialProfile> profiles;
        std::vector<HeldDialProfile> held;
        QString defaultProfile;
        bool operator==(const Settings&) const = default;
    };
    Settings Current() const;

    Settings written_;
    QString failureSaid_;  // the cause of the last failed save, once said
    std::unique_ptr<ConnMgrFactory> factory_;
    std::unique_ptr<CConnMgr> mgr_;
};

// The program's sound card (MakeProgramVoiceAudio), looked for when a device
// is first opened: the start-up loads no sound library for it.
std::unique_ptr<VoiceAudio> MakeProgramVoiceAudioWhenNeeded();
// The program's: ALSA (or none), and the program's connection managers.
std::unique_ptr<VoiceService> MakeProgramVoiceService();
// The network-interface managers live on loop; the older one reaches the
// document's agent through agent.
std::unique_ptr<ConnService> MakeProgramConnService(twl::MessageLoop& loop, std::function<CBrenvik*()> agent);
