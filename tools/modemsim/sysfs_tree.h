#pragma once
// A fake sysfs tree describing the simulated modem as one composite USB
// device, laid out as Linux lays out the real one (devices/ with bus/ and
// class/ links to it), so device discovery reads it as it reads /sys.
//
// Modem mode: interfaces 0 (dial-up, ttyUSB0), 2 (control, ttyUSB1),
// 3 (voice, ttyUSB2) on the option driver, 4 (network, wwan0) and 5 (CD-ROM,
// sr0/sg0). CD-ROM-only mode: the CD-ROM as interface 0 of another product id.

#include <filesystem>
#include <string>
#include <vector>

namespace modemsim {

enum class UsbMode { Modem, CdromOnly };
enum class NetFunction { Mbim, Qmi, None };

constexpr unsigned kVendorId = 0x1209;
constexpr unsigned kModemProductId = 0x7A57;
constexpr unsigned kCdromProductId = 0x7A50;

class SysfsTree {
public:
    explicit SysfsTree(std::filesystem::path root);
    ~SysfsTree();
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    // Adds the USB host controller once and the modem's device with its links.
    bool addDevice(UsbMode mode, NetFunction net, std::string* error);
    // Removes the modem's device and its links (as unplugging does).
    void removeDevice();
    // Removes everything this tree wrote.
    void removeAll();

    // The device's directory, relative links resolved (for tests).
    std::filesystem::path deviceDir() const;

private:
    bool addHub();
    bool addInterface(int number, const char* cls, const char* sub, const char* proto, const char* driver);
    bool addTty(int number, int tty);
    bool addNet(int number);
    bool addScsi(int number);
    bool mkdirs(const std::filesystem::path& dir);
    bool put(const std::filesystem::path& file, const std::string& text);
    bool link(const std::filesystem::path& target, const std::filesystem::path& at);

    std::filesystem::path root_;
    std::vector<std::filesystem::path>* record_ = nullptr;  // where new top-level paths are noted
    std::vector<std::filesystem::path> hub_;
    std::vector<std::filesystem::path> device_;
    std::string error_;
    bool hubDone_ = false;
};

}  // namespace modemsim
