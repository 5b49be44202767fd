// The dial-up profiles file (connection.ini) and the session records file
// (SessionRecords.ini) of any contents. Loading never crashes; every profile
// loaded passes the checks of a profile saved here (names unique without
// case, the default one of them); what is saved loads back the same.

#include "fuzz/fuzz_check.h"
#include "managers/dial_store.h"
#include "managers/secret_store.h"
#include "modem/link/base_services.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using twl::fuzz::Input;

// The directory is made on the first call, and later calls return the same path. That first call
// also sets TWL_HOME, so it has to come before a store is built.
const std::string& Home() {
    static const std::string dir = [] {
        // Every write syncs its file: memory-backed storage keeps that cheap.
        std::string d = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        d += "/twl-dialup-fuzz-XXXXXX";
        // mkdtemp replaces the X's inside d itself, so d is the real path only from here on.
        FUZZ_CHECK(::mkdtemp(d.data()) != nullptr);
        ::setenv("TWL_HOME", d.c_str(), 1);
        // atexit takes a plain function, so the lambda cannot capture d. This static is complete
        // before the handler is registered and so outlives it; dir is completed later and would
        // already be destroyed.
        static const std::string made = d;
        std::atexit([] {
            for (const char* f : {"/connection.ini", "/SessionRecords.ini", "/connection.secrets"})
                std::remove((made + f).c_str());
            ::rmdir(made.c_str());
        });
        return d;
    }();
    return dir;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// store reads it.
void Write(const std::string& name, const std::string& text) {
    std::ofstream(Home() + "/" + name, std::ios::binary | std::ios::trunc) << text;
}

std::unique_ptr<DialStore> Store() {
    return std::make_unique<DialStore>(nullptr, twl::MakeFileSecretStore(Home() + "/connection.secrets"));
}

struct Loaded {
    std::vector<DialProfile> profiles;
    QString defaultName;
    std::vector<SessionRecord> sessions;
};

Loaded Load() {
    auto store = Store();
    store->LoadProfiles();
    store->LoadSessions();
    Loaded out;
    store->GetProfiles(out.profiles, out.defaultName);
    out.sessions = store->Statistics().sessions;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Home();
    // Secrets left by an earlier input would make the result depend on more than this input.
    std::remove((Home() + "/connection.secrets").c_str());
    // The first two bytes, high byte first, give the length: 20 05 is 8197, and 8197 % 8192 leaves
    // 5 bytes for this file.
    Write("connection.ini", in.Bytes(in.U16() % 8192));
    Write("SessionRecords.ini", in.Rest());

    const Loaded first = Load();
    bool defaultFound = first.defaultName.isEmpty();
    for (size_t i = 0; i < first.profiles.size(); ++i) {
        const DialProfile& p = first.profiles[i];
        QString why;
        FUZZ_CHECK(CheckDialProfile(p, &why), "loaded a profile the checks refuse: %s", qPrintable(why));
        // Each pair is compared once; "Home" and "HOME" count as the same name.
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(first.profiles[j].name.compare(p.name, Qt::CaseInsensitive) != 0, "two profiles share a section");
        // This match is exact in case, unlike the one above.
        defaultFound |= p.name == first.defaultName;
    }
    FUZZ_CHECK(defaultFound, "the default names no profile");
    for (const SessionRecord& r : first.sessions)
        FUZZ_CHECK(r.startTime != 0 && r.endTime != 0);

    {
        auto store = Store();
        store->LoadProfiles();
        store->LoadSessions();
        store->SaveProfiles();
        store->SaveSessions();
    }
    // A new store reads the files, so nothing kept in memory can hide a loss. The vectors must
    // also agree in order.
    const Loaded second = Load();
    FUZZ_CHECK(second.profiles == first.profiles, "profiles changed on a save (%zu, then %zu)",
               first.profiles.size(), second.profiles.size());
    FUZZ_CHECK(second.defaultName == first.defaultName);
    FUZZ_CHECK(second.sessions == first.sessions, "session records changed on a save (%zu, then %zu)",
               first.sessions.size(), second.sessions.size());
    return 0;
}
