// The library's C exports; everything else in libovilan.so stays hidden.

#include "libs/ovilan/ovilan.h"
#include "libs/ovilan/ovilan_lib.h"

#include <memory>

extern "C" {

int InitNdisInterface(const char16_t* deviceInstanceId) { return ovilan::InitNdisInterfaceImpl(deviceInstanceId); }
int InitMB(const char16_t* deviceInstanceId) { return ovilan::InitMBImpl(deviceInstanceId); }
int SetMBCallBack(MBCallBack callback, intptr_t userData) { return ovilan::SetCallbackImpl(callback, userData); }
int UpdateMBProf(const char16_t* profileName, const char16_t* apn, const char16_t* userName,
                 const char16_t* password) {
    return ovilan::UpdateMBProfImpl(profileName, apn, userName, password);
}
int ConnectMB(void) { return ovilan::ConnectMBImpl(); }
int DisconnectMB(void) { return ovilan::DisconnectMBImpl(); }
int ScanConnectionState(void) { return ovilan::ScanConnectionStateImpl(); }
void DeinitMB(void) { ovilan::DeinitMBImpl(); }
int GetSubscriberId(void) { return ovilan::GetSubscriberIdImpl(); }
// The service keeps no byte counters: the caller's values stay as they are.
void StatisticsMB(uint64_t*, uint64_t*) {}
int ServiceStateMB(void) { return ovilan::ServiceStateImpl(); }
void OvilanSetBackend(void* backend) {
    ovilan::SetBackend(std::unique_ptr<ovilan::MbnBackend>(static_cast<ovilan::MbnBackend*>(backend)));
}

}  // extern "C"
