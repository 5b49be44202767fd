/*
 * Holds dial-up profiles in a vector, with held ones in a separate list. Add and Modify both pass
 * through Check before touching the vector, so a refused profile leaves it unchanged. Name clashes
 * ignore case, whereas lookups by name are exact.
 */
#pragma once
#include "pages/settings/dialup_editor_core.h"

#include <vector>

namespace twl::conn {

// Profiles in memory; the store's own checks reduced to a name clash and a
// refused character.
class MemoryStore : public DialProfileStore {
public:
    std::vector<DialProfile> Profiles() const override { return profiles; }
    std::vector<HeldDialProfile> Held() const override { return held; }
    QString DefaultName() const override { return defaultName; }
    bool Add(const DialProfile& p, QString* error) override {
        // An empty lastOld after a save tells a test that Add was used last, not Modify.
        lastOld.clear();
        if (!Check(p, nullptr, error))
            return false;
        profiles.push_back(p);
        return true;
    }
    bool Modify(const QString& oldName, const DialProfile& p, QString* error) override {
        lastOld = oldName;
        for (auto& q : profiles)
            if (q.name == oldName) {
                // Passes the address of the stored element, so that a profile keeping its own name
                // does not clash with itself.
                if (!Check(p, &q, error))
                    return false;
                q = p;
                return true;
            }
        return false;
    }
    bool Delete(const QString& name) override {
        const auto before = profiles.size();
        std::erase_if(profiles, [&](const DialProfile& p) { return p.name == name; });
        const auto heldBefore = held.size();
        std::erase_if(held, [&](const HeldDialProfile& h) { return h.profile.name == name; });
        // Removal from either list counts as success.
        return profiles.size() != before || held.size() != heldBefore;
    }
    bool SetDefault(const QString& name) override {
        for (const auto& p : profiles)
            if (p.name == name) {
                defaultName = name;
                return true;
            }
        return false;
    }

    bool Check(const DialProfile& p, const DialProfile* self, QString* error) {
        if (p.name.contains('[')) {
            *error = "bad name";
            return false;
        }
        for (const auto& q : profiles)
            if (&q != self && q.name.compare(p.name, Qt::CaseInsensitive) == 0) {
                *error = "exists";
                return false;
            }
        return true;
    }

    std::vector<DialProfile> profiles;
    std::vector<HeldDialProfile> held;
    QString defaultName;
    QString lastOld;
};

}  // namespace twl::conn
