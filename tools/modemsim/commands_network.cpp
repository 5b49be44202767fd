// Registration and its reports, signal, radio access technology and operators.

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// Accepts the numeric code or either name, compared exactly; the first match in configuration
// order wins. The pointer refers into the configuration's own list, so it must not outlive a
// change to that list.
const Operator* findOperator(const ModemConfig& c, const std::string& name) {
    for (const Operator& op : c.operators) {
        if (op.numeric == name || op.longName == name || op.shortName == name) return &op;
    }
    return nullptr;
}

// Null has two meanings for callers: nothing is registered, or the stored operator is not in the
// configured list.
const Operator* servingOperator(ModemCore& m) {
    return registered(m.st()) ? findOperator(m.config(), m.st().net.servingOperator) : nullptr;
}

std::string operatorName(const Operator& op, int format) {
    if (format == 0) return op.longName;
    if (format == 1) return op.shortName;
    return op.numeric;
}

// The location part of a registration line: "lac","ci",AcT (and "rac" for
// packet reports of the LTE model, as the 3GPP release 8 form has it).
std::string location(const ModemCore& m, bool packet) {
    const NetworkState& net = m.st().net;
    // The bare form begins with a blank because registrationLine has already written the comma:
    // area 1A2B, cell 01C3 and technology 7 read ", 1A2B, 01C3,7", against ",\"1A2B\",\"01C3\",7"
    // in the quoted form.
    std::string text = m.config().bareLocation ? " " + net.lac + ", " + net.cellId + "," + std::to_string(net.act)
                                               : inQuotes(net.lac) + "," + inQuotes(net.cellId) + "," + std::to_string(net.act);
    if (packet && m.config().lte() && !m.config().standard()) text += "," + inQuotes(net.rac);
    return text;
}

// A registration report or query answer; query answers carry n first.
std::string registrationLine(ModemCore& m, const char* prefix, int n, bool query, bool packet) {
    std::string text = std::string(prefix) + ": ";
    // With n at 1 and status 5, a query answers "+CREG: 1,5", while the report reads "+CREG: 5"
    // unless the model's reports carry n as well.
    if (query || m.config().reportsWithN) text += std::to_string(n) + ",";
    text += std::to_string(m.st().net.stat);
    // Location needs both n of at least 2 and a registration, so n = 1 gives the status alone, and
    // 2 and 3 give the same text.
    if (n >= 2 && registered(m.st())) text += "," + location(m, packet);
    return text;
}

// The reference n points at one of the report switches in Settings. The set form writes it and
// sendRegistrationReports later reads it, both as the on/off test and as the level of detail. A
// set without a value stores 0, which turns the report off.
Outcome registrationCommand(ModemCore& m, const AtCommand& c, const char* prefix, int& n, bool packet) {
    switch (c.form) {
        case AtForm::Set: {
            auto v = c.intArg(0, 0);
            if (!v || *v < 0 || *v > 3) return Outcome::cme(4);
            n = *v;
            return Outcome::ok();
        }
        case AtForm::Read: m.line(registrationLine(m, prefix, n, true, packet)); return Outcome::ok();
        case AtForm::Test: m.line(std::string(prefix) + ": (0-3)"); return Outcome::ok();
        case AtForm::Exec: break;
    }
    return Outcome::error();
}

Outcome creg(ModemCore& m, const AtCommand& c) {
    return registrationCommand(m, c, "+CREG", m.st().settings.creg, false);
}
Outcome cgreg(ModemCore& m, const AtCommand& c) {
    return registrationCommand(m, c, "+CGREG", m.st().settings.cgreg, true);
}
Outcome cereg(ModemCore& m, const AtCommand& c) {
    // A model without LTE refuses every form; sendRegistrationReports applies the same condition
    // before it sends +CEREG.
    if (!m.config().lte()) return Outcome::error();
    return registrationCommand(m, c, "+CEREG", m.st().settings.cereg, false);
}

Outcome ecsq(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    if (c.form == AtForm::Read) {
        m.line("+ECSQ: " + std::to_string(s.ecsq));
        return Outcome::ok();
    }
    auto n = c.intArg(0, -1);
    if (c.form != AtForm::Set || !n || *n < 0 || *n > 2) return Outcome::cme(4);
    s.ecsq = *n;
    // Switching reports on gives one at once instead of waiting for the next registration change.
    // For 0, or while unregistered, sendSignalReport returns without sending.
    sendSignalReport(m);
    return Outcome::ok();
}

Outcome cesq(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    // The stored values are given as they are, without the registration check that +CSQ makes.
    const auto& q = m.st().net.cesq;
    m.line("+CESQ: " + std::to_string(q[0]) + "," + std::to_string(q[1]) + "," + std::to_string(q[2]) + "," +
           std::to_string(q[3]) + "," + std::to_string(q[4]) + "," + std::to_string(q[5]));
    return Outcome::ok();
}

Outcome csq(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CSQ: (0-31,99),(0-7,99)");
        return Outcome::ok();
    }
    if (c.form != AtForm::Exec) return Outcome::error();
    bool on = registered(m.st());
    // The bit error rate is not known on LTE, the simulator's usual access.
    const int ber = on && m.st().net.ecsq[7] < 2 ? m.st().net.ecsq[1] : 99;
    // Without a registration both fields read 99, the value for "not known".
    m.line("+CSQ: " + std::to_string(on ? m.st().net.ecsq[0] : 99) + "," + std::to_string(ber));
    return Outcome::ok();
}

Outcome copsList(ModemCore& m) {
    std::string text = "+COPS: ";
    for (const Operator& op : m.config().operators) {
        // A status of 3 (forbidden) comes from the configuration and takes precedence; otherwise
        // the serving operator is 2 (current) and the others are 1 (available).
        int status = op.status == 3 ? 3 : (registered(m.st()) && m.st().net.servingOperator == op.numeric) ? 2 : 1;
        if (m.config().standard()) {
            // The access technology is optional; an empty name is an empty field.
            auto name = [](const std::string& n) { return n.empty() ? std::string() : inQuotes(n); };
            text += "(" + std::to_string(status) + "," + name(op.longName) + "," + name(op.shortName) + "," +
                    inQuotes(op.numeric) + "),";
            continue;
        }
        text += "(" + std::to_string(status) + "," + inQuotes(op.longName) + "," + inQuotes(op.shortName) + "," +
                inQuotes(op.numeric) + "," + std::to_string(op.act) + "),";
    }
    // Every entry already ends in a comma, so the one added here leaves the empty field that
    // separates the operators from the supported modes and formats: "...),,(0-4),(0-2)".
    m.line(text + ",(0-4),(0-2)");
    return Outcome::ok();
}

Outcome copsSet(ModemCore& m, const AtCommand& c) {
    NetworkState& net = m.st().net;
    auto mode = c.intArg(0, 0);
    auto format = c.intArg(1, m.st().settings.copsFormat);
    auto act = c.intArg(3, -1);
    if (!mode || !format || !act || *mode < 0 || *mode > 4 || *format < 0 || *format > 2) return Outcome::cme(4);
    // Mode 3 only picks the name format for later reads, so it returns before the SIM check and
    // leaves the registration alone.
    if (*mode == 3) {
        m.st().settings.copsFormat = *format;
        return Outcome::ok();
    }
    if (auto e = simBlocked(m.st())) return *e;
    // radioChanged treats copsMode 2 as a bar to registering, so the mode must be stored before
    // the call that ends calls and deregisters.
    if (*mode == 2) {
        net.copsMode = 2;
        radioChanged(m);
        return Outcome::ok();
    }
    if (*mode == 1 || *mode == 4) {
        const Operator* op = findOperator(m.config(), c.text(2));
        // The has(2) test matters because configured names may be empty: an omitted operator would
        // otherwise match the first entry with an empty name.
        if (!c.has(2) || !op) return *mode == 4 ? Outcome::ok() : Outcome::cme(4);
        if (op->status == 3 || net.fun != 1) return Outcome::cme(30);
        net.servingOperator = op->numeric;
        if (*act >= 0) net.act = *act;
    }
    net.copsMode = *mode == 4 ? 0 : *mode;
    if (net.copsMode == 0) net.servingOperator.clear();
    // radioChanged returns early while a registration stands, so the status has to fall to 0
    // before a new search can start. The mode is already stored by then, and setRegistration
    // relies on it: mode 1 keeps the chosen operator through the drop, mode 0 forgets it. The
    // status runs from 1 to 0 to 2, and after the delay to 1 or 5.
    if (registered(m.st())) setRegistration(m, 0);  // reselection
    radioChanged(m);
    return Outcome::ok();
}

Outcome cops(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return copsList(m);
    if (c.form == AtForm::Set) return copsSet(m, c);
    if (c.form != AtForm::Read) return Outcome::error();
    const NetworkState& net = m.st().net;
    const Operator* op = servingOperator(m);
    if (!op) {
        m.line("+COPS: " + std::to_string(net.copsMode));
        return Outcome::ok();
    }
    // Models with copsNameOnly answer with the long name and format 0, whatever format was stored.
    int format = m.config().copsNameOnly ? 0 : m.st().settings.copsFormat;
    m.line("+COPS: " + std::to_string(net.copsMode) + "," + std::to_string(format) + "," +
           inQuotes(operatorName(*op, format)) + "," + std::to_string(net.act));
    return Outcome::ok();
}

// +ERAT modes and the access technology each leads to: 0 GSM, 1 UMTS, 2
// GSM/UMTS, 3 LTE, 4 GSM/LTE, 5 UMTS/LTE, 6 GSM/UMTS/LTE.
int actForMode(const ModemCore& m, int mode) {
    static const int kAct[7] = {0, 2, 2, 7, 7, 7, 7};
    // The mode is used as an index without a check here; the caller must have limited it to 0-6,
    // as erat does.
    int act = kAct[mode];
    return (act == 7 && !m.config().lte()) ? 2 : act;
}

Outcome erat(ModemCore& m, const AtCommand& c) {
    NetworkState& net = m.st().net;
    if (c.form == AtForm::Read) {
        // The current technology reads 255 while nothing is registered.
        int current = registered(m.st()) ? (net.act == 7 ? 3 : net.act == 2 ? 1 : 0) : 255;
        int ps = registered(m.st()) ? 2 : 0;
        m.line("+ERAT: " + std::to_string(current) + "," + std::to_string(ps) + "," + std::to_string(net.ratMode) +
               "," + std::to_string(net.ratPreferred));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+ERAT: (0-6),(0-4)");
        return Outcome::ok();
    }
    auto mode = c.intArg(0, -1);
    auto pref = c.intArg(1, 0);
    if (c.form != AtForm::Set || !mode || !pref || *mode < 0 || *mode > 6 || *pref < 0 || *pref > 4) {
        return Outcome::cme(4);
    }
    if (*mode >= 3 && !m.config().lte()) return Outcome::cme(4);
    net.ratMode = *mode;
    net.ratPreferred = *pref;
    int act = actForMode(m, *mode);
    if (act != net.act) {
        net.act = act;
        // The status is set to the value it already has, just to send the reports again with the
        // new technology. Going from mode 3 to mode 1 on an LTE model changes 7 to 2, and +CREG at
        // level 2 then repeats its status with 2 at the end.
        if (registered(m.st())) setRegistration(m, m.st().net.stat);
    }
    return Outcome::ok();
}

Outcome psbearer(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    if (c.form == AtForm::Read) {
        m.line("+PSBEARER: " + std::to_string(s.psbearer));
        return Outcome::ok();
    }
    auto n = c.intArg(0, -1);
    if (c.form != AtForm::Set || !n || *n < 0 || *n > 1) return Outcome::cme(4);
    // No report follows at once, unlike +ECSQ; the first one comes with the next registration
    // change.
    s.psbearer = *n;
    return Outcome::ok();
}

void sendRegistrationReports(ModemCore& m) {
    const Settings& s = m.st().settings;
    if (s.creg > 0) m.report(registrationLine(m, "+CREG", s.creg, false, false));
    if (s.cgreg > 0) m.report(registrationLine(m, "+CGREG", s.cgreg, false, true));
    if (s.cereg > 0 && m.config().lte()) m.report(registrationLine(m, "+CEREG", s.cereg, false, false));
    if (s.psbearer > 0 && registered(m.st())) {
        const auto& b = m.st().net.psbearer;
        m.report("+PSBEARER: " + std::to_string(b[0]) + "," + std::to_string(b[1]));
    }
}

}  // namespace

void sendSignalReport(ModemCore& m) {
    // The conditions are kept here so that callers can ask for a report at any time without
    // checking the switch or the registration.
    if (m.st().settings.ecsq == 0 || !registered(m.st())) return;
    const auto& q = m.st().net.ecsq;
    // The 3G model reports five values, the LTE model eight.
    size_t count = m.config().lte() ? 8 : 5;
    std::string text = "+ECSQ: ";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(q[i]);
    m.report(text);
}

// Status changes in this file go through here, so that operator and reports stay in step with it.
// The status is stored first because registered() and the report lines read it, and the operator
// is settled before anything is sent.
void setRegistration(ModemCore& m, int stat) {
    NetworkState& net = m.st().net;
    net.stat = stat;
    if (!registered(m.st())) {
        // A manual choice (mode 1) survives the loss of registration, so the next search returns
        // to it. In other modes it is forgotten, and the branch below later takes the first
        // configured operator.
        if (net.copsMode != 1) net.servingOperator.clear();
    } else if (net.servingOperator.empty() && !m.config().operators.empty()) {
        net.servingOperator = m.config().operators.front().numeric;
    }
    sendRegistrationReports(m);
    sendSignalReport(m);
}

// Call this after changing anything registration depends on: the radio level, the SIM or the
// operator mode. It compares the new conditions with the current status and either tears down or
// starts a search.
void radioChanged(ModemCore& m) {
    ModemState& st = m.st();
    bool canRegister = st.net.fun == 1 && simUsable(st) && st.net.copsMode != 2;
    if (!canRegister) {
        endAllCalls(m, 16);
        deactivateAllContexts(m);
        // The check for a non-zero status prevents a second round of reports when the radio is
        // switched off twice.
        if (st.net.stat != 0) setRegistration(m, 0);
        return;
    }
    // A search under way is left to finish, so repeated calls do not schedule further timers for
    // it.
    if (registered(st) || st.net.stat == 2) return;
    setRegistration(m, 2);
    m.schedule(m.config().registerDelayMs, [](ModemCore& mc) {
        ModemState& s = mc.st();
        // Conditions are tested again because commands may have run during the delay: +CFUN=4 in
        // the meantime has set the status to 0, and this timer must not register the modem.
        if (s.net.stat != 2 || s.net.fun != 1 || !simUsable(s)) return;
        // One branch is a temporary, so the whole expression yields a temporary string, whose life
        // the const reference extends to the end of the callback.
        const std::string& home = mc.config().operators.empty() ? std::string() : mc.config().operators[0].numeric;
        // An empty operator means automatic choice, which ends at the first configured one and so
        // counts as home, status 1. A manually chosen operator other than the first gives 5,
        // roaming.
        bool roaming = !s.net.servingOperator.empty() && s.net.servingOperator != home;
        setRegistration(mc, roaming ? 5 : 1);
    });
}

std::vector<CommandEntry> networkCommands() {
    return {
        {"+CREG", creg}, {"+CGREG", cgreg}, {"+CEREG", cereg}, {"+ECSQ", ecsq}, {"+CESQ", cesq},
        {"+CSQ", csq}, {"+COPS", cops}, {"+ERAT", erat}, {"+PSBEARER", psbearer},
    };
}

}  // namespace modemsim
