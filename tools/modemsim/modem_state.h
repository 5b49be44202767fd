#pragma once
// The simulated modem's state in plain structs. The command handlers read and
// change it; tests may read and change it too (Simulator::withState).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/modemsim/at_text.h"
#include "tools/modemsim/modem_config.h"

namespace modemsim {

// Settings of the AT session; ATZ and a reset return them to these values.
struct Settings {
    bool echo = true;
    int cmee = 0;                   // 0 ERROR, 1 numeric, 2 verbose
    std::string cscs = "IRA";
    int cmgf = 0;                   // PDU mode only
    int creg = 0, cgreg = 0, cereg = 0;
    int ecsq = 0;
    int psbearer = 0;
    std::array<int, 5> cmer{};      // mode, keyp, disp, ind, bfr
    int eindMask = 0;               // +EIND reports that are enabled
    std::array<int, 5> cnmi{};      // mode, mt, bm, ds, bfr
    std::array<int, 2> cgerep{};
    int ccwa = 0;                   // +CCWA presentation
    std::array<int, 2> cssn{};      // +CSSI, +CSSU presentation
    int cusd = 0;                   // +CUSD presentation
    int caoc = 1;                   // 1 deactivated, 2 +CCCM reports
    int ccwe = 0;                   // +CCWV warning
    int clir = 0;
    int copsFormat = 0;
    int clip = 0;
    int esmss = 0;
    int eslp = 0;
    std::map<int, int> sregs{{0, 0}, {3, 13}, {4, 10}, {5, 8}, {7, 60}};
};

enum class SimLock { None, Pin, Puk, Blocked };

struct SimCard {
    bool present = true;
    SimLock lock = SimLock::None;
    bool pinEnabled = false;        // AT+CLCK="SC"
    bool fdEnabled = false;         // AT+CLCK="FD"
    std::string pin, puk, pin2, puk2;
    int pinLeft = 3, pukLeft = 10, pin2Left = 3, puk2Left = 10;
    bool pin2Verified = false;
    std::string imsi;
};

struct NetworkState {
    int fun = 4;
    int stat = 0;                   // registration state of +CREG/+CGREG/+CEREG
    int act = 7;
    std::string lac, cellId;
    std::string rac = "01";
    int copsMode = 0;               // 0 automatic, 1 manual, 2 deregistered
    std::string servingOperator;    // numeric name while registered
    int ratMode = 6, ratPreferred = 0;  // +ERAT
    // LTE with a fair signal: the second value is the quality level the
    // dashboard draws its bars from (60: four bars).
    std::array<int, 8> ecsq{20, 60, -320, -255, -255, -40, -380, 7};
    std::array<int, 6> cesq{99, 99, 255, 255, 30, 60};
    std::array<int, 2> psbearer{1, 4};
};

struct SmsRecord {
    int stat = 0;                   // 0 unread, 1 read, 2 unsent, 3 sent
    std::string pdu;                // hexadecimal, service centre address included
    int tpduLength = 0;
};

// One index space over both storages: SIM locations first, then the modem's.
struct SmsStore {
    int simCapacity = 50, meCapacity = 100;
    std::map<int, SmsRecord> messages;  // by global index
    std::string mem1 = "SM", mem2 = "SM", mem3 = "SM";
    std::string sca;
    int scaType = 145;
    int nextReference = 0;
    std::vector<std::string> sent;  // PDUs of every AT+CMGS, in order
    // How far the service centre's time stamps run ahead of the host's
    // clock: the time a test lets pass between the network's messages.
    int64_t clockAhead = 0;
    bool fullReported = false;
};

struct PbEntry {
    std::string number;
    int type = 129;
    std::u16string name;
    std::string time;               // "yy/MM/dd,hh:mm:ss" for call lists, else empty
};

struct Phonebook {
    int capacity = 0;
    int numberLength = 40;
    int textLength = 14;
    bool writable = true;
    std::map<int, PbEntry> entries;
};

struct Call {
    int id = 0;
    int dir = 0;                    // 0 mobile originated, 1 mobile terminated
    int stat = 2;                   // 0 active, 1 held, 2 dialing, 3 alerting, 4 incoming, 5 waiting
    int mode = 0;                   // voice
    bool mpty = false;
    std::string number;
    int type = 129;
    uint64_t serial = 0;            // tells a call apart from an earlier one with the same id
};

struct Forwarding {
    bool active = false;
    int classes = 0;
    std::string number;
    int type = 129;
    int time = 20;
};

struct SupplementaryServices {
    std::map<std::string, int> barring;     // facility -> active class mask
    std::array<Forwarding, 4> forwarding;   // unconditional, busy, no reply, not reachable
    int waitingClasses = 0;
    int clirProvision = 4;                  // temporary mode, presentation allowed
    std::string networkPassword;
    bool ussdSession = false;
    std::string ussdLastRequest;
};

struct CallMeter {
    unsigned ccm = 0, acm = 0, acmMax = 0;
    std::u16string currency = u"EUR";
    std::string pricePerUnit = "0.10";
};

struct PdpContext {
    std::string type = "IP";
    std::string apn;
    bool active = false;
    std::string user, password;
    int auth = 0;
    std::string qosRequested, qosMinimum;  // AT+CGEQREQ / AT+CGEQMIN parameters as given
};

struct CellBroadcast {
    int mode = 0;
    std::vector<Range> mids;
    std::vector<Range> dcss;
    bool allLanguages = false;
    int etws = 0;
};

struct Audio {
    int mute = 0, vibrate = 0, ringerLevel = 3, speakerLevel = 4;
    int voiceRoute = 0, voiceRecord = 0;
    std::map<int, int> debug;       // AT+ESWM mode -> value
};

struct ModemState {
    Settings settings;
    SimCard sim;
    NetworkState net;
    SmsStore sms;
    std::map<std::string, Phonebook> phonebooks;
    std::string pbStorage = "SM";
    std::vector<Call> calls;
    uint64_t nextCallSerial = 1;
    int lastCause = 0;
    std::string dtmfSent;           // every tone of AT+VTS, in order
    SupplementaryServices ss;
    CallMeter meter;
    std::map<int, PdpContext> contexts;
    CellBroadcast cb;
    Audio audio;
    int eindEvents = 0;             // +EIND values that have happened (the AT+EIND answer)
    bool dataMode = false;          // the dial-up port is in a data call
    std::array<int, 2> egfb{};
    int egld = 0;
};

}  // namespace modemsim
