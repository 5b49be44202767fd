#pragma once
// Sending SCSI commands to a device node. The program uses the SG_IO
// transport on the CD-ROM's generic SCSI node; tests give their own
// transport to record what would be sent.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// One opened SCSI device.
class ScsiDevice {
public:
    virtual ~ScsiDevice() = default;
    // Sends one command that moves no data and waits at most timeoutSeconds;
    // 0 on success, otherwise a system error number (EIO for a command the
    // device refused).
    virtual int SendNoDataCommand(std::span<const uint8_t> cdb, int timeoutSeconds) = 0;
};

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    // Opens the node for reading and writing; null on failure, with the
    // system error number in error.
    virtual std::unique_ptr<ScsiDevice> Open(const std::string& path, int& error) = 0;
};

// SG_IO on a Linux sg node (the pass-through that takes no data buffer).
class SgIoTransport : public ScsiTransport {
public:
    std::unique_ptr<ScsiDevice> Open(const std::string& path, int& error) override;
};
