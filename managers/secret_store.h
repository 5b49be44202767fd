#pragma once
// Saved passwords, protected per user: the Secret Service (through
// libsecret) when a keyring runs in the user's session, otherwise a file that
// only the user can read. Each secret is stored under a name (the dial-up
// profile's name); the settings file keeps only the store's marker.

#include <memory>
#include <optional>
#include <string>

namespace twl {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The text the settings file holds in place of a secret kept here.
    virtual std::string Marker() const = 0;
    virtual bool Store(const std::string& name, const std::string& secret) = 0;
    virtual std::optional<std::string> Lookup(const std::string& name) = 0;
    // True when no secret of the name is left.
    virtual bool Remove(const std::string& name) = 0;
    // False when the store cannot be read now (a file others could read):
    // a secret it holds is unavailable, not gone.
    virtual bool Available() { return true; }
};

inline constexpr char kKeyringMarker[] = "{keyring}";
inline constexpr char kUserFileMarker[] = "{user-file}";

// The Secret Service store; null when no keyring runs on the session bus.
std::unique_ptr<SecretStore> MakeKeyringSecretStore();

// A file of mode 0600 at path (made when the first secret is stored; a file
// that others may read or that another user owns is refused).
std::unique_ptr<SecretStore> MakeFileSecretStore(const std::string& path);

}  // namespace twl
