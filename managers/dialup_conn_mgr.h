#pragma once
// The dial-up manager as the connection manager drives it: the PPP
// connection plus the three stores it keeps (profiles, traffic statistics,
// session records). `CPppMgr` (ppp_mgr.h) is the implementation.

#include "managers/conn_mgr_base.h"
#include "managers/dial_profile.h"

#include <QString>

#include <cstdint>
#include <vector>

// One finished connection (times in seconds since 1970).
struct SessionRecord {
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    uint32_t bytesSent = 0;
    uint32_t bytesReceived = 0;

    bool operator==(const SessionRecord&) const = default;
};

// The totals of the current day, week, month and year.
struct TrafficTotals {
    uint64_t DailyTx = 0, DailyRx = 0;
    uint64_t WeeklyTx = 0, WeeklyRx = 0;
    uint64_t MonthlyTx = 0, MonthlyRx = 0;
    uint64_t YearlyTx = 0, YearlyRx = 0;

    bool operator==(const TrafficTotals&) const = default;
};

// The traffic block: the current connection, the totals and the sessions.
struct TrafficStatistics {
    uint32_t bytesSent = 0;      // in the current connection
    uint32_t bytesReceived = 0;  // in the current connection
    uint32_t sendRate = 0;       // bytes per second in the last interval
    uint32_t receiveRate = 0;
    TrafficTotals totals;
    uint32_t peakRate = 0;        // highest send or receive rate since start
    uint32_t duration = 0;        // milliseconds of the current connection
    uint32_t lastSessionEnd = 0;  // when the last record was closed, or of the last load
    std::vector<SessionRecord> sessions;
};

class DialupConnMgr : public CConnMgrBase {
public:
    // The modem readiness: 0 no modem, 2 modem without network, 3 network ready.
    virtual void SetSysState(int readiness) = 0;
    // The network-interface connection's state changed (its traffic is
    // counted in the dial-up statistics while it is up).
    virtual void NdisStateChanged() {}

    // Profiles (kept in memory; written by Save). Names are unique, compared
    // with case. The operations answer false, with a reason in *error when
    // given, and change nothing when they cannot be done.
    virtual void GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) = 0;
    virtual bool AddProfile(const DialProfile& profile, QString* error = nullptr) = 0;
    virtual bool ModifyProfile(const QString& oldName, const DialProfile& profile,
                               QString* error = nullptr) = 0;
    virtual bool DeleteProfile(const QString& name) = 0;
    virtual bool SetDefaultProfile(const QString& name) = 0;

    // A copy of the traffic block, taken under the statistics lock.
    virtual TrafficStatistics GetStatistics() = 0;
    // statistics true: the eight totals become 0; false: the session records go.
    virtual void ClearStore(bool statistics) = 0;
    // Writes statistics (closing a running session), profiles and sessions.
    // False, with what failed in *failure, when a write failed.
    virtual bool Save(QString* failure = nullptr) = 0;
    // Writes the profiles and the default profile only.
    // False, with what failed in *failure, when they could not be written.
    virtual bool SaveProfiles(QString* /*failure*/ = nullptr) { return true; }
    // The profiles of the file that cannot be used, with the reasons.
    virtual std::vector<HeldDialProfile> HeldProfiles() const { return {}; }
    // The network interface of the connected link ("ppp0"); empty while
    // there is none.
    virtual QString InterfaceName() const { return {}; }
    // Why the profile's saved password cannot be read in this session (for
    // the profile dialog to say); empty when it can.
    virtual QString PasswordUnavailable(const QString& /*name*/) const { return {}; }
};
