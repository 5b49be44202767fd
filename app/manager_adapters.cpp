/*
 * Forwards the document's voice and connection calls to CVoiceMgr and CConnMgr, adding little
 * beyond the bookkeeping for saves. The connection side keeps a snapshot of the settings as last
 * read or written: Init takes the first one, and SaveChanges compares the manager's present
 * settings with it, so an unchanged state costs no write. Each service owns its manager together
 * with the object that manager was built on, and takes the manager down first. The functions at
 * the end assemble the program's own services.
 */
#include "app/manager_adapters.h"

#include "app/core/core_services.h"

#include "managers/conn_mgr.h"
#include "managers/conn_mgr_factory.h"
#include "managers/voice_audio.h"
#include "managers/voice_mgr.h"

#include <mutex>

// The manager is built on *audio_, which works because the header declares audio_ before mgr_:
// members are initialised in that order, whatever the order written here.
VoiceManagerService::VoiceManagerService(std::unique_ptr<VoiceAudio> audio)
    : audio_(std::move(audio)), mgr_(std::make_unique<CVoiceMgr>(*audio_)) {}

VoiceManagerService::~VoiceManagerService() { mgr_.reset(); }  // before the sound card

bool VoiceManagerService::Init(twl::HWND owner) { return mgr_->Init(owner); }
bool VoiceManagerService::AttachPort(int comNumber) { return mgr_->AttachPort(comNumber); }
void VoiceManagerService::ReleasePort() { mgr_->ReleasePort(); }
// Playback is started even when capture failed, which is why the capture result is stored first
// instead of being joined by &&. With capture false and playback true the result is false although
// playback runs.
bool VoiceManagerService::StartSpeech() {
    const bool capture = mgr_->StartCapture();
    return mgr_->StartPlay() && capture;
}
void VoiceManagerService::StopSpeech() {
    mgr_->StopCapture();
    mgr_->StopPlay();
}
bool VoiceManagerService::SetVolume(int percent) { return mgr_->SetVolume(percent); }

ConnManagerService::ConnManagerService(std::unique_ptr<ConnMgrFactory> factory)
    : factory_(std::move(factory)), mgr_(std::make_unique<CConnMgr>(*factory_)) {}

ConnManagerService::~ConnManagerService() { mgr_.reset(); }  // before the factory

void ConnManagerService::Init() {
    mgr_->Init();
    // Without this first snapshot, SaveChanges would compare with empty settings and write what
    // had only just been read.
    written_ = Current();
}

bool ConnManagerService::Save(QString* failure) {
    // Taken before the write, so a change that comes in while the save runs still differs from
    // written_ and goes out with the next SaveChanges.
    Settings now = Current();
    if (!mgr_->Save(failure))
        return false;
    written_ = std::move(now);
    return true;
}

void ConnManagerService::SaveChanges() {
    Settings now = Current();
    if (now == written_)
        return;
    QString failure;
    if (!mgr_->SaveSettings(&failure)) {
        // Not recorded as written: the next look writes it again. Each cause
        // is said once, until a save works.
        if (failure != failureSaid_) {
            failureSaid_ = failure;
            ShowAppMessage(QStringLiteral("Your connection settings could not be saved (%1). They are saved again "
                                          "when the disk has room.")
                               .arg(failure));
        }
        return;
    }
    failureSaid_.clear();
    written_ = std::move(now);
}

ConnManagerService::Settings ConnManagerService::Current() const {
    Settings s;
    const auto list = mgr_->GetOrderList();
    // Compared by position: swapping (0,1),(1,0) into (1,0),(0,1) counts as a change. The list
    // must have at least kConnTypeCount entries.
    for (size_t p = 0; p < s.order.size(); ++p)
        s.order[p] = {list[p].type, list[p].checked};
    mgr_->GetProfiles(s.profiles, s.defaultProfile);
    s.held = mgr_->GetHeldProfiles();
    return s;
}
bool ConnManagerService::AddListener(twl::HWND hwnd, twl::UINT msg, int typeMask) {
    return mgr_->AddListener(hwnd, msg, static_cast<unsigned>(typeMask));
}
void ConnManagerService::NotifySignal(int type, int level) { mgr_->NotifySignal(type, level); }
void ConnManagerService::RefreshWiFi() { mgr_->RefreshWiFi(); }
void ConnManagerService::ScanNdisIntf() { mgr_->ScanNdisIntf(); }

bool ConnManagerService::Disconnect(int type) {
    // Read before the request, since disconnecting may itself change the state.
    bool up = mgr_->GetManagerState(type) >= CONN_STATE_CONNECTING;
    return mgr_->Disconnect(type) && up;
}

namespace {

// Opens devices of the program's sound card, made at the first open (from
// whichever thread the voice manager opens it on).
class VoiceAudioWhenNeeded final : public VoiceAudio {
public:
    std::unique_ptr<VoiceStream> OpenCapture() override { return Audio().OpenCapture(); }
    std::unique_ptr<VoiceStream> OpenPlayback() override { return Audio().OpenPlayback(); }

private:
    VoiceAudio& Audio() {
        // Capture and playback may be opened from different threads: one of them makes the card
        // while the other waits here, so both use the same object.
        std::call_once(made_, [this] { audio_ = MakeProgramVoiceAudio(); });
        return *audio_;
    }

    std::once_flag made_;
    std::unique_ptr<VoiceAudio> audio_;
};

}  // namespace

std::unique_ptr<VoiceAudio> MakeProgramVoiceAudioWhenNeeded() { return std::make_unique<VoiceAudioWhenNeeded>(); }

std::unique_ptr<VoiceService> MakeProgramVoiceService() {
    return std::make_unique<VoiceManagerService>(MakeProgramVoiceAudioWhenNeeded());
}

std::unique_ptr<ConnService> MakeProgramConnService(twl::MessageLoop& loop, std::function<CBrenvik*()> agent) {
    return std::make_unique<ConnManagerService>(std::make_unique<ProgramConnMgrFactory>(&loop, std::move(agent)));
}
