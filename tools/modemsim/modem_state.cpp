/*
 * Sets up the modem's state from its configuration and answers whether the SIM or the network
 * stands in the way of an action. initState is the entry: it resets the session, network and calls
 * each time, and refills the SIM, message store, phonebooks, contexts and call meter only when
 * stored data is not kept. simUsable, registered, simBlocked and smsBlocked read the state without
 * changing it, so they can be asked at any point. clockText uses only the host's clock.
 */
#include <ctime>

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// Starts from a fresh SimCard so no earlier lock or counter survives. Lock and counters are then
// set together: a PUK lock implies no PIN attempts left, a blocked card has neither PIN nor PUK
// attempts. With Ready the PIN stays disabled.
void initSim(SimCard& sim, const ModemConfig& c) {
    sim = SimCard{};
    sim.pin = c.pin;
    sim.puk = c.puk;
    sim.pin2 = c.pin2;
    sim.puk2 = c.puk2;
    sim.imsi = c.imsi;
    sim.pinLeft = c.pinAttempts;
    sim.pukLeft = c.pukAttempts;
    switch (c.sim) {
        case SimSetup::Ready: break;
        case SimSetup::Pin:
            sim.pinEnabled = true;
            sim.lock = SimLock::Pin;
            break;
        case SimSetup::Puk:
            sim.pinEnabled = true;
            sim.lock = SimLock::Puk;
            sim.pinLeft = 0;
            break;
        case SimSetup::Blocked:
            sim.pinEnabled = true;
            sim.lock = SimLock::Blocked;
            sim.pinLeft = 0;
            sim.pukLeft = 0;
            break;
        case SimSetup::Absent: sim.present = false; break;
    }
}

void initStorages(ModemState& st, const ModemConfig& c) {
    st.sms = SmsStore{};
    st.sms.simCapacity = c.smsSimCapacity;
    st.sms.meCapacity = c.smsMeCapacity;
    st.sms.sca = c.serviceCentre;
    // 145 is the type of an international number, 129 of an unknown one: "+123" gives 145, while
    // "123" and an empty address give 129.
    st.sms.scaType = (!c.serviceCentre.empty() && c.serviceCentre[0] == '+') ? 145 : 129;
    st.phonebooks.clear();
    st.phonebooks["SM"] = Phonebook{c.pbSimCapacity, 40, 14, true, {}};
    st.phonebooks["ME"] = Phonebook{c.pbMeCapacity, 40, 30, true, {}};
    for (const char* list : {"LD", "MC", "RC"}) {
        st.phonebooks[list] = Phonebook{c.callListCapacity, 40, 14, c.callListsByHost, {}};
    }
    st.cb = CellBroadcast{};
    st.ss = SupplementaryServices{};
    st.ss.networkPassword = c.networkPassword;
}

}  // namespace

void initState(ModemState& st, const ModemConfig& c, bool keepStoredData) {
    st.settings = Settings{};
    // When data is kept, a PUK lock or a blocked card stays as it was, so a restart cannot lift
    // it. Only an unlocked card with its PIN enabled changes, back to the PIN lock.
    if (!keepStoredData) {
        initSim(st.sim, c);
        initStorages(st, c);
        st.audio = Audio{};
        st.contexts.clear();
        st.meter = CallMeter{};
    } else if (st.sim.lock == SimLock::None && st.sim.pinEnabled) {
        st.sim.lock = SimLock::Pin;  // the PIN is asked again after power-up
    }
    st.sim.pin2Verified = false;
    st.net = NetworkState{};
    st.net.fun = c.radioAtPowerOn;
    st.net.lac = c.lac;
    st.net.cellId = c.cellId;
    // NetworkState starts with the LTE values 7 and 6, so a modem without LTE needs both of them
    // replaced.
    st.net.act = c.lte() ? 7 : 2;
    st.net.ratMode = c.lte() ? 6 : 2;
    st.calls.clear();
    st.lastCause = 0;
    st.ss.ussdSession = false;
    // Only the ccm counter starts again; acm and acmMax survive when stored data is kept.
    st.meter.ccm = 0;
    // Context definitions may outlive a restart, but no context is active after one.
    for (auto& [cid, ctx] : st.contexts) ctx.active = false;
    st.pbStorage = "SM";
    st.dataMode = false;
    // The modem has booted (128) and accepts AT commands (64); messages and
    // phonebook (1, 2) are ready once the SIM is.
    st.eindEvents = 128 | 64 | (simUsable(st) ? 1 | 2 : 0);
}

bool simUsable(const ModemState& st) { return st.sim.present && st.sim.lock == SimLock::None; }

// Registered at home (1) or roaming (5); every other state counts as not registered.
bool registered(const ModemState& st) { return st.net.stat == 1 || st.net.stat == 5; }

// An empty result means the SIM does not stand in the way. Presence is tested first because an
// absent card may still have the lock value None.
std::optional<Outcome> simBlocked(const ModemState& st) {
    if (!st.sim.present) return Outcome::cme(10);
    switch (st.sim.lock) {
        case SimLock::None: return std::nullopt;
        case SimLock::Pin: return Outcome::cme(11);
        case SimLock::Puk: return Outcome::cme(12);
        case SimLock::Blocked: return Outcome::cme(262);
    }
    return std::nullopt;
}

// Makes the same decision as simBlocked but with +CMS numbers: a PIN lock is 311 here and 11
// there.
std::optional<Outcome> smsBlocked(const ModemState& st) {
    if (!st.sim.present) return Outcome::cms(310);
    switch (st.sim.lock) {
        case SimLock::None: return std::nullopt;
        case SimLock::Pin: return Outcome::cms(311);
        case SimLock::Puk: return Outcome::cms(316);
        case SimLock::Blocked: return Outcome::cms(313);
    }
    return std::nullopt;
}

std::string clockText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    // Two digits per part give text like "24/03/09,08:05:00", 17 characters, which fits the buffer
    // with its terminator.
    std::strftime(buf, sizeof buf, "%y/%m/%d,%H:%M:%S", &tm);
    return buf;
}

}  // namespace modemsim
