// Cell broadcast channels and languages (AT+CSCB), the ETWS setting, and the
// pages and warnings the network broadcasts.

#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

// Keeps the list of accepted broadcast channels and coding schemes and the warning setting, and
// decides from them which broadcasts become reports. The commands write this state in the modem,
// and the two event functions read it when the network sends a page or a warning. The event
// functions return false when nothing was reported, so a caller can tell a filtered broadcast from
// a delivered one.
Outcome cscbRead(ModemCore& m) {
    const CellBroadcast& cb = m.st().cb;
    std::string text = "+CSCB: " + std::to_string(cb.mode) + "," + inQuotes(formatRanges(cb.mids)) + "," +
                       inQuotes(formatRanges(cb.dcss));
    if (cb.allLanguages) text += ",1";
    m.line(text);
    return Outcome::ok();
}

Outcome cscb(ModemCore& m, const AtCommand& c) {
    CellBroadcast& cb = m.st().cb;
    if (c.form == AtForm::Read) return cscbRead(m);
    if (c.form == AtForm::Test) {
        m.line("+CSCB: (0,1)");
        return Outcome::ok();
    }
    auto mode = c.intArg(0, -1);
    // The default of -1 marks the fourth argument as not given, which the language step below
    // treats differently from 0.
    auto all = c.intArg(3, -1);
    auto mids = parseRanges(c.text(1));
    auto dcss = parseRanges(c.text(2));
    // Everything is checked before the state is touched, so a refused command leaves the lists as
    // they were. An absent mode also ends here, through its default of -1.
    if (c.form != AtForm::Set || !mode || *mode < 0 || *mode > 1 || !all || *all > 1 || !mids || !dcss) {
        return Outcome::cms(304);
    }
    if (*mode == 1 && c.args.size() == 1) {
        cb.mids.clear();  // AT+CSCB=1 alone: nothing is accepted any more
        cb.dcss.clear();
        cb.allLanguages = false;
    } else if (*mode == 1) {
        cb.mids = removeRanges(cb.mids, *mids);
        cb.dcss = removeRanges(cb.dcss, *dcss);
    } else {
        cb.mids = addRanges(cb.mids, *mids);
        cb.dcss = addRanges(cb.dcss, *dcss);
    }
    // An explicit flag wins. Without one, naming coding schemes turns "all languages" off, and a
    // command that names none leaves the flag alone.
    if (*all >= 0) {
        cb.allLanguages = *all == 1;
    } else if (!dcss->empty()) {
        cb.allLanguages = false;
    }
    cb.mode = *mode;
    return Outcome::ok();
}

Outcome etws(ModemCore& m, const AtCommand& c) {
    // A reference into the modem's state, so the assignment below is the store itself.
    int& value = m.st().cb.etws;
    if (c.form == AtForm::Read) {
        m.line("+ETWS: " + std::to_string(value));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+ETWS: (0-7)");
        return Outcome::ok();
    }
    auto v = c.intArg(0, -1);
    if (c.form != AtForm::Set || !v || *v < 0 || *v > 7) return Outcome::cme(4);
    value = *v;
    return Outcome::ok();
}

}  // namespace

namespace events {

bool cellBroadcast(ModemCore& m, const std::string& pduHex, bool force) {
    ModemState& st = m.st();
    auto bytes = hexDecode(pduHex);
    // The identifier and coding scheme are read from bytes 2 to 4, so the length is checked first.
    // "force" bypasses the channel filter further down but not this line.
    if (!bytes || bytes->size() < 6 || st.settings.cnmi[2] < 2) return false;
    // High byte first: 0x11 followed by 0x12 gives 0x1112, which is 4370.
    int id = ((*bytes)[2] << 8) | (*bytes)[3];
    int dcs = (*bytes)[4];
    // An empty scheme list accepts every coding scheme, while an empty channel list accepts no
    // channel.
    bool wanted = st.cb.mode == 0 && inRanges(st.cb.mids, id) &&
                  (st.cb.allLanguages || st.cb.dcss.empty() || inRanges(st.cb.dcss, dcs));
    if (!wanted && !force) return false;
    m.reportWithPdu("+CBM: " + std::to_string(bytes->size()), toUpperAscii(pduHex));
    return true;
}

bool etwsWarning(ModemCore& m, int warningType, int messageId, int serial, const std::string& plmn,
                 const std::string& security) {
    // Only the lowest bit is tested: a setting of 5 lets the warning through, 6 does not.
    if (!(m.st().cb.etws & 1)) return false;
    m.report("+ETWS: " + std::to_string(warningType) + "," + std::to_string(messageId) + "," + std::to_string(serial) +
             "," + inQuotes(plmn) + "," + inQuotes(security));
    return true;
}

}  // namespace events

std::vector<CommandEntry> broadcastCommands() { return {{"+CSCB", cscb}, {"+ETWS", etws}}; }

}  // namespace modemsim
