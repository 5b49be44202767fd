/*
 * Keeps Wi-Fi profiles, networks and interfaces in public vectors that a test fills and reads
 * back. Saving, moving and removing work on the same profile vector that lookups read, so a change
 * shows in the next query. Flags set by the test make these operations fail, and counters tell how
 * often a save or scan was tried.
 */
#pragma once
// Wi-Fi profiles and networks in memory for the Wi-Fi dialog and pages.

#include "pages/settings/wifi_profile_core.h"

#include <map>
#include <vector>

namespace twl::conn {

class FakeWifiBackend : public WifiProfileBackend {
public:
    std::vector<WlanNetworkEntry> Networks() const override { return networks; }
    std::optional<WlanProfileEntry> FindProfile(const QString& ssid) const override {
        // Either the profile name or the SSID may match; the first hit in list order wins.
        for (const auto& p : profiles)
            if (p.profileName == ssid || p.ssid == ssid)
                return p;
        return std::nullopt;
    }
    bool SaveProfile(const WlanProfileEntry& entry) override {
        // Counted before the failure check, so refused saves are included.
        ++saves;
        if (failSave)
            return false;
        WlanProfileEntry stored = entry;
        // A stored profile is named after its SSID whatever name the caller gave, so later moves
        // and removals must use the SSID as the name.
        stored.profileName = entry.ssid;
        for (auto& p : profiles)
            if (p.ssid == entry.ssid) {
                p = stored;
                return true;
            }
        profiles.push_back(stored);
        return true;
    }
    int State() const override { return state; }
    bool Scan() override {
        ++scans;
        return scanStarts;
    }
    std::vector<WlanProfileEntry> Profiles() const override { return profiles; }
    std::vector<WlanInterfaceItem> Interfaces() const override { return interfaces; }
    bool SelectInterface(const WLAN_GUID& guid) override {
        selected = guid;
        return true;
    }
    bool MoveProfile(const QString& name, int position) override {
        if (refuseChanges)
            return false;
        for (size_t i = 0; i < profiles.size(); ++i)
            if (profiles[i].profileName == name && position >= 0 && position < static_cast<int>(profiles.size())) {
                // Exchanges two entries instead of shifting those between: with A, B, C, moving A
                // to position 2 gives C, B, A. An unknown name or a position outside the list
                // changes nothing and returns false.
                std::swap(profiles[i], profiles[position]);
                return true;
            }
        return false;
    }
    bool RemoveProfile(const QString& name) override {
        if (refuseChanges)
            return false;
        // The erased count becomes the result, so a name that matches nothing returns false.
        return std::erase_if(profiles, [&](const WlanProfileEntry& p) { return p.profileName == name; }) > 0;
    }
    std::optional<WlanProfileRefusal> ProfileRefusal(long serial) const override {
        auto it = refusals.find(serial);
        return it != refusals.end() ? std::optional(it->second) : std::nullopt;
    }

    int state = CONN_STATE_READY;
    bool scanStarts = true;
    int scans = 0;
    std::vector<WlanInterfaceItem> interfaces;
    WLAN_GUID selected;
    std::vector<WlanNetworkEntry> networks;
    std::vector<WlanProfileEntry> profiles;
    int saves = 0;
    bool failSave = false;
    bool refuseChanges = false;                 // moves and deletes refused at once
    std::map<long, WlanProfileRefusal> refusals;  // refused later, by serial
};

}  // namespace twl::conn
