// Supplementary services (AT+ECUSD service strings, call waiting, CLIR,
// notifications), USSD and the advice-of-charge call meters.

#include <cstdio>

#include "tools/modemsim/families.h"
#include "tools/modemsim/services.h"

namespace modemsim {

namespace {

// Used both ways: as the last field of a +CUSD report in UCS2, and as the argument that makes
// AT+CUSD decode its request from UCS2.
constexpr int kUssdUcs2 = 72;
constexpr int kUssdText = 15;
constexpr unsigned kMeterWarningUnits = 5;  // +CCWV when the meter is this close to its maximum

// Gives six upper-case hex digits in quotes, so 255 becomes "0000FF". The mask keeps the value to
// 24 bits, so the text always fits the buffer.
std::string meterText(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", v & 0xFFFFFFu);
    return inQuotes(buf);
}

// A change of a protected meter setting needs PIN2: given now, or entered before.
std::optional<Outcome> pin2Gate(ModemCore& m, const AtCommand& c, size_t pinArg) {
    // pinArg is the position of PIN2 in the command. A PIN2 that is given is checked even if one
    // was verified before, so a wrong one costs an attempt and stops the change. A right one sets
    // pin2Verified, and later changes need none. The callers validate their other arguments first,
    // so a malformed command uses up no attempt.
    if (c.has(pinArg)) {
        if (!verifyPin2(m, c.text(pinArg))) return Outcome::cme(16);
        return std::nullopt;
    }
    if (!m.st().sim.pin2Verified) return Outcome::cme(17);
    return std::nullopt;
}

void sendUssd(ModemCore& m, int status, const std::string& textUtf8) {
    // Only the report is held back here; the callers update the session state before they get this
    // far.
    if (m.st().settings.cusd != 1) return;
    // Without text the report is the status alone, as with the "not supported" answer.
    if (textUtf8.empty()) {
        m.report("+CUSD: " + std::to_string(status));
        return;
    }
    const std::string& cs = m.st().settings.cscs;
    // Both UCS2 settings send the text through ucs2Encode and report kUssdUcs2. With other
    // character sets the body is Latin-1 and the last field kUssdText.
    bool ucs2 = cs == "UCS2" || cs == "UCS2_0x81";
    std::u16string text = utf8ToU16(textUtf8);
    std::string body = ucs2 ? ucs2Encode(text) : u16ToLatin1(text);
    m.report("+CUSD: " + std::to_string(status) + "," + inQuotes(body) + "," +
             std::to_string(ucs2 ? kUssdUcs2 : kUssdText));
}

// The network's answer to a USSD request: a configured answer, the end of a
// menu session, or "not supported".
void answerUssd(ModemCore& m, const std::string& request) {
    SupplementaryServices& ss = m.st().ss;
    // In an open session the request counts as a menu choice whatever it says. The configured
    // answers are not searched, and status 0 closes the session after this one choice.
    if (ss.ussdSession) {
        ss.ussdSession = false;
        sendUssd(m, 0, "Selected " + request);
        return;
    }
    for (const UssdAnswer& a : m.config().ussd) {
        if (a.request == request) {
            // An answer with status 1 opens a session, so the next request is taken as the menu
            // choice. It is set before sending because sendUssd may return without a report.
            ss.ussdSession = a.m == 1;
            sendUssd(m, a.m, a.text);
            return;
        }
    }
    sendUssd(m, 4, {});
}

Outcome ecusd(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (c.form != AtForm::Set) return Outcome::error();
    auto a = c.intArg(0, -1);
    auto b = c.intArg(1, -1);
    // Only 1,1 followed by a string is accepted. Missing numbers arrive as -1 and are refused with
    // the rest.
    if (!a || !b || *a != 1 || *b != 1 || !c.has(2)) return Outcome::cme(4);
    if (auto e = simBlocked(m.st())) return *e;
    // Tested before the string is parsed, so without registration even a malformed string gets
    // error 30.
    if (!registered(m.st())) return Outcome::cme(30);
    auto request = parseSsString(c.text(2));
    if (!request) return Outcome::cme(4);
    return runServiceString(m, *request);
}

Outcome cusd(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    if (c.form == AtForm::Read) {
        m.line("+CUSD: " + std::to_string(s.cusd));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CUSD: (0-2)");
        return Outcome::ok();
    }
    if (c.form != AtForm::Set) return Outcome::error();
    auto n = c.intArg(0, 0);
    auto dcs = c.intArg(2, kUssdText);
    if (!n || *n < 0 || *n > 2 || !dcs) return Outcome::cme(4);
    // Mode 2 ends the session and leaves the stored setting alone, so the Read form goes on
    // showing 0 or 1. A request string in the same command is ignored.
    if (*n == 2) {
        m.st().ss.ussdSession = false;
        return Outcome::ok();
    }
    // Stored before the request is looked at, so the new mode stays even if the request then fails
    // with 30 or 4.
    s.cusd = *n;
    if (!c.has(1)) return Outcome::ok();
    if (!registered(m.st())) return Outcome::cme(30);
    std::string request = c.text(1);
    // The coding argument alone decides this, not the selected character set; with other values
    // the request is used as typed.
    if (*dcs == kUssdUcs2) {
        auto decoded = ucs2Decode(request);
        if (!decoded) return Outcome::cme(4);
        request = u16ToUtf8(*decoded);
    }
    int delayMs = kUssdAnswerDelayMs;
    for (const UssdAnswer& a : m.config().ussd) {
        // A configured delay counts only outside a session, because a menu choice is not matched
        // against the configured answers.
        if (a.request == request && !m.st().ss.ussdSession) delayMs = a.delayMs;
    }
    // The command ends with OK now and the answer follows as a report. The request is copied into
    // the callback, since the local string is gone by then. Whether it is a menu choice is decided
    // when the callback runs.
    m.schedule(delayMs, [request](ModemCore& mc) { answerUssd(mc, request); });
    return Outcome::ok();
}

Outcome ccwa(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    if (c.form == AtForm::Read) {
        m.line("+CCWA: " + std::to_string(s.ccwa));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CCWA: (0,1)");
        return Outcome::ok();
    }
    if (c.form != AtForm::Set) return Outcome::error();
    // A missing first value keeps the current report setting.
    auto n = c.intArg(0, s.ccwa);
    auto mode = c.intArg(1, -1);
    auto classes = c.intArg(2, 0);
    if (!n || *n < 0 || *n > 1 || !mode || *mode < -1 || *mode > 2 || !classes) return Outcome::cme(4);
    s.ccwa = *n;
    // Without a mode only the report setting changes. With one, the network service is run as
    // well, and the setting above stays even if that fails.
    if (*mode < 0) return Outcome::ok();
    // The standard form of the network service, alongside the service string.
    SsRequest r{*mode == 2 ? "*#" : *mode == 1 ? "*" : "#", "43", {}};
    // AT+CCWA=1,1,1 becomes "*", "43" with info "1"; AT+CCWA=1,2 becomes the query "*#", "43" with
    // no info, as class 0 or a missing class adds none.
    if (*classes > 0) r.info.push_back(std::to_string(*classes));
    return runServiceString(m, r);
}

Outcome clir(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    if (c.form == AtForm::Read) {
        // The second value comes from the supplementary services state; this command only shows
        // it.
        m.line("+CLIR: " + std::to_string(s.clir) + "," + std::to_string(m.st().ss.clirProvision));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CLIR: (0-2)");
        return Outcome::ok();
    }
    auto n = c.intArg(0, -1);
    if (c.form != AtForm::Set || !n || *n < 0 || *n > 2) return Outcome::cme(4);
    s.clir = *n;
    return Outcome::ok();
}

Outcome cssn(ModemCore& m, const AtCommand& c) {
    auto& cssn = m.st().settings.cssn;
    if (c.form == AtForm::Read) {
        m.line("+CSSN: " + std::to_string(cssn[0]) + "," + std::to_string(cssn[1]));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CSSN: (0,1),(0,1)");
        return Outcome::ok();
    }
    // A missing value keeps its current setting: from 1,0 the command AT+CSSN=,1 gives 1,1. Both
    // are stored together after the checks, so one bad value changes neither.
    auto n = c.intArg(0, cssn[0]);
    auto mm = c.intArg(1, cssn[1]);
    if (c.form != AtForm::Set || !n || !mm || *n < 0 || *n > 1 || *mm < 0 || *mm > 1) return Outcome::cme(4);
    cssn = {*n, *mm};
    return Outcome::ok();
}

Outcome caoc(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    if (c.form == AtForm::Read) {
        m.line("+CAOC: " + std::to_string(s.caoc));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CAOC: (0-2)");
        return Outcome::ok();
    }
    // The Exec form and a missing mode both count as mode 0, the query.
    auto mode = c.form == AtForm::Exec ? std::optional<int>(0) : c.intArg(0, 0);
    if (!mode || *mode < 0 || *mode > 2) return Outcome::cme(4);
    if (auto e = simBlocked(m.st())) return *e;
    // Mode 0 prints the current call meter and leaves the stored mode as it is. Mode 2 makes
    // chargeUnits report +CCCM.
    if (*mode == 0) {
        m.line("+CAOC: " + meterText(m.st().meter.ccm));
    } else {
        s.caoc = *mode;
    }
    return Outcome::ok();
}

Outcome cacm(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (auto e = simBlocked(m.st())) return *e;
    if (c.form == AtForm::Read) {
        m.line("+CACM: " + meterText(m.st().meter.acm));
        return Outcome::ok();
    }
    if (c.form != AtForm::Set && c.form != AtForm::Exec) return Outcome::error();
    // Without an argument this passes only when PIN2 was verified earlier.
    if (auto e = pin2Gate(m, c, 0)) return *e;
    // Only the accumulated meter is cleared; the current call meter ccm keeps its value.
    m.st().meter.acm = 0;
    return Outcome::ok();
}

Outcome camm(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (auto e = simBlocked(m.st())) return *e;
    if (c.form == AtForm::Read) {
        m.line("+CAMM: " + meterText(m.st().meter.acmMax));
        return Outcome::ok();
    }
    if (c.form != AtForm::Set) return Outcome::error();
    // The maximum is given in hex, so "1F4" means 500 units. A missing value becomes 0, which
    // turns the +CCWV warning off in chargeUnits.
    auto max = c.has(0) ? parseHex(c.text(0)) : std::optional<unsigned>(0u);
    // The meters are 24 bits wide, so a higher maximum could not be reached.
    if (!max || *max > 0xFFFFFF) return Outcome::cme(4);
    if (auto e = pin2Gate(m, c, 1)) return *e;
    m.st().meter.acmMax = *max;
    return Outcome::ok();
}

Outcome cpuc(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    if (auto e = simBlocked(m.st())) return *e;
    CallMeter& meter = m.st().meter;
    const std::string& cs = m.st().settings.cscs;
    if (c.form == AtForm::Read) {
        m.line("+CPUC: " + inQuotes(encodeText(cs, meter.currency)) + "," + inQuotes(meter.pricePerUnit));
        return Outcome::ok();
    }
    if (c.form != AtForm::Set || !c.has(1)) return Outcome::cme(4);
    auto currency = decodeText(cs, c.text(0));
    const std::string& price = c.text(1);
    // The price stays text and is never calculated with. Only digits and dots pass: "1.50" is
    // accepted, "1,50" is not.
    bool priceOk = !price.empty() && price.size() <= 20 &&
                   price.find_first_not_of("0123456789.") == std::string::npos;
    // The currency is limited to 3 after decoding, so its length as sent does not count.
    if (!currency || currency->size() > 3 || !priceOk) return Outcome::cme(4);
    // Both values are checked before the PIN2, and both are stored only after it, so a refused
    // command changes neither.
    if (auto e = pin2Gate(m, c, 2)) return *e;
    meter.currency = *currency;
    meter.pricePerUnit = price;
    return Outcome::ok();
}

Outcome ccwe(ModemCore& m, const AtCommand& c) {
    Settings& s = m.st().settings;
    if (c.form == AtForm::Read) {
        m.line("+CCWE: " + std::to_string(s.ccwe));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CCWE: (0,1)");
        return Outcome::ok();
    }
    auto n = c.intArg(0, -1);
    if (c.form != AtForm::Set || !n || *n < 0 || *n > 1) return Outcome::cme(4);
    s.ccwe = *n;
    return Outcome::ok();
}

}  // namespace

namespace events {

void networkUssd(ModemCore& m, int status, const std::string& textUtf8) {
    // Status 1 leaves a session open, and answerUssd then takes the host's next request as a menu
    // choice. Other statuses close it. This happens even when sendUssd stays silent.
    m.st().ss.ussdSession = status == 1;
    sendUssd(m, status, textUtf8);
}

void chargeUnits(ModemCore& m, unsigned units) {
    ModemState& st = m.st();
    // Both meters wrap at 24 bits: one unit on top of 0xFFFFFF gives 0.
    st.meter.ccm = (st.meter.ccm + units) & 0xFFFFFF;
    st.meter.acm = (st.meter.acm + units) & 0xFFFFFF;
    if (st.settings.caoc == 2) m.report("+CCCM: " + meterText(st.meter.ccm));
    // With a maximum of 100 the warning starts at 95 and is repeated at each further charge. The
    // margin is added to the meter, not taken from the maximum, because an unsigned maximum below
    // 5 would wrap around.
    if (st.settings.ccwe == 1 && st.meter.acmMax > 0 && st.meter.acm + kMeterWarningUnits >= st.meter.acmMax) {
        m.report("+CCWV");
    }
}

}  // namespace events

std::vector<CommandEntry> serviceCommands() {
    return {
        {"+ECUSD", ecusd}, {"+CUSD", cusd}, {"+CCWA", ccwa}, {"+CLIR", clir}, {"+CSSN", cssn},
        {"+CAOC", caoc}, {"+CACM", cacm}, {"+CAMM", camm}, {"+CPUC", cpuc}, {"+CCWE", ccwe},
    };
}

}  // namespace modemsim
