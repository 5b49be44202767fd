#pragma once
// What the simulated modem is at power-on: its identity, its SIM card and its
// timings. Plain data; every field has the value of the default modem.

#include <string>
#include <vector>

namespace modemsim {

// The SIM card at power-on.
enum class SimSetup {
    Ready,      // no PIN asked
    Pin,        // PIN lock on: "SIM PIN" until the PIN is entered
    Puk,        // PIN blocked: "SIM PUK" until the PUK and a new PIN are entered
    Blocked,    // PUK used up: every SIM command fails
    Absent,     // no SIM in the slot
};

// How outgoing calls progress after ATD.
enum class CallProgress {
    Manual,     // they stay dialing until the script calls remoteAlert / remoteAnswer
    Auto,       // alerting after alertMs, answered after answerMs
};

// How the modem words its answers.
enum class Dialect {
    // The forms of the chipset the program was written for.
    Chipset,
    // 3GPP 27.007 / 27.005 as many other modems answer: the bare revision
    // line for +CGMR; operator entries without access technology and empty
    // names as empty fields; +CPBR entries with <hidden>,<group>,... after the
    // name; registration answers without rac; +CGEV deactivations with the
    // PDP type and address bare; the PIN state quoted ("SIM PIN"); message
    // input that takes every byte up to Ctrl-Z or ESC, command lines too.
    Standard,
};

struct Operator {
    std::string numeric;    // "00101"
    std::string longName;
    std::string shortName;
    int act = 7;            // access technology: 0 GSM, 2 UTRAN, 7 E-UTRAN
    int status = 1;         // +COPS=? status: 1 available, 3 forbidden
};

// How long the network takes to answer a USSD request: a configured
// answer's default, and the delay of every other answer (a request it has
// no answer for, a reply within a session).
inline constexpr int kUssdAnswerDelayMs = 50;

struct UssdAnswer {
    std::string request;    // the service string, e.g. "*100#"
    int m = 0;              // +CUSD status: 0 done, 1 further action required
    std::string text;       // the network's answer (plain text, UTF-8)
    int delayMs = kUssdAnswerDelayMs;
};

// The chipset's set-up and report commands that a modem speaking only 27.007
// lacks: sleep mode, the signal report, the indication control, the bearer
// report, the LTE fall-back setting and the count of code attempts left.
inline const std::vector<std::string> kChipsetSetUpCommands = {"+ESLP", "+ESLN", "+ECSQ", "+EIND", "+PSBEARER",
                                                                 "+EGFB", "+EPINC"};

struct ModemConfig {
    // Identity. The agent recognises a model text that begins with "KX7110" or "KX7120".
    std::string manufacturer = "Tarnwell Sim";
    std::string model = "KX7120 Tarnwell Sim Modem";
    std::string firmware = "TWLSIM_V1.0.0";
    std::string imei = "352099001761481";

    // SIM card.
    SimSetup sim = SimSetup::Ready;
    std::string imsi = "001010123456789";
    std::string pin = "1234";
    std::string puk = "12345678";
    std::string pin2 = "5678";
    std::string puk2 = "87654321";
    std::string networkPassword = "7391";  // call barring password of the network
    int pinAttempts = 3;
    int pukAttempts = 10;

    // Storages.
    int smsSimCapacity = 50;
    int smsMeCapacity = 100;
    int pbSimCapacity = 250;
    int pbMeCapacity = 500;
    int callListCapacity = 10;  // LD, MC and RC each
    // The host keeps the call lists: the modem adds no entry of its own, a
    // write without a location puts the entry at location 1 and an erase
    // closes the gap, so location 1 stays the most recent call.
    bool callListsByHost = false;
    // The modem stamps each call it files itself with the time. Off, the
    // entries it files carry no time, as many modems keep their lists.
    bool callListTimes = true;
    std::string serviceCentre = "+12065550100";

    // Network. The first operator is the home network.
    std::vector<Operator> operators = {
        {"00101", "TWL Test Network", "TWL", 7, 1},
        {"00102", "TWL Roaming Partner", "TWLR", 2, 1},
    };
    // +COPS? answers the long name whatever name format was set, as modems
    // do that ignore AT+COPS=3.
    bool copsNameOnly = false;
    std::string lac = "1A2B";
    std::string cellId = "01A2B3C4";
    int radioAtPowerOn = 4;  // +CFUN value at power-on: 0, 1 or 4

    // Timings (ms).
    int simReadyDelayMs = 100;     // PIN accepted -> +EIND: 1 / +EIND: 2
    int registerDelayMs = 200;     // radio on -> registered
    int alertMs = 500;             // CallProgress::Auto
    int answerMs = 1500;           // CallProgress::Auto
    int ringIntervalMs = 3000;     // RING repeats while a call is incoming
    int statusReportDelayMs = 200; // +CMGS -> +CDS when a report was asked for
    CallProgress callProgress = CallProgress::Manual;

    std::vector<UssdAnswer> ussd = {
        {"*100#", 0, "Balance: 10.00 EUR"},
        {"*123#", 1, "1 Balance\n2 Offers"},
    };

    Dialect dialect = Dialect::Chipset;
    // Registration lines with lac and ci bare and padded ("+CREG: 2,1, 1A2B, 01A2B3C4,7").
    bool bareLocation = false;
    // Unsolicited registration lines that start with <n> as the query answers do.
    bool reportsWithN = false;
    // The chipset's own set-up and report commands (kChipsetSetUpCommands)
    // are known. Off, they are answered ERROR as by a modem that speaks only
    // 27.007, and no chipset signal report is ever sent.
    bool chipsetSetUp = true;
    // AT+CESQ is known. Off, it is answered ERROR as by a modem older than
    // it, which answers only AT+CSQ.
    bool cesq = true;
    // AT+CPBS? answers the storage alone, leaving out the optional used and
    // total counts, as 27.007 allows.
    bool cpbsWithoutCounts = false;

    bool standard() const { return dialect == Dialect::Standard; }

    // The home network becomes code (MCC+MNC, five or six digits): the
    // first operator's numeric name, which +COPS answers in the numeric
    // format, and the first digits of the IMSI. Its names stay.
    void presentNetwork(const std::string& code) {
        if (operators.empty()) operators.push_back({code, "", "", 7, 1});
        operators.front().numeric = code;
        imsi = code + imsi.substr(code.size() < imsi.size() ? code.size() : imsi.size());
    }

    // True for the LTE model (its registration reports carry the 3GPP release 8 fields).
    bool lte() const { return model.rfind("KX7120", 0) == 0; }
};

}  // namespace modemsim
