/*
 * Turns the bytes received on a port into command lines, runs them through handler tables and
 * queues the answers with the time they are due. Handlers append to answer_, which is then passed
 * to deliverAnswer, where a scripted rule may add reports, delay, split or withhold it. Reports
 * raised while a command runs are parked in heldReports_ and queued after its answer. Time enters
 * only through the calls that carry nowMs; everything in between reads now_. The owner has to run
 * the timers and collect out_ itself.
 */
#include "tools/modemsim/modem_core.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "tools/modemsim/at_text.h"
#include "tools/modemsim/families.h"

namespace modemsim {

namespace {

constexpr size_t kMaxLine = 4096;   // longer command lines are cut, as a modem's buffer would
constexpr size_t kMaxPdu = 1024;    // hex digits of one PDU (a TPDU holds at most 176 octets)
constexpr char kCtrlZ = 0x1A;
constexpr char kEscape = 0x1B;

std::string frame(const std::string& text) { return "\r\n" + text + "\r\n"; }

// Where a command line starts: the first "AT" in either case; npos when there is none.
size_t findAt(const std::string& text) {
    // Comparing i + 1 with the size, not i with size() - 1, keeps empty text from wrapping around.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if ((text[i] == 'A' || text[i] == 'a') && (text[i + 1] == 'T' || text[i + 1] == 't')) return i;
    }
    return std::string::npos;
}

// A null result makes finalText fall back to the number.
const char* cmeText(int code) {
    switch (code) {
        case 3: return "operation not allowed";
        case 4: return "operation not supported";
        case 10: return "SIM not inserted";
        case 11: return "SIM PIN required";
        case 12: return "SIM PUK required";
        case 13: return "SIM failure";
        case 16: return "incorrect password";
        case 17: return "SIM PIN2 required";
        case 18: return "SIM PUK2 required";
        case 20: return "memory full";
        case 21: return "invalid index";
        case 30: return "no network service";
        case 262: return "SIM blocked";
        default: return nullptr;
    }
}

// A name that occurs twice keeps the handler added last.
void addTable(std::unordered_map<std::string, Handler>& table, const std::vector<CommandEntry>& entries) {
    for (const CommandEntry& e : entries) table[e.name] = e.handler;
}

}  // namespace

// The removals come after the families are loaded, since they only delete what is already in the
// table; a removed name then gets ERROR like an unknown one. radioChanged needs the state set by
// initState, and now_ is still 0 at that point.
ModemCore::ModemCore(ModemConfig config) : config_(std::move(config)) {
    initState(state_, config_, false);
    for (const auto& family : {generalCommands(), simCommands(), networkCommands(), smsCommands(),
                               phonebookCommands(), callCommands(), serviceCommands(), packetCommands(),
                               broadcastCommands()}) {
        addTable(control_, family);
    }
    if (!config_.chipsetSetUp) {
        for (const std::string& name : kChipsetSetUpCommands) control_.erase(name);
    }
    if (!config_.cesq) control_.erase("+CESQ");
    addTable(dialup_, dialupCommands());
    radioChanged(*this);  // a modem powered up with its radio on registers at once
}

void ModemCore::feed(Port port, std::string_view bytes, int64_t nowMs) {
    now_ = nowMs;
    if (port == Port::Control) feedControl(bytes);
    if (port == Port::Data) feedData(bytes);
}

// The mode is tested for each byte because a line ending in this chunk may itself start message
// input: a command, its CR and the PDU can arrive in one write.
void ModemCore::feedControl(std::string_view bytes) {
    std::string echo;
    for (char c : bytes) {
        if (readers_[1].inPdu) {
            pduByte(c, echo);
        } else {
            controlByte(c, echo);
        }
    }
    // What is left here is the echo of an unfinished line; a finished one has already sent its
    // own.
    if (!echo.empty() && state_.settings.echo) queueOutput(Port::Control, echo, now_);
}

void ModemCore::controlByte(char c, std::string& echo) {
    Reader& r = readers_[1];
    if (state_.settings.echo) echo.push_back(c);
    if (c == '\r') {
        // The echo is queued before the line runs, so it precedes the answer, and ATE0 is itself
        // still echoed.
        if (state_.settings.echo) queueOutput(Port::Control, std::exchange(echo, {}), now_);
        std::string text = std::exchange(r.line, {});
        size_t at = findAt(text);
        // Noise in front is dropped: "xxAT+CSQ" runs as "AT+CSQ". A line without AT gets no answer
        // and no log entry.
        if (at != std::string::npos) executeLine(Port::Control, text.substr(at));
        return;
    }
    if (c == '\n') return;
    if (c == '\b') {
        if (!r.line.empty()) r.line.pop_back();
        return;
    }
    // Characters beyond the limit are dropped, but the line still runs at its CR.
    if (r.line.size() < kMaxLine) r.line.push_back(c);
}

void ModemCore::pduByte(char c, std::string& echo) {
    Reader& r = readers_[1];
    if (c == kCtrlZ || c == kEscape) {
        // The terminator itself is not echoed; the text before it goes out ahead of the result.
        if (state_.settings.echo) queueOutput(Port::Control, std::exchange(echo, {}), now_);
        finishPdu(c == kCtrlZ);
        return;
    }
    if (c == '\r' && config_.standard()) {
        // A standard modem takes every byte up to Ctrl-Z or ESC as message
        // text, a command line sent meanwhile too.
        if (state_.settings.echo) echo.push_back(c);
        if (r.pdu.size() < kMaxPdu) r.pdu.push_back(c);
        return;
    }
    if (c == '\r') {
        // Line ends inside a PDU are ignored, unless the client gave up waiting
        // for the prompt (a withheld answer) and went on with a command: then
        // the message is dropped and that command is run.
        if (findAt(r.pdu) == std::string::npos) return;
        // PDU hex digits never include a T, so finding "AT" means a command was typed. The
        // collected text becomes the command line, and handing the CR to controlByte runs it in
        // the usual way.
        r.inPdu = false;
        pendingPdu_.reset();
        r.line = std::exchange(r.pdu, {});
        controlByte(c, echo);
        return;
    }
    if (c == '\n') return;
    if (state_.settings.echo) echo.push_back(c);
    if (r.pdu.size() < kMaxPdu) r.pdu.push_back(c);
}

// Ends message input after Ctrl-Z (send) or ESC (cancel). The text is logged and matched against
// the rules like a command line, so a rule can match the start of a PDU. A cancelled message skips
// smsSecondStage and is answered OK.
void ModemCore::finishPdu(bool send) {
    Reader& r = readers_[1];
    r.inPdu = false;
    std::string pdu = std::exchange(r.pdu, {});
    std::optional<PendingPdu> pending = std::exchange(pendingPdu_, std::nullopt);
    log_.push_back(pdu);
    std::optional<Rule> rule = takeRule(pdu);
    std::vector<std::string> pieces;
    // With a replacement the second stage does not run, so the message is neither sent nor stored.
    if (rule && rule->replace) {
        pieces.push_back(*rule->replace);
    } else {
        inCommand_ = true;
        answer_.clear();
        Outcome o = (send && pending) ? smsSecondStage(*this, *pending, pdu) : Outcome::ok();
        pieces = std::exchange(answer_, {});
        if (o.kind != Outcome::Kind::None) pieces.push_back(frame(finalText(o)));
        inCommand_ = false;
    }
    deliverAnswer(Port::Control, std::move(pieces), rule);
    flushReports();
}

void ModemCore::feedData(std::string_view bytes) {
    Reader& r = readers_[0];
    std::string echo;
    for (char c : bytes) {
        // Tested per byte, since a command earlier in the same chunk may have entered data mode.
        // The plus count lives in the reader, so "+++" may be spread over several feeds, while
        // another byte between resets it: "++x+" leaves the count at 1.
        if (state_.dataMode) {
            // Data mode: everything is payload; "+++" returns to command mode.
            r.plusCount = (c == '+') ? r.plusCount + 1 : 0;
            if (r.plusCount == 3) {
                r.plusCount = 0;
                state_.dataMode = false;
                queueOutput(Port::Data, frame("OK"), now_);
            }
            continue;
        }
        if (dataEcho_) echo.push_back(c);
        if (c == '\r') {
            queueOutput(Port::Data, std::exchange(echo, {}), now_);
            std::string text = std::exchange(r.line, {});
            size_t at = findAt(text);
            if (at != std::string::npos) executeLine(Port::Data, text.substr(at));
            continue;
        }
        if (c != '\n' && r.line.size() < kMaxLine) r.line.push_back(c);
    }
    queueOutput(Port::Data, echo, now_);
}

// Runs one line from either port, but only control port lines are matched against the rules. The
// rule is taken before its hook runs, and as a copy, so the hook may change the rule list.
void ModemCore::executeLine(Port port, const std::string& received) {
    std::optional<Rule> rule;
    if (port == Port::Control) {
        log_.push_back(received);
        rule = takeRule(received);
    } else {
        log_.push_back("[dial-up] " + received);
    }
    if (rule && rule->before) {
        inCommand_ = true;  // its reports wait for the answer
        rule->before(*this);
        inCommand_ = false;
    }
    std::vector<std::string> pieces;
    // The handlers are skipped, so the command leaves the modem's state as it was.
    if (rule && rule->replace) {
        pieces.push_back(*rule->replace);
    } else {
        pieces = runCommands(port, received);
    }
    deliverAnswer(port, std::move(pieces), rule);
    flushReports();
}

// Runs the commands of a line from left to right and ends with one final result, that of the last
// command run. If the second of three fails, the lines of the first are still sent, then the
// error, and the third is not run. A line that does not parse gives ERROR alone.
std::vector<std::string> ModemCore::runCommands(Port port, const std::string& line) {
    inCommand_ = true;
    answer_.clear();
    Outcome outcome;
    auto cmds = parseCommandLine(line);
    if (!cmds) outcome = Outcome::error();
    const auto& table = port == Port::Control ? control_ : dialup_;
    for (const AtCommand& cmd : cmds ? *cmds : std::vector<AtCommand>{}) {
        std::string key = cmd.name;
        // Port settings use one handler for all S-registers.
        if (key.size() > 1 && key[0] == 'S' && key[1] >= '0' && key[1] <= '9') key = "S";
        // The echo of the dial-up port is kept apart from the setting of the control port, so E is
        // handled here and not by a table handler.
        if (port == Port::Data && key == "E") {
            dataEcho_ = cmd.raw != "0";
            continue;
        }
        auto it = table.find(key);
        outcome = it == table.end() ? Outcome::error() : it->second(*this, cmd);
        // Only Kind::Ok continues; CONNECT, a custom final text or a prompt also ends the line.
        if (!outcome.isOk()) break;
    }
    std::vector<std::string> pieces = std::exchange(answer_, {});
    // Kind::None adds nothing, as after a prompt, where the result comes from finishPdu.
    if (outcome.kind != Outcome::Kind::None) pieces.push_back(frame(finalText(outcome)));
    inCommand_ = false;
    return pieces;
}

std::string ModemCore::finalText(const Outcome& o) const {
    switch (o.kind) {
        case Outcome::Kind::Ok: return "OK";
        case Outcome::Kind::Error: return "ERROR";
        case Outcome::Kind::Connect: return "CONNECT";
        case Outcome::Kind::NoCarrier: return "NO CARRIER";
        case Outcome::Kind::Text: return o.text;
        case Outcome::Kind::Cms: return "+CMS ERROR: " + std::to_string(o.code);
        case Outcome::Kind::Cme:
            // For code 10, setting 0 gives "ERROR", 1 gives "+CME ERROR: 10" and 2 gives "+CME
            // ERROR: SIM not inserted". A code without a text stays a number under 2.
            if (state_.settings.cmee == 0) return "ERROR";
            if (state_.settings.cmee == 2 && cmeText(o.code)) return std::string("+CME ERROR: ") + cmeText(o.code);
            return "+CME ERROR: " + std::to_string(o.code);
        case Outcome::Kind::None: return {};
    }
    return "ERROR";
}

// Applies the rule to the finished pieces and sets when they leave. Reports go in first, so they
// are withheld, delayed and split together with the answer.
void ModemCore::deliverAnswer(Port port, std::vector<std::string> pieces, std::optional<Rule> rule) {
    if (rule) {
        auto reports = rule->reports;
        // Inserting from the highest position down keeps the lower positions valid. With the
        // pieces A and OK, reports X at 1 and Y at 0 give Y, A, X, OK.
        std::stable_sort(reports.begin(), reports.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [n, text] : reports) {
            // A negative position means the front, one past the end means after the final result.
            size_t at = std::min(static_cast<size_t>(std::max(n, 0)), pieces.size());
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), frame(text));
        }
    }
    std::string bytes;
    for (const std::string& p : pieces) bytes += p;
    const size_t p = static_cast<size_t>(port);
    if (holding_[p] || (rule && rule->withhold)) {
        withheld_.emplace_back(port, std::move(bytes));
        // From now on this port's later answers join withheld_ too, until releaseWithheld or a
        // power cycle.
        if (rule && rule->withhold && rule->inOrder) holding_[p] = true;
        return;
    }
    int64_t& last = answerDue_[p];
    if (!rule) {
        // An answer still to leave at 1501 makes the answer to a command received at 1200 due at
        // 1501 as well.
        last = std::max(last, now_);
        queueOutput(port, std::move(bytes), last);
        return;
    }
    // The clock counts whole milliseconds and the command arrived somewhere
    // inside its millisecond: one more keeps a delayed answer from leaving
    // before its delay has passed.
    int64_t due = std::max(last, now_ + rule->delayMs + (rule->delayMs > 0 ? 1 : 0));
    std::vector<size_t> cuts = rule->splitAt;
    std::sort(cuts.begin(), cuts.end());
    size_t from = 0;
    for (size_t cut : cuts) {
        // Skips offsets that would make an empty chunk: 0, duplicates and those at or past the
        // end. For 10 bytes due at 1000, cuts 4 and 2 with a gap of 20 give bytes 0-1 at 1000, 2-3
        // at 1020 and the rest at 1040.
        if (cut <= from || cut >= bytes.size()) continue;
        queueOutput(port, bytes.substr(from, cut - from), due);
        due += rule->splitGapMs;
        from = cut;
    }
    queueOutput(port, bytes.substr(from), due);
    // The time of the last chunk counts, so the next answer cannot fall between two chunks.
    last = due;
}

// Returns the first rule, in the order added, that applies to the line, and uses up one of its
// times. A rule that declines lets later rules try the same line.
std::optional<Rule> ModemCore::takeRule(const std::string& line) {
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->times == 0 || !startsWithNoCase(line, it->match)) continue;
        if (it->exact && line.size() != it->match.size()) continue;
        if (!it->storage.empty() && state_.pbStorage != it->storage) continue;
        // At 100 percent no draw is made. The draw comes before the skip count, so skip counts
        // only lines that were drawn.
        if (it->percent < 100) {
            // A 64-bit linear congruential draw: the same seed picks the same lines.
            it->seed = it->seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The low bits of such a generator repeat in short cycles, so the draw, 0 to 99, uses
            // the high ones.
            if (static_cast<int>((it->seed >> 33) % 100) >= it->percent) continue;
        }
        // With skip 1 and times 2, the first matching line passes, the second and third get the
        // rule, and then it is erased.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        Rule copy = *it;
        // Erasing invalidates the iterator, which is why the copy is made first and the loop is
        // left at once. A times of -1 is never counted down.
        if (it->times > 0 && --it->times == 0) rules_.erase(it);
        return copy;
    }
    return std::nullopt;
}

void ModemCore::queueOutput(Port port, std::string bytes, int64_t dueMs) {
    if (bytes.empty()) return;
    // The list is in queueing order, not in order of dueMs: a delayed answer can stand before a
    // report that is due now.
    out_.push_back({port, std::move(bytes), dueMs});
}

void ModemCore::flushReports() {
    for (std::string& r : heldReports_) queueOutput(Port::Control, std::move(r), now_);
    heldReports_.clear();
}

void ModemCore::runTimers(int64_t nowMs) {
    now_ = nowMs;
    while (!timers_.empty() && timers_.begin()->first <= nowMs) {
        // The action is moved out and its entry erased before it runs, because it may schedule
        // timers or clear them all. The loop then looks at the first entry afresh, so a new timer
        // that is already due runs in the same call.
        auto action = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        action(*this);
    }
}

int64_t ModemCore::nextTimerMs() const { return timers_.empty() ? INT64_MAX : timers_.begin()->first; }

std::vector<Emission> ModemCore::takeEmissions() { return std::exchange(out_, {}); }

void ModemCore::addRule(Rule rule) { rules_.push_back(std::move(rule)); }

void ModemCore::clearRules() { rules_.clear(); }

size_t ModemCore::releaseWithheld(int64_t nowMs) {
    now_ = nowMs;
    size_t n = withheld_.size();
    for (auto& [port, bytes] : withheld_) queueOutput(port, std::move(bytes), now_);
    withheld_.clear();
    // Without this, later answers would go on being kept back after the release.
    std::fill(std::begin(holding_), std::end(holding_), false);
    return n;
}

void ModemCore::injectRaw(Port port, std::string bytes, int64_t nowMs) {
    now_ = nowMs;
    queueOutput(port, std::move(bytes), now_);
}

// Drops half-read input, pending timers and withheld answers. Rules, the log and output already
// queued remain. The timers are cleared before radioChanged, so those it sets survive.
void ModemCore::powerCycle() {
    initState(state_, config_, true);
    readers_[0] = Reader{};
    readers_[1] = Reader{};
    pendingPdu_.reset();
    dataEcho_ = true;
    timers_.clear();
    withheld_.clear();
    std::fill(std::begin(holding_), std::end(holding_), false);
    radioChanged(*this);
}

void ModemCore::setUssdAnswer(UssdAnswer answer) {
    for (UssdAnswer& a : config_.ussd) {
        if (a.request == answer.request) {
            a = std::move(answer);
            return;
        }
    }
    // The change is made in the configuration, so a power cycle does not undo it.
    config_.ussd.push_back(std::move(answer));
}

// Called from a handler while its line is running; the switch takes effect with the next byte fed.
// Clearing the buffer keeps leftovers out of the new message.
void ModemCore::expectPdu(PendingPdu pending) {
    pendingPdu_ = pending;
    readers_[1].inPdu = true;
    readers_[1].pdu.clear();
}

// Has an effect only while a command runs, because answer_ is emptied before the next one starts.
void ModemCore::line(std::string text) { answer_.push_back(frame(text)); }

void ModemCore::rawOutput(std::string bytes) { answer_.push_back(std::move(bytes)); }

// Outside a command, as from a timer, the report is queued at once; during one it waits, so that
// it does not split the answer.
void ModemCore::report(std::string text) {
    if (inCommand_) {
        heldReports_.push_back(frame(text));
    } else {
        queueOutput(Port::Control, frame(text), now_);
    }
}

void ModemCore::reportWithPdu(std::string header, std::string pdu) {
    // The PDU line follows the header's line end directly, without a CR LF of its own.
    std::string bytes = frame(header) + pdu + "\r\n";
    if (inCommand_) {
        heldReports_.push_back(std::move(bytes));
    } else {
        queueOutput(Port::Control, std::move(bytes), now_);
    }
}

void ModemCore::schedule(int delayMs, std::function<void(ModemCore&)> action) {
    // A negative delay counts as 0. Timers due at the same millisecond run in the order they were
    // set.
    timers_.emplace(now_ + std::max(delayMs, 0), std::move(action));
}

}  // namespace modemsim
