// The two secret stores. This file includes no Qt header: glib's headers and
// Qt's keyword macros do not mix.
#include "managers/secret_store.h"

#include "platform/folder_sync.h"
#include "platform/late_symbol.h"

#include <libsecret/secret.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace twl {
namespace {

// ---- Secret Service ----

// libsecret and the GIO it brings are loaded when a secret store is first
// made, not with the program: most starts never touch a saved password, and
// the libraries cost start-up time. Null when the library is not installed.
struct SecretApi {
    // decltype only reads the type from the library's header and makes no reference to the
    // function itself, so calls through these pointers are checked against the real signatures,
    // variadic ones included, without linking the program to libsecret.
    decltype(&secret_password_store_sync) storeSync = nullptr;
    decltype(&secret_password_lookup_sync) lookupSync = nullptr;
    decltype(&secret_password_clear_sync) clearSync = nullptr;
    decltype(&secret_password_free) passwordFree = nullptr;
    decltype(&g_dbus_connection_new_for_address_sync) busForAddress = nullptr;
    decltype(&g_dbus_connection_call_sync) busCall = nullptr;
    decltype(&g_dbus_connection_close_sync) busClose = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
};

// The static initialiser runs once, even with several threads calling. A failure is kept as well:
// after a null result, later calls return null without trying to load again. The table lives until
// the program ends, so callers may keep references to it.
const SecretApi* Api() {
    static const SecretApi* api = []() -> const SecretApi* {
        // Kept loaded for the rest of the run: glib's types cannot be unloaded.
        void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static SecretApi loaded;
        // The GIO and GObject symbols come through libsecret's own dependencies.
        const bool ok = FindSymbol(library, "secret_password_store_sync", loaded.storeSync) &&
                        FindSymbol(library, "secret_password_lookup_sync", loaded.lookupSync) &&
                        FindSymbol(library, "secret_password_clear_sync", loaded.clearSync) &&
                        FindSymbol(library, "secret_password_free", loaded.passwordFree) &&
                        FindSymbol(library, "g_dbus_connection_new_for_address_sync", loaded.busForAddress) &&
                        FindSymbol(library, "g_dbus_connection_call_sync", loaded.busCall) &&
                        FindSymbol(library, "g_dbus_connection_close_sync", loaded.busClose) &&
                        FindSymbol(library, "g_object_unref", loaded.objectUnref);
        // The && chain stops at the first missing symbol and leaves the later pointers null, so
        // the table is handed out only when all eight were found.
        return ok ? &loaded : nullptr;
    }();
    return api;
}

// The schema name and the "profile" attribute together are what stored passwords are found by;
// changing either would leave existing entries unreachable.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        // Zeroing everything also ends the attribute list: libsecret reads entries until one has a
        // null name, here attributes[1].
        SecretSchema s{};
        s.name = "org.tarnwell.DialProfile";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// True when something owns the Secret Service's name on the session bus;
// asking the bus does not start a keyring that is not running.
bool KeyringRuns(const SecretApi& api) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;
    GError* error = nullptr;
    // This opens a private connection instead of GLib's shared one, so it can be closed below
    // without disturbing other users of the bus. The message bus flag makes GIO send the Hello
    // call that a bus expects before others.
    GDBusConnection* bus = api.busForAddress(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The call takes over the floating reference of the argument tuple, so nothing is freed for it
    // here. GIO checks the reply against "(b)", and no answer within 2000 ms gives a null reply,
    // which counts as not running.
    GVariant* reply = api.busCall(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    bool owned = false;
    if (reply) {
        // g_variant_get writes a gboolean, which is as wide as an int; passing the address of a
        // C++ bool would overwrite its neighbours.
        gboolean b = FALSE;
        g_variant_get(reply, "(b)", &b);
        owned = b;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    api.busClose(bus, nullptr, nullptr);
    api.objectUnref(bus);
    return owned;
}

class KeyringStore : public SecretStore {
public:
    explicit KeyringStore(const SecretApi& api) : api_(api) {}
    std::string Marker() const override { return kKeyringMarker; }
    bool Store(const std::string& name, const std::string& secret) override {
        GError* error = nullptr;
        // The label is only what keyring tools show to the user; lookups go by the "profile"
        // attribute.
        std::string label = "Dial-up profile " + name;
        // The attribute pairs are variadic and must end with a null pointer. Storing a name that
        // already has an entry replaces its secret.
        bool ok = api_.storeSync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                  &error, "profile", name.c_str(), nullptr);
        g_clear_error(&error);
        return ok;
    }
    std::optional<std::string> Lookup(const std::string& name) override {
        GError* error = nullptr;
        gchar* value = api_.lookupSync(Schema(), nullptr, &error, "profile", name.c_str(), nullptr);
        g_clear_error(&error);
        // Null means either no entry or a failed call; callers get the same empty result for both.
        if (!value) return std::nullopt;
        std::string out(value);
        api_.passwordFree(value);
        return out;
    }
    bool Remove(const std::string& name) override {
        GError* error = nullptr;
        api_.clearSync(Schema(), nullptr, &error, "profile", name.c_str(), nullptr);
        // clearSync also returns false when nothing matched, so success is judged by the error
        // alone. Removing an unknown name therefore succeeds, as it does in FileStore.
        bool ok = error == nullptr;
        g_clear_error(&error);
        return ok;
    }

private:
    const SecretApi& api_;
};

// ---- user-only file: one line per secret, "<hex name>:<hex secret>" ----

std::string Hex(const std::string& s) {
    // Hex keeps ':' and line breaks in names or secrets from being taken for the file's
    // separators. The loop uses unsigned char because a negative char would index before the
    // table.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts just what Hex produces: "4a" gives 4 * 16 + 10 = 74, the letter J, while "4A" or an odd
// length gives nullopt.
std::optional<std::string> Unhex(const std::string& s) {
    if (s.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) {
        auto v = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int hi = v(s[i]), lo = v(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Nothing is cached: each operation takes the mutex and reads the whole file again. Read and Write
// do not lock, so they must be called with the mutex held, and a public method must not call
// another, as the mutex is not recursive.
class FileStore : public SecretStore {
public:
    explicit FileStore(std::string path) : path_(std::move(path)) {}
    std::string Marker() const override { return kUserFileMarker; }

    bool Store(const std::string& name, const std::string& secret) override {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::string> all;
        // Going on after a failed read would replace the file with this one entry and lose the
        // others.
        if (!Read(all)) return false;
        // Every save of the profiles stores each password again: a file
        // that holds it already is not rewritten.
        if (auto it = all.find(name); it != all.end() && it->second == secret) return true;
        all[name] = secret;
        return Write(all);
    }
    std::optional<std::string> Lookup(const std::string& name) override {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::string> all;
        if (!Read(all)) return std::nullopt;
        auto it = all.find(name);
        if (it == all.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(const std::string& name) override {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::string> all;
        if (!Read(all)) return false;
        if (!all.erase(name)) return true;
        return Write(all);
    }
    bool Available() override {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::string> all;
        return Read(all);
    }

private:
    // A missing file is empty; a file others could read, or someone else's,
    // is not trusted.
    bool Read(std::map<std::string, std::string>& out) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // O_NOFOLLOW makes a symbolic link fail here with an error other than ENOENT, so it is
        // refused, not treated as an empty store.
        if (fd < 0) return errno == ENOENT;
        struct stat st {};
        // Checking the open descriptor, not the path, ensures that the file examined is the one
        // read. Mode 0600 passes; 0640 & 077 leaves 040 and is refused.
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            ::close(fd);
            return false;
        }
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        ::close(fd);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // A last line without a line break still counts; pos then moves past the end and the
            // loop stops.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            auto name = Unhex(line.substr(0, colon));
            auto secret = Unhex(line.substr(colon + 1));
            // Lines that do not decode are skipped, and for a repeated name the last line wins.
            if (name && secret) out[*name] = *secret;
        }
        return true;
    }

    // Replaces the file as a whole: the text goes to a temporary file in the same folder, which is
    // then renamed over the old one. Until the rename the old file stays as it was.
    bool Write(const std::map<std::string, std::string>& all) {
        std::string text;
        for (const auto& [name, secret] : all) text += Hex(name) + ":" + Hex(secret) + "\n";
        std::string temp = path_ + ".tmp";
        ::unlink(temp.c_str());
        // O_EXCL insists on a new file, which is why any leftover from an interrupted run is
        // unlinked first.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        // The umask can take bits away from the mode given to open; this sets exactly 0600.
        bool ok = ::fchmod(fd, 0600) == 0;
        size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
        // The contents must reach the disk before the rename, or a crash could leave the final
        // name on an incomplete file.
        ok = ok && ::fsync(fd) == 0;
        // close stands first so that it runs even when an earlier step failed.
        ok = (::close(fd) == 0) && ok;
        if (ok) ok = ::rename(temp.c_str(), path_.c_str()) == 0;
        if (!ok) {
            ::unlink(temp.c_str());
            return false;
        }
        // The rename is durable only once the folder is synced.
        return SyncParentFolder(path_);
    }

    std::string path_;
    std::mutex mutex_;
};

}  // namespace

// The library is loaded at most once, but the bus is asked on every call, so a keyring started
// later can still be found.
std::unique_ptr<SecretStore> MakeKeyringSecretStore() {
    const SecretApi* api = Api();
    if (!api || !KeyringRuns(*api)) return nullptr;
    return std::make_unique<KeyringStore>(*api);
}

std::unique_ptr<SecretStore> MakeFileSecretStore(const std::string& path) {
    return std::make_unique<FileStore>(path);
}

}  // namespace twl
