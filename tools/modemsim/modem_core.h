#pragma once
// The simulated modem without I/O: bytes in, timed output out.
//
// The caller (Simulator, or a test) feeds what a port received together with
// the current time, runs the modem's timers when they are due, and takes the
// emissions, each with the port and the time at which it is to be written.
// Commands are looked up by name in a table of handlers (commands_*.cpp);
// scripted rules change how the next matching command line is answered.
// Not thread-safe: the owner serialises every call.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/modemsim/at_parser.h"
#include "tools/modemsim/modem_config.h"
#include "tools/modemsim/modem_state.h"

namespace modemsim {

enum class Port { Data = 0, Control = 1, Voice = 2 };

struct Emission {
    Port port = Port::Control;
    std::string bytes;
    int64_t dueMs = 0;
};

class ModemCore;

// A change to how the modem answers the next command line(s) that match.
struct Rule {
    std::string match;                    // prefix of the received line, any case ("AT+COPS?")
    int times = 1;                        // lines it applies to; -1 for every line
    int skip = 0;                         // matching lines let through untouched before it applies
    std::optional<std::string> replace;   // bytes sent instead of the answer; the command is not run
    bool withhold = false;                // answer kept until releaseWithheld()
    // With withhold: the answers of the port's later lines wait behind it
    // until the release, as they do on a modem still busy with the command
    // (reports still come). Without it they go out first.
    bool inOrder = false;
    int delayMs = 0;                      // answer written this much later
    std::vector<size_t> splitAt;          // byte offsets where the answer is cut into chunks
    int splitGapMs = 20;                  // pause between chunks
    std::vector<std::pair<int, std::string>> reports;  // {n, report}: report after line n of the answer
    bool exact = false;                   // the whole line must equal match (any case), not only begin with it
    std::string storage;                  // applies only while this phonebook storage is selected ("SM")
    int percent = 100;                    // applies to this share of the matching lines, drawn from seed
    uint64_t seed = 0;                    // the draws' state; the same seed draws the same lines
    // Runs just before the command (the modem acting on its own while the
    // command is out); reports it makes follow the answer.
    std::function<void(ModemCore&)> before;
};

// How a command ended.
struct Outcome {
    enum class Kind { Ok, Error, Cme, Cms, Connect, NoCarrier, None, Text };
    Kind kind = Kind::Ok;
    int code = 0;
    std::string text;

    static Outcome ok() { return {}; }
    static Outcome error() { return {Kind::Error, 0, {}}; }
    static Outcome cme(int code) { return {Kind::Cme, code, {}}; }
    static Outcome cms(int code) { return {Kind::Cms, code, {}}; }
    static Outcome none() { return {Kind::None, 0, {}}; }    // no final result (prompt, data mode)
    static Outcome final(std::string t) { return {Kind::Text, 0, std::move(t)}; }
    bool isOk() const { return kind == Kind::Ok; }
};

class ModemCore;
using Handler = Outcome (*)(ModemCore&, const AtCommand&);

struct CommandEntry {
    const char* name;
    Handler handler;
};

// What a two-stage message command waits for after its prompt.
struct PendingPdu {
    enum class Kind { Send, Write } kind = Kind::Send;
    int length = 0;
    int stat = 2;
};

class ModemCore {
public:
    explicit ModemCore(ModemConfig config);

    // --- driven by the owner ---
    void feed(Port port, std::string_view bytes, int64_t nowMs);
    void runTimers(int64_t nowMs);
    int64_t nextTimerMs() const;  // INT64_MAX when none is set
    std::vector<Emission> takeEmissions();

    // --- script ---
    void addRule(Rule rule);
    void clearRules();
    // Writes every withheld answer now, oldest first, and ends the holding
    // of later answers; returns how many.
    size_t releaseWithheld(int64_t nowMs);
    // Bytes written to a port as they stand, outside any answer.
    void injectRaw(Port port, std::string bytes, int64_t nowMs);
    const std::vector<std::string>& commandLog() const { return log_; }
    void clearLog() { log_.clear(); }
    // Power cycle: settings, radio and SIM lock as at power-on; stored data stays.
    void powerCycle();
    // After the prompt of AT+CMGS or AT+CMGW, before Ctrl-Z or ESC: the
    // control port's next bytes are taken as message text.
    bool takingMessageText() const { return readers_[1].inPdu; }
    // The network answers this request with this text from now on (instead
    // of the answer it had for the request, if any).
    void setUssdAnswer(UssdAnswer answer);

    // --- used by the command handlers and the modem events ---
    ModemState& st() { return state_; }
    const ModemState& st() const { return state_; }
    const ModemConfig& config() const { return config_; }
    int64_t now() const { return now_; }
    void line(std::string text);          // an information line of the current answer
    void rawOutput(std::string bytes);    // bytes of the current answer as they stand
    void report(std::string text);        // an unsolicited report on the control port
    void reportWithPdu(std::string header, std::string pdu);  // +CMT/+CDS/+CBM: header, then the PDU line
    void schedule(int delayMs, std::function<void(ModemCore&)> action);
    // After the prompt: the following bytes up to Ctrl-Z are the message's PDU.
    void expectPdu(PendingPdu pending);
    // The final result text of an error under the current AT+CMEE setting.
    std::string finalText(const Outcome& outcome) const;

private:
    struct Reader {
        std::string line;
        bool inPdu = false;
        std::string pdu;
        int plusCount = 0;  // "+++" escape from data mode on the dial-up port
    };

    void feedControl(std::string_view bytes);
    void feedData(std::string_view bytes);
    void controlByte(char c, std::string& echo);
    void pduByte(char c, std::string& echo);
    void executeLine(Port port, const std::string& received);
    std::vector<std::string> runCommands(Port port, const std::string& line);
    void finishPdu(bool send);
    void deliverAnswer(Port port, std::vector<std::string> pieces, std::optional<Rule> rule);
    std::optional<Rule> takeRule(const std::string& line);
    void queueOutput(Port port, std::string bytes, int64_t dueMs);
    void flushReports();

    ModemConfig config_;
    ModemState state_;
    std::unordered_map<std::string, Handler> control_;
    std::unordered_map<std::string, Handler> dialup_;
    Reader readers_[2];
    bool dataEcho_ = true;
    std::optional<PendingPdu> pendingPdu_;
    std::vector<std::string> answer_;
    bool inCommand_ = false;
    std::vector<std::string> heldReports_;
    std::vector<Rule> rules_;
    std::vector<std::pair<Port, std::string>> withheld_;
    bool holding_[3] = {};  // per port: an answer withheld in order keeps the later ones back
    std::vector<std::string> log_;
    std::vector<Emission> out_;
    // When the last answer on each port leaves: a modem answers its commands
    // in order, so none overtakes a delayed one.
    int64_t answerDue_[3] = {};
    std::multimap<int64_t, std::function<void(ModemCore&)>> timers_;
    int64_t now_ = 0;
};

// Command tables of the families (commands_*.cpp).
std::vector<CommandEntry> generalCommands();
std::vector<CommandEntry> simCommands();
std::vector<CommandEntry> networkCommands();
std::vector<CommandEntry> smsCommands();
std::vector<CommandEntry> phonebookCommands();
std::vector<CommandEntry> callCommands();
std::vector<CommandEntry> serviceCommands();
std::vector<CommandEntry> packetCommands();
std::vector<CommandEntry> broadcastCommands();
std::vector<CommandEntry> dialupCommands();

// Called by the core when the last stage of AT+CMGS / AT+CMGW arrives.
Outcome smsSecondStage(ModemCore& m, const PendingPdu& pending, const std::string& pduHex);
// Sets the state of a fresh modem from its configuration (power-on).
void initState(ModemState& st, const ModemConfig& config, bool keepStoredData);

}  // namespace modemsim
