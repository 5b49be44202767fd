#pragma once
// Wi-Fi profiles and networks in memory for the Wi-Fi dialog and pages.

#include "pages/settings/wifi_profile_core.h"

#include <vector>

namespace twl::conn {

class FakeWifiBackend : public WifiProfileBackend {
public:
    std::vector<WlanNetworkEntry> Networks() const override { return networks; }
    std::optional<WlanProfileEntry> FindProfile(const QString& ssid) const override {
        for (const auto& p : profiles)
            if (p.profileName == ssid || p.ssid == ssid)
                return p;
        return std::nullopt;
    }
    bool SaveProfile(const WlanProfileEntry& entry) override {
        ++saves;
        if (failSave)
            return false;
        WlanProfileEntry stored = entry;
        stored.profileName = entry.ssid;
        for (auto& p : profiles)
            if (p.ssid == entry.ssid) {
                p = stored;
                return true;
            }
        profiles.push_back(stored);
        return true;
    }
    std::vector<WlanNetworkEntry> networks;
    std::vector<WlanProfileEntry> profiles;
    int saves = 0;
    bool failSave = false;
};

}  // namespace twl::conn
