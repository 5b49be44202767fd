#pragma once
// The program's connection managers: the dial-up manager over pppd, and the
// WiFi and network-interface managers where the program has them.

#include "managers/conn_mgr_base.h"

#include "platform/msg_loop.h"

#include <functional>

class CBrenvik;

class ProgramConnMgrFactory : public ConnMgrFactory {
public:
    // The network-interface managers live on loop (the main thread's) and the
    // older one reaches the document's agent through agent; without a loop
    // there is no network-interface manager.
    explicit ProgramConnMgrFactory(twl::MessageLoop* loop = nullptr, std::function<CBrenvik*()> agent = {})
        : loop_(loop), agent_(std::move(agent)) {}

    std::unique_ptr<DialupConnMgr> CreateDialup() override;
    std::unique_ptr<WiFiConnMgr> CreateWiFi() override;
    std::unique_ptr<NdisConnMgr> CreateNdis(NdisKind kind) override;

private:
    twl::MessageLoop* loop_;
    std::function<CBrenvik*()> agent_;
};
