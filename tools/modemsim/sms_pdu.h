#pragma once
// The little of the SMS PDU format (3GPP TS 23.040) that the simulated
// network needs: reading the destination and flags of a SUBMIT that the modem
// sends, and building the DELIVER and STATUS-REPORT PDUs it receives. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modemsim {

// The number of TPDU octets of a PDU that starts with its service centre
// address; -1 when the address length runs past the end.
int tpduLength(const std::vector<uint8_t>& pdu);

struct SubmitInfo {
    int reference = 0;            // TP-MR as the sender wrote it
    bool statusReport = false;    // TP-SRR
    std::string destination;      // digits, '+' in front for an international number
};

// A SUBMIT PDU (service centre address first); nullopt when it is not one or is cut short.
std::optional<SubmitInfo> parseSubmit(const std::vector<uint8_t>& pdu);

// Semi-octet address fields: length in digits, type, swapped BCD digits.
std::vector<uint8_t> encodeAddress(const std::string& number);
// The service centre form: length in octets, type, digits; "00" for none.
std::vector<uint8_t> encodeServiceCentre(const std::string& number);

struct PduTime {
    int year = 25, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// The host's local time now, or this many seconds later.
PduTime currentPduTime(int64_t laterSeconds = 0);

// A DELIVER PDU as hexadecimal text, in the GSM 7-bit alphabet when the text
// fits it, else in UCS2; nullopt for a text longer than one message, or a
// sender that is neither a number nor 11 GSM characters.
std::optional<std::string> makeDeliverPdu(const std::string& serviceCentre, const std::string& from,
                                          const std::u16string& text, const PduTime& time);

// How a text message is coded: in the GSM 7-bit alphabet when every
// character is in it, else in UCS2 (Auto); or in UCS2 whatever it holds.
enum class TextCoding { Auto, Ucs2 };

// The DELIVER PDUs of a text of any length as a phone sends it: one PDU when
// it fits (160 septets, 70 UCS2 units), else parts of 153 septets or 67 units
// (a surrogate pair is never cut) tied by a concatenation element with this
// 8-bit reference. Empty for a sender makeDeliverPdu refuses, an empty text,
// or a text of more than 255 parts.
std::vector<std::string> makeDeliverPdus(const std::string& serviceCentre, const std::string& from,
                                         const std::u16string& text, const PduTime& time, uint8_t reference,
                                         TextCoding coding = TextCoding::Auto);

// An EMS element of the user-data header (3GPP TS 23.040 9.2.3.24.10): its
// identifier and the octets after its length octet.
struct EmsElement {
    uint8_t iei = 0;
    std::vector<uint8_t> data;
};
// A 16x16 black-and-white picture (small picture, 32 octets, rows from the
// top, the leftmost pixel in the high bit) before character `position`.
EmsElement emsSmallPicture(uint8_t position, const std::vector<uint8_t>& bits);
// An iMelody tune (user-defined sound) before character `position`.
EmsElement emsUserMelody(uint8_t position, const std::string& imelody);

// A DELIVER PDU of one message with the text (coded as makeDeliverPdus does)
// and the EMS elements; nullopt when they do not fit one message or the
// sender is refused.
std::optional<std::string> makeEmsDeliverPdu(const std::string& serviceCentre, const std::string& from,
                                             const std::u16string& text, const std::vector<EmsElement>& elements,
                                             const PduTime& time);

// The pages of a cell broadcast message (3GPP TS 23.041 9.4.1.2) on a
// channel (its message identifier), in the GSM 7-bit alphabet, 93 septets
// a page with the last page padded by carriage returns, as hexadecimal text.
// Empty when a character is not in the alphabet, the text is empty, or it
// needs more than 15 pages.
std::vector<std::string> makeBroadcastPages(int channel, int serial, const std::u16string& text);

// A STATUS-REPORT PDU saying that the message with this reference reached the recipient.
std::string makeStatusReportPdu(const std::string& serviceCentre, int reference, const std::string& recipient,
                                const PduTime& time);

// GSM 7-bit default alphabet with its extension table (the escape 0x1B and a
// code for each of \f ^ { } \\ [ ~ ] | and the euro sign): septets of a text,
// or nullopt when a character is missing. A message part or broadcast page
// never ends between an escape and its code.
std::optional<std::vector<uint8_t>> toGsm7(const std::u16string& text);
std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets);

}  // namespace modemsim
