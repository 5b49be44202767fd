// Session settings, identity, power, indications, audio and debug commands.

#include <cstdio>

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// An integer setting with set, read and test forms.
Outcome intSetting(ModemCore& m, const AtCommand& c, const char* prefix, int& field, int lo, int hi) {
    switch (c.form) {
        case AtForm::Set: {
            auto v = c.intArg(0, -1);
            // The fallback -1 lies below every lo passed in this file (all are 0), so a value that
            // is left out is refused by the range check. The field is written only after all the
            // checks, so a refused set keeps the old value: with hi 7, an 8 answers error 4 and
            // changes nothing.
            if (!v || *v < lo || *v > hi || c.args.size() > 1) return Outcome::cme(4);
            field = *v;
            return Outcome::ok();
        }
        case AtForm::Read:
            m.line(std::string(prefix) + ": " + std::to_string(field));
            return Outcome::ok();
        case AtForm::Test:
            m.line(std::string(prefix) + ": (" + std::to_string(lo) + "-" + std::to_string(hi) + ")");
            return Outcome::ok();
        case AtForm::Exec: break;
    }
    return Outcome::error();
}

// A command whose exec form answers one bare line (identity texts).
Outcome bareLine(ModemCore& m, const AtCommand& c, const std::string& text) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    m.line(text);
    return Outcome::ok();
}

// A bare ATE turns echo on: the empty text passes the check and differs from "0", the one value
// that turns echo off.
Outcome atE(ModemCore& m, const AtCommand& c) {
    if (c.raw != "" && c.raw != "0" && c.raw != "1") return Outcome::error();
    m.st().settings.echo = c.raw != "0";
    return Outcome::ok();
}

// Nothing is stored: the handler accepts the setting the simulator already has and refuses the
// other, so a chat script cannot believe that numeric codes are on.
Outcome atV(ModemCore&, const AtCommand& c) {
    // Only verbose result codes are spoken.
    return (c.raw == "" || c.raw == "1") ? Outcome::ok() : Outcome::error();
}

Outcome atQ(ModemCore&, const AtCommand& c) { return (c.raw == "" || c.raw == "0") ? Outcome::ok() : Outcome::error(); }

// Assigns a default-built Settings, which resets every member at once: echo, report switches,
// charset, operator format and S registers. Radio state, audio levels and contexts are kept
// elsewhere in the modem state and survive. &F is bound to this handler too.
Outcome atZ(ModemCore& m, const AtCommand&) {
    m.st().settings = Settings{};
    return Outcome::ok();
}

Outcome atAmpersandIgnored(ModemCore&, const AtCommand&) { return Outcome::ok(); }

Outcome atS(ModemCore& m, const AtCommand& c) {
    // The register number is part of the command name: dropping the first character of "S7" leaves
    // 7.
    auto reg = parseInt(c.name.substr(1));
    if (!reg || *reg < 0 || *reg > 255) return Outcome::error();
    auto& regs = m.st().settings.sregs;
    if (c.form == AtForm::Read) {
        char buf[8];
        // The count comes first because indexing alone would add an entry for a register that was
        // never set; such a register reads 000. Values are held to 0-255, so three digits and the
        // terminator fit the buffer.
        std::snprintf(buf, sizeof buf, "%03d", regs.count(*reg) ? regs[*reg] : 0);
        m.line(buf);
        return Outcome::ok();
    }
    if (c.form == AtForm::Set) {
        auto v = parseInt(c.raw);
        if (!v || *v < 0 || *v > 255) return Outcome::error();
        regs[*reg] = *v;
    }
    // Forms other than read and set also end here and answer OK without touching the register.
    return Outcome::ok();
}

Outcome atI(ModemCore& m, const AtCommand& c) {
    if (c.raw != "" && c.raw != "0") return Outcome::error();
    m.line(m.config().manufacturer);
    m.line(m.config().model);
    m.line("Revision: " + m.config().firmware);
    return Outcome::ok();
}

Outcome cgmi(ModemCore& m, const AtCommand& c) { return bareLine(m, c, m.config().manufacturer); }
Outcome cgmm(ModemCore& m, const AtCommand& c) { return bareLine(m, c, m.config().model); }
Outcome gmr(ModemCore& m, const AtCommand& c) { return bareLine(m, c, m.config().firmware); }
Outcome cgsn(ModemCore& m, const AtCommand& c) { return bareLine(m, c, m.config().imei); }

Outcome cgmr(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    // This is why the shared bareLine is not used: models that are not standard() put the
    // command's name before the revision, while +GMR answers the bare text on all of them.
    m.line(m.config().standard() ? m.config().firmware : "+CGMR: " + m.config().firmware);
    return Outcome::ok();
}

Outcome cmee(ModemCore& m, const AtCommand& c) { return intSetting(m, c, "+CMEE", m.st().settings.cmee, 0, 2); }

Outcome cscs(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    switch (c.form) {
        case AtForm::Set:
            // Exactly one argument is taken, and the charset is checked before it is stored, so
            // settings.cscs never receives an unknown name from this command.
            if (c.args.size() != 1 || !isKnownCharset(c.text(0))) return Outcome::cme(4);
            s.cscs = c.text(0);
            return Outcome::ok();
        case AtForm::Read: m.line("+CSCS: " + inQuotes(s.cscs)); return Outcome::ok();
        // The list is fixed text, independent of isKnownCharset; a new charset has to be added in
        // both places.
        case AtForm::Test: m.line("+CSCS: (\"IRA\",\"GSM\",\"UCS2\",\"UCS2_0x81\")"); return Outcome::ok();
        case AtForm::Exec: break;
    }
    return Outcome::error();
}

Outcome cfun(ModemCore& m, const AtCommand& c) {
    NetworkState& net = m.st().net;
    switch (c.form) {
        case AtForm::Set: {
            auto fun = c.intArg(0, -1);
            auto reset = c.intArg(1, 0);
            if (!fun || !reset || (*fun != 0 && *fun != 1 && *fun != 4) || *reset < 0 || *reset > 1) {
                return Outcome::cme(4);
            }
            // The power cycle goes before the assignment so that the requested level is the last
            // write to net.fun, whatever the cycle leaves there. radioChanged then acts on that
            // level: 4 ends calls, drops contexts and deregisters, while 1 starts a search if the
            // SIM is usable.
            if (*reset == 1) m.powerCycle();
            net.fun = *fun;
            radioChanged(m);
            return Outcome::ok();
        }
        case AtForm::Read: m.line("+CFUN: " + std::to_string(net.fun)); return Outcome::ok();
        case AtForm::Test: m.line("+CFUN: (0,1,4),(0-1)"); return Outcome::ok();
        case AtForm::Exec: break;
    }
    return Outcome::error();
}

Outcome eslp(ModemCore& m, const AtCommand& c) { return intSetting(m, c, "+ESLP", m.st().settings.eslp, 0, 1); }

Outcome esln(ModemCore&, const AtCommand& c) { return c.form == AtForm::Exec ? Outcome::ok() : Outcome::error(); }

Outcome cmer(ModemCore& m, const AtCommand& c) {
    auto& cmer = m.st().settings.cmer;
    // Upper limits for the five fields in order. The test answer below spells out the same ranges
    // as text, so the two must change together.
    static const int kMax[5] = {3, 2, 2, 2, 1};
    if (c.form == AtForm::Read) {
        m.line("+CMER: " + std::to_string(cmer[0]) + "," + std::to_string(cmer[1]) + "," + std::to_string(cmer[2]) +
               "," + std::to_string(cmer[3]) + "," + std::to_string(cmer[4]));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CMER: (0-3),(0-2),(0-2),(0-2),(0-1)");
        return Outcome::ok();
    }
    // The limit of five arguments also keeps the loop index inside kMax and the settings array.
    if (c.form != AtForm::Set || c.args.size() > 5) return Outcome::cme(4);
    // Work is done on a copy so that the command applies wholly or not at all: "2,3" fails on the
    // second field, whose limit is 2, and the first keeps its old value too.
    auto next = cmer;
    for (size_t i = 0; i < c.args.size(); ++i) {
        // The current value is the fallback, so a field left empty is unchanged.
        auto v = c.intArg(i, next[i]);
        if (!v || *v < 0 || *v > kMax[i]) return Outcome::cme(4);
        next[i] = *v;
    }
    cmer = next;
    return Outcome::ok();
}

Outcome eind(ModemCore& m, const AtCommand& c) {
    ModemState& st = m.st();
    // Read and exec report st.eindEvents, whereas set stores into settings.eindMask; the number
    // read back is therefore not the mask that was set.
    if (c.form == AtForm::Exec || c.form == AtForm::Read) {
        m.line("+EIND: " + std::to_string(st.eindEvents));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+EIND: (0-255)");
        return Outcome::ok();
    }
    // The other forms have returned by now, so only the set branch of intSetting is reached.
    return intSetting(m, c, "+EIND", st.settings.eindMask, 0, 255);
}

Outcome eswm(ModemCore& m, const AtCommand& c) {
    if (c.form != AtForm::Set) return Outcome::error();
    auto mode = c.intArg(0, -1);
    auto value = c.intArg(1, 0);
    // The mode is checked before it is used as the index into audio.debug. An omitted value counts
    // as 0.
    if (!mode || !value || *mode < 1 || *mode > 2 || *value < 0 || *value > 1) return Outcome::cme(4);
    m.st().audio.debug[*mode] = *value;
    return Outcome::ok();
}

// This setting and the ones down to clvl live in st().audio, not in Settings, so ATZ and AT&F
// leave them alone.
Outcome evroute(ModemCore& m, const AtCommand& c) {
    return intSetting(m, c, "@EVROUTE", m.st().audio.voiceRoute, 0, 3);
}
Outcome evrecord(ModemCore& m, const AtCommand& c) {
    return intSetting(m, c, "@EVRECORD", m.st().audio.voiceRecord, 0, 1);
}
Outcome cmut(ModemCore& m, const AtCommand& c) { return intSetting(m, c, "+CMUT", m.st().audio.mute, 0, 1); }
Outcome cvib(ModemCore& m, const AtCommand& c) { return intSetting(m, c, "+CVIB", m.st().audio.vibrate, 0, 1); }
Outcome crsl(ModemCore& m, const AtCommand& c) { return intSetting(m, c, "+CRSL", m.st().audio.ringerLevel, 0, 7); }
Outcome clvl(ModemCore& m, const AtCommand& c) { return intSetting(m, c, "+CLVL", m.st().audio.speakerLevel, 0, 7); }

// AT+EGMR=0,<what>: reads a factory value: 0 the model text, 7 the IMEI.
Outcome egmr(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    auto op = c.intArg(0, -1);
    auto what = c.intArg(1, -1);
    // With -1 as the fallback, an omitted first argument is caught by the next check as error 3,
    // and an omitted second one falls through to error 4.
    if (c.form != AtForm::Set || !op || !what) return Outcome::cme(4);
    if (*op != 0) return Outcome::cme(3);  // factory values are not written
    if (*what == 0) {
        m.line("+EGMR: " + inQuotes(m.config().model));
    } else if (*what == 7) {
        m.line("+EGMR: " + inQuotes(m.config().imei));
    } else {
        return Outcome::cme(4);
    }
    return Outcome::ok();
}

Outcome cbc(ModemCore& m, const AtCommand& c) {
    // Powered from the USB bus: no battery.
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Exec) return Outcome::error();
    m.line("+CBC: 2,100");
    return Outcome::ok();
}

}  // namespace

// Some handlers serve two names, as cgmi does for +CGMI and +GMI. The dial-up table copies I,
// +CGMI, +CGMM, +CGMR and +CGSN out of this list by name, so renaming one of them here silently
// removes it from that port.
std::vector<CommandEntry> generalCommands() {
    return {
        {"E", atE}, {"V", atV}, {"Q", atQ}, {"Z", atZ}, {"&F", atZ}, {"&C", atAmpersandIgnored},
        {"&D", atAmpersandIgnored}, {"&K", atAmpersandIgnored}, {"S", atS}, {"I", atI},
        {"+CGMI", cgmi}, {"+GMI", cgmi}, {"+CGMM", cgmm}, {"+GMM", cgmm}, {"+CGMR", cgmr}, {"+GMR", gmr},
        {"+CGSN", cgsn}, {"+GSN", cgsn}, {"+CMEE", cmee}, {"+CSCS", cscs}, {"+CFUN", cfun}, {"+ESLP", eslp},
        {"+ESLN", esln}, {"+CMER", cmer}, {"+EIND", eind}, {"+ESWM", eswm}, {"@EVROUTE", evroute},
        {"@EVRECORD", evrecord}, {"+CMUT", cmut}, {"+CVIB", cvib}, {"+CRSL", crsl}, {"+CLVL", clvl},
        {"+CBC", cbc}, {"+EGMR", egmr},
    };
}

}  // namespace modemsim
