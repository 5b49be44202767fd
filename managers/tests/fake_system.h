#pragma once
// Test helpers: a throw-away machine with USB modems in sysfs, their device
// nodes and a config.ini beside the program, and a SCSI transport that
// records what it is asked to send.

#include "managers/scsi_transport.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fake {

// One interface of a fake USB device and the child the kernel would show.
struct Interface {
    enum class Child { None, TtyUsb, TtyAcm, Net, Cdrom };
    int number = 0;
    uint8_t cls = 0xff, subClass = 0xff, protocol = 0xff;
    std::string driver = "option";
    Child child = Child::None;
    int index = 0;             // k of ttyUSB<k>/ttyACM<k>, m of sg<m>
    std::string netName;       // for Child::Net
};

struct Device {
    std::string bus = "1-2";   // sysfs name of the device
    uint16_t vid = 0x1209, pid = 0x7a57, rev = 0x0100;
    std::string serial = "TWLSIM0001";
    std::string product = "Tarnwell Sim Modem";
    std::vector<Interface> interfaces;
};

// The simulated modem in modem mode; ports ttyUSB<first>, <first+1>, <first+2>.
Device SimModem(const std::string& bus = "1-2", int firstTty = 0, const std::string& serial = "TWLSIM0001");
// The same without its voice port (interface 3).
Device SimModemWithoutVoice();
// The simulated modem before the mode switch: the CD-ROM alone.
Device SimCdromOnly(const std::string& bus = "1-2", int sg = 0);

// The whole text of a file; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& file);

// The fake machine. Points TWL_SYSFS_ROOT, TWL_DEV_ROOT and TWL_HOME at a
// fresh directory and puts the shipped config.ini there.
class System {
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    void Plug(const Device& device);          // tree and device nodes
    void Unplug(const std::string& bus);      // both gone
    void RemoveNode(const std::string& name); // the node alone ("ttyUSB1")
    void WriteConfig(const std::string& text);
    // Replaces one [hardware] key of the shipped config.ini (empty value: key removed).
    void SetHardwareKey(const std::string& key, const std::string& value);

    std::filesystem::path Sys() const { return base_ / "sys"; }
    std::filesystem::path Dev() const { return base_ / "dev"; }
    std::filesystem::path Home() const { return base_ / "home"; }

private:
    void WriteInterface(const std::filesystem::path& device, const std::string& bus, const Interface& iface);
    std::filesystem::path base_;
    std::string config_;
};

// A transport that records every command and can be told to fail.
class RecordingTransport : public ScsiTransport {
public:
    std::unique_ptr<ScsiDevice> Open(const std::string& path, int& error) override;

    std::vector<std::string> opened;                  // paths opened, in order
    std::vector<std::vector<uint8_t>> commands;       // every CDB sent, in order
    std::vector<int> timeouts;                        // seconds, per command
    int openError = 0;                                // nonzero: Open fails with it
    std::vector<int> commandErrors;                   // per command; missing entries succeed
};

}  // namespace fake
