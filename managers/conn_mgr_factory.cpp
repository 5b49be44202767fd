#include "managers/conn_mgr_factory.h"

#include "managers/ppp_mgr.h"
#include "managers/wifi_mgr.h"

std::unique_ptr<DialupConnMgr> ProgramConnMgrFactory::CreateDialup() { return MakeProgramPppMgr(); }

// The WiFi manager lives on the main loop; without one there is no WiFi.
std::unique_ptr<WiFiConnMgr> ProgramConnMgrFactory::CreateWiFi() {
    if (loop_ == nullptr)
        return nullptr;
    return MakeProgramWiFiMgr(*loop_);
}

// The network-interface managers are not part of the program yet: the type
// stays absent.
std::unique_ptr<NdisConnMgr> ProgramConnMgrFactory::CreateNdis(NdisKind) { return nullptr; }
