// Voice calls: dialling, answering, hanging up, the +CHLD operations, the call
// list, DTMF, deflection, the last failure cause, and the network's side of
// a call (incoming calls, the remote party alerting, answering, holding and
// hanging up).

#include <algorithm>

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// Keeps the modem's voice calls as one list in its state and moves each call between the states
// numbered here, which AT+CLCC prints as they are. Commands act for the user and the functions in
// events for the network; both change the same list. Timers carry a call's serial and look the
// call up again when they fire, because the call may have ended or moved in the list by then.
// Entries for the call lists are written while the call is still in the list, before it is
// removed.
enum CallStat { kActive = 0, kHeld = 1, kDialing = 2, kAlerting = 3, kIncoming = 4, kWaiting = 5 };

// Compared with the whole dial string, so "112" matches but "+112" and "1123" don't.
const char* const kEmergency[] = {"112", "911", "999", "000", "08", "110", "118", "119"};

bool isEmergency(const std::string& number) {
    return std::any_of(std::begin(kEmergency), std::end(kEmergency), [&](const char* e) { return number == e; });
}

std::vector<Call>& calls(ModemCore& m) { return m.st().calls; }

// The pointer leads into the vector: adding or erasing a call invalidates it. The id is free for
// reuse once its call ends, so code that runs later must hold the serial instead.
Call* byId(ModemCore& m, int id) {
    for (Call& c : calls(m)) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

Call* bySerial(ModemCore& m, uint64_t serial) {
    for (Call& c : calls(m)) {
        if (c.serial == serial) return &c;
    }
    return nullptr;
}

// The order of the list decides, not the order of the states passed in: the call added earliest in
// any of them is returned.
Call* firstIn(ModemCore& m, std::initializer_list<int> stats) {
    for (Call& c : calls(m)) {
        if (std::find(stats.begin(), stats.end(), c.stat) != stats.end()) return &c;
    }
    return nullptr;
}

bool any(ModemCore& m, int stat) { return firstIn(m, {stat}) != nullptr; }

// Gives the lowest number not in use, so with calls 1 and 3 present the next is 2. Zero means all
// seven are taken.
int freeId(ModemCore& m) {
    for (int id = 1; id <= 7; ++id) {
        if (!byId(m, id)) return id;
    }
    return 0;
}

// The caller must have checked freeId() first, or the call would get id 0. The returned reference
// holds only until the list changes again.
Call& newCall(ModemCore& m, int dir, int stat, const std::string& number, int type) {
    Call c;
    c.id = freeId(m);
    c.dir = dir;
    c.stat = stat;
    c.number = number;
    c.type = type;
    c.serial = m.st().nextCallSerial++;
    calls(m).push_back(c);
    return calls(m).back();
}

// Removes the calls and nothing more; the cause, the call-list entries and any tidying of
// multiparty flags are left to the caller.
void release(ModemCore& m, std::initializer_list<int> stats) {
    auto& list = calls(m);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Call& c) {
                                  return std::find(stats.begin(), stats.end(), c.stat) != stats.end();
                              }),
               list.end());
}

void setAll(ModemCore& m, int from, int to) {
    for (Call& c : calls(m)) {
        if (c.stat == from) c.stat = to;
    }
}

// A multiparty call of one member is a plain call again.
void tidyMultiparty(ModemCore& m) {
    for (int stat : {kActive, kHeld}) {
        int members = 0;
        for (const Call& c : calls(m)) members += (c.stat == stat && c.mpty);
        if (members < 2) {
            for (Call& c : calls(m)) {
                if (c.stat == stat) c.mpty = false;
            }
        }
    }
}

// Each ring schedules the next one. Nothing cancels the timer: once the call is answered, turned
// away or gone, the next run finds it no longer incoming and the chain ends. The +CLIP setting is
// read on every ring, so a change takes effect while the phone is ringing.
void ring(ModemCore& m, uint64_t serial) {
    Call* c = bySerial(m, serial);
    if (!c || c->stat != kIncoming) return;
    m.report("RING");
    if (m.st().settings.clip) m.report("+CLIP: " + inQuotes(c->number) + "," + std::to_string(c->type));
    m.schedule(m.config().ringIntervalMs, [serial](ModemCore& mc) { ring(mc, serial); });
}

// Both timers are set at once, and each does nothing if the call has ended. The event functions
// check the state again, so an alert that came after the answer would not turn an active call
// back.
void autoProgress(ModemCore& m, uint64_t serial) {
    m.schedule(m.config().alertMs, [serial](ModemCore& mc) {
        if (Call* c = bySerial(mc, serial)) events::remoteAlert(mc, c->id);
    });
    m.schedule(m.config().answerMs, [serial](ModemCore& mc) {
        if (Call* c = bySerial(mc, serial)) events::remoteAnswer(mc, c->id);
    });
}

Outcome atD(ModemCore& m, const AtCommand& c) {
    std::string dial = c.raw;
    // The trailing semicolon asks for a voice call and is removed before the number is checked, so
    // "112;" is looked up as "112".
    bool voice = !dial.empty() && dial.back() == ';';
    if (voice) dial.pop_back();
    if (!voice) return Outcome{Outcome::Kind::NoCarrier, 0, {}};  // no data calls on the control port
    if (!isDialString(dial)) return Outcome::error();
    bool emergency = isEmergency(dial);
    // An emergency number skips both the SIM check and the registration check.
    if (!emergency) {
        if (auto e = simBlocked(m.st())) return *e;
        if (!registered(m.st())) return Outcome::cme(30);
    }
    if (firstIn(m, {kDialing, kAlerting, kIncoming}) || !freeId(m)) return Outcome::cme(3);
    setAll(m, kActive, kHeld);  // a new call puts the current one on hold
    // 145 is the type of an international number and 129 of an unknown one, as in 27.007.
    int type = dial[0] == '+' ? 145 : 129;
    Call& call = newCall(m, 0, kDialing, dial, type);
    m.st().lastCause = 0;
    addCallListEntry(m, "LD", dial, type);
    const auto& fw = m.st().ss.forwarding;
    // Only one notice is sent, and the first forwarding entry takes precedence: with entries 0 and
    // 2 active the report is "+CSSI: 0".
    if (m.st().settings.cssn[0] && (fw[0].active || fw[1].active || fw[2].active || fw[3].active)) {
        m.report(fw[0].active ? "+CSSI: 0" : "+CSSI: 1");
    }
    if (m.config().callProgress == CallProgress::Auto) autoProgress(m, call.serial);
    return Outcome::ok();
}

// Answers only a call that rings alone; a waiting call is accepted with AT+CHLD=2. The state
// change also ends the ringing.
Outcome atA(ModemCore& m, const AtCommand&) {
    Call* c = firstIn(m, {kIncoming});
    if (!c) return Outcome::cme(3);
    c->stat = kActive;
    addCallListEntry(m, "RC", c->number, c->type);
    return Outcome::ok();
}

// A ringing call the user turns away is an unanswered call: it goes into
// the missed-call list as when the caller gives up.
void fileRejected(ModemCore& m) {
    for (const Call& c : calls(m)) {
        if (c.stat == kIncoming || c.stat == kWaiting) addCallListEntry(m, "MC", c.number, c.type);
    }
}

// Ends every call in whatever state, held ones included, and succeeds even when there is none. The
// unanswered calls are filed first, since clearing the list loses their numbers.
Outcome atH(ModemCore& m, const AtCommand&) {
    if (!calls(m).empty()) m.st().lastCause = 16;
    fileRejected(m);
    calls(m).clear();
    return Outcome::ok();
}

// AT+CHUP: the 27.007 hang-up of the voice calls, as ATH here.
Outcome chup(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    return atH(m, c);
}

// AT+CHLD=2: active calls to hold, the waiting (or else the held) call to active.
Outcome holdAndAccept(ModemCore& m) {
    if (Call* waiting = firstIn(m, {kWaiting})) {
        // The active calls must go on hold before the waiting one becomes active, otherwise it
        // would be put on hold with them.
        setAll(m, kActive, kHeld);
        waiting->stat = kActive;
        addCallListEntry(m, "RC", waiting->number, waiting->type);
        return Outcome::ok();
    }
    if (!any(m, kActive) && !any(m, kHeld)) return Outcome::cme(3);
    // The swap needs a single pass. Two runs of setAll, active to held and then held to active,
    // would leave all of them active.
    for (Call& c : calls(m)) {
        if (c.stat == kActive || c.stat == kHeld) c.stat = c.stat == kActive ? kHeld : kActive;
    }
    return Outcome::ok();
}

// "n" is the operation and "x" the call it names, 0 for none. Operations that find no suitable
// call answer error 3, an unknown operation error 4.
Outcome chldOperation(ModemCore& m, int n, int x) {
    switch (n) {
        case 0:
            // A waiting call is turned away first, leaving held calls in place; held calls are
            // released only when nothing waits.
            if (any(m, kWaiting)) {
                m.st().lastCause = 17;  // user determined user busy
                fileRejected(m);
                release(m, {kWaiting});
            } else if (any(m, kHeld)) {
                release(m, {kHeld});
            } else if (any(m, kIncoming) && !m.config().standard()) {
                // The chipset rejects a call that rings alone as it does a
                // waiting one; a modem that keeps to 27.007 refuses.
                m.st().lastCause = 17;
                fileRejected(m);
                release(m, {kIncoming});
            } else {
                return Outcome::cme(3);
            }
            return Outcome::ok();
        case 1:
            if (x > 0) {
                if (!byId(m, x)) return Outcome::cme(3);
                // byId has just found the call, so the search cannot reach the end, which erase
                // must not be given.
                calls(m).erase(std::find_if(calls(m).begin(), calls(m).end(), [x](const Call& c) { return c.id == x; }));
                tidyMultiparty(m);
                return Outcome::ok();
            }
            if (calls(m).empty()) return Outcome::cme(3);
            release(m, {kActive});
            if (Call* next = firstIn(m, {kWaiting, kHeld})) {
                // The waiting state has to be tested before setAll changes it. setAll takes the
                // state by value, so a held multiparty call comes back whole, with all its
                // members.
                if (next->stat == kWaiting) addCallListEntry(m, "RC", next->number, next->type);
                setAll(m, next->stat, kActive);
            }
            return Outcome::ok();
        case 2: {
            if (x == 0) return holdAndAccept(m);
            Call* keep = byId(m, x);
            if (!keep || keep->stat != kActive || !keep->mpty) return Outcome::cme(3);
            // The value -1 matches no state, so setAll passes over this call. With calls 1, 2 and
            // 3 joined, "22" holds 1 and 3, still as a multiparty call, and leaves 2 active alone.
            // With only 1 and 2 joined, call 1 would lose its flag too.
            keep->stat = -1;
            setAll(m, kActive, kHeld);
            keep->stat = kActive;
            keep->mpty = false;
            tidyMultiparty(m);
            return Outcome::ok();
        }
        case 3:
            if (!any(m, kActive) || !any(m, kHeld)) return Outcome::cme(3);
            // All active and held calls become one conversation; a waiting call stays outside it.
            for (Call& c : calls(m)) {
                if (c.stat == kActive || c.stat == kHeld) {
                    c.stat = kActive;
                    c.mpty = true;
                }
            }
            return Outcome::ok();
        case 4:
            // Transfer needs a held call and one that is active or alerting. All calls in these
            // three states leave the list, and a waiting call remains.
            if (!any(m, kHeld) || !firstIn(m, {kActive, kAlerting})) return Outcome::cme(3);
            release(m, {kActive, kHeld, kAlerting});
            m.st().lastCause = 16;
            return Outcome::ok();
        default: break;
    }
    return Outcome::cme(4);
}

Outcome chld(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CHLD: (0,1,1x,2,2x,3,4)");
        return Outcome::ok();
    }
    // A form other than Set counts as operation 2. The argument is one or two digits, operation
    // then call: "21" gives 2 and 1, while "2" gives 2 and 0.
    std::string arg = c.form == AtForm::Set ? c.text(0) : "2";
    if (arg.empty() || arg.size() > 2 || !std::all_of(arg.begin(), arg.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return Outcome::cme(4);
    }
    return chldOperation(m, arg[0] - '0', arg.size() > 1 ? arg[1] - '0' : 0);
}

Outcome clcc(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    // A copy is sorted because firstIn depends on the order of the real list. Ids can be out of
    // order there: when call 1 ends beside call 2, the next call takes id 1 but stands after it.
    std::vector<Call> sorted = calls(m);
    std::sort(sorted.begin(), sorted.end(), [](const Call& a, const Call& b) { return a.id < b.id; });
    for (const Call& k : sorted) {
        m.line("+CLCC: " + std::to_string(k.id) + "," + std::to_string(k.dir) + "," + std::to_string(k.stat) + "," +
               std::to_string(k.mode) + "," + (k.mpty ? "1" : "0") + "," + inQuotes(k.number) + "," +
               std::to_string(k.type));
    }
    return Outcome::ok();
}

Outcome vts(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+VTS: (0-9,#,*,A-D)");
        return Outcome::ok();
    }
    std::string tones = c.text(0);
    // One command may carry several tones; a single bad character, such as a lowercase "a",
    // refuses them all before anything is recorded.
    bool valid = !tones.empty() && std::all_of(tones.begin(), tones.end(), [](char t) {
        return (t >= '0' && t <= '9') || t == '*' || t == '#' || (t >= 'A' && t <= 'D');
    });
    if (c.form != AtForm::Set || !valid) return Outcome::cme(4);
    if (!any(m, kActive)) return Outcome::cme(3);
    m.st().dtmfSent += tones;
    return Outcome::ok();
}

// The number and its type are only checked here. The ringing or waiting call then leaves the list,
// and other calls are untouched.
Outcome ctfr(ModemCore& m, const AtCommand& c) {
    auto type = c.intArg(1, 129);
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Set || !c.has(0) || !type || !isPhoneNumber(c.text(0))) return Outcome::cme(4);
    Call* ringing = firstIn(m, {kIncoming, kWaiting});
    if (!ringing) return Outcome::cme(3);
    uint64_t serial = ringing->serial;
    auto& list = calls(m);
    list.erase(std::remove_if(list.begin(), list.end(), [serial](const Call& k) { return k.serial == serial; }),
               list.end());
    return Outcome::ok();
}

Outcome ceer(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    static const std::pair<int, const char*> kCauses[] = {
        {0, "No cause"}, {16, "Normal call clearing"}, {17, "User busy"},
        {18, "No user responding"}, {21, "Call rejected"}, {31, "Normal, unspecified"},
    };
    // Stays in place for a cause that the table does not name, since endAllCalls stores whatever
    // number it is given.
    const char* text = "Unknown cause";
    for (const auto& [cause, t] : kCauses) {
        if (cause == m.st().lastCause) text = t;
    }
    m.line("+CEER: " + std::to_string(m.st().lastCause) + "," + inQuotes(text));
    return Outcome::ok();
}

Outcome clip(ModemCore& m, const AtCommand& c) {
    int& n = m.st().settings.clip;
    if (c.form == AtForm::Read) {
        m.line("+CLIP: " + std::to_string(n) + ",1");
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CLIP: (0,1)");
        return Outcome::ok();
    }
    auto v = c.intArg(0, -1);
    if (c.form != AtForm::Set || !v || *v < 0 || *v > 1) return Outcome::cme(4);
    n = *v;
    return Outcome::ok();
}

}  // namespace

// One "NO CARRIER" covers all the calls, and without calls neither the report nor the last cause
// changes. Timers still pending find no call with their serial and do nothing.
void endAllCalls(ModemCore& m, int cause) {
    if (calls(m).empty()) return;
    calls(m).clear();
    m.st().lastCause = cause;
    m.report("NO CARRIER");
}

namespace events {

bool incomingCall(ModemCore& m, const std::string& number, int type) {
    if (!simUsable(m.st()) || !registered(m.st())) return false;
    // Only one unanswered call can exist at a time, whichever side placed it, so calls left in the
    // list past this point are active or held.
    if (firstIn(m, {kDialing, kAlerting, kIncoming, kWaiting}) || !freeId(m)) return false;
    if (m.st().ss.barring["AI"] & 1) return false;  // incoming voice calls are barred
    if (calls(m).empty()) {
        Call& c = newCall(m, 1, kIncoming, number, type);
        ring(m, c.serial);
        return true;
    }
    // The call is added even when +CCWA reports are off; AT+CLCC then still shows it.
    newCall(m, 1, kWaiting, number, type);
    if (m.st().settings.ccwa) m.report("+CCWA: " + inQuotes(number) + "," + std::to_string(type) + ",1");
    return true;
}

bool remoteAlert(ModemCore& m, int id) {
    Call* c = byId(m, id);
    if (!c || c->stat != kDialing) return false;
    c->stat = kAlerting;
    return true;
}

bool remoteAnswer(ModemCore& m, int id) {
    Call* c = byId(m, id);
    if (!c || (c->stat != kDialing && c->stat != kAlerting)) return false;
    c->stat = kActive;
    return true;
}

bool remoteHangUp(ModemCore& m, int id) {
    Call* c = byId(m, id);
    if (!c) return false;
    bool unanswered = c->stat == kIncoming || c->stat == kWaiting;
    if (unanswered) addCallListEntry(m, "MC", c->number, c->type);
    // An outgoing call that was never answered counts as busy, 17; any other ends with normal
    // clearing, 16. This and the missed-call entry must come before the erase, which invalidates
    // the pointer.
    m.st().lastCause = (c->stat == kDialing || c->stat == kAlerting) ? 17 : 16;
    calls(m).erase(calls(m).begin() + (c - calls(m).data()));
    tidyMultiparty(m);
    m.report("NO CARRIER");
    return true;
}

// The call keeps its own state, since being held by the other side is separate from holding it
// here. True means the call was active or held, even when no +CSSU report is sent.
bool remoteHold(ModemCore& m, int id, bool hold) {
    Call* c = byId(m, id);
    if (!c || (c->stat != kActive && c->stat != kHeld)) return false;
    if (m.st().settings.cssn[1]) m.report(hold ? "+CSSU: 2" : "+CSSU: 3");
    return true;
}

}  // namespace events

std::vector<CommandEntry> callCommands() {
    return {
        {"D", atD}, {"A", atA}, {"H", atH}, {"+CHUP", chup}, {"+CHLD", chld}, {"+CLCC", clcc},
        {"+VTS", vts}, {"+CTFR", ctfr}, {"+CEER", ceer}, {"+CLIP", clip},
    };
}

}  // namespace modemsim
