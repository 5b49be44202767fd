#pragma once
// A sysfs tree for the setter's interface search: the modem's USB function
// (vendor 1209, interface 4, the given product id) behind class/net/wwan0.

#include <QByteArray>

#include <cstdio>
#include <filesystem>

namespace twl::conn::testing {

inline void WriteSysfsFile(const std::filesystem::path& p, const char* text) {
    std::filesystem::create_directories(p.parent_path());
    if (FILE* f = std::fopen(p.c_str(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

inline void AddModemInterface(const std::filesystem::path& root, const char* productId) {
    namespace fs = std::filesystem;
    const fs::path dev = root / "devices/usb1/1-1";
    WriteSysfsFile(dev / "idVendor", "1209\n");
    WriteSysfsFile(dev / "idProduct", (QByteArray(productId) + "\n").constData());
    WriteSysfsFile(dev / "bNumInterfaces", " 5\n");
    WriteSysfsFile(dev / "1-1:1.4/bInterfaceNumber", "04\n");
    fs::create_directories(root / "class/net/wwan0");
    fs::create_directory_symlink(dev / "1-1:1.4", root / "class/net/wwan0/device");
}

}  // namespace twl::conn::testing
