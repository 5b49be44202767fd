#pragma once
// The library's workers behind its exports: the process-wide state, the
// interface search, the event sink, connect, disconnect, state scan and the
// default-profile update. Each function is the body of one export.

#include "libs/ovilan/mbn_backend.h"
#include "libs/ovilan/ovilan.h"

#include <memory>
#include <optional>
#include <string>

namespace ovilan {

// The service the library talks to; null returns to the default
// (ModemManager on the system bus, created on first use).
void SetBackend(std::unique_ptr<MbnBackend> backend);

int InitNdisInterfaceImpl(const char16_t* deviceInstanceId);
int InitMBImpl(const char16_t* deviceInstanceId);
int SetCallbackImpl(MBCallBack callback, intptr_t userData);
int UpdateMBProfImpl(const char16_t* profileName, const char16_t* apn, const char16_t* userName,
                     const char16_t* password);
int ConnectMBImpl();
int DisconnectMBImpl();
int ScanConnectionStateImpl();
void DeinitMBImpl();
int GetSubscriberIdImpl();
int ServiceStateImpl();

// True when the network interface of that name belongs to the adapter whose
// device instance ID starts with the saved device ID (sysfs, Windows-style
// IDs as the device discovery builds them). An empty name matches nothing.
bool MatchNicDevice(const std::string& interfaceId);

// The library's interface: the first of the service's interfaces that
// MatchNicDevice accepts.
std::optional<std::string> FindMbnInterface();

// The cached profile text (tests).
std::optional<std::string> CachedProfile();

// Back to the state of a freshly loaded library (tests).
void ResetForTests();

}  // namespace ovilan
