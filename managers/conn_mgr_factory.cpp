#include "managers/conn_mgr_factory.h"

#include "managers/ndis_mgr.h"
#include "managers/ppp_mgr.h"
#include "managers/wifi_mgr.h"

std::unique_ptr<DialupConnMgr> ProgramConnMgrFactory::CreateDialup() { return MakeProgramPppMgr(); }

// The WiFi manager lives on the main loop; without one there is no WiFi.
std::unique_ptr<WiFiConnMgr> ProgramConnMgrFactory::CreateWiFi() {
    if (loop_ == nullptr)
        return nullptr;
    return MakeProgramWiFiMgr(*loop_);
}

std::unique_ptr<NdisConnMgr> ProgramConnMgrFactory::CreateNdis(NdisKind kind) {
    if (loop_ == nullptr)
        return nullptr;
    if (kind == NdisKind::Advanced)
        return std::make_unique<CNdisAdvMgr>(*loop_);
    return std::make_unique<CNdisXpMgr>(*loop_, agent_);
}
