// Message service: storages with the chipset's one index space (SIM
// locations first, then the modem's, "MT" spanning both), PDU-mode reading,
// writing, sending and deleting, new-message indications and the service centre.

#include <iterator>

#include "tools/modemsim/families.h"
#include "tools/modemsim/sms_pdu.h"

namespace modemsim {

namespace {

constexpr int kMaxTpdu = 176;
constexpr int kFullIndicator = 7;  // +CIEV indicator of the message storage

// The comparison is exact, so "sm" is refused here, although AT+CPBS accepts lower case.
bool knownMem(const std::string& mem) { return mem == "SM" || mem == "ME" || mem == "MT"; }

int usedIn(const ModemState& st, const std::string& mem) {
    // All messages sit in one map, and a storage is just a range of its indexes, so a message in
    // "SM" is counted for "MT" too.
    int first = smsFirstIndex(st, mem), last = smsLastIndex(st, mem), used = 0;
    for (const auto& [index, rec] : st.sms.messages) used += (index >= first && index <= last);
    return used;
}

int totalOf(const ModemState& st, const std::string& mem) {
    return smsLastIndex(st, mem) - smsFirstIndex(st, mem) + 1;
}

// Takes the lowest free location, so with "MT" the SIM fills up before the modem's own storage. -1
// means full.
int freeIndex(const ModemState& st, const std::string& mem) {
    for (int i = smsFirstIndex(st, mem); i <= smsLastIndex(st, mem); ++i) {
        if (!st.sms.messages.count(i)) return i;
    }
    return -1;
}

std::string counts(const ModemState& st, const std::string& mem) {
    return std::to_string(usedIn(st, mem)) + "," + std::to_string(totalOf(st, mem));
}

// "+CIEV: 7,3" once the storage for new messages is full, "+CIEV: 7,0" when it has room again.
void checkStorageFull(ModemCore& m) {
    ModemState& st = m.st();
    // Only the storage for new messages counts, so this has to run after each change to the
    // messages or to mem3.
    bool full = freeIndex(st, st.sms.mem3) < 0;
    if (full == st.sms.fullReported) return;
    // Noted even when the indicator reports are switched off. Switching them on later therefore
    // sends nothing until the state changes again.
    st.sms.fullReported = full;
    if (st.settings.cmer[0] > 0 && st.settings.cmer[3] > 0) {
        m.report("+CIEV: " + std::to_string(kFullIndicator) + "," + (full ? "3" : "0"));
    }
}

Outcome cpms(ModemCore& m, const AtCommand& c) {
    SmsStore& s = m.st().sms;
    if (c.form == AtForm::Test) {
        m.line("+CPMS: (\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\")");
        return Outcome::ok();
    }
    if (auto e = smsBlocked(m.st())) return *e;
    if (c.form == AtForm::Read) {
        m.line("+CPMS: " + inQuotes(s.mem1) + "," + counts(m.st(), s.mem1) + "," + inQuotes(s.mem2) + "," +
               counts(m.st(), s.mem2) + "," + inQuotes(s.mem3) + "," + counts(m.st(), s.mem3));
        return Outcome::ok();
    }
    if (c.form != AtForm::Set || !c.has(0) || c.args.size() > 3) return Outcome::cms(302);
    // All names are checked before the first is stored, so a bad third one leaves the other two
    // unchanged. An empty argument keeps its storage, but the first is required.
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (c.has(i) && !knownMem(c.text(i))) return Outcome::cms(302);
    }
    s.mem1 = c.text(0);
    if (c.has(1)) s.mem2 = c.text(1);
    if (c.has(2)) s.mem3 = c.text(2);
    m.line("+CPMS: " + counts(m.st(), s.mem1) + "," + counts(m.st(), s.mem2) + "," + counts(m.st(), s.mem3));
    // The new mem3 may be full where the old one was not, or the other way round.
    checkStorageFull(m);
    return Outcome::ok();
}

Outcome eqsi(ModemCore& m, const AtCommand& c) {
    if (c.form != AtForm::Set || !c.has(0)) return Outcome::error();
    if (auto e = smsBlocked(m.st())) return *e;
    const std::string& mem = c.text(0);
    if (!knownMem(mem)) return Outcome::cms(302);
    // The first and last index are places in the common index space, so for "ME" they start after
    // the SIM's locations.
    m.line("+EQSI: " + inQuotes(mem) + "," + std::to_string(smsFirstIndex(m.st(), mem)) + "," +
           std::to_string(smsLastIndex(m.st(), mem)) + "," + std::to_string(usedIn(m.st(), mem)));
    return Outcome::ok();
}

Outcome cmgf(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Read) {
        m.line("+CMGF: 0");
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CMGF: (0)");
        return Outcome::ok();
    }
    auto mode = c.intArg(0, 0);
    if (c.form != AtForm::Set || !mode) return Outcome::cms(302);
    // A missing mode counts as 0 and is accepted.
    return *mode == 0 ? Outcome::ok() : Outcome::cms(303);  // text mode is not offered
}

Outcome csca(ModemCore& m, const AtCommand& c) {
    SmsStore& s = m.st().sms;
    if (c.form == AtForm::Test) return Outcome::ok();
    if (auto e = smsBlocked(m.st())) return *e;
    if (c.form == AtForm::Read) {
        m.line("+CSCA: " + inQuotes(s.sca) + "," + std::to_string(s.scaType));
        return Outcome::ok();
    }
    auto type = c.intArg(1, -1);
    if (c.form != AtForm::Set || !c.has(0) || !type || !isPhoneNumber(c.text(0))) return Outcome::cms(304);
    s.sca = c.text(0);
    // A missing type is taken from the number: "+49170" gives 145, "0170" gives 129. The plus
    // stays in the stored number, unlike in the phonebook.
    s.scaType = *type >= 0 ? *type : (s.sca[0] == '+' ? 145 : 129);
    return Outcome::ok();
}

Outcome cnmi(ModemCore& m, const AtCommand& c) {
    auto& cnmi = m.st().settings.cnmi;
    static const int kMax[5] = {3, 3, 3, 2, 1};
    if (c.form == AtForm::Read) {
        m.line("+CNMI: " + std::to_string(cnmi[0]) + "," + std::to_string(cnmi[1]) + "," + std::to_string(cnmi[2]) +
               "," + std::to_string(cnmi[3]) + "," + std::to_string(cnmi[4]));
        return Outcome::ok();
    }
    if (c.form == AtForm::Test) {
        m.line("+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)");
        return Outcome::ok();
    }
    // The limit of five also keeps the loop below inside kMax and the settings.
    if (c.form != AtForm::Set || c.args.size() > 5) return Outcome::cms(302);
    // Works on a copy, so a bad value late in the list leaves the settings untouched. Missing
    // values keep theirs: from 2,1,0,0,0 the command AT+CNMI=,2 gives 2,2,0,0,0.
    auto next = cnmi;
    for (size_t i = 0; i < c.args.size(); ++i) {
        auto v = c.intArg(i, next[i]);
        if (!v || *v < 0 || *v > kMax[i]) return Outcome::cms(302);
        next[i] = *v;
    }
    cnmi = next;
    return Outcome::ok();
}

Outcome esmss(ModemCore& m, const AtCommand& c) {
    auto n = c.intArg(0, -1);
    if (c.form != AtForm::Set || !n || *n < 0 || *n > 1) return Outcome::cms(302);
    m.st().settings.esmss = *n;
    return Outcome::ok();
}

Outcome csms(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Read) m.line("+CSMS: 0,1,1,1");
    if (c.form == AtForm::Test) m.line("+CSMS: (0)");
    if (c.form == AtForm::Set) {
        // An empty optional is unequal to 0 as well, so a missing or unreadable value is refused
        // together with the wrong ones.
        if (c.intArg(0, -1) != 0) return Outcome::cms(303);
        m.line("+CSMS: 1,1,1");
    }
    return c.form == AtForm::Exec ? Outcome::error() : Outcome::ok();
}

// The index of a read, list or delete must lie in the first storage's part of the index space.
std::optional<Outcome> checkIndex(const ModemState& st, int index) {
    // With 20 SIM locations and mem1 set to "ME", index 5 gives error 321, because the modem's own
    // part begins at 21.
    if (index < smsFirstIndex(st, st.sms.mem1) || index > smsLastIndex(st, st.sms.mem1)) return Outcome::cms(321);
    return std::nullopt;
}

Outcome cmgr(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    auto index = c.intArg(0, -1);
    if (c.form != AtForm::Set || !index) return Outcome::cms(302);
    if (auto e = smsBlocked(m.st())) return *e;
    if (auto e = checkIndex(m.st(), *index)) return *e;
    auto it = m.st().sms.messages.find(*index);
    if (it == m.st().sms.messages.end()) return Outcome::ok();  // an empty location answers OK alone
    SmsRecord& rec = it->second;
    m.line("+CMGR: " + std::to_string(rec.stat) + ",," + std::to_string(rec.tpduLength));
    // The PDU line follows the header's line end directly.
    m.rawOutput(rec.pdu + "\r\n");
    // Changed after the header has gone out, so the first reading still shows 0 and the next one
    // shows 1.
    if (rec.stat == 0) rec.stat = 1;
    return Outcome::ok();
}

Outcome cmgl(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CMGL: (0-4)");
        return Outcome::ok();
    }
    // The Exec form and a missing value both list the unread messages only.
    auto stat = c.form == AtForm::Exec ? std::optional<int>(0) : c.intArg(0, 0);
    if (!stat || *stat < 0 || *stat > 4) return Outcome::cms(302);
    if (auto e = smsBlocked(m.st())) return *e;
    ModemState& st = m.st();
    for (auto& [index, rec] : st.sms.messages) {
        if (index < smsFirstIndex(st, st.sms.mem1) || index > smsLastIndex(st, st.sms.mem1)) continue;
        // 4 is no state of a message but stands for all of them.
        if (*stat != 4 && rec.stat != *stat) continue;
        m.line("+CMGL: " + std::to_string(index) + "," + std::to_string(rec.stat) + ",," +
               std::to_string(rec.tpduLength));
        m.rawOutput(rec.pdu + "\r\n");
        // Listing marks as read too, so a second AT+CMGL=0 no longer shows the same messages.
        if (rec.stat == 0) rec.stat = 1;
    }
    return Outcome::ok();
}

// First stage of AT+CMGS / AT+CMGW: the prompt; the PDU follows up to Ctrl-Z.
Outcome promptForPdu(ModemCore& m, PendingPdu pending) {
    // The length is tested before the prompt, so the host gets an error and is not left waiting to
    // send a PDU.
    if (pending.length < 7 || pending.length > kMaxTpdu) return Outcome::cms(304);
    m.rawOutput("\r\n> ");
    m.expectPdu(pending);
    // No final result yet; it comes from smsSecondStage when the PDU has arrived.
    return Outcome::none();
}

Outcome cmgs(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    auto length = c.intArg(0, -1);
    if (c.form != AtForm::Set || !length) return Outcome::cms(304);
    if (auto e = smsBlocked(m.st())) return *e;
    // The last value is a message state, which smsSecondStage uses only when writing.
    return promptForPdu(m, {PendingPdu::Kind::Send, *length, 2});
}

Outcome cmgw(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) return Outcome::ok();
    auto length = c.intArg(0, -1);
    // Without a state the message is stored with 2, which AT+CMGD counts as unsent.
    auto stat = c.intArg(1, 2);
    if (c.form != AtForm::Set || !length || !stat || *stat < 0 || *stat > 3) return Outcome::cms(304);
    if (auto e = smsBlocked(m.st())) return *e;
    return promptForPdu(m, {PendingPdu::Kind::Write, *length, *stat});
}

Outcome cmgd(ModemCore& m, const AtCommand& c) {
    if (c.form == AtForm::Test) {
        m.line("+CMGD: (1-" + std::to_string(smsLastIndex(m.st(), "MT")) + "),(0-4)");
        return Outcome::ok();
    }
    // A missing index becomes 0, which checkIndex refuses since locations start at 1. With a flag
    // other than 0 the index is not used.
    auto index = c.intArg(0, 0);
    auto flag = c.intArg(1, 0);
    if (c.form != AtForm::Set || !index || !flag || *flag < 0 || *flag > 4) return Outcome::cms(302);
    if (auto e = smsBlocked(m.st())) return *e;
    ModemState& st = m.st();
    if (*flag == 0) {
        if (auto e = checkIndex(st, *index)) return *e;
        // Deleting an empty location also ends with OK.
        st.sms.messages.erase(*index);
    } else {
        // 1 read, 2 read and sent, 3 read, sent and unsent, 4 all: of the first storage.
        for (auto it = st.sms.messages.begin(); it != st.sms.messages.end();) {
            int s = it->second.stat;
            bool inMem = it->first >= smsFirstIndex(st, st.sms.mem1) && it->first <= smsLastIndex(st, st.sms.mem1);
            // A message in state 0, not yet read, goes only with flag 4. Flag 2 drops states 1 and
            // 3, and flag 3 adds state 2.
            bool drop = inMem && (*flag == 4 || s == 1 || (*flag >= 2 && s == 3) || (*flag >= 3 && s == 2));
            // erase returns the next element; stepping on from an erased one would be invalid.
            it = drop ? st.sms.messages.erase(it) : std::next(it);
        }
    }
    checkStorageFull(m);
    return Outcome::ok();
}

void sendStatusReport(ModemCore& m, int reference, const std::string& recipient) {
    ModemState& st = m.st();
    // Tested when the report is due, not when the message was sent, so an AT+CNMI given during the
    // delay still counts.
    if (st.settings.cnmi[3] != 1) return;
    std::string pdu = makeStatusReportPdu(st.sms.sca, reference, recipient, currentPduTime(st.sms.clockAhead));
    // Decoded again only to get the length for the header. The result is used without a test,
    // which relies on makeStatusReportPdu giving valid hex.
    auto bytes = hexDecode(pdu);
    m.reportWithPdu("+CDS: " + std::to_string(tpduLength(*bytes)), pdu);
}

}  // namespace

// With 20 SIM and 30 modem locations "SM" is 1 to 20, "ME" 21 to 50 and "MT" 1 to 50.
int smsFirstIndex(const ModemState& st, const std::string& mem) {
    return mem == "ME" ? st.sms.simCapacity + 1 : 1;
}

int smsLastIndex(const ModemState& st, const std::string& mem) {
    return mem == "SM" ? st.sms.simCapacity : st.sms.simCapacity + st.sms.meCapacity;
}

// Finishes AT+CMGS or AT+CMGW: a write is stored in mem2 and answers its location, while a send is
// kept in the sent list and answers a reference number.
Outcome smsSecondStage(ModemCore& m, const PendingPdu& pending, const std::string& pduHex) {
    ModemState& st = m.st();
    auto bytes = hexDecode(pduHex);
    // The PDU has to have exactly the length announced in the first stage.
    if (!bytes || tpduLength(*bytes) != pending.length) return Outcome::cms(304);
    if (pending.kind == PendingPdu::Kind::Write) {
        int index = freeIndex(st, st.sms.mem2);
        if (index < 0) return Outcome::cms(322);
        // Hex digits are stored in upper case, so a message reads back the same however the host
        // typed it.
        st.sms.messages[index] = SmsRecord{pending.stat, toUpperAscii(pduHex), pending.length};
        m.line("+CMGW: " + std::to_string(index));
        checkStorageFull(m);
        return Outcome::ok();
    }
    auto submit = parseSubmit(*bytes);
    if (!submit) return Outcome::cms(304);
    if (!registered(st)) return Outcome::cms(331);
    int reference = st.sms.nextReference;
    // References run from 0 to 255 and then start again at 0. The tests above come first, so a
    // failed send uses none up.
    st.sms.nextReference = (reference + 1) % 256;
    st.sms.sent.push_back(toUpperAscii(pduHex));
    m.line("+CMGS: " + std::to_string(reference));
    if (submit->statusReport) {
        std::string to = submit->destination;
        // Reference and recipient are copied into the callback, because the parsed message no
        // longer exists when the report is due.
        m.schedule(m.config().statusReportDelayMs,
                   [reference, to](ModemCore& mc) { sendStatusReport(mc, reference, to); });
    }
    return Outcome::ok();
}

namespace events {

// Returns the location where the message was stored, 0 when it went straight to the host, and -1
// when it was not taken.
int receiveSms(ModemCore& m, const std::string& pduHex) {
    ModemState& st = m.st();
    auto bytes = hexDecode(pduHex);
    if (!bytes || tpduLength(*bytes) <= 0 || !simUsable(st)) return -1;
    int length = tpduLength(*bytes);
    // In these modes the PDU goes out with the report and nothing is stored, so a full storage
    // does not matter.
    if (st.settings.cnmi[1] == 2 || st.settings.cnmi[1] == 3) {
        m.reportWithPdu("+CMT: ," + std::to_string(length), toUpperAscii(pduHex));
        return 0;
    }
    int index = freeIndex(st, st.sms.mem3);
    if (index < 0) {
        // The message is not stored, but the full state is still reported if that has not been
        // done yet.
        checkStorageFull(m);
        return -1;
    }
    st.sms.messages[index] = SmsRecord{0, toUpperAscii(pduHex), length};
    if (st.settings.cnmi[1] == 1) {
        // Names the part the message really went to, also when mem3 is "MT": with 20 SIM
        // locations, index 21 gives "ME".
        std::string where = index > st.sms.simCapacity ? "ME" : "SM";
        m.report("+CMTI: " + inQuotes(where) + "," + std::to_string(index));
    }
    // Runs after the +CMTI, so when this message took the last free place the host hears of the
    // message first and then of the full storage.
    checkStorageFull(m);
    return index;
}

}  // namespace events

std::vector<CommandEntry> smsCommands() {
    return {
        {"+CPMS", cpms}, {"+EQSI", eqsi}, {"+CMGF", cmgf}, {"+CSCA", csca}, {"+CNMI", cnmi},
        {"+ESMSS", esmss}, {"+CSMS", csms}, {"+CMGR", cmgr}, {"+CMGL", cmgl}, {"+CMGS", cmgs},
        {"+CMGW", cmgw}, {"+CMGD", cmgd},
    };
}

}  // namespace modemsim
