#pragma once
// DevRoleScanner: the working object of one discovery question about a role.
// It lists the devices of the role's class as they are now and picks the
// role's device among them. Created for one question and dropped after it;
// nothing is kept between questions.

#include "managers/dev_roles.h"

#include <optional>
#include <vector>

class DevRoleScanner {
public:
    // A device set given here replaces the one of the role's setup class (the
    // CD-ROM questions name their class by GUID).
    DevRoleScanner(int role, HardwareConfig config, std::optional<twl::DeviceSet> deviceSet = std::nullopt);

    // Builds the device list anew. The sysfs view holds present devices only,
    // so both scopes list the same devices; the scope still decides whether
    // FindPort checks the interface number. False (no list) when the role's
    // class stands for no device set.
    bool OpenList(bool presentOnly);

    // The role's port: the first device in enumeration order that matches the
    // role, with the interface check exactly when presentOnly is set; -1 when
    // none does, when there is no list, or for a role that is not a port role.
    int FindPort(bool presentOnly);

    // The devices listed (empty without a list).
    const std::vector<twl::DeviceInfo>& Devices() const { return devices_; }

    // The device that the last FindPort accepted, or null.
    const twl::DeviceInfo* Current() const { return current_ ? &*current_ : nullptr; }

    int Role() const { return role_; }
    const HardwareConfig& Config() const { return config_; }

private:
    int role_;
    HardwareConfig config_;
    std::optional<twl::DeviceSet> deviceSet_;
    std::vector<twl::DeviceInfo> devices_;
    std::optional<twl::DeviceInfo> current_;
    bool hasList_ = false;
    bool presentOnly_ = false;
};

// True when the system lists the serial port now (its device node exists).
bool IsPortVisible(int comNumber);

// True when the port is visible and some present device of the role's class
// (any device of the class, not only the role's own) has that port.
bool IsPortPresent(int role, int comNumber);
