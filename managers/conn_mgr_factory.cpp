#include "managers/conn_mgr_factory.h"

#include "managers/ppp_mgr.h"

std::unique_ptr<DialupConnMgr> ProgramConnMgrFactory::CreateDialup() { return MakeProgramPppMgr(); }

// The WiFi manager is not part of the program yet: the type stays absent.
std::unique_ptr<WiFiConnMgr> ProgramConnMgrFactory::CreateWiFi() { return nullptr; }

// The network-interface managers are not part of the program yet: the type
// stays absent.
std::unique_ptr<NdisConnMgr> ProgramConnMgrFactory::CreateNdis(NdisKind) { return nullptr; }
