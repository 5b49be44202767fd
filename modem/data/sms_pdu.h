#pragma once
// SMS PDUs in PDU mode (3GPP TS 27.005): the service-centre address field
// followed by the TPDU, as upper-case hexadecimal text. Builds SMS-SUBMIT for
// sending and SMS-DELIVER for storing received messages, and decodes both.

#include "modem/data/sms_fields.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The [SMSSetting] keys of config.ini, read once per message sent or stored.
struct SmsSettings {
    std::string smsc;        // SMSC: the service-centre address; empty lets the modem use its own
    int deliveryReport = 0;  // DeliveryReport: nonzero asks for a status report
    int replyPath = 0;       // ReplayPath: nonzero sets TP-RP
    int validTime = 0;       // ValidTime: 0..5, see ValidTimeToVp
};

// Reads the keys; missing keys give the defaults above.
SmsSettings ReadSmsSettings();

// The relative validity period for a ValidTime value: one hour, six hours,
// twelve hours, one day, three days, one week; anything else the longest.
uint8_t ValidTimeToVp(int validTime);

// The program-wide message-reference counter: one byte, 0 at start, wraps.
uint8_t NextMessageReference();
void SetMessageReferenceForTests(uint8_t value);

// The longest user data one PDU carries: 160 septets, or 140 octets.
constexpr int kMaxSeptets = 160;
constexpr int kMaxOctets = 140;

// Builds the PDU text into out and updates the message's fields as the PDU
// has them (SMSC, TP-MTI, TP-MR, TP-SRR, TP-RP, TP-VPF, TP-VP, TP-UDHI, and
// the header on the segment path). False, with out empty, for a coding other
// than 0, 4 and 8, user data longer than one PDU carries (callers split
// long texts first), or an address whose length the PDU cannot state.
bool BuildSubmitPdu(SmsFields& m, const SmsSettings& settings, std::string& out);
bool BuildDeliverPdu(SmsFields& m, const SmsSettings& settings, std::string& out);

// Bytes the message's SMSC field takes at the head of its PDU; the TPDU
// length that AT+CMGS and AT+CMGW expect is the PDU's bytes minus this.
int GetSmscLength(const SmsFields& m);

// Upper-case hexadecimal text to bytes (an odd last character gives a byte
// with its high nibble set). False for any other character, for empty text
// and for more than 1024 characters (a PDU never exceeds 512 bytes).
bool HexToPduBytes(std::string_view hex, std::vector<uint8_t>& out);

// Fills the message from a PDU read with AT+CMGR: SMS-DELIVER or SMS-SUBMIT.
// False, with the message untouched, for bad hexadecimal text, a status
// report or command, or a PDU whose header fields are cut short. User data
// shorter than its length says is decoded as far as it goes.
bool DecodeSmsPdu(SmsFields& m, std::string_view hex);
bool DecodeDeliver(SmsFields& m, const uint8_t* bytes, int count);
bool DecodeSubmit(SmsFields& m, const uint8_t* bytes, int count);
