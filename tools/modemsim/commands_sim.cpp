// SIM state, PIN and PUK codes with their attempt counters, the SIM lock and
// password changes, the IMSI, and the SIM hot-plug reports.

#include <algorithm>

#include "tools/modemsim/families.h"
#include "tools/modemsim/services.h"

namespace modemsim {

namespace {

// Four to eight decimal digits: "1234" passes, "123" and "12a4" do not. The empty string fails on
// its length.
bool validCode(const std::string& s) {
    return s.size() >= 4 && s.size() <= 8 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Errors for a SIM that cannot take codes at all (absent or blocked for good).
std::optional<Outcome> simGone(const SimCard& sim) {
    // A SIM waiting for its PIN or PUK passes, because AT+CPIN and AT+EPIN1 have to work in just
    // those states.
    if (!sim.present) return Outcome::cme(10);
    if (sim.lock == SimLock::Blocked) return Outcome::cme(262);
    return std::nullopt;
}

// The PUK (and a new PIN) was given: the PIN is reset, or the SIM blocked after too many misses.
Outcome unblockPin(ModemCore& m, const std::string& puk, const std::string& newPin) {
    SimCard& sim = m.st().sim;
    // Callers have to turn away a blocked SIM first, because a matching PUK sets the lock to None
    // whatever it was.
    if (puk != sim.puk) {
        // With one attempt left, a miss brings the counter to 0 and blocks the SIM.
        if (--sim.pukLeft <= 0) {
            sim.pukLeft = 0;
            sim.lock = SimLock::Blocked;
        }
        return Outcome::cme(16);
    }
    // Looked at only once the PUK has matched. A bad new PIN then costs no attempt, but resets no
    // counter either.
    if (!validCode(newPin)) return Outcome::cme(3);
    // Has to be read before the lock is cleared below. AT+EPIN1 may also run on an open SIM, and
    // then the ready events must not be sent again.
    bool wasLocked = sim.lock != SimLock::None;
    sim.pin = newPin;
    sim.pinLeft = m.config().pinAttempts;
    sim.pukLeft = m.config().pukAttempts;
    sim.lock = SimLock::None;
    if (wasLocked) simUnlocked(m);
    return Outcome::ok();
}

Outcome cpinSet(ModemCore& m, const AtCommand& c) {
    SimCard& sim = m.st().sim;
    // The lock decides what the arguments mean: the PIN with an optional new PIN, or the PUK with
    // a new PIN that is required.
    switch (sim.lock) {
        case SimLock::None: return Outcome::cme(3);  // nothing is asked for
        case SimLock::Puk:
            if (!c.has(1)) return Outcome::cme(12);
            return unblockPin(m, c.text(0), c.text(1));
        case SimLock::Pin:
            if (!c.has(0)) return Outcome::cme(4);
            // The new PIN is checked before the old one is tried, so a badly formed one costs no
            // attempt.
            if (c.has(1) && !validCode(c.text(1))) return Outcome::cme(3);
            // On the last miss verifyPin moves the lock to Puk itself, so the next AT+CPIN has to
            // bring the PUK.
            if (!verifyPin(m, c.text(0))) return Outcome::cme(16);
            if (c.has(1)) sim.pin = c.text(1);
            // The lock opens at once, while the ready events follow after the delay in
            // simUnlocked.
            sim.lock = SimLock::None;
            simUnlocked(m);
            return Outcome::ok();
        case SimLock::Blocked: break;
    }
    return Outcome::cme(262);
}

Outcome cpin(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (auto e = simGone(m.st().sim)) return *e;
    if (c.form == AtForm::Read) {
        static const char* kText[] = {"READY", "SIM PIN", "SIM PUK"};
        // The texts are indexed by the lock's value, so their order has to match None, Pin and
        // Puk. Blocked has no text; simGone has already returned for it.
        const std::string state = kText[static_cast<int>(m.st().sim.lock)];
        m.line("+CPIN: " + (m.config().standard() ? inQuotes(state) : state));
        return Outcome::ok();
    }
    if (c.form == AtForm::Set) return cpinSet(m, c);
    return Outcome::error();
}

Outcome epinc(ModemCore& m, const AtCommand& c) {
    if (c.form != AtForm::Read) return c.form == AtForm::Test ? Outcome::ok() : Outcome::error();
    // Only the presence of the SIM matters, so the counters can be read while it is locked or
    // blocked.
    if (!m.st().sim.present) return Outcome::cme(10);
    const SimCard& s = m.st().sim;
    // The chipset puts a blank after each comma.
    m.line("+EPINC: " + std::to_string(s.pinLeft) + ", " + std::to_string(s.pin2Left) + ", " +
           std::to_string(s.pukLeft) + ", " + std::to_string(s.puk2Left));
    return Outcome::ok();
}

// AT+CPINR="<code>": the attempts left of each code the selector names
// (a trailing * matches any end), as 27.007 has it; without a selector, all.
Outcome cpinr(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec && c.form != AtForm::Set) return Outcome::error();
    if (!m.st().sim.present) return Outcome::cme(10);
    const SimCard& s = m.st().sim;
    const int total = m.config().pinAttempts;
    const int pukTotal = m.config().pukAttempts;
    const struct {
        const char* code;
        int left;
        int all;
    } kCodes[] = {{"SIM PIN", s.pinLeft, total}, {"SIM PUK", s.pukLeft, pukTotal},
                  {"SIM PIN2", s.pin2Left, total}, {"SIM PUK2", s.puk2Left, pukTotal}};
    // Without a selector this is a lone asterisk, which leaves an empty prefix below, and that
    // matches all four codes.
    std::string selector = c.has(0) ? toUpperAscii(c.text(0)) : "*";
    const bool prefix = !selector.empty() && selector.back() == '*';
    if (prefix) selector.pop_back();
    bool any = false;
    for (const auto& k : kCodes) {
        const std::string code = k.code;
        // rfind from position 0 tests whether the code begins with the selector. "SIM PIN*" gives
        // SIM PIN and SIM PIN2, while "SIM PIN" gives only the first.
        if (prefix ? code.rfind(selector, 0) != 0 : code != selector) continue;
        m.line("+CPINR: " + code + "," + std::to_string(k.left) + "," + std::to_string(k.all));
        any = true;
    }
    return any ? Outcome::ok() : Outcome::cme(4);
}

Outcome epin1(ModemCore& m, const AtCommand& c) {
    if (c.form != AtForm::Set) return Outcome::error();
    if (auto e = simGone(m.st().sim)) return *e;
    if (!c.has(0) || !c.has(1)) return Outcome::cme(4);
    // The state of the lock is not asked, so the PUK can set a new PIN on an open SIM too. Wrong
    // PUKs count down as with AT+CPIN.
    return unblockPin(m, c.text(0), c.text(1));
}

Outcome epin2Set(ModemCore& m, const AtCommand& c) {
    SimCard& sim = m.st().sim;
    // An empty PIN2 counter changes the meaning of both arguments, and the second is then
    // required.
    if (sim.pin2Left == 0) {
        // PIN2 blocked: the first code is the PUK2, the second the new PIN2.
        if (!c.has(1)) return Outcome::cme(18);
        if (c.text(0) != sim.puk2) {
            sim.puk2Left = std::max(sim.puk2Left - 1, 0);
            return Outcome::cme(16);
        }
        if (!validCode(c.text(1))) return Outcome::cme(3);
        sim.pin2 = c.text(1);
        sim.pin2Left = m.config().pinAttempts;
        sim.puk2Left = m.config().pukAttempts;
        // The new PIN2 counts as entered, so pin2Gate lets meter changes through without asking
        // again.
        sim.pin2Verified = true;
        return Outcome::ok();
    }
    // Comes before verifyPin2, so a badly formed new PIN2 costs no attempt.
    if (c.has(1) && !validCode(c.text(1))) return Outcome::cme(3);
    if (!verifyPin2(m, c.text(0))) return Outcome::cme(16);
    if (c.has(1)) sim.pin2 = c.text(1);
    return Outcome::ok();
}

Outcome epin2(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (auto e = simBlocked(m.st())) return *e;
    const SimCard& sim = m.st().sim;
    if (c.form == AtForm::Read) {
        // The counter is tested first, because misses lower it without clearing pin2Verified, and
        // both conditions can then hold.
        const char* text = sim.pin2Left == 0 ? "SIM PUK2" : sim.pin2Verified ? "READY" : "SIM PIN2";
        m.line(std::string("+EPIN2: ") + inQuotes(text));
        return Outcome::ok();
    }
    if (c.form == AtForm::Set) return epin2Set(m, c);
    return Outcome::error();
}

Outcome clckSim(ModemCore& m, const std::string& facility, int mode, const AtCommand& c) {
    SimCard& sim = m.st().sim;
    if (auto e = simBlocked(m.st())) return *e;
    // Bound to the chosen field, so the query and the change below serve both facilities.
    bool& flag = facility == "SC" ? sim.pinEnabled : sim.fdEnabled;
    // The query needs no password and touches no counter.
    if (mode == 2) {
        m.line(std::string("+CLCK: ") + (flag ? "1" : "0"));
        return Outcome::ok();
    }
    // SC is guarded by the PIN and FD by PIN2. A wrong code counts as a miss just as with AT+CPIN
    // or AT+EPIN2.
    bool ok = facility == "SC" ? verifyPin(m, c.text(2)) : verifyPin2(m, c.text(2));
    if (!ok) return Outcome::cme(16);
    // Turning the PIN on does not lock the SIM now; simInserted reads the flag when the card is
    // put in again.
    flag = mode == 1;
    return Outcome::ok();
}

Outcome clck(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CLCK: (\"SC\",\"FD\",\"AO\",\"OI\",\"OX\",\"AI\",\"IR\",\"AB\",\"AG\",\"AC\")");
        return Outcome::ok();
    }
    if (c.form != AtForm::Set || !c.has(0)) return Outcome::error();
    std::string facility = toUpperAscii(c.text(0));
    auto mode = c.intArg(1, -1);
    auto classes = c.intArg(3, 0);
    if (!mode || *mode < 0 || *mode > 2 || !classes) return Outcome::cme(4);
    // SC and FD are settings of the card; the barring facilities go on to the functions shared
    // with the service strings.
    if (facility == "SC" || facility == "FD") return clckSim(m, facility, *mode, c);
    if (!isBarringFacility(facility)) return Outcome::cme(4);
    if (auto e = simBlocked(m.st())) return *e;
    if (*mode == 2) return barringQuery(m, facility, *classes);
    return barringSet(m, facility, *mode == 1, c.text(2), *classes);
}

Outcome cpwd(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CPWD: (\"SC\",8),(\"P2\",8),(\"AB\",4)");
        return Outcome::ok();
    }
    if (c.form != AtForm::Set || !c.has(0) || !c.has(1) || !c.has(2)) return Outcome::error();
    if (auto e = simBlocked(m.st())) return *e;
    std::string facility = toUpperAscii(c.text(0));
    const std::string& next = c.text(2);
    SimCard& sim = m.st().sim;
    if (facility == "SC" || facility == "P2") {
        // Checked before the old code is tried, so a badly formed new one costs no attempt.
        if (!validCode(next)) return Outcome::cme(3);
        bool ok = facility == "SC" ? verifyPin(m, c.text(1)) : verifyPin2(m, c.text(1));
        if (!ok) return Outcome::cme(16);
        (facility == "SC" ? sim.pin : sim.pin2) = next;
        return Outcome::ok();
    }
    if (!isBarringFacility(facility)) return Outcome::cme(4);
    // The facility is not passed on, so whichever barring facility is named, the same password is
    // changed.
    return changeNetworkPassword(m, c.text(1), next);
}

Outcome esims(ModemCore& m, const AtCommand& c) {
    if (c.form != AtForm::Read) return c.form == AtForm::Test ? Outcome::ok() : Outcome::error();
    // The query's answer has no comma; the hot-plug report has one.
    m.line(std::string("+ESIMS: ") + (m.st().sim.present ? "1" : "0"));
    return Outcome::ok();
}

Outcome cimi(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    if (auto e = simBlocked(m.st())) return *e;
    // The answer is the bare number, without a "+CIMI:" in front.
    m.line(m.st().sim.imsi);
    return Outcome::ok();
}

}  // namespace

// AT+CPIN, AT+CLCK and AT+CPWD share this check and its counter, so misses add up across them. A
// match restores the full number of attempts.
bool verifyPin(ModemCore& m, const std::string& pin) {
    SimCard& sim = m.st().sim;
    if (pin == sim.pin) {
        sim.pinLeft = m.config().pinAttempts;
        return true;
    }
    if (--sim.pinLeft <= 0) {
        sim.pinLeft = 0;
        // This happens to an open SIM as well: a last wrong PIN in AT+CLCK locks it until the PUK
        // is given.
        sim.lock = SimLock::Puk;
    }
    return false;
}

bool verifyPin2(ModemCore& m, const std::string& pin2) {
    SimCard& sim = m.st().sim;
    // Once the attempts are used up even the right PIN2 is refused; epin2Set then wants the PUK2.
    // Unlike the PIN there is no lock state, a counter of 0 is the blocked state.
    if (sim.pin2Left > 0 && pin2 == sim.pin2) {
        sim.pin2Left = m.config().pinAttempts;
        sim.pin2Verified = true;
        return true;
    }
    sim.pin2Left = std::max(sim.pin2Left - 1, 0);
    return false;
}

void simUnlocked(ModemCore& m) {
    m.schedule(m.config().simReadyDelayMs, [](ModemCore& mc) {
        ModemState& st = mc.st();
        // The card may have been pulled during the delay, so its state is tested again before
        // anything is reported.
        if (!simUsable(st)) return;
        for (int event : {1, 2}) {
            // The events are bits, recorded even when the mask hides their report. With a mask of
            // 2 both are recorded but only "+EIND: 2" is sent.
            st.eindEvents |= event;
            if (st.settings.eindMask & event) mc.report("+EIND: " + std::to_string(event));
        }
        radioChanged(mc);
    });
}

namespace events {

void simRemoved(ModemCore& m) {
    ModemState& st = m.st();
    // A second removal without an insertion between them reports nothing.
    if (!st.sim.present) return;
    st.sim.present = false;
    // Clears just the two SIM events, which simUnlocked sets again once a card is ready; other
    // bits stay.
    st.eindEvents &= ~(1 | 2);
    m.report("+ESIMS: 0,13");
    radioChanged(m);
}

void simInserted(ModemCore& m) {
    ModemState& st = m.st();
    if (st.sim.present) return;
    st.sim.present = true;
    // Only an open SIM goes back to asking for its PIN. A PUK or blocked state outlives pulling
    // the card, as do the attempt counters.
    if (st.sim.lock == SimLock::None && st.sim.pinEnabled) st.sim.lock = SimLock::Pin;
    st.sim.pin2Verified = false;
    m.report("+ESIMS: 1,9");
    // Without a PIN to enter the SIM gets ready by itself; otherwise cpinSet or unblockPin calls
    // simUnlocked later.
    if (st.sim.lock == SimLock::None) simUnlocked(m);
}

}  // namespace events

std::vector<CommandEntry> simCommands() {
    return {
        {"+CPIN", cpin}, {"+CPINR", cpinr}, {"+EPINC", epinc}, {"+EPIN1", epin1}, {"+EPIN2", epin2}, {"+CLCK", clck},
        {"+CPWD", cpwd}, {"+ESIMS", esims}, {"+CIMI", cimi},
    };
}

}  // namespace modemsim
