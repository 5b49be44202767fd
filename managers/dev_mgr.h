#pragma once
// Following the modem's control port and voice port across device changes,
// and switching its CD-ROM into modem mode.
//
// The application registers one callback; every rescan reports both ports to
// it: a port that appeared (its COM number), one that went away (-1), or no
// change (0). When no port is known and the modem's CD-ROM is present, the
// rescan sends the vendor mode-switch command to the CD-ROM instead, under the
// device mutex so that only one process on the machine switches it.
//
// Everything here runs on the main thread; the callback is called directly,
// on the thread that asked for the rescan.

#include "managers/scsi_transport.h"

#include <memory>
#include <string>

namespace twl {
class NamedMutex;
}

// role (0 control port, 4 voice port), COM number (1 or more: appeared with
// this number; -1: went away; 0: no change), the context given at
// registration. The result is not used.
using DevChangeCallBack = int (*)(int role, int comNumber, void* context);

// The named mutex that only one process holds while it may switch the
// CD-ROM: one for every user of the machine, as the modem is.
inline constexpr char kDeviceMutexName[] = "Global\\KORVANTA_3G_DATA_CARD";

class DevMgr {
public:
    // The transport must outlive this object.
    explicit DevMgr(ScsiTransport& transport, std::string deviceMutexName = kDeviceMutexName);
    ~DevMgr();
    DevMgr(const DevMgr&) = delete;
    DevMgr& operator=(const DevMgr&) = delete;

    // Stores the callback and its context, takes the device mutex when no
    // other process holds it, then rescans with the reset flag set.
    void SetDevChangeCallBack(DevChangeCallBack callback, void* context);

    // Reports the control port, then the voice port; with reset, forgets both.
    // Then switches the CD-ROM when it is present, or else reports both ports
    // once more. Reports nothing before a callback is registered.
    void Rescan(bool reset);

    // Sends the mode switch to the modem's CD-ROM unless the control port is
    // known or another process holds the device mutex. True when the device
    // took every command; the mutex is then released.
    bool SwitchCdrom();

    bool HoldsDeviceMutex() const;
    int ControlPort() const { return controlPort_; }
    int VoicePort() const { return voicePort_; }

private:
    void ReportPort(int role, int& cache);
    int FindVisiblePort(int role);
    bool IsCdromPresent() const;
    bool TakeDeviceMutex();
    void ReleaseDeviceMutex();
    bool SwitchFirstModemCdrom();

    ScsiTransport& transport_;
    std::string mutexName_;
    std::unique_ptr<twl::NamedMutex> deviceMutex_;  // set while this process holds it
    DevChangeCallBack callback_ = nullptr;
    void* context_ = nullptr;
    int controlPort_ = -1;
    int voicePort_ = -1;
};

// The program's instance, over the SG_IO transport.
DevMgr& TheDevMgr();

// The module functions, on the program's instance.
void SetDevChangeCallBack(DevChangeCallBack callback, void* context);
void DevMgr_Rescan(bool reset);
bool DevMgr_SwitchCdrom();
