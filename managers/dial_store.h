#pragma once
// The dial-up manager's three stores: the dial-up profiles with the default
// profile, the traffic statistics, and the records of past sessions. The
// profiles and the totals live in connection.ini, the sessions in
// SessionRecords.ini, both in the program directory. Changes are kept in
// memory and reach the files at the Save calls.
//
// Two locks: the profile lock over profiles and default name, the
// statistics lock over the traffic block, the sessions and the values the
// per-second step keeps. Times are seconds since 1970; the totals roll over
// by local calendar time.

#include "managers/dialup_conn_mgr.h"
#include "managers/secret_store.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// The checks a profile must pass before it is kept: a name the settings file
// can hold as a section of its own, and an APN, number and user name that
// can go into the modem's init line and the dial script as they are. False
// with the reason in *error.
bool CheckDialProfile(const DialProfile& profile, QString* error);

// Applies the calendar roll-over between the time of the previous update and
// now: a new year clears all totals, a new month the monthly, weekly and
// daily ones, a new week (weeks start on Sunday) the weekly and daily ones,
// a new day the daily ones.
void RollOverTotals(TrafficTotals& totals, int64_t reference, int64_t now);

// What one statistics step sees of the connections.
struct StatisticsSample {
    struct Counters {
        uint32_t bytesSent = 0;
        uint32_t bytesReceived = 0;
        uint32_t durationMs = 0;
    };
    // Set while the dial-up connection is up: its own counters.
    std::optional<Counters> dialup;
    // The network-interface connection is up.
    bool ndisConnected = false;
    // Its cumulative byte counts (sent, received), when they can be read.
    std::optional<std::pair<uint64_t, uint64_t>> ndisCounters;
};

class DialStore {
public:
    // keyring may be null (no Secret Service); userFile keeps the secrets then.
    DialStore(std::unique_ptr<twl::SecretStore> keyring, std::unique_ptr<twl::SecretStore> userFile);

    // --- profiles ---
    // Profiles that fail the checks are held (HeldProfiles), not dropped. A
    // password saved in clear by an older version moves to a secret store.
    void LoadProfiles();
    // False when a line of connection.ini or a password could not be
    // written, with what failed in *failure; the profiles in memory stay as
    // they are, and the next save writes them again.
    bool SaveProfiles(QString* failure = nullptr);
    void GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) const;
    std::vector<HeldDialProfile> HeldProfiles() const;
    bool AddProfile(const DialProfile& profile, QString* error);
    bool ModifyProfile(const QString& oldName, const DialProfile& profile, QString* error);
    // Deletes a profile, or a held one (its section and password go at the
    // next save).
    bool DeleteProfile(const QString& name);
    bool SetDefaultProfile(const QString& name);
    QString DefaultName() const;
    std::optional<DialProfile> FindProfile(const QString& name) const;
    // Why the profile's saved password could not be read (its store is not
    // there in this session); empty when it could, or none was saved. Its
    // marker stays in the file until the user sets a new password.
    QString PasswordUnavailable(const QString& name) const;

    // --- statistics and sessions ---
    void LoadStatistics(int64_t now);
    // False when connection.ini could not be written.
    bool SaveStatistics(int64_t now);
    void LoadSessions();
    // False when the session file could not be written.
    bool SaveSessions();
    // The totals and the session records as they stand, while the program
    // runs: a running session is written as a record up to now and stays
    // open. False when a file could not be written.
    bool SaveProgress(int64_t now);
    // true: the eight totals become 0; false: the session records go.
    void ClearStore(bool statistics);
    // The per-second step. True when a session record was closed in it.
    bool UpdateStatistics(const StatisticsSample& sample, uint32_t intervalMs, int64_t now);
    TrafficStatistics Statistics() const;
    // Brings the totals to the calendar day of now (a day, week, month or
    // year that began since the last step clears its totals), also while no
    // connection is followed.
    void RollOver(int64_t now);
    // A connection's session is open (its duration runs) and not yet recorded.
    bool SessionRunning() const;

private:
    void CloseSessionLocked(int64_t now);
    SessionRecord RunningRecordLocked(int64_t now) const;
    bool WriteTotalsLocked();
    bool WriteSessions(const std::vector<SessionRecord>& list);
    // The value to write for the password; nullopt when no store took it.
    std::optional<QString> ProtectPassword(const QString& name, const QString& password);
    QString RevealPassword(const QString& name, const QString& stored);
    void ForgetPassword(const QString& name);

    std::unique_ptr<twl::SecretStore> keyring_;
    std::unique_ptr<twl::SecretStore> userFile_;
    mutable std::mutex secretsLock_;
    // Profile name -> (the marker kept, why its store is unavailable).
    std::map<QString, std::pair<QString, QString>> unavailable_;

    mutable std::mutex profileLock_;
    std::vector<DialProfile> profiles_;
    QString defaultName_;
    std::vector<HeldDialProfile> held_;
    // The file's default when it names a held profile: written back while
    // that profile is held and no other default was chosen.
    QString heldDefault_;

    mutable std::mutex statsLock_;
    TrafficStatistics stats_;
    bool referenceSet_ = false;
    int64_t reference_ = 0;
    uint32_t previousSent_ = 0;
    uint32_t previousReceived_ = 0;
    uint64_t baselineSent_ = 0;
    uint64_t baselineReceived_ = 0;
    bool newBaselines_ = true;
};

// The program's stores: the keyring when one runs, else a user-only file in
// the program directory.
std::unique_ptr<DialStore> MakeProgramDialStore();
