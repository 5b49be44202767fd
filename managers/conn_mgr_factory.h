#pragma once
// The program's connection managers: the dial-up manager over pppd, and the
// WiFi and network-interface managers where the program has them.

#include "managers/conn_mgr_base.h"

class ProgramConnMgrFactory : public ConnMgrFactory {
public:
    std::unique_ptr<DialupConnMgr> CreateDialup() override;
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override;
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind kind) override;
};
