#pragma once
// The mobile-broadband library's exports (libovilan.so): plain C functions
// through which the program drives the modem's network interface. Text
// arguments are UTF-16 and stay the caller's; event texts are 8-bit
// (Latin-1) and live only during the callback.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVILAN_EXPORT __attribute__((visibility("default")))

// Event kinds, in the platform's order; the library sends 0, 1, 10, 13, 14,
// 15 and its own 100.
enum MBEvent {
    MB_InterfaceArrival = 0,
    MB_InterfaceRemoval = 1,
    MB_InterfaceCapabilityAvailable = 2,
    MB_SubscriberInformationChange = 3,
    MB_ReadyStateChange = 4,
    MB_EmergencyModeChange = 5,
    MB_HomeProviderAvailable = 6,
    MB_PreferredProvidersChange = 7,
    MB_SetPreferredProvidersComplete = 8,
    MB_ScanNetworkComplete = 9,
    MB_SignalStateChange = 10,
    MB_ConnectionArrival = 11,
    MB_ConnectionRemoval = 12,
    MB_ConnectComplete = 13,
    MB_ConnectStateChange = 14,
    MB_DisconnectComplete = 15,
    MB_VoiceCallStateChange = 16,
    // Ours, beyond the platform's kinds: the service itself came, went,
    // answered or stopped answering; the value is its MBServiceState.
    MB_ServiceStateChange = 100,
};

// Whether the mobile-broadband service is there and answers.
enum MBServiceState {
    MB_SERVICE_ABSENT = 0,  // not running, or not reachable
    MB_SERVICE_ASKING = 1,  // running; its first answer has not come yet
    MB_SERVICE_READY = 2,   // it answers
    MB_SERVICE_SILENT = 3,  // a request to it ran out of time; it has not answered since
};

// value, event, text (may be null), user data. Runs on whatever thread the
// service reports on, sometimes with the library's lock held: the receiver
// only records the event and returns, and never calls back into the library.
typedef void (*MBCallBack)(int32_t value, int32_t event, const char* text, intptr_t userData);

// Returns without waiting for the service: 0 also when the service has not
// listed its interfaces yet. The modem's interface, when it comes, is told
// as MB_InterfaceArrival (to a callback set before or after this call).
OVILAN_EXPORT int InitNdisInterface(const char16_t* deviceInstanceId);
OVILAN_EXPORT int InitMB(const char16_t* deviceInstanceId);
OVILAN_EXPORT int SetMBCallBack(MBCallBack callback, intptr_t userData);
OVILAN_EXPORT int UpdateMBProf(const char16_t* profileName, const char16_t* apn, const char16_t* userName,
                               const char16_t* password);
OVILAN_EXPORT int ConnectMB(void);
OVILAN_EXPORT int DisconnectMB(void);
OVILAN_EXPORT int ScanConnectionState(void);
// The program is done with the interface: a connect the service has not
// answered yet is taken back (the service is asked, not waited for).
OVILAN_EXPORT void DeinitMB(void);
OVILAN_EXPORT int GetSubscriberId(void);
OVILAN_EXPORT void StatisticsMB(uint64_t* bytesSent, uint64_t* bytesReceived);
// The service's MBServiceState (MB_SERVICE_ABSENT before InitNdisInterface).
// Its changes come as MB_ServiceStateChange events.
OVILAN_EXPORT int ServiceStateMB(void);

// Replaces the service the library talks to (an ovilan::MbnBackend*, taken
// over; null returns to ModemManager on the system bus). For tests and for
// running without ModemManager; call it before InitNdisInterface.
OVILAN_EXPORT void OvilanSetBackend(void* backend);

#ifdef __cplusplus
}
#endif
