#pragma once
// Helpers shared by the command families (commands_*.cpp) and the modem
// events that the simulator's script triggers. Internal to the simulator.

#include <optional>
#include <string>
#include <string_view>

#include "tools/modemsim/modem_core.h"

namespace modemsim {

inline std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Whether the SIM can be used. nullopt when it can; otherwise the +CME error
// (or, for message commands, the +CMS error) that a command needing it answers.
std::optional<Outcome> simBlocked(const ModemState& st);
std::optional<Outcome> smsBlocked(const ModemState& st);

bool simUsable(const ModemState& st);
bool registered(const ModemState& st);

// The current local time as "yy/MM/dd,hh:mm:ss".
std::string clockText();

// --- SIM (commands_sim.cpp) ---
// PIN checks that count attempts; false also when the code is wrong.
bool verifyPin(ModemCore& m, const std::string& pin);
bool verifyPin2(ModemCore& m, const std::string& pin2);
// The SIM was unlocked: +EIND reports follow, then registration when the radio is on.
void simUnlocked(ModemCore& m);

// --- network (commands_network.cpp) ---
// The radio or the SIM changed: searches and registers, or drops the registration.
void radioChanged(ModemCore& m);
// Sets the registration state and sends the enabled registration reports.
void setRegistration(ModemCore& m, int stat);
void sendSignalReport(ModemCore& m);

// --- calls (commands_call.cpp) ---
void endAllCalls(ModemCore& m, int cause);
// Adds an entry to the front of a call list (LD, MC or RC).
void addCallListEntry(ModemCore& m, const std::string& book, const std::string& number, int type);

// --- packet data (commands_packet.cpp) ---
void deactivateAllContexts(ModemCore& m);

// --- messages (commands_sms.cpp) ---
int smsFirstIndex(const ModemState& st, const std::string& mem);
int smsLastIndex(const ModemState& st, const std::string& mem);

// --- events that the script triggers (the network's side) ---
// Each returns false (or -1) when the modem's state does not allow it.
namespace events {
bool incomingCall(ModemCore& m, const std::string& number, int type);
bool remoteAlert(ModemCore& m, int id);
bool remoteAnswer(ModemCore& m, int id);
bool remoteHangUp(ModemCore& m, int id);
bool remoteHold(ModemCore& m, int id, bool hold);
// A message from the network: stored and announced by +CMTI, or shown by +CMT,
// as AT+CNMI asks. Returns the storage index, 0 when shown only, -1 when lost.
int receiveSms(ModemCore& m, const std::string& pduHex);
bool cellBroadcast(ModemCore& m, const std::string& pduHex, bool force);
bool etwsWarning(ModemCore& m, int warningType, int messageId, int serial, const std::string& plmn,
                 const std::string& security);
void networkUssd(ModemCore& m, int status, const std::string& textUtf8);
void chargeUnits(ModemCore& m, unsigned units);
bool networkDeactivate(ModemCore& m, int cid);
void simRemoved(ModemCore& m);
void simInserted(ModemCore& m);
}  // namespace events

}  // namespace modemsim
