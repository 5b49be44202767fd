/*
 * Turns one typed line into an action on the Simulator and a sentence about what came of it.
 * Console::run passes raw reports straight on; for a command it cuts off the name, finds it in
 * kConsoleCommands and calls that entry's handler with the unread rest of the line. That rest is a
 * cursor shared by the reads, so a handler must take its words in order and the free text last.
 * Handlers check their arguments, call the Simulator, and read modem settings through withState
 * where the reply has to say why nothing arrived or how it was announced.
 */
#include "tools/modemsim/console.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "tools/modemsim/at_text.h"
#include "tools/modemsim/simulator.h"

namespace modemsim {

namespace {

// The words and the text after a command's name.
class ConsoleArgs {
public:
    // Keeps only a view, so the characters of the line must outlive this object; Console::run uses
    // it within a single call.
    explicit ConsoleArgs(std::string_view rest) : rest_(rest) {}
    // Gives the next word, or an empty string once the line is used up, which the handlers treat
    // as a missing argument. The blank after the word stays unread: "123 Hi there" yields "123"
    // and leaves " Hi there" for the next call to trim.
    std::string word() {
        skipBlanks();
        size_t end = rest_.find_first_of(" \t");
        std::string w(rest_.substr(0, end));
        // For the last word no blank is found and end is npos. substr accepts that as "to the
        // end", but remove_prefix must not go past the view's size.
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
        return w;
    }
    // The rest of the line; "\n" stands for a line break and "\\" for a backslash.
    std::string text() {
        // Only leading blanks go; blanks inside and at the end belong to the text.
        skipBlanks();
        std::string out;
        for (size_t i = 0; i < rest_.size(); ++i) {
            // The bounds check lets a lone backslash at the very end stand for itself, as does one
            // before any character other than n or a backslash.
            if (rest_[i] == '\\' && i + 1 < rest_.size() && (rest_[i + 1] == 'n' || rest_[i + 1] == '\\')) {
                // The increment consumes the second character of the pair, so a typed \\n becomes
                // a backslash and the letter n, not a line break.
                out += rest_[++i] == 'n' ? '\n' : '\\';
            } else {
                out += rest_[i];
            }
        }
        // Nothing is left after the text: a later word() or text() would return an empty string.
        rest_ = {};
        return out;
    }

private:
    void skipBlanks() {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) rest_.remove_prefix(1);
    }
    // The part of the line not read yet; word() and text() shorten it from the front.
    std::string_view rest_;
};

ConsoleReply replyDone(std::string text) { return {true, std::move(text)}; }
ConsoleReply replyFailed(std::string text) { return {false, std::move(text)}; }

// A 16x16 smiling face, rows from the top, the leftmost pixel in the high bit.
const std::vector<uint8_t> kConsolePicture = {
    0x07, 0xE0, 0x18, 0x18, 0x20, 0x04, 0x40, 0x02, 0x4C, 0x32, 0x8C, 0x31, 0x80, 0x01, 0x80, 0x01,
    0x80, 0x01, 0x90, 0x09, 0x88, 0x11, 0x47, 0xE2, 0x40, 0x02, 0x20, 0x04, 0x18, 0x18, 0x07, 0xE0,
};

// A few notes rising over an octave.
constexpr char kConsoleMelody[] =
    "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nBEAT:120\r\nMELODY:c2e2g2*5c1\r\nEND:IMELODY\r\n";

// What became of a message's parts, as receiveSms answered for each.
ConsoleReply replyArrived(Simulator& sim, const std::string& what, const std::vector<int>& indexes) {
    // A single -1 makes the whole reply a failure, even if other parts were stored. The callers
    // pass at least one index, which matters because the all_of test below is also true for an
    // empty list.
    if (std::find(indexes.begin(), indexes.end(), -1) != indexes.end()) {
        return replyFailed(what + ": not delivered: the SIM is not usable or the message storage is full");
    }
    // Index 0 means the message went to the program without being stored, so there is no location
    // to name.
    if (std::all_of(indexes.begin(), indexes.end(), [](int i) { return i == 0; })) {
        return replyDone(what + ": shown at once (+CMT)");
    }
    std::string at;
    for (int i : indexes) at += (at.empty() ? "" : ", ") + std::to_string(i);
    // The second CNMI value decides whether a stored message is announced. It is read after
    // delivery and affects only the wording of the reply.
    const bool announced = sim.withState([](ModemState& st) { return st.settings.cnmi[1] == 1; });
    return replyDone(what + ": stored at index " + at + (announced ? ", announced by +CMTI" : ""));
}

// The option counts only as the first word; anywhere later "--ucs2" is part of the text.
ConsoleReply runSms(Simulator& sim, ConsoleArgs& a) {
    std::string from = a.word();
    TextCoding coding = TextCoding::Auto;
    if (from == "--ucs2") {
        coding = TextCoding::Ucs2;
        from = a.word();
    }
    const std::string text = a.text();
    if (from.empty() || text.empty()) return replyFailed("usage: /sms [--ucs2] FROM TEXT");
    // One index comes back for each part, and an empty list means that the sender or the text was
    // refused before anything was delivered.
    const std::vector<int> parts = sim.receiveLongText(from, text, coding);
    if (parts.empty()) {
        return replyFailed("/sms: " + from +
                           " is neither a phone number nor a sender name of 1-11 GSM characters,"
                           " or the text needs more than 255 parts");
    }
    // Works out the coding again for the reply alone: without the option, a text that toGsm7
    // cannot convert is reported as UCS-2.
    const bool ucs2 = coding == TextCoding::Ucs2 || !toGsm7(utf8ToU16(text));
    return replyArrived(sim,
                        "a text message from " + from + " (" + (ucs2 ? "UCS-2" : "7-bit") + ", " +
                            std::to_string(parts.size()) + (parts.size() == 1 ? " part)" : " parts)"),
                        parts);
}

// Shared by the picture and melody commands, which differ only in the element and the words of the
// replies. The text may be empty here, unlike in runSms, because the element is content enough.
ConsoleReply runEms(Simulator& sim, ConsoleArgs& a, const char* command, const char* kind, const EmsElement& element) {
    const std::string from = a.word();
    const std::string text = a.text();
    if (from.empty()) return replyFailed(std::string("usage: /") + command + " FROM [TEXT]");
    // Two failures must be kept apart: no value means the message could not be built, while a
    // value of -1 means it was built but not delivered, which replyArrived reports.
    const std::optional<int> index = sim.receiveEms(from, text, {element});
    if (!index) {
        return replyFailed(std::string("/") + command + ": " + from +
                           " is neither a phone number nor a sender name of 1-11 GSM characters,"
                           " or the text does not fit one message beside the " +
                           kind);
    }
    return replyArrived(sim, std::string("a message with a ") + kind + " from " + from, {*index});
}

ConsoleReply runPicture(Simulator& sim, ConsoleArgs& a) {
    return runEms(sim, a, "picture", "picture", emsSmallPicture(0, kConsolePicture));
}

ConsoleReply runMelody(Simulator& sim, ConsoleArgs& a) {
    return runEms(sim, a, "melody", "melody", emsUserMelody(0, kConsoleMelody));
}

ConsoleReply runBroadcast(Simulator& sim, ConsoleArgs& a) {
    // parseInt gives no value for a missing or non-numeric word, so the range test below has to
    // check for that before it reads the number.
    const std::optional<int> channel = parseInt(a.word());
    const std::string text = a.text();
    if (!channel || *channel < 0 || *channel > 0xFFFF || text.empty()) return replyFailed("usage: /cb CHANNEL TEXT");
    const std::optional<int> pages = sim.broadcastText(*channel, text);
    const std::string what = "a cell broadcast on channel " + std::to_string(*channel);
    // The limit is 15 pages of 93 characters: 15 * 93 = 1395. No value means the text was refused;
    // zero pages, handled next, means a valid text that the modem kept to itself.
    if (!pages) return replyFailed("/cb: the text must be 1-1395 characters of the GSM 7-bit alphabet");
    if (*pages == 0) {
        // The third CNMI value tells the two reasons apart: from 2 upwards the program did ask for
        // broadcasts, so the channel selection must be what held this one back.
        const bool asked = sim.withState([](ModemState& st) { return st.settings.cnmi[2] >= 2; });
        return replyFailed(what + ": not passed on: " +
                           (asked ? "the modem does not listen to this channel (AT+CSCB; the program's cell broadcast "
                                    "settings choose the channels)"
                                  : "the program has not asked the modem for broadcasts (AT+CNMI)"));
    }
    return replyDone(what + ": " + std::to_string(*pages) + (*pages == 1 ? " page" : " pages") + " passed on (+CBM)");
}

ConsoleReply runCall(Simulator& sim, ConsoleArgs& a) {
    const std::string number = a.word();
    if (!isPhoneNumber(number))
        return replyFailed("usage: /call NUMBER (digits, * and #, a leading + for international)");
    // The type of address follows from the number's first character: "+4915" is passed with 145
    // (international), "0155" with 129. isPhoneNumber has already turned away an empty word.
    if (!sim.incomingCall(number, number[0] == '+' ? 145 : 129)) {
        return replyFailed(
            "/call: not possible now: it needs a usable SIM, a network, no other call ringing, and "
            "incoming calls not barred");
    }
    // incomingCall is used only for success or failure, so the new call's id is taken from the end
    // of the list. The empty check keeps back() from being called on an empty list.
    const int id = sim.withState([](ModemState& st) { return st.calls.empty() ? 0 : st.calls.back().id; });
    return replyDone("an incoming call from " + number + " (call " + std::to_string(id) + "); /hangup " +
                     std::to_string(id) + " gives it up");
}

// With an ID it ends that one call, without one all calls present at that moment; both cases fill
// the same list so that one loop does the work.
ConsoleReply runHangUp(Simulator& sim, ConsoleArgs& a) {
    const std::string which = a.word();
    std::vector<int> ids;
    if (which.empty()) {
        // Copies the ids out first, so that the loop below does not walk st.calls while calls are
        // being ended.
        ids = sim.withState([](ModemState& st) {
            std::vector<int> all;
            for (const Call& c : st.calls) all.push_back(c.id);
            return all;
        });
        if (ids.empty()) return replyFailed("/hangup: there is no call");
    } else if (auto id = parseInt(which)) {
        ids.push_back(*id);
    } else {
        return replyFailed("usage: /hangup [ID]");
    }
    std::string ended;
    for (int id : ids) {
        // The first id that is refused ends the command; calls hung up earlier in the loop stay
        // ended.
        if (!sim.remoteHangUp(id)) return replyFailed("/hangup: there is no call " + std::to_string(id));
        ended += (ended.empty() ? "" : ", ") + std::to_string(id);
    }
    return replyDone("the remote party hung up: call " + ended);
}

// The +CUSD line carries the text in quotes as it stands (in the IRA set).
constexpr char kConsoleUssdQuote[] = "a USSD text cannot hold '\"': the modem's +CUSD line would end at it";

// Common path of /ussd (status 0) and /ussd-ask (status 1); the status is the first value of the
// +CUSD line and tells the program whether the network waits for a reply.
ConsoleReply runNetworkUssd(Simulator& sim, ConsoleArgs& a, int status, const char* command) {
    const std::string text = a.text();
    if (text.empty()) return replyFailed(std::string("usage: /") + command + " TEXT");
    if (text.find('"') != std::string::npos) return replyFailed(kConsoleUssdQuote);
    // Looked up beforehand because nothing is taken back from networkUssd: without this check the
    // reply would claim a report that the program never enabled.
    if (!sim.withState([](ModemState& st) { return st.settings.cusd == 1; })) {
        return replyFailed(std::string("/") + command +
                           ": not sent: the program has not enabled USSD reports (AT+CUSD=1)");
    }
    sim.networkUssd(status, text);
    return replyDone(status == 1 ? "a USSD text that asks for a reply: sent (+CUSD: 1)"
                                 : "a USSD text: sent (+CUSD: 0)");
}

ConsoleReply runUssd(Simulator& sim, ConsoleArgs& a) { return runNetworkUssd(sim, a, 0, "ussd"); }
ConsoleReply runUssdAsk(Simulator& sim, ConsoleArgs& a) { return runNetworkUssd(sim, a, 1, "ussd-ask"); }

// Sets up an answer for a later request instead of sending one now, so it does not look at
// settings.cusd as runNetworkUssd does.
ConsoleReply runUssdAnswer(Simulator& sim, ConsoleArgs& a) {
    std::string request = a.word();
    int status = 0;
    if (request == "--ask") {
        status = 1;
        request = a.word();
    }
    const std::string text = a.text();
    // Checks only which characters occur, not their order. An option typed in the wrong place,
    // such as a second "--ask", is caught here because of its letters.
    if (request.empty() || request.find_first_not_of("0123456789*#+") != std::string::npos || text.empty()) {
        return replyFailed("usage: /ussd-answer [--ask] REQUEST TEXT (REQUEST as the user dials it, e.g. *100#)");
    }
    if (text.find('"') != std::string::npos) return replyFailed(kConsoleUssdQuote);
    sim.setUssdAnswer({request, status, text});
    return replyDone("the network answers " + request + (status == 1 ? ", asking for a reply" : "") + ": " + text);
}

ConsoleReply runSignal(Simulator& sim, ConsoleArgs& a) {
    const std::optional<int> bars = parseInt(a.word());
    if (!bars || *bars < 0 || *bars > 5) return replyFailed("usage: /signal BARS (0-5)");
    sim.setSignalBars(*bars);
    // A report needs both the program's ECSQ setting and a registered modem; 1 and 5 are the home
    // and roaming values that runRegistration sets.
    const bool reported =
        sim.withState([](ModemState& st) { return st.settings.ecsq != 0 && (st.net.stat == 1 || st.net.stat == 5); });
    return replyDone("signal: " + std::to_string(*bars) + " bars" +
                     (reported ? ", reported (+ECSQ)" : ", answered to AT+CESQ; reported once registered"));
}

ConsoleReply runRegistration(Simulator& sim, ConsoleArgs& a) {
    // Pairs each word with its 3GPP registration status. The values are not consecutive, since 4
    // (unknown) has no word here, so a position in the table cannot stand in for the number.
    static constexpr std::array<std::pair<const char*, int>, 5> kStates{
        {{"none", 0}, {"home", 1}, {"searching", 2}, {"denied", 3}, {"roaming", 5}}};
    const std::string name = a.word();
    for (const auto& [state, stat] : kStates) {
        // Compares contents, and case matters: "Home" matches nothing and ends at the usage line,
        // as does a missing word.
        if (name == state) {
            sim.setRegistration(stat);
            return replyDone("registration: " + name + " (+CREG/+CGREG/+CEREG stat " + std::to_string(stat) + ")");
        }
    }
    return replyFailed("usage: /reg home|roaming|searching|denied|none");
}

ConsoleReply runUnplug(Simulator& sim, ConsoleArgs&) {
    if (!sim.pluggedIn()) return replyFailed("/unplug: the modem is unplugged already");
    // hangUp pulls out the whole modem; the call that ends a phone call is remoteHangUp.
    sim.hangUp();
    return replyDone("the modem is unplugged: its ports and its USB device are gone");
}

ConsoleReply runPlug(Simulator& sim, ConsoleArgs&) {
    if (sim.pluggedIn()) return replyFailed("/plug: the modem is plugged in already");
    std::string error;
    // The reason for a failure comes back through the string, and the control port's path is asked
    // for only after success.
    if (!sim.plugIn(&error)) return replyFailed("/plug: " + error);
    return replyDone("the modem is plugged in again, freshly powered: control port " + sim.controlPortPath());
}

ConsoleReply runSessions(Simulator& sim, ConsoleArgs&) {
    const std::vector<PortSession> sessions = sim.controlSessions();
    if (sessions.empty()) return replyDone("no program has opened the control port yet");
    std::string out = "the control port's sessions:";
    for (size_t i = 0; i < sessions.size(); ++i) {
        const PortSession& s = sessions[i];
        // Sessions are numbered from 1 in list order, giving for example " #1 closed, #2 open".
        // The order of the tests matters: leftTakingText is looked at only for a session that is
        // neither open nor ended by the unplug.
        out += (i ? ", #" : " #") + std::to_string(i + 1) +
               (s.end == PortSession::End::Open        ? " open"
                : s.end == PortSession::End::Unplugged ? " ended by the unplug"
                : s.leftTakingText                     ? " closed while the modem still took message text"
                                                       : " closed");
    }
    return replyDone(out);
}

ConsoleReply runSimOut(Simulator& sim, ConsoleArgs&) {
    // Checks for a SIM first, so that a repeated command gets a failure instead of a second
    // removal; runSimIn does the opposite check.
    if (!sim.withState([](ModemState& st) { return st.sim.present; })) return replyFailed("/sim-out: no SIM is in");
    sim.removeSim();
    return replyDone("the SIM is removed (+ESIMS: 0)");
}

ConsoleReply runSimIn(Simulator& sim, ConsoleArgs&) {
    if (sim.withState([](ModemState& st) { return st.sim.present; }))
        return replyFailed("/sim-in: a SIM is in already");
    sim.insertSim();
    return replyDone("the SIM is inserted (+ESIMS: 1)");
}

// "1,3,2" as the numbers it lists; empty when a number is not one.
std::vector<int> numberList(const std::string& text) {
    std::vector<int> out;
    size_t from = 0;
    // The comparison includes the end so that a trailing comma is noticed: for "1," from becomes
    // 2, equal to the size, and the empty item there rejects the list. "1,3,2" moves from through
    // 0, 2 and 4, then stops at 6. An empty text is rejected on the first pass.
    while (from <= text.size()) {
        size_t end = text.find(',', from);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(from, end - from);
        // Digits only and at most three of them keep stoi from throwing; the largest value is 999.
        // One bad item discards the numbers read so far.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 3) return {};
        out.push_back(std::stoi(item));
        from = end + 1;
    }
    return out;
}

ConsoleReply runParts(Simulator& sim, ConsoleArgs& a) {
    // Declarators in one declaration are evaluated from left to right, so the three words are
    // taken in the order typed.
    const std::string ref = a.word(), order = a.word(), from = a.word();
    const std::string text = a.text();
    const std::vector<int> picked = numberList(order);
    // The tests before stoi must stay first, because stoi throws on an empty or non-numeric
    // string. The limit of 255 makes the later cast to one byte lossless: "255" passes, "256" does
    // not.
    const bool refOk = !ref.empty() && ref.size() <= 3 && ref.find_first_not_of("0123456789") == std::string::npos &&
                       std::stoi(ref) <= 255;
    if (!refOk || picked.empty() || from.empty() || text.empty())
        return replyFailed("usage: /parts REF N,N,... FROM TEXT");
    // Builds all the parts under the given reference but delivers none, so the same PDUs can then
    // be sent in any order, repeated or left out.
    const std::vector<std::string> pdus = sim.longTextPdus(from, text, static_cast<uint8_t>(std::stoi(ref)));
    if (pdus.size() < 2) return replyFailed("/parts: the text is not sent in parts (too short, or refused)");
    std::vector<int> indexes;
    // Checks the whole list before the first delivery, so a wrong number leaves the modem
    // untouched. Zero gets through numberList and is stopped here.
    for (int n : picked) {
        if (n < 1 || n > static_cast<int>(pdus.size()))
            return replyFailed("/parts: the text has " + std::to_string(pdus.size()) + " parts");
    }
    // Parts are counted from 1 and the vector from 0: "3,1,1" delivers pdus[2], then pdus[0]
    // twice.
    for (int n : picked) indexes.push_back(sim.receiveSms(pdus[static_cast<size_t>(n - 1)]));
    return replyArrived(sim, "parts " + order + " of " + std::to_string(pdus.size()), indexes);
}

ConsoleReply runMissed(Simulator& sim, ConsoleArgs& a) {
    const std::string number = a.word();
    if (number.empty()) return replyFailed("usage: /missed NUMBER");
    if (!sim.missedCall(number)) return replyFailed("/missed: the call could not ring");
    return replyDone("a call from " + number + " rang and ended: filed in the missed calls (MC)");
}

// "AT+CPBR=3" or "SM:AT+CPBR=3": a command line, under a phonebook storage when named.
std::pair<std::string, std::string> storageAndLine(const std::string& word) {
    // Splits at the first colon, but not when the word already starts with AT, since a command
    // line may hold a colon itself. "mc:AT+CPBW=3" gives "MC" and "AT+CPBW=3"; "AT+CPBR=3" gives
    // no storage and the whole word.
    const size_t colon = word.find(':');
    if (colon == std::string::npos || word.rfind("AT", 0) == 0) return {{}, word};
    return {toUpperAscii(word.substr(0, colon)), word.substr(colon + 1)};
}

// Sets up an event that waits for a command line of the program. LINE is read as one word, so it
// cannot contain blanks.
ConsoleReply runBefore(Simulator& sim, ConsoleArgs& a) {
    const auto [storage, line] = storageAndLine(a.word());
    const std::string what = a.word();
    const std::string rest = a.text();
    if (line.empty() || rest.empty() || (what != "sms" && what != "missed"))
        return replyFailed("usage: /before [STORAGE:]LINE sms FROM TEXT | missed NUMBER");
    if (what == "missed") {
        sim.missedCallBeforeNext(line, rest, storage);
        return replyDone("just before the answer to the next " + line + ": a missed call from " + rest);
    }
    // The sender ends at the first space; the message text after it keeps further spaces, and its
    // escapes were already decoded by text().
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) return replyFailed("usage: /before [STORAGE:]LINE sms FROM TEXT");
    // The PDU is built now, so a message that cannot be sent is refused at once and not when LINE
    // arrives. Its service centre and time stamp are therefore those of the moment the command was
    // typed.
    const auto pdu = makeDeliverPdu(sim.withState([](ModemState& st) { return st.sms.sca; }), rest.substr(0, blank),
                                    utf8ToU16(rest.substr(blank + 1)), currentPduTime());
    if (!pdu) return replyFailed("/before: the message cannot be sent (one part only, a number or 11 letters)");
    sim.storeSmsBeforeNext(line, *pdu, storage);
    return replyDone("just before the answer to the next " + line + ": a message arrives and is stored");
}

ConsoleReply runReadErrors(Simulator& sim, ConsoleArgs& a) {
    const auto [storage, line] = storageAndLine(a.word());
    const std::string percent = a.word(), seed = a.word();
    // Taken as text and not as a word because a final line such as "+CME ERROR: 14" contains
    // blanks.
    const std::string finalLine = a.text();
    // The length limits keep the conversions in range: three digits fit an int, and 18 digits stay
    // below 10^18, well within the 64 bits that stoull can hold.
    const bool numbers = !percent.empty() && !seed.empty() && percent.size() <= 3 && seed.size() <= 18 &&
                         (percent + seed).find_first_not_of("0123456789") == std::string::npos;
    // The order is needed: numbers is tested before stoi runs, so percent is known to be one to
    // three digits by then.
    if (line.empty() || !numbers || finalLine.empty() || std::stoi(percent) > 100)
        return replyFailed("usage: /read-errors [STORAGE:]LINE PERCENT SEED FINAL");
    sim.readErrors(line, finalLine, std::stoi(percent), std::stoull(seed), storage);
    return replyDone(line + " is answered " + finalLine + " " + percent + "% of the time (seed " + seed + ")");
}

ConsoleReply runClearRules(Simulator& sim, ConsoleArgs&) {
    sim.clearRules();
    return replyDone("every scripted answer and action is cleared");
}

ConsoleReply runHelp(Simulator&, ConsoleArgs&) { return replyDone(Console::help()); }

// One row of the command table, used both to run a command and to describe it. The synopsis is an
// empty string, not null, for a command without arguments, because help() reads its first
// character.
struct ConsoleCommand {
    const char* name;
    const char* synopsis;
    const char* what;
    // One signature for all handlers, so those without arguments take a ConsoleArgs too and leave
    // it unread.
    ConsoleReply (*run)(Simulator&, ConsoleArgs&);
};

// A new command needs only its handler and a row here to be found by run and listed by help. Rows
// appear in help in this order, and names must be unique because run stops at the first match.
const ConsoleCommand kConsoleCommands[] = {
    {"sms", "[--ucs2] FROM TEXT",
     "a text message from FROM (a number, or a name of up to 11 letters): 7-bit when every character is in the "
     "GSM alphabet, else (or with --ucs2) UCS-2; a long text comes in concatenated parts as a phone sends it",
     runSms},
    {"picture", "FROM [TEXT]", "an EMS message with a 16x16 picture, then the text", runPicture},
    {"melody", "FROM [TEXT]", "an EMS message with a short iMelody tune, then the text", runMelody},
    {"cb", "CHANNEL TEXT",
     "a cell broadcast on CHANNEL (0-65535) in pages of 93 characters; the modem passes on only the channels the "
     "program selected",
     runBroadcast},
    {"parts", "REF N,N,... FROM TEXT",
     "the parts N,N,... (in that order; a part twice, or one left out) of the long TEXT from FROM under the "
     "concatenation reference REF (0-255)",
     runParts},
    {"call", "NUMBER", "an incoming call from NUMBER; it rings until answered or given up", runCall},
    {"missed", "NUMBER", "a call from NUMBER rings and ends unanswered; the modem files it in its missed calls",
     runMissed},
    {"before", "[STORAGE:]LINE sms FROM TEXT | missed NUMBER",
     "just before the modem answers the next command line LINE (e.g. AT+CMGR=2; under the phonebook STORAGE, "
     "e.g. MC:AT+CPBW=3), a message arrives and is stored at the first free location, or a call is missed",
     runBefore},
    {"read-errors", "[STORAGE:]LINE PERCENT SEED FINAL",
     "the command line LINE (e.g. AT+CPBR=3; under the phonebook STORAGE) is answered FINAL (e.g. +CME ERROR: 14) "
     "PERCENT% of the time, drawn from SEED",
     runReadErrors},
    {"clear-rules", "", "every scripted answer and action ends", runClearRules},
    {"hangup", "[ID]", "the remote party hangs up call ID (every call without ID)", runHangUp},
    {"ussd", "TEXT", "the network sends a USSD text (an answer, or a notice of its own)", runUssd},
    {"ussd-ask", "TEXT", "the network sends a USSD text and waits for the user's reply", runUssdAsk},
    {"ussd-answer", "[--ask] REQUEST TEXT",
     "from now on the network answers the user's REQUEST (e.g. *100#) with TEXT; --ask waits for a reply",
     runUssdAnswer},
    {"signal", "BARS", "the signal strength the program shows as BARS bars (0-5)", runSignal},
    {"reg", "home|roaming|searching|denied|none", "the network registration", runRegistration},
    {"unplug", "", "the modem is unplugged: its ports and its USB device go", runUnplug},
    {"plug", "", "the modem is plugged in again, freshly powered; stored messages and contacts stay", runPlug},
    {"sessions", "",
     "the programs' sessions on the control port so far: open, closed or ended by the unplug, and whether a close "
     "left the modem taking message text",
     runSessions},
    {"sim-out", "", "the SIM is removed", runSimOut},
    {"sim-in", "", "the SIM is inserted", runSimIn},
    {"help", "", "this list", runHelp},
};

}  // namespace

std::string Console::help() {
    std::string out =
        "Commands on standard input (a line starting with / is a command; any other line goes out on the\n"
        "control port as an unsolicited report as it stands, e.g. +CMTI: \"SM\",1 or RING; //... sends /...).\n"
        "In TEXT, \\n is a line break and \\\\ a backslash.\n";
    for (const ConsoleCommand& c : kConsoleCommands) {
        // The blank before the synopsis is added only when there is one: "  /call NUMBER", but "
        // /plug" without a trailing space.
        std::string head = std::string("  /") + c.name + (*c.synopsis ? " " : "") + c.synopsis;
        out += head + "\n      " + c.what + "\n";
    }
    return out;
}

ConsoleReply Console::run(std::string_view line) {
    // Must come first, since front() on an empty view is undefined. The default reply means
    // success with nothing to print, the same as after a raw report.
    if (line.empty()) return {};
    if (line.front() != '/' || line.substr(0, 2) == "//") {
        // Only one slash is dropped: "//x" goes out as "/x", while "RING" goes out unchanged.
        sim_.inject(line.front() == '/' ? line.substr(1) : line);
        return {};
    }
    ConsoleArgs args(line.substr(1));
    // Moves the cursor past the name, so the handler's first word() is its first argument. A lone
    // "/" gives an empty name, which matches no row and ends as an unknown command.
    const std::string name = args.word();
    for (const ConsoleCommand& c : kConsoleCommands) {
        if (name == c.name) return c.run(sim_, args);
    }
    return replyFailed("unknown command /" + name + "; /help lists the commands");
}

}  // namespace modemsim
